// The library's 55 C entry points. The 27 the tool calls do real work over
// the serial line; the others exist so that the tool can bind every name, and
// fail with a text that says they are not supported here.
#include "zdk/entry_points.h"
#include "protocol/commands.h"
#include "zdk/baud_rate.h"
#include "zdk/errors.h"
#include "zdk/handle_table.h"
#include "zdk/library_info.h"
#include "zdk/lock_file.h"
#include "zdk/port_path.h"
#include "zdk/port_session.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace {

using namespace zdk;
using std::chrono::milliseconds;
using zdkproto::Command;
using zdkproto::Frame;

// The calls of the tool's polling tick, and the switch-off at Exit, block the
// window's thread: what the wire needs plus this margin (the phone answers
// within 50 ms), so that even with the retry a tick whose phone stays silent
// holds the window about a quarter of a second at most.
constexpr milliseconds PingAllowance{100};
// Used for the sensor poll and for WMobileOff.
constexpr milliseconds TickAllowance{100};
// For requests that read something once: the hardware id, the mobile information, the flash
// serial, a block's size and version, a block's content.
constexpr milliseconds QueryAllowance{500};
// The longest of the four, for the two requests that change stored blocks: write and delete.
constexpr milliseconds StoreAllowance{1500};

// Returns the 0 that the int32_t calls give on failure, so a caller can record the error and leave
// in one statement. WComOpen cannot use it, because its failure value is -1.
int32_t fail(ErrorCode code, const std::string &text) {
    setLastError(code, text);
    return 0;
}

// Neither the handle nor the other parameters are looked at: the caller's variables keep what they
// held, and the code is NotSupported even when the handle is closed.
int32_t unsupported(const char *name) {
    return fail(ErrorCode::NotSupported,
                std::string(name) + " is not supported by this library (libZdk95eg stand-in)");
}

// The C interface passes no buffer size. copyText writes up to MaxTextLength bytes and a
// terminator, so the caller's buffer must have room for MaxTextLength + 1.
int32_t textOut(const char *call, char *text, const std::string &value) {
    if (text == nullptr)
        return fail(ErrorCode::BadArgument, std::string(call) + ": no text buffer given");
    copyText(text, value);
    return 1;
}

// Only builds the report and stores nothing. Bodies run by onPort assign it to their error and
// return false; onPort then makes it the last error.
ErrorReport badArgument(const char *call, const std::string &what) {
    return {ErrorCode::BadArgument, std::string(call) + ": " + what};
}

// The text gives the payload's size but none of its bytes, and the path goes through printableText
// because it comes from outside the library.
ErrorReport badReply(const char *call, const PortSession &port, const Frame &reply) {
    return {ErrorCode::BadReply, std::string(call) + ": the phone on " +
                                     printableText(port.path()) + " sent a reply of " +
                                     std::to_string(reply.payload.size()) +
                                     " bytes that does not fit the request"};
}

// Runs body on the open port behind handle, under the port's mutex; 1 when it
// succeeds, else 0 with the last error set.
template <typename Body> int32_t onPort(const char *call, int32_t handle, Body body) {
    // The shared pointer keeps the session alive to the end of this call, even if another thread's
    // WComClose takes the handle out of the table meanwhile.
    const std::shared_ptr<PortSession> port = handleTable().find(handle);
    if (!port)
        return fail(ErrorCode::InvalidHandle,
                    std::string(call) + ": handle " + std::to_string(handle) +
                        " is not an open port (open one with WComOpen; a closed handle stays "
                        "invalid)");
    // Calls on the same port run one after the other, so a request and its reply are not mixed
    // with those of another thread. Different ports do not wait for each other here.
    std::lock_guard<std::mutex> lock(port->mutex());
    // A destructor does the endCall, so it runs on each way out of the body. The scope is declared
    // after the lock and is therefore destroyed before it: endCall still runs under the mutex.
    struct CallScope {
        PortSession &port;
        explicit CallScope(PortSession &p) : port(p) { port.beginCall(); }
        ~CallScope() { port.endCall(); }
    } scope(*port);
    // The body's contract: return true, or fill error and return false. The report stays local
    // until the body has failed, so a success leaves the last error as it was.
    ErrorReport error;
    if (body(*port, error))
        return 1;
    // The port's mutex is still held here and setLastError takes the error store's own mutex
    // inside it. Code that took the two in the opposite order could deadlock with this.
    setLastError(error);
    return 0;
}

// The one place in these entry points that builds a Request and calls exchange. On failure the
// result is empty and error carries the reason, which the callers pass on unchanged.
std::optional<Frame> ask(PortSession &port, const char *call, Command command,
                         std::vector<uint8_t> payload, milliseconds allowance,
                         std::size_t maxReplyPayload, ErrorReport &error) {
    Request request;
    request.call = call;
    request.command = command;
    request.payload = std::move(payload);
    request.allowance = allowance;
    request.maxReplyPayload = maxReplyPayload;
    // retryEnabled() is asked anew for each request and not kept with the port, so a change of the
    // setting also reaches ports that are already open.
    return port.exchange(request, retryEnabled(), error);
}

// The reply decoded; a reply that does not decode is a malformed one.
template <typename Decode>
auto askDecoded(PortSession &port, const char *call, Command command, std::vector<uint8_t> payload,
                milliseconds allowance, std::size_t maxReplyPayload, Decode decode,
                ErrorReport &error) -> decltype(decode(std::vector<uint8_t>{})) {
    // Two failures are told apart here. Without a reply, error already holds what ask reported and
    // must not be overwritten; with a reply that decode rejects, badReply describes it.
    const auto reply =
        ask(port, call, command, std::move(payload), allowance, maxReplyPayload, error);
    if (!reply)
        return std::nullopt;
    // decode has to return an optional, because its result type is also the return type here and
    // has to accept nullopt.
    auto value = decode(reply->payload);
    if (!value)
        error = badReply(call, port, *reply);
    // Returned even when empty, so one test in the caller covers both a missing reply and a
    // malformed one.
    return value;
}

// An acknowledgement: a reply without payload.
bool askAcknowledged(PortSession &port, const char *call, Command command,
                     std::vector<uint8_t> payload, milliseconds allowance, ErrorReport &error) {
    // The 0 is the largest reply payload the request allows.
    const auto reply = ask(port, call, command, std::move(payload), allowance, 0, error);
    if (!reply)
        return false;
    // Tested here as well as passed on as the limit, so a reply that carries data does not count
    // as an acknowledgement, however exchange treats that limit.
    if (!reply->payload.empty()) {
        error = badReply(call, port, *reply);
        return false;
    }
    return true;
}

// A request without payload and a reply without payload.
int32_t simpleCommand(const char *call, int32_t handle, Command command, milliseconds allowance) {
    // Capturing by reference works because onPort runs the body before it returns and does not
    // keep it.
    return onPort(call, handle, [&](PortSession &port, ErrorReport &error) {
        return askAcknowledged(port, call, command, {}, allowance, error);
    });
}

// This range is what lets the callers cast the id to uint16_t without loss. Unchecked, 65536 would
// become 0 and the request would go to a different block, which for a write or a delete would
// change the wrong data.
bool validBlockId(const char *call, int32_t blockId, ErrorReport &error) {
    if (blockId >= 0 && blockId <= 0xFFFF)
        return true;
    error = badArgument(call, "block id " + std::to_string(blockId) + " is not 0 to 65535");
    return false;
}

// Texts of the record are cut to their field, so a reader's "%s" never runs
// past it, whatever the phone sent.
void fillMobileInformation(const zdkproto::MobileIdentity &identity, MobileInformation &info) {
    // The version is copied as a number; the two texts are copied as raw bytes, whatever they
    // hold.
    info.MobileSWVersion = identity.softwareVersion;
    // The length is that of the destination field, so the source array must be at least as long.
    // Whoever changes the size of either has to keep that true.
    std::memcpy(info.LanguageGroup, identity.languageGroup.data(), sizeof info.LanguageGroup);
    std::memcpy(info.ProductName, identity.productName.data(), sizeof info.ProductName);
    // The last byte is overwritten whether or not the text ended earlier: a field of n bytes shows
    // at most n - 1 characters.
    info.LanguageGroup[sizeof info.LanguageGroup - 1] = '\0';
    info.ProductName[sizeof info.ProductName - 1] = '\0';
}

} // namespace

extern "C" {

// __func__ gives the export's plain name here, so an error text names the call as the tool knows
// it.
int32_t WLibraryVersion(char *text) {
    return textOut(__func__, text, libraryVersion());
}
int32_t WLibraryCopyright(char *text) {
    return textOut(__func__, text, libraryCopyright());
}
int32_t WLibraryCompileDate(char *text) {
    return textOut(__func__, text, libraryCompileDate());
}
int32_t WLibraryCompileTime(char *text) {
    return textOut(__func__, text, libraryCompileTime());
}

const SupportedMobile *WGetSupportedMobiles() {
    return supportedMobiles();
}

// One code serves all ports and threads, and a call that succeeds through onPort does not reset
// it. It is therefore meaningful right after a call that failed, not as a test of whether one did.
int32_t WComGetLastError() {
    return lastErrorCode();
}

int32_t WComGetErrorString(int32_t code, char *text) {
    // Unlike the other calls that take a text buffer, this one records no error for a missing
    // buffer, so the error the caller is asking about is not replaced.
    if (text == nullptr)
        return 0;
    // The buffer is filled for an unknown code too, with a text that names the number; the return
    // value of 0 is what tells the caller that the code is unknown.
    copyText(text, errorTextFor(code));
    return genericErrorText(code) != nullptr ? 1 : 0;
}

// The steps go from cheap to costly: find the path, check the rate, open the device, take a
// handle. Each failure sets the last error and returns -1.
int32_t WComOpen(int32_t portIndex, int32_t baudRate) {
    const PortPathResult where = currentPortPath(portIndex);
    if (!where.ok) {
        setLastError(where.error);
        return -1;
    }
    // Tested before a session exists, so an unsupported rate is reported without opening the
    // device.
    if (!speedForBaudRate(baudRate)) {
        setLastError(ErrorCode::BadBaudRate, "Unsupported baud rate " + std::to_string(baudRate) +
                                                 " for " + printableText(where.path) +
                                                 ": use one of " + supportedBaudRates());
        return -1;
    }
    // The lock directory and the system root are read from the environment at each open and handed
    // to the session.
    auto port = std::make_shared<PortSession>(where.path, baudRate, lockDirectoryFromEnvironment(),
                                              systemRootFromEnvironment());
    // Origin and index are set while this thread alone knows the session. Once it is in the handle
    // table other threads can reach it, and WComPortDevice looks ports up by this index.
    port->setOrigin(where.origin);
    port->setPortIndex(portIndex);
    ErrorReport error;
    // No mutex is needed for the open, for the same reason: the session is not in the table yet.
    if (!port->open(error)) {
        // When the path already comes from the environment, the advice to set ZDK95EG_PORTS would
        // be no help, so the text is built again without it. Other errors keep the session's own
        // text.
        if (error.code == ErrorCode::DeviceMissing && where.fromEnvironment)
            error = describeMissingDevice(where.path, false);
        setLastError(error);
        return -1;
    }
    // Added only after a successful open, so a handle never stands for a port that failed to open.
    const int32_t handle = handleTable().add(port);
    if (handle < 0) {
        // Without a handle the caller has no means to close the port, so it is closed here. The
        // negative value from add is then returned as the failure.
        port->close();
        setLastError(ErrorCode::OpenFailed,
                     "Cannot open " + printableText(where.path) + ": no handles left");
    }
    return handle;
}

int32_t WComClose(int32_t handle) {
    // Taken out of the table first, so no later call can find the port and a second close of the
    // same handle fails with InvalidHandle.
    const std::shared_ptr<PortSession> port = handleTable().remove(handle);
    if (!port)
        return fail(ErrorCode::InvalidHandle,
                    "WComClose: handle " + std::to_string(handle) + " is not an open port");
    // Waits for a call still running on this port and closes the device after it. A WComCancel
    // meant to shorten that wait has to come before WComClose, because it finds the port through
    // the same table.
    std::lock_guard<std::mutex> lock(port->mutex());
    port->close();
    return 1;
}

int32_t WComCancel(int32_t handle) {
    // Not through onPort: the call to end holds the port's mutex.
    const std::shared_ptr<PortSession> port = handleTable().find(handle);
    if (!port)
        return fail(ErrorCode::InvalidHandle,
                    "WComCancel: handle " + std::to_string(handle) + " is not an open port");
    // Runs without the mutex while another thread may be inside exchange on the same session, so
    // whatever cancel touches must allow for that. The result is 1 whether or not a call was under
    // way.
    port->cancel();
    return 1;
}

int32_t WComPortDevice(int32_t portIndex, char *text) {
    if (text == nullptr)
        return fail(ErrorCode::BadArgument, "WComPortDevice: no text buffer given");
    // Emptied before anything can fail, so after a return of 0 the caller reads an empty text and
    // not leftovers of its own buffer.
    text[0] = '\0';
    // A port of this process open as that index names the device it reached,
    // without a second look through the system (discovery reads every
    // process's descriptors and the kernel's lock table).
    if (const std::shared_ptr<PortSession> open = handleTable().openedAs(portIndex)) {
        copyText(text, open->path());
        return 1;
    }
    // Else the same mapping WComOpen would use at this moment; no device is
    // opened.
    const PortPathResult where = currentPortPath(portIndex);
    // The mapping's own error is passed on, so the tool sees the same reason WComOpen would give
    // for this index.
    if (!where.ok) {
        setLastError(where.error);
        return 0;
    }
    copyText(text, where.path);
    return 1;
}

int32_t WComPortSource(char *text) {
    if (text == nullptr)
        return fail(ErrorCode::BadArgument, "WComPortSource: no text buffer given");
    // Resolved anew at each call. The answer describes the mapping as it stands now, which may
    // differ from the one an already open port was reached through.
    const PortMapping mapping = resolvePortMapping(portMappingSourcesFromEnvironment());
    switch (mapping.source) {
    case PortMapping::Source::Environment:
        // Gives the variable's name, not its value; for a mapping file the text is the file
        // itself.
        return textOut(__func__, text, "ZDK95EG_PORTS");
    case PortMapping::Source::File:
        return textOut(__func__, text, mapping.file);
    case PortMapping::Source::Discovery:
        break;
    }
    // Discovery leaves the switch to end here, so the function returns a value on all paths
    // without a default case, which would silence the compiler's warning about a Source value left
    // out.
    return textOut(__func__, text, "discovery");
}

int32_t WConfigLibrary(int32_t option) {
    // There is no handle among the parameters: the option holds for the library and not for one
    // port.
    if (applyOption(option))
        return 1;
    return fail(ErrorCode::BadOption, "WConfigLibrary: unknown option " + std::to_string(option) +
                                          " (1: no retry, 2: send a request again once when "
                                          "its reply does not come)");
}

int32_t WInitServiceMode(int32_t handle, int32_t mode, int32_t delay) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        // The range of one byte, so the cast below keeps the value; unchecked, a mode of 256 would
        // be sent as 0.
        if (mode < 0 || mode > 0xFF) {
            // The name is written out because __func__ inside the lambda would name the lambda's
            // call operator and not the export. The other bodies do the same with a literal or
            // with call.
            error = badArgument("WInitServiceMode",
                                "service mode " + std::to_string(mode) + " is not 0 to 255");
            return false;
        }
        // The caller's delay is passed on as given and without a check here. The burn-in and ZDK
        // mode entries go the same way with a fixed 10 and an empty payload.
        return port.offerEntry("WInitServiceMode", Command::EnterServiceMode,
                               zdkproto::encodeServiceMode(static_cast<uint8_t>(mode)), delay,
                               error);
    });
}

int32_t WInitServiceModeFast(int32_t) {
    return unsupported(__func__);
}

int32_t WGetHardwareIdentification(int32_t handle, int32_t *hardwareId) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WGetHardwareIdentification";
        // Pointers are tested before the request, so a call that could not deliver its result puts
        // nothing on the wire.
        if (hardwareId == nullptr) {
            error = badArgument(call, "no place for the hardware id given");
            return false;
        }
        const auto id = askDecoded(port, call, Command::GetHardwareId, {}, QueryAllowance, 4,
                                   zdkproto::decodeHardwareId, error);
        if (!id)
            return false;
        *hardwareId = *id;
        // The caller's variable is written after the reply has decoded, so on failure it keeps its
        // old value. The other queries below follow the same rule.
        return true;
    });
}

int32_t WGetMobileInformation(int32_t handle, MobileInformation *info) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WGetMobileInformation";
        if (info == nullptr) {
            error = badArgument(call, "no record given");
            return false;
        }
        const auto identity =
            askDecoded(port, call, Command::GetMobileInformation, {}, QueryAllowance,
                       zdkproto::MobileInformationSize, zdkproto::decodeMobileIdentity, error);
        if (!identity)
            return false;
        fillMobileInformation(*identity, *info);
        return true;
    });
}

int32_t WGetSensorData(int32_t handle, SensorData *data) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WGetSensorData";
        if (data == nullptr) {
            error = badArgument(call, "no record given");
            return false;
        }
        // Waits with the short tick allowance and not QueryAllowance, because this query belongs
        // to the polling that blocks the window.
        const auto readings = askDecoded(port, call, Command::GetSensorData, {}, TickAllowance, 48,
                                         zdkproto::decodeSensorReadings, error);
        if (!readings)
            return false;
        // Copied field by field, so the protocol's struct and the tool's record need not share a
        // layout.
        data->VBattMiddle = readings->vBattMiddle;
        data->VBattMax = readings->vBattMax;
        data->VBattMin = readings->vBattMin;
        data->BattTemp = readings->battTemp;
        data->EnvTemp = readings->envTemp;
        data->VCXOTemp = readings->vcxoTemp;
        return true;
    });
}

int32_t WMobileOff(int32_t handle) {
    return simpleCommand(__func__, handle, Command::MobileOff, TickAllowance);
}

int32_t WGetFlashSerialNumber(int32_t handle, uint32_t *serial, uint32_t *second) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WGetFlashSerialNumber";
        // Both places are required, even from a caller that wants just one of the numbers.
        if (serial == nullptr || second == nullptr) {
            error = badArgument(call, "no place for the two numbers given");
            return false;
        }
        const auto value = askDecoded(port, call, Command::GetFlashSerial, {}, QueryAllowance, 8,
                                      zdkproto::decodeFlashSerial, error);
        if (!value)
            return false;
        *serial = value->serial;
        *second = value->second;
        return true;
    });
}

int32_t WPingMobile(int32_t handle) {
    return simpleCommand(__func__, handle, Command::Ping, PingAllowance);
}

int32_t WComStartDebugging(int32_t handle, const char *fileName) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        // The null test has to come first, because the second test reads through the pointer.
        if (fileName == nullptr || fileName[0] == '\0') {
            error = badArgument("WComStartDebugging", "no trace file name given");
            return false;
        }
        return port.startTrace(fileName, error);
    });
}

int32_t WComSopDebugging(int32_t handle) {
    return onPort(__func__, handle, [](PortSession &port, ErrorReport &) {
        // No outcome is looked at, so for an open port this reports success whether or not a trace
        // was running.
        port.stopTrace();
        return true;
    });
}

int32_t WInitBurnInMode(int32_t handle) {
    return onPort(__func__, handle, [](PortSession &port, ErrorReport &error) {
        return port.offerEntry("WInitBurnInMode", Command::EnterBurnInMode, {}, 10, error);
    });
}

int32_t WStartNFControl(int32_t) {
    return unsupported(__func__);
}
int32_t WStopNFControl(int32_t) {
    return unsupported(__func__);
}
int32_t WActivateNFDebugger(int32_t) {
    return unsupported(__func__);
}
int32_t WStartShortCycleMeasure(int32_t) {
    return unsupported(__func__);
}
int32_t WEndShortCycleMeasure(int32_t, int32_t *) {
    return unsupported(__func__);
}
int32_t WPeekByte(int32_t, uint32_t, uint8_t *) {
    return unsupported(__func__);
}
int32_t WPeekMemory(int32_t, uint32_t, int32_t, uint8_t *) {
    return unsupported(__func__);
}

int32_t WSetZDKMode(int32_t handle) {
    return onPort(__func__, handle, [](PortSession &port, ErrorReport &error) {
        return port.offerEntry("WSetZDKMode", Command::EnterZdkMode, {}, 10, error);
    });
}

int32_t WSimulateEnvTemp(int32_t, int32_t) {
    return unsupported(__func__);
}
int32_t WSendBootBlock(int32_t, const uint8_t *, int32_t) {
    return unsupported(__func__);
}

int32_t WComConfigure(int32_t handle, int32_t baudRate) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        // The rate is not compared with the table here, as WComOpen does; the outcome and the
        // error text are those of configure.
        return port.configure(baudRate, error);
    });
}

int32_t WComParity(int32_t handle, int32_t parity) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        return port.setParity(parity, error);
    });
}

int32_t WSendTriggerAndWaitForAck(int32_t) {
    return unsupported(__func__);
}
int32_t WGiveEefullBlockVersionAndSize(int32_t, int32_t, int32_t *, int32_t *) {
    return unsupported(__func__);
}
int32_t WGiveEefullMaxBlockId(int32_t, int32_t *) {
    return unsupported(__func__);
}

int32_t WGiveEeliteBlockVersionAndSize(int32_t handle, int32_t blockId, int32_t *size,
                                       int32_t *version) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WGiveEeliteBlockVersionAndSize";
        // Argument checks run inside onPort, so a bad handle is reported before a bad block id.
        if (!validBlockId(call, blockId, error))
            return false;
        if (size == nullptr || version == nullptr) {
            error = badArgument(call, "no place for the size and version given");
            return false;
        }
        const auto info = askDecoded(port, call, Command::EeliteBlockInfo,
                                     zdkproto::encodeBlockId(static_cast<uint16_t>(blockId)),
                                     QueryAllowance, 4, zdkproto::decodeBlockInfo, error);
        if (!info)
            return false;
        *size = info->size;
        *version = info->version;
        return true;
    });
}

int32_t WGiveEeliteMaxBlockId(int32_t, int32_t *) {
    return unsupported(__func__);
}
int32_t WGiveSpaceInfoEelite(int32_t, int32_t *, int32_t *) {
    return unsupported(__func__);
}
int32_t WGiveSpaceInfoEefull(int32_t, int32_t *, int32_t *) {
    return unsupported(__func__);
}
int32_t WWriteEefull(int32_t, uint32_t, int32_t, const uint8_t *) {
    return unsupported(__func__);
}
int32_t WWriteEefullBlock(int32_t, int32_t, int32_t, int32_t, const uint8_t *) {
    return unsupported(__func__);
}
int32_t WWriteEelite(int32_t, uint32_t, int32_t, const uint8_t *) {
    return unsupported(__func__);
}

int32_t WWriteEeliteBlock(int32_t handle, int32_t blockId, int32_t size, int32_t version,
                          const uint8_t *data) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WWriteEeliteBlock";
        if (!validBlockId(call, blockId, error))
            return false;
        // The sign is tested before the cast to size_t, which would turn a negative size into a
        // huge one. The limit itself, MaxBlockData, is still allowed.
        if (size < 0 || static_cast<std::size_t>(size) > zdkproto::MaxBlockData) {
            error = badArgument(call, "block size " + std::to_string(size) + " is not 0 to " +
                                          std::to_string(zdkproto::MaxBlockData));
            return false;
        }
        // The version travels as uint16_t, so the same range applies as for the block id.
        if (version < 0 || version > 0xFFFF) {
            error = badArgument(call,
                                "block version " + std::to_string(version) + " is not 0 to 65535");
            return false;
        }
        // Missing data is an error only when there are bytes to send; a size of 0 with a null
        // pointer is a valid empty block.
        if (data == nullptr && size > 0) {
            error = badArgument(call, "no block data given");
            return false;
        }
        zdkproto::BlockWrite write;
        write.blockId = static_cast<uint16_t>(blockId);
        write.version = static_cast<uint16_t>(version);
        // The bytes are copied into the request, so the caller's buffer is not needed beyond this
        // call. For size 0 the pointer is not touched.
        if (size > 0)
            write.data.assign(data, data + size);
        // The encoder can still refuse the block; its empty result has to be caught before the
        // payload is dereferenced below.
        const auto payload = zdkproto::encodeBlockWrite(write);
        if (!payload) {
            error = badArgument(call, "the block is too large");
            return false;
        }
        return askAcknowledged(port, call, Command::EeliteBlockWrite, *payload, StoreAllowance,
                               error);
    });
}

int32_t WReadEefull(int32_t, uint32_t, int32_t, uint8_t *) {
    return unsupported(__func__);
}
int32_t WReadEefullBlock(int32_t, int32_t, int32_t *, int32_t *, uint8_t *) {
    return unsupported(__func__);
}
int32_t WReadEelite(int32_t, uint32_t, int32_t, uint8_t *) {
    return unsupported(__func__);
}

int32_t WReadEeliteBlock(int32_t handle, int32_t blockId, int32_t *size, int32_t *version,
                         uint8_t *data) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WReadEeliteBlock";
        if (!validBlockId(call, blockId, error))
            return false;
        if (size == nullptr || version == nullptr || data == nullptr) {
            error = badArgument(call, "no place for the size, version and data given");
            return false;
        }
        // size works both ways: on entry it holds the number of bytes the caller expects, on
        // success the number received. A negative one has to be refused before the cast to size_t
        // in the comparison below.
        if (*size < 0) {
            error = badArgument(call, "buffer size " + std::to_string(*size) + " is negative");
            return false;
        }
        // The reply carries the version besides the data, so the limit is two bytes above the
        // largest block.
        const auto content =
            askDecoded(port, call, Command::EeliteBlockRead,
                       zdkproto::encodeBlockId(static_cast<uint16_t>(blockId)), QueryAllowance,
                       2 + zdkproto::MaxBlockData, zdkproto::decodeBlockContent, error);
        if (!content)
            return false;
        // The caller asks for *size bytes, the block's size as the query gave
        // it, and its buffer holds that many: a reply with more would run
        // past the buffer, one with fewer is no whole block, and a caller
        // that took it would mix it with what the buffer held before.
        if (content->data.size() != static_cast<std::size_t>(*size)) {
            error = {ErrorCode::BadReply, std::string(call) + ": block " + std::to_string(blockId) +
                                              " on " + printableText(port.path()) + " came with " +
                                              std::to_string(content->data.size()) +
                                              " bytes where " + std::to_string(*size) +
                                              " were asked for"};
            return false;
        }
        // An empty vector may have a null data pointer, which memcpy must not be given even for a
        // length of 0.
        if (!content->data.empty())
            std::memcpy(data, content->data.data(), content->data.size());
        *size = static_cast<int32_t>(content->data.size());
        *version = content->version;
        return true;
    });
}

int32_t WDeleteEefullDataBlock(int32_t, int32_t) {
    return unsupported(__func__);
}

int32_t WDeleteEeliteDataBlock(int32_t handle, int32_t blockId) {
    return onPort(__func__, handle, [&](PortSession &port, ErrorReport &error) {
        const char *call = "WDeleteEeliteDataBlock";
        if (!validBlockId(call, blockId, error))
            return false;
        // The id is the whole request, and success rests on the empty acknowledgement alone; the
        // block is not read back. It waits with StoreAllowance, like the write.
        return askAcknowledged(port, call, Command::EeliteBlockErase,
                               zdkproto::encodeBlockId(static_cast<uint16_t>(blockId)),
                               StoreAllowance, error);
    });
}

int32_t WEraseCompleteEefull(int32_t) {
    return unsupported(__func__);
}
int32_t WEraseCompleteEelite(int32_t) {
    return unsupported(__func__);
}
int32_t WForceGarbageCollectionEefull(int32_t) {
    return unsupported(__func__);
}
int32_t WGenerateEmptyEefullBlock(int32_t, int32_t, int32_t, int32_t) {
    return unsupported(__func__);
}
int32_t WGenerateEmptyEeliteBlock(int32_t, int32_t, int32_t, int32_t) {
    return unsupported(__func__);
}

} // extern "C"

// Every export has exactly the type the tool binds it with.
#define ZDK_CHECK_TYPE(name, result, params)                                                       \
    static_assert(std::is_same_v<decltype(&name), T##name>, #name " matches the shared table");
// Expands to one compile-time check per name in the table. A definition that drifts from the type
// the tool uses stops the build with its name in the message, and nothing is added to the library.
ZDK_ENTRY_POINTS(ZDK_CHECK_TYPE)
ZDK_OPTIONAL_ENTRY_POINTS(ZDK_CHECK_TYPE)
#undef ZDK_CHECK_TYPE
