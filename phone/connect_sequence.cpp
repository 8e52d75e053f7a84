// The connect sequence: service mode, port settings, ping, identity.
#include "phone/connect_sequence.h"

#include "phone/phone_texts.h"

#include <chrono>
#include <climits>

namespace vostrel {

namespace {

constexpr int PingAttempts = 10;
constexpr int PingPauseMs = 500;
// A cycle without an attempt would otherwise spin a core.
constexpr int IdleCyclePauseMs = 100;

int retryPauseMs(int32_t delaySeconds) {
    const int64_t ms = static_cast<int64_t>(delaySeconds) * 1000;
    return ms <= 0 ? 0 : static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms);
}

// One service-mode attempt as WorkMode selects, with its pause on failure.
bool attemptServiceMode(PhoneSession &s, const ConnectControl &control) {
    if (s.WorkMode == 1) {
        const auto start = std::chrono::steady_clock::now();
        if (s.Zdk.WInitServiceMode(s.PortHandle, 1, s.InitServiceModeDelay) != 0)
            return true;
        // A line that is gone (adapter unplugged) fails the call at once;
        // without a pause the worker would spin a core and flood the window
        // with progress steps.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(IdleCyclePauseMs))
            control.sleep(IdleCyclePauseMs);
        return false;
    }
    if (s.WorkMode <= 0) {
        control.sleep(IdleCyclePauseMs);
        return false;
    }
    const bool entered = (s.WorkMode == 2 ? s.Zdk.WInitBurnInMode(s.PortHandle)
                                          : s.Zdk.WSetZDKMode(s.PortHandle)) != 0;
    if (!entered)
        control.sleep(retryPauseMs(s.InitServiceModeDelay));
    return entered;
}

} // namespace

ConnectOutcome runConnectSequence(PhoneSession &s, ConnectObserver &observer,
                                  const ConnectControl &control) {
    const auto at = [&](ConnectPoint point) {
        if (control.reached)
            control.reached(point);
    };
    const auto stopped = [&] {
        if (!control.stopRequested())
            return false;
        s.InitThreadActive.store(0);
        return true;
    };

    at(ConnectPoint::BeforeConnecting);
    observer.connecting();
    for (;;) {
        if (stopped())
            return ConnectOutcome::Stopped;
        if (attemptServiceMode(s, control))
            break;
        at(ConnectPoint::BeforeProgressStep);
        observer.progressStep();
    }

    s.Zdk.WComParity(s.PortHandle, 0);
    s.Zdk.WComConfigure(s.PortHandle, s.BaudRate);

    bool answered = false;
    for (int ping = 0; ping < PingAttempts && !answered; ++ping) {
        if (stopped())
            return ConnectOutcome::Stopped;
        answered = s.Zdk.WPingMobile(s.PortHandle) != 0;
        if (!answered)
            control.sleep(PingPauseMs);
    }
    if (!answered) {
        s.InitThreadActive.store(0);
        return ConnectOutcome::NoAnswer;
    }

    at(ConnectPoint::BeforeReadingInfo);
    observer.readingInfo();

    // A failed call shows "--" in its texts, not the zeros it left behind as
    // if they had been read.
    int32_t hardwareId = 0;
    const bool idRead = s.Zdk.WGetHardwareIdentification(s.PortHandle, &hardwareId) != 0;
    s.Identity.description =
        idRead ? describeHardware(hardwareId, s.SupportedMobiles) : NoValueText;
    s.HardwareId = idRead ? std::optional<int32_t>(hardwareId) : std::nullopt;

    MobileInformation information{};
    s.SoftwareVersion.reset();
    if (s.Zdk.WGetMobileInformation(s.PortHandle, &information) != 0) {
        s.SoftwareVersion = information.MobileSWVersion;
        s.Identity.softwareVersion = formatSoftwareVersion(information.MobileSWVersion);
        s.Identity.languageGroup =
            recordText(information.LanguageGroup, sizeof information.LanguageGroup);
        s.Identity.productName =
            recordText(information.ProductName, sizeof information.ProductName);
    } else {
        s.Identity.softwareVersion = s.Identity.languageGroup = s.Identity.productName =
            NoValueText;
    }

    uint32_t flashSerial = 0;
    uint32_t secondValue = 0;
    const bool serialRead =
        s.Zdk.WGetFlashSerialNumber(s.PortHandle, &flashSerial, &secondValue) != 0;
    s.Identity.flashSerial = serialRead ? formatFlashSerial(flashSerial) : NoValueText;
    s.FlashSerial = serialRead ? std::optional<uint32_t>(flashSerial) : std::nullopt;

    ++s.Connection;
    at(ConnectPoint::BeforeIdentified);
    observer.identified();

    // Connected before idle, so that no one who looks between the two writes
    // ever sees the idle state and starts a second sequence.
    s.MobileConnected.store(1);
    at(ConnectPoint::BetweenFlagWrites);
    s.InitThreadActive.store(0);
    return ConnectOutcome::Identified;
}

} // namespace vostrel
