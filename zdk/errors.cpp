// Error texts say what failed, on which device, and what to do about it.
#include "zdk/errors.h"

#include "link/outside_text.h"
#include "link/system_root.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zdk {

namespace {

// Keeps the latest text of each code beside the code set last, so an older code can still be
// looked up after a newer error. One mutex guards both, for all ports and threads.
struct ErrorStore {
    std::mutex mutex;
    int32_t last = 0;
    std::array<std::string, ErrorCodeCount> texts;
};

ErrorStore &store() {
    // Built at first use, and the language makes that first use thread-safe, so no start-up call
    // is needed.
    static ErrorStore s;
    return s;
}

} // namespace

const char *genericErrorText(int32_t code) {
    // A number outside the enumeration matches no case and reaches the nullptr at the end. Having
    // no default lets the compiler warn when a new ErrorCode has no text.
    switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::None:
        return "No error";
    case ErrorCode::BadPortIndex:
        return "Invalid port index: port indexes count from 0";
    case ErrorCode::BadPortPattern:
        return "Invalid port mapping: ZDK95EG_PORTS or ports.conf is no valid pattern or list";
    case ErrorCode::DeviceMissing:
        return "Serial device not found";
    case ErrorCode::NoPermission:
        return "No permission to open the serial device";
    case ErrorCode::PortBusy:
        return "Serial port is in use by another process";
    case ErrorCode::BadBaudRate:
        return "Unsupported baud rate";
    case ErrorCode::OpenFailed:
        return "Cannot open the serial device";
    case ErrorCode::InvalidHandle:
        return "Invalid handle";
    case ErrorCode::NotSupported:
        return "Operation not supported by this library";
    case ErrorCode::Timeout:
        return "The phone did not answer in time";
    case ErrorCode::PhoneLost:
        return "The connection to the phone was lost";
    case ErrorCode::PhoneRefused:
        return "The phone refused the request";
    case ErrorCode::BadReply:
        return "The phone sent a malformed reply";
    case ErrorCode::IoError:
        return "Input/output error on the serial device";
    case ErrorCode::BadArgument:
        return "Invalid argument";
    case ErrorCode::BadParity:
        return "Unsupported parity setting";
    case ErrorCode::TraceFailed:
        return "Cannot write the protocol trace";
    case ErrorCode::BadOption:
        return "Unknown library option";
    case ErrorCode::Cancelled:
        return "The call was cancelled";
    }
    // Callers rely on this null: errorTextFor uses it to keep unknown codes away from the array,
    // WComGetErrorString to return 0.
    return nullptr;
}

// adviseMapping is false when the path already came from the environment.
ErrorReport describeMissingDevice(const std::string &path, bool adviseMapping) {
    return {ErrorCode::DeviceMissing, "Serial device " + printableText(path) +
                                          " not found: check the cable or adapter" +
                                          (adviseMapping ? ", or set ZDK95EG_PORTS" : "")};
}

// access matters for the two permission errors alone; the other cases ignore it.
ErrorReport describeOpenFailure(int errnum, const std::string &path, const DeviceAccess &access) {
    const std::string p = printableText(path);
    switch (errnum) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return describeMissingDevice(path, true);
    case EACCES:
    case EPERM: {
        // Without the device's owner and mode, the advice has to be the general one.
        if (!access.known)
            return {ErrorCode::NoPermission,
                    "No permission to open " + p +
                        ": join the group that owns it (usually dialout: 'sudo usermod -aG "
                        "dialout $USER'), then log out and in again"};
        // Both group bits, read and write, must be set: 0660 passes, 0640 leaves 0040 and fails.
        // Group 0 is left out even then, because the advice would be to join root's group.
        const bool groupMayUseIt = (access.mode & 0060) == 0060 && access.gid != 0;
        if (groupMayUseIt)
            return {ErrorCode::NoPermission,
                    "No permission to open " + p + " (group " + access.group +
                        "): run 'sudo usermod -aG " + access.group +
                        " $USER', then log out and in again for it to take effect"};
        // deviceAccess masks the mode to 07777, so it prints as four octal digits and fits with
        // its terminator.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", access.mode);
        // Joining a group that may not use the device, or root's, cannot help.
        return {ErrorCode::NoPermission,
                "No permission to open " + p + " (owner " + access.owner + ", group " +
                    access.group + ", mode " + mode +
                    "): no group may use it; have it given to the dialout group with mode "
                    "0660, e.g. by a udev rule: GROUP=\"dialout\", MODE=\"0660\""};
    }
    case EBUSY:
        // The 0 says that the holder is not known, which gives the text without a process.
        return describePortBusy(path, 0);
    case ENOTTY:
        return {ErrorCode::OpenFailed, "Cannot use " + p + ": not a serial device"};
    default:
        return {ErrorCode::OpenFailed, "Cannot open " + p + ": " + std::strerror(errnum)};
    }
}

ErrorReport describePortBusy(const std::string &path, long holder, const std::string &root) {
    const std::string p = printableText(path);
    if (holder <= 0)
        return {ErrorCode::PortBusy, "Serial port " + p + " is in use by another process"};
    std::ifstream comm(vst::rootPrefix(root) + "/proc/" + std::to_string(holder) + "/comm");
    std::string program;
    // If the file cannot be read, for instance because the process has ended, program stays empty
    // and the text names the number alone.
    std::getline(comm, program);
    // The program's name is escaped like the path, since a process can choose its own name.
    return {ErrorCode::PortBusy, "Serial port " + p + " is in use by process " +
                                     std::to_string(holder) +
                                     (program.empty() ? "" : " (" + printableText(program) + ")")};
}

ErrorReport describePortHolders(const std::string &path,
                                const std::vector<vst::DeviceHolder> &holders) {
    return {ErrorCode::PortBusy, "Serial port " + printableText(path) + " is in use by " +
                                     vst::describeHolders(holders)};
}

ErrorReport describeForeignLock(const std::string &path, const std::string &lockPath,
                                const std::string &foreign) {
    // foreign is put straight after the lock file's path, so it has to read as the rest of that
    // sentence.
    return {ErrorCode::PortBusy, "Serial port " + printableText(path) +
                                     " counts as in use: its lock file " + printableText(lockPath) +
                                     " " + foreign +
                                     "; remove it once you are sure no program uses the port"};
}

namespace {

std::string groupName(gid_t gid) {
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct group entry {};
    struct group *found = nullptr;
    // getgrgid_r also returns 0 when the group has no entry, and then leaves found null, so both
    // are tested. In that case, or on an error such as a buffer too small, the number stands in
    // for the name.
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->gr_name != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

std::string userName(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    // The same two tests as in groupName, with the user's number as the fallback.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

} // namespace

DeviceAccess deviceAccess(const std::string &path) {
    struct stat st {};
    // stat follows symbolic links, so for a link the answer describes the device behind it. A
    // failure gives a default DeviceAccess.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    DeviceAccess access;
    access.known = true;
    access.owner = userName(st.st_uid);
    access.group = groupName(st.st_gid);
    access.gid = st.st_gid;
    // Drops the file type bits: a character device with st_mode 020660 gives 0660.
    access.mode = st.st_mode & 07777;
    return access;
}

std::string cutText(const std::string &text) {
    if (text.size() <= MaxTextLength)
        return text;
    // text[end] is the first byte to be dropped. If a two-byte character starts at MaxTextLength -
    // 1, that byte is its second half, so end moves back by one and the whole character goes.
    std::size_t end = MaxTextLength;
    // Step back over continuation bytes so no character is cut in half.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Writes at most MaxTextLength bytes and the terminator; buffer must not be null and must have
// room for them.
void copyText(char *buffer, const std::string &text) {
    const std::string cut = cutText(text);
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
}

std::string printableText(const std::string &text) {
    return vst::escapedText(text);
}

void setLastError(ErrorCode code, const std::string &text) {
    ErrorStore &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Set under the same lock as the text, so no thread sees a new code with its text still
    // missing.
    s.last = static_cast<int32_t>(code);
    // The code is the array index, so the values of ErrorCode must stay from 0 to below
    // ErrorCodeCount.
    s.texts[static_cast<std::size_t>(code)] = cutText(text);
}

void setLastError(const ErrorReport &report) {
    setLastError(report.code, report.text);
}

int32_t lastErrorCode() {
    ErrorStore &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.last;
}

std::string errorTextFor(int32_t code) {
    const char *generic = genericErrorText(code);
    // Has to come before the array access: a negative or unknown code would index outside texts.
    if (generic == nullptr)
        return "Unknown error code " + std::to_string(code);
    ErrorStore &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A reference into the store, valid under the lock; the returned string is copied from it
    // before the lock is released.
    const std::string &latest = s.texts[static_cast<std::size_t>(code)];
    // An empty entry means that no text has been kept for this code, so the generic one is given.
    return latest.empty() ? std::string(generic) : latest;
}

} // namespace zdk
