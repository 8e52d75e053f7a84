// AllTimerTimer: starts workers, polls a connected phone, and drops a phone
// that stops answering back to the idle state.
#include "link/zdk_link.h"
#include "phone/init_thread.h"
#include "phone/link_state.h"
#include "phone/phone_texts.h"
#include "ui/form_main.h"

#include <QLabel>
#include <QPushButton>

namespace vostrel {

// Runs one timer tick as a small state machine over the two link flags. With no phone connected it
// starts a worker, unless one is still active; with one connected it pings and shows fresh
// readings, or clears the window when the ping fails. Each tick takes just one of these paths, so
// a lost phone is searched for again on the next tick at the earliest.
void TFormMain::AllTimerTimer() {
    if (MobileConnected.load() == 0) {
        if (InitThreadActive.load() != 0)
            return;
        // Set before the worker exists, because the constructor starts it at once: set afterwards,
        // it could overwrite the worker's own 0 and block later starts.
        InitThreadActive.store(1);
        InitThread.reset(); // the earlier worker has finished its run
        InitThread = std::make_unique<TVostrelInitThread>(false);
        return;
    }

    if (Zdk.WPingMobile(PortHandle) != 0) {
        SensorData data{};
        Zdk.WGetSensorData(PortHandle, &data);
        SetStaticText(VBattMiddleStText, QString::fromStdString(formatVoltage(data.VBattMiddle)));
        SetStaticText(VBattMaxStText, QString::fromStdString(formatVoltage(data.VBattMax)));
        SetStaticText(VBattMinStText, QString::fromStdString(formatVoltage(data.VBattMin)));
        SetStaticText(BattTempStText, QString::fromStdString(formatTemperature(data.BattTemp)));
        SetStaticText(EnvTempStText, QString::fromStdString(formatTemperature(data.EnvTemp)));
        SetStaticText(VCXOTempStText, QString::fromStdString(formatTemperature(data.VCXOTemp)));
        return;
    }

    ActiveLabel->hide();
    ReadButton->setEnabled(false);
    WriteButton->setEnabled(false);
    for (QLabel *text : {MobileSWVerStText, ProductNameStText, LanguageGroupStText,
                         MobileHWIdStText, DescriptionStText, VBattMiddleStText, VBattMaxStText,
                         VBattMinStText, BattTempStText, EnvTempStText, VCXOTempStText})
        SetStaticText(text, QStringLiteral("--"));
    // Comes last, so the window is already blank when the flag allows a new worker.
    MobileConnected.store(0);
}

} // namespace vostrel
