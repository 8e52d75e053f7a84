// The listing both programs show, and its rows for the window.
#include "ports/port_listing.h"

#include "link/outside_text.h"

namespace vostrel {

// The source text is passed through as given; devices come from the scan alone, so they are listed
// even when no mapping can be had.
PortListing listPorts(const PortScan &scan, const std::string &source) {
    PortListing listing;
    listing.devices = listSerialPorts(scan);
    // An empty mapper ends the loop before its first turn, since calling an empty std::function
    // would throw; the mapping then stays empty.
    for (int port = 1; scan.mapper && port <= MappingShown; ++port) {
        const std::optional<std::string> device = scan.mapper(port - 1);
        if (!device)
            break;
        listing.mapping.push_back({port, *device});
    }
    listing.source = source;
    return listing;
}

std::string mappingSourceText(const std::string &source) {
    if (source == "ZDK95EG_PORTS")
        return "the environment variable ZDK95EG_PORTS";
    if (source == "discovery")
        return "discovery of the serial devices present";
    return vst::escapedText(source);
}

PortRow portRow(const SerialPortInfo &port) {
    using vst::escapedText;
    PortRow row;
    row.path = escapedText(port.path);
    row.target = escapedText(port.target);
    if (port.portNumber)
        row.port = std::to_string(*port.portNumber);
    row.access = port.mayOpen ? "yes"
                              : "no: " + escapedText(port.owner) + ":" + escapedText(port.group) +
                                    " " + modeText(port.mode);
    // Ours is tested before busy, so a port this program holds open is never shown as taken by
    // someone else.
    if (port.ours)
        row.use = "this tool's port";
    else if (port.busy)
        row.use = "busy: " + escapedText(*port.busy);
    else
        row.use = "free";
    std::string notes;
    // With a leftOut of "a" and a modemManager of "b" the row reads "left out of discovery: a; b";
    // the separator goes only before a note that follows another.
    for (const std::optional<std::string> &note :
         {port.leftOut ? std::optional<std::string>("left out of discovery: " + *port.leftOut)
                       : std::nullopt,
          port.modemManager})
        if (note)
            notes += (notes.empty() ? "" : "; ") + escapedText(*note);
    row.notes = notes;
    // Being ours outweighs being busy, but not a missing permission.
    row.usable = port.mayOpen && (port.ours || !port.busy);
    return row;
}

} // namespace vostrel
