// The library's error codes, their texts, and the store behind
// WComGetLastError / WComGetErrorString.
#pragma once

#include "link/device_holders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdk {

// Values are part of the library's interface: they reach the tool's log.
enum class ErrorCode : int32_t {
    None = 0,
    BadPortIndex = 1,
    BadPortPattern = 2,
    DeviceMissing = 3,
    NoPermission = 4,
    PortBusy = 5,
    BadBaudRate = 6,
    OpenFailed = 7,
    InvalidHandle = 8,
    NotSupported = 9,
    Timeout = 10,
    PhoneLost = 11,
    PhoneRefused = 12,
    BadReply = 13,
    IoError = 14,
    BadArgument = 15,
    BadParity = 16,
    TraceFailed = 17,
    BadOption = 18,
    Cancelled = 19,
};
inline constexpr int32_t ErrorCodeCount = 20;

// Texts handed out fit the callers' 257-byte buffers.
inline constexpr std::size_t MaxTextLength = 256;

struct ErrorReport {
    ErrorCode code = ErrorCode::None;
    std::string text;
};

// A fixed text for each code; nullptr for a value that is no code.
const char *genericErrorText(int32_t code);

// Who may use a device: its owner and group (by name when they have one,
// else by number) and its mode. known is false when it cannot be examined.
struct DeviceAccess {
    bool known = false;
    std::string owner;
    std::string group;
    unsigned gid = 0;
    unsigned mode = 0; // the permission bits
};
DeviceAccess deviceAccess(const std::string &path);

// What a failed open(2) of a serial device means, for errno errnum. For a
// permission error the advice follows the device's access: joining its group
// only where the group may read and write it (and is not root).
ErrorReport describeOpenFailure(int errnum, const std::string &path,
                                const DeviceAccess &access = {});
// A device path that is not there. With adviseMapping the text points to
// ZDK95EG_PORTS, which makes a port reach another device; not where the user
// named the path there already.
ErrorReport describeMissingDevice(const std::string &path, bool adviseMapping);
// A port held by another process; holder 0 when its PID is unknown. The
// holder's name is looked up in <root>/proc.
ErrorReport describePortBusy(const std::string &path, long holder, const std::string &root = "/");
// A port that other processes have open or have locked.
ErrorReport describePortHolders(const std::string &path,
                                const std::vector<vst::DeviceHolder> &holders);
// A port whose lock file is something that is no readable lock (foreign
// says what: "is a symbolic link, which is not followed").
ErrorReport describeForeignLock(const std::string &path, const std::string &lockPath,
                                const std::string &foreign);

// At most MaxTextLength bytes, cut before a partial UTF-8 sequence.
std::string cutText(const std::string &text);
// Copies cutText(text) with its terminator into a 257-byte buffer.
void copyText(char *buffer, const std::string &text);
// Outside input (paths, the port pattern, program names) with control bytes
// and bytes that are no UTF-8 escaped as \xNN.
std::string printableText(const std::string &text);

// The library-wide last error; thread-safe.
void setLastError(ErrorCode code, const std::string &text);
void setLastError(const ErrorReport &report);
int32_t lastErrorCode();
// The text of the latest error with this code, or its generic text.
std::string errorTextFor(int32_t code);

} // namespace zdk
