// PhoneSession: all that belongs to one port and the phone on it, owned in one
// place: the bound entry points, the port handle and the model list, the
// settings the link runs by, the two link flags, the identity texts and block
// 67 with its size and version. The front ends (the window, the command line)
// each hold one and run the phone operations on it.
#pragma once

#include "block/pucwas.h"
#include "link/zdk_link.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vostrel {

// The five identity texts, written by the connect sequence before it reports
// the phone identified and read only after that.
struct IdentityTexts {
    std::string description;
    std::string softwareVersion;
    std::string languageGroup;
    std::string productName;
    std::string flashSerial;
};

class PhoneSession {
  public:
    PhoneSession() = default;
    PhoneSession(const PhoneSession &) = delete;
    PhoneSession &operator=(const PhoneSession &) = delete;

    // The library, bound once at start-up.
    ZdkEntryPoints Zdk;
    // The handle WComOpen returned; -1 until the port is open.
    int32_t PortHandle = -1;
    // The library's model list, owned by the library; never null.
    const SupportedMobile *SupportedMobiles = emptyModelList();

    // The settings the link runs by, copied from the program's settings.
    int32_t BaudRate = 57600;
    int32_t InitServiceModeDelay = 10;
    int32_t SensorsUpdateDelay = 5;
    int32_t WorkMode = 1;

    // Whether a write is read back and compared (off for a library that
    // cannot read back).
    bool VerifyWrite = true;

    // 1 while a phone is identified and polled. Set by the connect sequence,
    // cleared by the poll that finds the line lost.
    std::atomic<int32_t> MobileConnected{0};
    // 1 while a connect sequence runs. Set before it starts, cleared by it as
    // its last act.
    std::atomic<int32_t> InitThreadActive{0};
    // Counts the phones identified on this port, one for each connection;
    // 0 before the first. What belongs to one connection (the phone's own
    // block read in it) is told apart by it.
    std::atomic<uint64_t> Connection{0};
    IdentityTexts Identity;
    // The identity as numbers, for front ends that report them as such; none
    // where the call failed.
    std::optional<int32_t> HardwareId;
    std::optional<uint8_t> SoftwareVersion;
    // The identified phone's flash serial number; none before the first
    // identification and when the phone did not give it.
    std::optional<uint32_t> FlashSerial;

    // Block 67: the one in-memory copy of the calibration record, and the size
    // and version the phone last reported for it.
    const int32_t EeliteBlockId = 67;
    PucWasRecord PucWas{};
    int32_t EeliteBlockSize = 20;
    int32_t EeliteBlockVersion = 1;

    // A stop asked of the whole run from outside (a termination signal);
    // none: never. Set before the port opens and not changed afterwards, as
    // other threads ask it. The phone operations look at it before each
    // request they send, so that no step (and no erase) follows a stop.
    std::function<bool()> StopAsked;
    bool stopAsked() const { return StopAsked && StopAsked(); }
    // Cleared from the erase of a write to the end of its read-back: a stop
    // then waits for the write, since cutting it short would leave the phone
    // erased. At all other times a stop may cut the library call under way
    // short (WComCancel).
    std::atomic<bool> CallsMayBeCut{true};

    // Where the lines of failed block transfers go; none writes nothing.
    std::function<void(const char *line)> LogLine;
    void log(const char *line) const {
        if (LogLine)
            LogLine(line);
    }
};

} // namespace vostrel
