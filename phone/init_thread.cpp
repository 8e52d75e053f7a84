// The connect sequence: service mode, port settings, ping, identity, block.
#include "phone/init_thread.h"

#include "app/settings.h"
#include "link/zdk_link.h"
#include "phone/link_state.h"
#include "phone/phone_texts.h"
#include "ui/form_main.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>

namespace vostrel {

IdentityTexts Identity;

namespace {
constexpr int PingAttempts = 10;
constexpr int PingPauseMs = 500;
// A cycle without an attempt would otherwise spin a core.
constexpr int IdleCyclePauseMs = 100;

int retryPauseMs() {
    const int64_t ms = static_cast<int64_t>(InitServiceModeDelay) * 1000;
    return ms <= 0 ? 0 : static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms);
}
} // namespace

TVostrelInitThread::TVostrelInitThread(bool CreateSuspended) {
    if (!CreateSuspended)
        Start();
}

TVostrelInitThread::~TVostrelInitThread() {
    // The thread must be gone before this object's members are.
    Terminate();
    WaitFor();
}

bool TVostrelInitThread::stopRequested() {
    if (!Terminated())
        return false;
    InitThreadActive.store(0);
    return true;
}

bool TVostrelInitThread::attemptServiceMode() {
    if (WorkMode == 1) {
        const auto start = std::chrono::steady_clock::now();
        if (Zdk.WInitServiceMode(PortHandle, 1, InitServiceModeDelay) != 0)
            return true;
        // A line that is gone (adapter unplugged) fails the call at once;
        // without a pause the worker would spin a core and flood the window
        // with progress steps.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(IdleCyclePauseMs))
            Sleep(IdleCyclePauseMs);
        return false;
    }
    if (WorkMode <= 0) {
        Sleep(IdleCyclePauseMs);
        return false;
    }
    const bool entered =
        (WorkMode == 2 ? Zdk.WInitBurnInMode(PortHandle) : Zdk.WSetZDKMode(PortHandle)) != 0;
    if (!entered)
        Sleep(retryPauseMs());
    return entered;
}

void TVostrelInitThread::Execute() {
    try {
        connectPhone();
    } catch (...) {
        // A worker that ends any other way must not leave the link looking busy.
        InitThreadActive.store(0);
        throw;
    }
}

void TVostrelInitThread::connectPhone() {
    Synchronize([this] { ShowConnecting(); });
    for (;;) {
        if (stopRequested())
            return;
        if (attemptServiceMode())
            break;
        Synchronize([this] { StepProgress(); });
    }

    Zdk.WComParity(PortHandle, 0);
    Zdk.WComConfigure(PortHandle, BaudRate);

    bool answered = false;
    for (int ping = 0; ping < PingAttempts && !answered; ++ping) {
        if (stopRequested())
            return;
        answered = Zdk.WPingMobile(PortHandle) != 0;
        if (!answered)
            Sleep(PingPauseMs);
    }
    if (!answered) {
        InitThreadActive.store(0);
        return;
    }

    Synchronize([this] { ShowReadingInfo(); });

    // Results are not tested: a failed call leaves zeros, which the texts show.
    int32_t hardwareId = 0;
    Zdk.WGetHardwareIdentification(PortHandle, &hardwareId);
    Identity.description = describeHardware(hardwareId, SupportedMobiles);

    MobileInformation information{};
    Zdk.WGetMobileInformation(PortHandle, &information);
    Identity.softwareVersion = formatSoftwareVersion(information.MobileSWVersion);
    Identity.languageGroup =
        recordText(information.LanguageGroup, sizeof information.LanguageGroup);
    Identity.productName = recordText(information.ProductName, sizeof information.ProductName);

    uint32_t flashSerial = 0;
    uint32_t secondValue = 0;
    Zdk.WGetFlashSerialNumber(PortHandle, &flashSerial, &secondValue);
    Identity.flashSerial = formatFlashSerial(flashSerial);

    Synchronize([this] { ShowIdentity(); });

    MobileConnected.store(1);
    InitThreadActive.store(0);
}

void TVostrelInitThread::ShowConnecting() {
    TFormMain *form = FormMain;
    form->ConnectProgressBar->setValue(0);
    form->SetConnectLabel(QStringLiteral("Trying to connect to mobile with Boot-Strap-Loader"),
                          QColor(0, 0, 0));
    form->ConnectLabel->show();
    form->ConnectProgressBar->show();
    form->ConnectLabel->repaint();
    form->ConnectProgressBar->repaint();
}

void TVostrelInitThread::StepProgress() {
    FormMain->StepConnectProgress();
}

void TVostrelInitThread::ShowReadingInfo() {
    TFormMain *form = FormMain;
    form->SetConnectLabel(QStringLiteral("Reading info..."), QColor(0, 255, 0));
    form->repaint();
    form->ActiveLabel->show();
    form->ConnectProgressBar->hide();
    // The phone buttons stay disabled until this worker's library calls are
    // over, so that a block transfer never overlaps them.
}

void TVostrelInitThread::ShowIdentity() {
    TFormMain *form = FormMain;
    form->SetStaticText(form->DescriptionStText, QString::fromStdString(Identity.description));
    form->SetStaticText(form->MobileSWVerStText, QString::fromStdString(Identity.softwareVersion));
    form->SetStaticText(form->LanguageGroupStText,
                        QString::fromLatin1(Identity.languageGroup.c_str()));
    form->SetStaticText(form->ProductNameStText, QString::fromLatin1(Identity.productName.c_str()));
    form->SetStaticText(form->MobileHWIdStText, QString::fromStdString(Identity.flashSerial));
    form->ConnectLabel->hide();
    form->ReadButton->setEnabled(true);
    form->WriteButton->setEnabled(true);
    form->ReadPhone();
}

} // namespace vostrel
