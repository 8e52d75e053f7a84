// What the window says of its port: of a search for the phone beside the
// status line's own text (the device it looks on, the attempt and how long it
// has looked), above the list of ports, and when the port does not open at
// start.
#pragma once

#include "phone/station.h"

#include <QString>
#include <optional>
#include <string>

namespace vostrel {

// "Looking for the phone on /dev/ttyUSB0 (port 1): attempt 3, 0:42 so far";
// "on port 2" where the device is not known.
QString searchStatusText(const std::optional<std::string> &device, int port, int attempt,
                         long long elapsedSeconds);

// "0:07", "12:30", "1:02:03".
QString elapsedText(long long seconds);

// Above the list of ports: which device the port reaches now and from where,
// and where a choice is kept.
struct PortChoiceFacts {
    int port = 1;                      // ComNumber
    QString iniPath;                   // the settings file that gives it
    std::optional<std::string> device; // what the port reaches now, if known
    std::string source;                // where the library's mapping comes from; empty: unknown
    std::optional<std::string> keptIn; // the user's ports.conf; none where there is no folder
};
QString portChoiceNote(const PortChoiceFacts &facts);
// The facts as the station and the environment give them now.
PortChoiceFacts portChoiceFacts(const Station &station);

// Beside "Error: Unable to open the port: ..." at start: the port, the
// device it leads to, the settings file, the ports.conf files in the order
// the library reads them, and what to do.
QString portFailureDetails(const PortChoiceFacts &facts, bool iniExists, bool canChoose);

} // namespace vostrel
