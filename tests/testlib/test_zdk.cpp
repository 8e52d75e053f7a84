// A service library for tests: exports the entry points with C linkage and
// behaves as the environment of the loading process says (see README.md). It
// never touches a serial port; every call is written to an optional call log.
#include "link/zdk_api.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// Acts a phone service library from environment variables: each entry point first constructs a
// Call, which writes the log line, and then gives a fixed result or one chosen by the ZDKTEST_
// variables. Most variables are read anew at the call that needs them, while the model list is
// built once and kept. The error counter and the 20 stored bytes also last as long as the library
// is loaded, each under its own mutex. Write, delete and read of block 67 share those bytes, so a
// read returns what the last change left. Handles are only logged, and no call depends on an
// earlier WComOpen or WInitServiceMode.
#define TEST_ZDK_EXPORT extern "C" __attribute__((visibility("default")))

// Every definition below must match the shared declarations exactly; a
// mismatch is a compile error for a C-linkage function.
#define TEST_ZDK_DECLARE(name, result, params) TEST_ZDK_EXPORT result name params;
// The definitions further down carry no export mark of their own; they take C linkage and default
// visibility from these declarations.
ZDK_ENTRY_POINTS(TEST_ZDK_DECLARE)
#ifndef TEST_ZDK_WITHOUT_OPTIONAL_ENTRY_POINTS
TEST_ZDK_EXPORT int32_t WComPortDevice(int32_t portIndex, char *text);
#endif
#undef TEST_ZDK_DECLARE

namespace {

// The fallback serves only an unset variable. One set to nothing gives an empty string, so an
// empty ZDKTEST_MODELS means no models, not the two default ones.
std::string envText(const char *name, const char *fallback) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// The file is opened and closed for each line, so no descriptor stays open between calls. A log
// that cannot be opened or written is passed over silently and never changes what an entry point
// returns.
void appendLine(const std::string &line) {
    const char *path = std::getenv("ZDKTEST_CALL_LOG");
    if (path == nullptr || *path == '\0')
        return;
    // O_APPEND puts each write at the current end of the file, so several processes can share one
    // log without overwriting each other's lines.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    // One write a line, so lines of two threads never mix.
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
    ::close(fd);
}

void appendArgument(std::string &line, int32_t value) {
    line += ' ' + std::to_string(value);
}
// Unsigned values need their own overload to be logged unchanged: address 0x80000000 appears as
// 2147483648, not as a negative number.
void appendArgument(std::string &line, uint32_t value) {
    line += ' ' + std::to_string(value);
}
void appendArgument(std::string &line, const char *text) {
    line += ' ';
    // Appending a null pointer to a std::string is undefined, so a null argument is logged as a
    // word instead.
    line += text != nullptr ? text : "(null)";
}

std::atomic<int> callsUnderWay{0};

// Logs a call with its input arguments and notes when it overlaps another.
class Call {
  public:
    // WComOpen(3, 57600) logs "WComOpen 3 57600". Entry points pass only their inputs here, so
    // output pointers and data buffers do not appear in the log.
    template <typename... Args> explicit Call(const char *name, Args... args) {
        // fetch_add returns the count before this call, so anything above 0 means another call has
        // not returned yet. The OVERLAP line comes in addition to the normal line, not in its
        // place.
        if (callsUnderWay.fetch_add(1) > 0)
            appendLine(std::string("OVERLAP ") + name);
        std::string line = name;
        (appendArgument(line, args), ...);
        appendLine(line);
    }
    // Runs when the entry point returns, so time spent sleeping inside it counts as under way. The
    // Call must therefore be a named local; an unnamed temporary would end at once and hide
    // overlaps.
    ~Call() { callsUnderWay.fetch_sub(1); }
    // A copy would lower the count a second time without having raised it.
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
};

// Writes at most ZdkTextSize bytes including the closing zero, and cuts longer text short. The
// destination must have room for that many.
void copyText(char *destination, const std::string &text) {
    const std::size_t length = std::min(text.size(), ZdkTextSize - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

// Empty items are skipped, so "5,,-3" gives 5 and -3 and an empty text gives no codes. An item
// that is not a number counts as 0.
std::vector<int32_t> parseCodes(const std::string &text) {
    std::vector<int32_t> codes;
    std::size_t start = 0;
    // After a trailing comma start equals the size; substr still accepts that position and yields
    // an empty item, which is dropped.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty())
            codes.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return codes;
}

// The entries point into the strings of names, so names must live as long as entries and must not
// change once these are built.
struct ModelList {
    std::vector<std::string> names;
    std::vector<SupportedMobile> entries;
    // Set when WGetSupportedMobiles is to return a null address instead of a list.
    bool null = false;
};

ModelList &models() {
    // Built at the first use, by one thread even if several arrive together; later changes to
    // ZDKTEST_MODELS have no effect. Returning the list keeps the name pointers valid, because
    // moving a vector leaves its strings where they are.
    static ModelList list = [] {
        ModelList built;
        const std::string modelList = envText("ZDKTEST_MODELS", "17:Test Phone A,18:Test Phone B");
        if (modelList == "null") {
            built.null = true;
            return built;
        }
        // Ids and name flags are collected apart from the entries because names may still move its
        // strings while it grows. Pointers to them are taken only after the last name is in.
        std::vector<int32_t> ids;
        std::vector<bool> hasName;
        std::size_t start = 0;
        while (start < modelList.size()) {
            std::size_t comma = modelList.find(',', start);
            if (comma == std::string::npos)
                comma = modelList.size();
            const std::string item = modelList.substr(start, comma - start);
            const std::size_t colon = item.find(':');
            // strtol stops at the colon, so "17:Test Phone A" gives 17.
            ids.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
            hasName.push_back(colon != std::string::npos);
            built.names.push_back(colon == std::string::npos ? "" : item.substr(colon + 1));
            start = comma + 1;
        }
        // The caller gets a bare pointer without a count, so the list closes itself with an entry
        // of id 0 and an empty name. An empty ZDKTEST_MODELS leaves just this entry.
        built.names.emplace_back("");
        ids.push_back(0);
        hasName.push_back(true);
        // An item without ":" stands for a model whose name is a null address.
        for (std::size_t i = 0; i < ids.size(); ++i)
            built.entries.push_back({ids[i], hasName[i] ? built.names[i].c_str() : nullptr});
        return built;
    }();
    return list;
}

std::mutex errorMutex;
// Guarded by errorMutex and not reset by WComOpen or WComClose, so the codes carry on across
// several attempts to open.
std::size_t errorCallsMade = 0;

int32_t sessionHandle() {
    return static_cast<int32_t>(std::strtol(envText("ZDKTEST_HANDLE", "7").c_str(), nullptr, 10));
}

// With ZDKTEST_PHONE=present a phone is there: service mode is entered at
// once, pings are answered and the identity, sensors and block 67 are read.
bool phonePresent() {
    return envText("ZDKTEST_PHONE", "") == "present";
}

// A present phone answers a call unless ZDKTEST_FAIL names it.
bool answers(const char *name) {
    // Without a phone the answer is no, whatever ZDKTEST_FAIL holds.
    if (!phonePresent())
        return false;
    // Commas around both the list and the name make only whole names match:
    // "WPingMobile,WGetSensorData" is searched as ",WPingMobile,WGetSensorData,". A space after a
    // comma would prevent the match.
    const std::string failing = "," + envText("ZDKTEST_FAIL", "") + ",";
    return failing.find(std::string(",") + name + ",") == std::string::npos;
}

// Block 67 of the present phone: the bytes 1 to 20 at load; erase and write
// change it for the rest of the process.
std::mutex blockMutex;
// Accessed only under blockMutex. The length 20 is repeated in the size check of WWriteEeliteBlock
// and in the size WReadEeliteBlock reports, so the three must change together.
uint8_t storedBlock[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Changes only what WGiveEeliteBlockVersionAndSize says; WReadEeliteBlock still gives 20 bytes, so
// a test can make the two disagree.
int32_t reportedBlockSize() {
    return static_cast<int32_t>(
        std::strtol(envText("ZDKTEST_BLOCK_SIZE", "20").c_str(), nullptr, 10));
}

// Waits 100 ms by default before it fails; 0, a negative value or text that is no number means no
// wait. The caller's Call is still alive meanwhile, so another call in that time is logged as an
// overlap.
int32_t failingAttempt() {
    const long ms = std::strtol(envText("ZDKTEST_SERVICE_MODE_MS", "100").c_str(), nullptr, 10);
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}

// Runs while the library is being loaded, before the loader can call an entry point. appendLine
// uses only locals and the environment, so it does not depend on the other statics here being
// initialised.
__attribute__((constructor)) void announceLoad() {
    appendLine("load");
}
// Runs when the library is really unloaded or the process exits normally.
__attribute__((destructor)) void announceUnload() {
    appendLine("unload");
}

} // namespace

int32_t WLibraryVersion(char *text) {
    Call call("WLibraryVersion");
    copyText(text, envText("ZDKTEST_VERSION", "Test Zdk 9.9"));
    return 1;
}
int32_t WLibraryCopyright(char *text) {
    Call call("WLibraryCopyright");
    copyText(text, envText("ZDKTEST_COPYRIGHT", "(c) Test Makers"));
    return 1;
}
int32_t WLibraryCompileDate(char *text) {
    Call call("WLibraryCompileDate");
    copyText(text, envText("ZDKTEST_COMPILE_DATE", "Dec 24 2026"));
    return 1;
}
int32_t WLibraryCompileTime(char *text) {
    Call call("WLibraryCompileTime");
    copyText(text, envText("ZDKTEST_COMPILE_TIME", "12:34:56"));
    return 1;
}
// The array belongs to the library: every call returns the same address, valid until unload, and
// the caller must not free it.
const SupportedMobile *WGetSupportedMobiles() {
    Call call("WGetSupportedMobiles");
    ModelList &list = models();
    return list.null ? nullptr : list.entries.data();
}
int32_t WComGetLastError() {
    Call call("WComGetLastError");
    const std::vector<int32_t> codes = parseCodes(envText("ZDKTEST_OPEN_ERROR_CODES", ""));
    if (codes.empty())
        return 0;
    std::lock_guard<std::mutex> lock(errorMutex);
    // Each call moves one code on and the last one repeats: "5,3" gives 5, then 3, then 3 again.
    // The early return for an empty list keeps size() - 1 from wrapping.
    const std::size_t index = std::min(errorCallsMade++, codes.size() - 1);
    return codes[index];
}
int32_t WComGetErrorString(int32_t code, char *text) {
    Call call("WComGetErrorString", code);
    copyText(text, envText("ZDKTEST_OPEN_ERROR_TEXT", "Test port error"));
    return 1;
}
// With ZDKTEST_CHILD_STATUS=FILE, the library starts a process as a library
// might (posix_spawn, which keeps the caller's signal mask and ignored
// signals), and that process writes its signal lines of /proc/self/status to
// FILE.
void startChildThatReportsItsSignals() {
    const char *path = std::getenv("ZDKTEST_CHILD_STATUS");
    if (path == nullptr || *path == '\0')
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The argument array takes pointers to writable characters, so these are arrays and not string
    // literals.
    char grep[] = "grep", pattern[] = "^Sig", status[] = "/proc/self/status";
    char *argv[] = {grep, pattern, status, nullptr};
    pid_t child = -1;
    // posix_spawnp returns 0 on success and an error number otherwise. Waiting for the child means
    // FILE is complete before WComOpen goes on, and leaves no zombie.
    if (posix_spawnp(&child, "grep", &actions, nullptr, argv, environ) == 0)
        ::waitpid(child, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}
int32_t WComOpen(int32_t portIndex, int32_t baudRate) {
    Call call("WComOpen", portIndex, baudRate);
    startChildThatReportsItsSignals();
    const long ms = std::strtol(envText("ZDKTEST_OPEN_MS", "0").c_str(), nullptr, 10);
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The variable's presence alone makes the open fail. Set but empty, it gives -1 here while
    // WComGetLastError returns 0.
    return std::getenv("ZDKTEST_OPEN_ERROR_CODES") != nullptr ? -1 : sessionHandle();
}
#ifndef TEST_ZDK_WITHOUT_OPTIONAL_ENTRY_POINTS
// This entry point is declared apart from ZDK_ENTRY_POINTS, so its signature is held to the shared
// pointer type here.
static_assert(std::is_same_v<decltype(&WComPortDevice), TWComPortDevice>);
int32_t WComPortDevice(int32_t portIndex, char *text) {
    Call call("WComPortDevice", portIndex);
    // Leaves an empty text for the refusals below, so the caller never reads an uninitialised
    // buffer.
    text[0] = '\0';
    std::string device = envText("ZDKTEST_PORT_DEVICE", "/dev/ttyTest%d");
    if (portIndex < 0 || device == "none")
        return 0;
    const std::size_t at = device.find("%d");
    // Only the first "%d" is replaced: port 3 gives /dev/ttyTest3. A name without it is the same
    // for every port.
    if (at != std::string::npos)
        device.replace(at, 2, std::to_string(portIndex));
    copyText(text, device);
    return 1;
}
#endif
int32_t WComClose(int32_t handle) {
    Call call("WComClose", handle);
    return 1;
}
int32_t WConfigLibrary(int32_t option) {
    Call call("WConfigLibrary", option);
    return 1;
}
int32_t WInitServiceMode(int32_t handle, int32_t mode, int32_t delay) {
    Call call("WInitServiceMode", handle, mode, delay);
    return phonePresent() ? 1 : failingAttempt();
}
// Fails even with a present phone; only WInitServiceMode succeeds then.
int32_t WInitServiceModeFast(int32_t handle) {
    Call call("WInitServiceModeFast", handle);
    return failingAttempt();
}
int32_t WGetHardwareIdentification(int32_t handle, int32_t *hardwareId) {
    Call call("WGetHardwareIdentification", handle);
    *hardwareId = phonePresent() ? 257 : 0;
    return phonePresent() ? 1 : 0;
}
int32_t WGetMobileInformation(int32_t handle, MobileInformation *info) {
    Call call("WGetMobileInformation", handle);
    // Cleared before the phone is checked, so a refusal leaves zeros rather than old contents.
    std::memset(info, 0, sizeof *info);
    if (!phonePresent())
        return 0;
    info->MobileSWVersion = 42;
    std::strcpy(info->LanguageGroup, "EU-Test");
    std::strcpy(info->ProductName, "Test Phone");
    return 1;
}
int32_t WGetSensorData(int32_t handle, SensorData *data) {
    Call call("WGetSensorData", handle);
    std::memset(data, 0, sizeof *data);
    if (!answers("WGetSensorData"))
        return 0;
    *data = SensorData{3.9, 4.1, 3.7, 25.5, 21.25, 30.0};
    return 1;
}
int32_t WMobileOff(int32_t handle) {
    Call call("WMobileOff", handle);
    return 1;
}
int32_t WGetFlashSerialNumber(int32_t handle, uint32_t *serial, uint32_t *second) {
    Call call("WGetFlashSerialNumber", handle);
    *serial = phonePresent() ? 0x12AB34u : 0;
    *second = 0;
    return phonePresent() ? 1 : 0;
}
int32_t WPingMobile(int32_t handle) {
    Call call("WPingMobile", handle);
    return answers("WPingMobile") ? 1 : 0;
}
// Needs no phone, so it searches ZDKTEST_FAIL itself instead of using answers(), which would
// refuse without one. The named file is logged but not created.
int32_t WComStartDebugging(int32_t handle, const char *fileName) {
    Call call("WComStartDebugging", handle, fileName);
    const std::string failing = "," + envText("ZDKTEST_FAIL", "") + ",";
    return failing.find(",WComStartDebugging,") == std::string::npos ? 1 : 0;
}
int32_t WComSopDebugging(int32_t handle) {
    Call call("WComSopDebugging", handle);
    return 1;
}
int32_t WInitBurnInMode(int32_t handle) {
    Call call("WInitBurnInMode", handle);
    return failingAttempt();
}

// The rest are never called by the tool; they only have to exist.
int32_t WStartNFControl(int32_t handle) {
    Call call("WStartNFControl", handle);
    return 0;
}
int32_t WStopNFControl(int32_t handle) {
    Call call("WStopNFControl", handle);
    return 0;
}
int32_t WActivateNFDebugger(int32_t handle) {
    Call call("WActivateNFDebugger", handle);
    return 0;
}
int32_t WStartShortCycleMeasure(int32_t handle) {
    Call call("WStartShortCycleMeasure", handle);
    return 0;
}
// The unnamed output pointer is neither logged nor written, so the caller's variable keeps its
// value.
int32_t WEndShortCycleMeasure(int32_t handle, int32_t *) {
    Call call("WEndShortCycleMeasure", handle);
    return 0;
}
int32_t WPeekByte(int32_t handle, uint32_t address, uint8_t *) {
    Call call("WPeekByte", handle, address);
    return 0;
}
int32_t WPeekMemory(int32_t handle, uint32_t address, int32_t length, uint8_t *) {
    Call call("WPeekMemory", handle, address, length);
    return 0;
}
int32_t WSetZDKMode(int32_t handle) {
    Call call("WSetZDKMode", handle);
    return failingAttempt();
}
int32_t WSimulateEnvTemp(int32_t handle, int32_t temperature) {
    Call call("WSimulateEnvTemp", handle, temperature);
    return 0;
}
int32_t WSendBootBlock(int32_t handle, const uint8_t *, int32_t length) {
    Call call("WSendBootBlock", handle, length);
    return 0;
}
int32_t WComConfigure(int32_t handle, int32_t baudRate) {
    Call call("WComConfigure", handle, baudRate);
    return 1;
}
int32_t WComParity(int32_t handle, int32_t parity) {
    Call call("WComParity", handle, parity);
    return 1;
}
int32_t WSendTriggerAndWaitForAck(int32_t handle) {
    Call call("WSendTriggerAndWaitForAck", handle);
    return 0;
}
int32_t WGiveEefullBlockVersionAndSize(int32_t handle, int32_t blockId, int32_t *, int32_t *) {
    Call call("WGiveEefullBlockVersionAndSize", handle, blockId);
    return 0;
}
int32_t WGiveEefullMaxBlockId(int32_t handle, int32_t *) {
    Call call("WGiveEefullMaxBlockId", handle);
    return 0;
}
int32_t WGiveEeliteBlockVersionAndSize(int32_t handle, int32_t blockId, int32_t *size,
                                       int32_t *version) {
    Call call("WGiveEeliteBlockVersionAndSize", handle, blockId);
    // A refusal leaves size and version untouched.
    if (!answers("WGiveEeliteBlockVersionAndSize") || blockId != 67)
        return 0;
    *size = reportedBlockSize();
    *version = 1;
    return 1;
}
int32_t WGiveEeliteMaxBlockId(int32_t handle, int32_t *) {
    Call call("WGiveEeliteMaxBlockId", handle);
    return 0;
}
int32_t WGiveSpaceInfoEelite(int32_t handle, int32_t *, int32_t *) {
    Call call("WGiveSpaceInfoEelite", handle);
    return 0;
}
int32_t WGiveSpaceInfoEefull(int32_t handle, int32_t *, int32_t *) {
    Call call("WGiveSpaceInfoEefull", handle);
    return 0;
}
int32_t WWriteEefull(int32_t handle, uint32_t address, int32_t length, const uint8_t *) {
    Call call("WWriteEefull", handle, address, length);
    return 0;
}
int32_t WWriteEefullBlock(int32_t handle, int32_t blockId, int32_t size, int32_t version,
                          const uint8_t *) {
    Call call("WWriteEefullBlock", handle, blockId, size, version);
    return 0;
}
int32_t WWriteEelite(int32_t handle, uint32_t address, int32_t length, const uint8_t *) {
    Call call("WWriteEelite", handle, address, length);
    return 0;
}
int32_t WWriteEeliteBlock(int32_t handle, int32_t blockId, int32_t size, int32_t version,
                          const uint8_t *data) {
    Call call("WWriteEeliteBlock", handle, blockId, size, version);
    // The size must be exactly 20 because the copy below takes sizeof storedBlock bytes from data,
    // whatever size says. The version is logged but not kept; a later read reports 1.
    if (!answers("WWriteEeliteBlock") || blockId != 67 || size != 20 || data == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(blockMutex);
    // With ZDKTEST_CORRUPT_WRITE=yes the fourth byte is then changed by one bit, so a written 4 is
    // stored as 5. The call still returns 1, and only reading the block back shows the difference.
    std::memcpy(storedBlock, data, sizeof storedBlock);
    // A phone whose storage keeps other bytes than it was sent.
    if (envText("ZDKTEST_CORRUPT_WRITE", "") == "yes")
        storedBlock[3] ^= 0x01;
    return 1;
}
int32_t WReadEefull(int32_t handle, uint32_t address, int32_t length, uint8_t *) {
    Call call("WReadEefull", handle, address, length);
    return 0;
}
int32_t WReadEefullBlock(int32_t handle, int32_t blockId, int32_t *, int32_t *, uint8_t *) {
    Call call("WReadEefullBlock", handle, blockId);
    return 0;
}
int32_t WReadEelite(int32_t handle, uint32_t address, int32_t length, uint8_t *) {
    Call call("WReadEelite", handle, address, length);
    return 0;
}
int32_t WReadEeliteBlock(int32_t handle, int32_t blockId, int32_t *size, int32_t *version,
                         uint8_t *data) {
    Call call("WReadEeliteBlock", handle, blockId);
    if (!answers("WReadEeliteBlock") || blockId != 67)
        return 0;
    *size = 20;
    *version = 1;
    std::lock_guard<std::mutex> lock(blockMutex);
    // No buffer length is passed in, so data must have room for 20 bytes.
    std::memcpy(data, storedBlock, sizeof storedBlock);
    return 1;
}
int32_t WDeleteEefullDataBlock(int32_t handle, int32_t blockId) {
    Call call("WDeleteEefullDataBlock", handle, blockId);
    return 0;
}
int32_t WDeleteEeliteDataBlock(int32_t handle, int32_t blockId) {
    Call call("WDeleteEeliteDataBlock", handle, blockId);
    if (!answers("WDeleteEeliteDataBlock") || blockId != 67)
        return 0;
    std::lock_guard<std::mutex> lock(blockMutex);
    // The block is not gone afterwards: a later read still succeeds and returns twenty bytes of
    // 0xFF.
    std::memset(storedBlock, 0xFF, sizeof storedBlock);
    return 1;
}
int32_t WEraseCompleteEefull(int32_t handle) {
    Call call("WEraseCompleteEefull", handle);
    return 0;
}
int32_t WEraseCompleteEelite(int32_t handle) {
    Call call("WEraseCompleteEelite", handle);
    return 0;
}
int32_t WForceGarbageCollectionEefull(int32_t handle) {
    Call call("WForceGarbageCollectionEefull", handle);
    return 0;
}
int32_t WGenerateEmptyEefullBlock(int32_t handle, int32_t blockId, int32_t size, int32_t version) {
    Call call("WGenerateEmptyEefullBlock", handle, blockId, size, version);
    return 0;
}
#ifndef TEST_ZDK_LACK_LAST_ENTRY_POINT
// Built with TEST_ZDK_LACK_LAST_ENTRY_POINT, the library declares this function but does not
// export it, so a loader looking it up by name finds it absent.
int32_t WGenerateEmptyEeliteBlock(int32_t handle, int32_t blockId, int32_t size, int32_t version) {
    Call call("WGenerateEmptyEeliteBlock", handle, blockId, size, version);
    return 0;
}
#endif
