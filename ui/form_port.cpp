// The port the window works on: another one chosen from the list of serial
// ports (kept in the user's ports.conf and opened at once, the worker started
// again on it), and what the window says while it looks for the phone there.
#include "link/outside_text.h"
#include "ports/ports_conf.h"
#include "ui/form_main.h"
#include "ui/port_texts.h"

#include <QTimer>

namespace vostrel {

namespace {

QString outside(const std::string &text) {
    return QString::fromStdString(vst::escapedText(text));
}

// For a reason used as the start of a sentence. An empty text is returned as it is, since it has
// no first character to change.
QString capitalised(const std::string &text) {
    QString shown = QString::fromStdString(text);
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    return shown;
}

} // namespace

// Without a choice nothing changes. The result of UsePort is not needed here, because it tells
// each failure in a box of its own.
void TFormMain::ChoosePort() {
    const PortListing listing = station_.listPorts(portScan_);
    if (const std::optional<std::string> chosen =
            dialogs_->choosePort(this, listing, portChoiceNote(portChoiceFacts(station_))))
        UsePort(*chosen);
}

// reopenPort takes no device, so the choice has to be in ports.conf before the port is opened
// again. The port number stays the same throughout; what changes is the device it stands for.
bool TFormMain::UsePort(const std::string &device) {
    const QString failed = QStringLiteral("Error: The port could not be changed");
    const int32_t port = station_.settings().ComNumber;
    // Nothing of the phone on the old port may run while the port changes.
    StopInitThread(true);
    // Only after the worker has ended: the hand-overs that run while it stops could start the
    // search status again.
    endSearchStatus();
    // The same steps as for a lost link in PollTimerTick, but without a sample, as no tick took
    // place.
    if (MobileConnected.load() != 0) {
        area_->showLinkLost();
        station_.dropConnection();
        history_.recordMark(LinkEvent::Lost);
    }
    const PortChoiceKept kept = keepChosenPort(
        port, device, [this](int earlier) { return station_.deviceOfPort(earlier); });
    // The port was not touched yet, so the search just goes on, unless portLost_ is still set from
    // an earlier choice.
    if (!kept.ok) {
        ShowMessage(failed, capitalised(kept.why) +
                                QStringLiteral(". The tool goes on with the port as it was."));
        startInitThread();
        return false;
    }
    const std::string &keptIn = kept.path;
    const PortsConfSave &saved = kept.saved;
    // A value here means the open failed. The old file goes back before the second reopenPort,
    // which would otherwise meet the refused device again.
    if (const std::optional<PortOpenFailure> refused = station_.reopenPort()) {
        std::string why;
        const bool restored = restorePortsConf(keptIn, saved, why);
        const std::optional<PortOpenFailure> back = station_.reopenPort();
        station_.session().log(
            ("ZDK-Error: " + refused->text + " (" + std::to_string(refused->code) + ")\n").c_str());
        QString details = QStringLiteral("%1 did not open. ").arg(outside(device));
        details += restored ? QStringLiteral("%1 is as it was").arg(outside(keptIn))
                            : QStringLiteral("%1 could not be put back (%2)")
                                  .arg(outside(keptIn), QString::fromStdString(why));
        // Set before the box is shown: timer ticks go on behind a modal box, and startInitThread
        // must find the flag by then.
        portLost_ = back.has_value();
        if (back)
            details += QStringLiteral(", and the port open before does not open again either: "
                                      "%1 (%2). Choose a port in Phone > Port...")
                           .arg(QString::fromLocal8Bit(back->text.c_str()))
                           .arg(back->code);
        else
            details += QStringLiteral("; the tool goes on with %1.")
                           .arg(station_.portDevice() ? outside(*station_.portDevice())
                                                      : QStringLiteral("the port open before"));
        ShowMessage(QStringLiteral("Error: Unable to open the port: %1 (%2)")
                        .arg(QString::fromLocal8Bit(refused->text.c_str()))
                        .arg(refused->code),
                    details);
        startInitThread();
        return false;
    }
    // Cleared before startInitThread, which starts nothing while it is set.
    portLost_ = false;
    const std::optional<std::string> &now = station_.portDevice();
    if (now)
        station_.session().log(("Port device: " + *now + "\n").c_str());
    startInitThread();
    // The port opened, but another mapping outranks the file just written. The choice stays in the
    // file and the worker keeps running on the device reached; only the result is false.
    if (now && *now != device) {
        const std::string source = station_.portMappingSource().value_or("");
        ShowMessage(failed,
                    QStringLiteral("%1 is kept in %2, but port %3 reaches %4, by %5.")
                        .arg(outside(device), outside(keptIn))
                        .arg(port)
                        .arg(outside(*now), QString::fromStdString(mappingSourceText(source))));
        return false;
    }
    return true;
}

// The clock starts before the first update, which does nothing without a valid clock. Counting
// begins at 1 and progressStep adds one each time, so three steps show attempt 4.
void TFormMain::startSearchStatus() {
    searchAttempt_ = 1;
    searchClock_.start();
    searchTimer_->start();
    updateSearchStatus();
}

void TFormMain::updateSearchStatus() {
    if (!searchClock_.isValid())
        return;
    area_->setSearchDetails(searchStatusText(station_.portDevice(), station_.settings().ComNumber,
                                             searchAttempt_, searchClock_.elapsed() / 1000));
}

// Invalidating the clock keeps a late progressStep from bringing the details back. UsePort also
// calls this when no search is running.
void TFormMain::endSearchStatus() {
    searchTimer_->stop();
    searchClock_.invalidate();
    area_->setSearchDetails(QString());
}

} // namespace vostrel
