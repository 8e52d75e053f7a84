// Texts of the search for the phone and of the port choice.
#include "ui/port_texts.h"

#include "link/outside_text.h"
#include "ports/port_listing.h"
#include "ports/ports_conf.h"
#include "settings/settings.h"

#include <QFileInfo>

namespace vostrel {

namespace {

// Words what the window says about its port and the search for the phone. portChoiceFacts() reads
// the station and the environment into a plain struct, and portChoiceNote() and
// portFailureDetails() work from that struct and their arguments without asking the station again.
// Device names and the path of the user's ports.conf go through outside() before they enter a
// text. A fact that is absent changes or drops its clause.
QString outside(const std::string &text) {
    return QString::fromStdString(vst::escapedText(text));
}

} // namespace

QString elapsedText(long long seconds) {
    // A negative time would put minus signs into the fields, so it counts as zero.
    if (seconds < 0)
        seconds = 0;
    // 3723 s gives 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03". Minutes are padded only
    // behind an hour, so 42 s is "0:42". Hours do not wrap: 90000 s is "25:00:00".
    const long long hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
    const QString mmss = QStringLiteral("%1:%2")
                             .arg(minutes, hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                             .arg(rest, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:").arg(hours) + mmss : mmss;
}

QString searchStatusText(const std::optional<std::string> &device, int port, int attempt,
                         long long elapsedSeconds) {
    const QString where = device ? QStringLiteral("%1 (port %2)").arg(outside(*device)).arg(port)
                                 : QStringLiteral("port %1").arg(port);
    return QStringLiteral("Looking for the phone on %1: attempt %2, %3 so far")
        .arg(where)
        .arg(attempt)
        .arg(elapsedText(elapsedSeconds));
}

// A snapshot: later changes of the mapping do not show in it. The port is read first because the
// device is looked up by it, and an unknown source becomes the empty string that the texts test
// for.
PortChoiceFacts portChoiceFacts(const Station &station) {
    PortChoiceFacts facts;
    facts.port = station.settings().ComNumber;
    facts.iniPath = QFileInfo(QString::fromLatin1(SettingsFileName)).absoluteFilePath();
    facts.device = station.deviceOfPort(facts.port);
    facts.source = station.portMappingSource().value_or("");
    facts.keptIn = userPortsConfPath();
    return facts;
}

QString portChoiceNote(const PortChoiceFacts &facts) {
    QString note = QStringLiteral("Port %1 (ComNumber in %2) ").arg(facts.port).arg(facts.iniPath);
    if (facts.device)
        note += QStringLiteral("reaches %1 now").arg(outside(*facts.device));
    else
        note += QStringLiteral("reaches no device the library can name now");
    if (!facts.source.empty())
        note +=
            QStringLiteral(", by %1").arg(QString::fromStdString(mappingSourceText(facts.source)));
    note += QStringLiteral(".");
    if (facts.keptIn)
        note += QStringLiteral(" The device chosen here becomes port %1 in %2, for this run and "
                               "the next, and is opened at once.")
                    .arg(facts.port)
                    .arg(outside(*facts.keptIn));
    else
        note += QStringLiteral(" Neither XDG_CONFIG_HOME nor HOME names a folder for ports.conf: a "
                               "choice cannot be kept.");
    // Tests the raw source, not the words mappingSourceText() makes of it, so this name must stay
    // equal to what the station reports.
    if (facts.source == "ZDK95EG_PORTS")
        note += QStringLiteral(" ZDK95EG_PORTS is set, and decides over ports.conf while it is.");
    return note;
}

QString portFailureDetails(const PortChoiceFacts &facts, bool iniExists, bool canChoose) {
    // %3 is filled even when the settings file exists, with an empty string, or the marker itself
    // would stay in the text.
    QString details =
        QStringLiteral("Port %1 is ComNumber in %2%3; it ")
            .arg(facts.port)
            .arg(facts.iniPath)
            .arg(iniExists ? QString() : QStringLiteral(" (not there: the defaults are used)"));
    details += facts.device ? QStringLiteral("leads to %1").arg(outside(*facts.device))
                            : QStringLiteral("leads to no device the library can name");
    if (!facts.source.empty())
        details +=
            QStringLiteral(", by %1").arg(QString::fromStdString(mappingSourceText(facts.source)));
    details += QStringLiteral(".\n\nThe library takes the ports from ");
    // Without a user's folder the list simply begins with the system's file.
    if (facts.keptIn)
        details += QStringLiteral("%1, then ").arg(outside(*facts.keptIn));
    details += QStringLiteral("%1, then from the serial devices present; ZDK95EG_PORTS, when "
                              "set, decides over all of them. `vostrel ports` lists the devices "
                              "and who holds them.")
                   .arg(QString::fromLatin1(SystemPortsConfPath));
    if (canChoose)
        details += facts.keptIn
                       ? QStringLiteral("\n\nChoose Port lists them here; the one chosen is kept "
                                        "in %1 and the tool goes on with it.")
                             .arg(outside(*facts.keptIn))
                       : QStringLiteral("\n\nNeither XDG_CONFIG_HOME nor HOME names a folder "
                                        "for ports.conf: a port chosen cannot be kept.");
    return details;
}

} // namespace vostrel
