// Listing serial devices from /dev, with their owners, modes and holders.
#include "ports/serial_ports.h"

#include "link/device_holders.h"
#include "link/kernel_console.h"
#include "link/outside_text.h"
#include "link/system_root.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// ttyS2 before ttyS10: by prefix, then by number.
bool nodeOrder(const std::string &a, const std::string &b) {
    // Splits a name into its prefix and trailing number, so ttyS10 becomes ("ttyS", 10). Pairs
    // compare by prefix first, then numerically; plain string order would put ttyS10 before ttyS2.
    const auto split = [](const std::string &name) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
            --digits;
        const std::string number = name.substr(digits);
        // A name without trailing digits gets -1 and so sorts ahead of number 0 of the same
        // prefix.
        return std::make_pair(name.substr(0, digits),
                              number.empty() ? -1L : std::strtol(number.c_str(), nullptr, 10));
    };
    return split(a) < split(b);
}

// Accepts a known prefix followed by digits alone: ttyS0 passes, while ttyS, ttyS0a and ttySAC0 do
// not.
bool isSerialNode(const std::string &name) {
    for (const char *prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        const std::string p = prefix;
        // The size test demands at least one digit; all_of is true for an empty range, so a bare
        // "ttyS" would pass without it.
        if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
            std::all_of(name.begin() + static_cast<long>(p.size()), name.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return true;
    }
    return false;
}

// Falls back to the decimal id when the lookup finds no account. The C library may reuse the
// returned entry on a later call, so the name is copied into a string at once.
std::string nameOfUser(uid_t uid) {
    if (const passwd *user = ::getpwuid(uid))
        return user->pw_name;
    return std::to_string(uid);
}

std::string nameOfGroup(gid_t gid) {
    if (const group *entry = ::getgrgid(gid))
        return entry->gr_name;
    return std::to_string(gid);
}

// What LCK..<node> in the lock folder says of the port: held by a live
// process, or something there that is no lock we can read.
std::optional<std::string> lockHolder(const std::string &directory, const std::string &node) {
    // An empty folder name turns lock reading off, as PortScan::lockDirectory promises.
    if (directory.empty())
        return std::nullopt;
    const std::string path = directory + "/" + vst::lockFileName(node);
    const vst::LockFileState state = vst::inspectLockFile(path);
    switch (state.kind) {
    case vst::LockFileState::Kind::Held:
        return "locked by process " + std::to_string(state.pid);
    case vst::LockFileState::Kind::Foreign:
        return "its lock file " + vst::escapedText(path) + " " + state.reason;
    case vst::LockFileState::Kind::Absent:
    // Neither of these states counts as a holder, so the port is reported as not locked.
    case vst::LockFileState::Kind::Stale:
        break;
    }
    return std::nullopt;
}

// Gives an empty string when the file is missing, unreadable or empty, so callers that compare the
// result simply see no match.
std::string firstLine(const std::string &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Looks for the process by its comm name under proc. A process that ends during the walk yields an
// empty first line and is passed over.
bool modemManagerRuns(const std::string &proc) {
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(proc, ignored)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) &&
            firstLine(entry.path().string() + "/comm") == "ModemManager")
            return true;
    }
    return false;
}

// ModemManager probes USB modem-class ports (CDC ACM, ttyACM) with AT
// commands unless udev gives them ID_MM_DEVICE_IGNORE; the properties are in
// the udev database under the node's device number.
std::optional<std::string> modemManagerNote(const std::string &prefix, const std::string &name) {
    // The sysfs dev file holds "major:minor"; for 166:0 the udev record read next is
    // /run/udev/data/c166:0.
    const std::string number = firstLine(prefix + "/sys/class/tty/" + name + "/dev");
    std::ifstream data(prefix + "/run/udev/data/c" + number);
    // A ttyACM name is enough to count as modem class; other nodes need the interface list below
    // to say so.
    bool modemClass = name.rfind("ttyACM", 0) == 0;
    for (std::string line; std::getline(data, line);) {
        // The ignore property ends the search wherever it stands in the record, even after a modem
        // interface was seen.
        if (line == "E:ID_MM_DEVICE_IGNORE=1")
            return std::nullopt;
        // Entries in this list start with a colon, so the match falls only at the start of an
        // entry: ":020201:0a0000:" has one.
        if (line.rfind("E:ID_USB_INTERFACES=", 0) == 0 && line.find(":0202") != std::string::npos)
            modemClass = true;
    }
    if (!modemClass)
        return std::nullopt;
    return std::string("ModemManager may probe it: a udev rule that sets ID_MM_DEVICE_IGNORE=1 "
                       "keeps it away (see vostrel(1))");
}

// Whether another program has the device open for itself.
std::optional<std::string> heldOpen(const std::string &node) {
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming our controlling terminal.
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY is the one failure that speaks of a holder; others, such as a missing node or denied
    // access, give no answer.
    if (fd < 0)
        return errno == EBUSY ? std::optional<std::string>("opened for exclusive use")
                              : std::nullopt;
    std::optional<std::string> why;
    // The lock is tried without waiting, and only EWOULDBLOCK means somebody else has it. A lock
    // gained here goes again when the descriptor is closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        why = "locked by another program";
    ::close(fd);
    return why;
}

// The path as the user sees it: the scratch root taken off.
std::string shown(const std::string &root, const fs::path &path) {
    const std::string text = path.lexically_normal().string();
    const std::string base = fs::path(root).lexically_normal().string();
    // With the real root, or a path outside the scratch root, there is nothing to take off.
    if (base == "/" || text.compare(0, base.size(), base) != 0)
        return text;
    const std::string rest = text.substr(base.size());
    // A root given as /tmp/t/ keeps its trailing slash when normalised, which leaves "dev/ttyS0";
    // the leading slash is put back here.
    return rest.empty() || rest[0] != '/' ? "/" + rest : rest;
}

} // namespace

std::string modeText(mode_t mode) {
    std::string text = S_ISCHR(mode) ? "c" : S_ISLNK(mode) ? "l" : S_ISDIR(mode) ? "d" : "-";
    const char *letters = "rwxrwxrwx";
    // The mask moves from owner read (0400) down to execute for others (0001), so 0660 gives
    // "rw-rw----". Set-id and sticky bits are not shown.
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
    return text;
}

// Collects by-id links and then plain nodes, gathers the facts that hold for the whole machine
// once, and finally fills one record per entry. An adapter with a by-id name therefore appears
// twice, under the link and under its node.
std::vector<SerialPortInfo> listSerialPorts(const PortScan &scan) {
    const fs::path dev = fs::path(scan.root) / "dev";
    std::error_code ignored;

    std::vector<std::pair<fs::path, fs::path>> entries; // shown path, node
    std::vector<std::string> byId;
    for (const auto &entry : fs::directory_iterator(dev / "serial" / "by-id", ignored))
        byId.push_back(entry.path().filename().string());
    std::sort(byId.begin(), byId.end());
    for (const std::string &name : byId) {
        const fs::path link = dev / "serial" / "by-id" / name;
        // Something that is no symbolic link, or cannot be read, gives an empty path and is
        // skipped.
        fs::path target = fs::read_symlink(link, ignored);
        if (target.empty())
            continue;
        // A relative target such as ../../ttyUSB0 starts from the link's own folder; an absolute
        // one is moved under the scan root, so that a scratch tree never leads to the real /dev.
        if (target.is_relative())
            target = link.parent_path() / target;
        else
            target = fs::path(scan.root) / target.relative_path();
        entries.emplace_back(link, target.lexically_normal());
    }
    std::vector<std::string> nodes;
    for (const auto &entry : fs::directory_iterator(dev, ignored))
        if (isSerialNode(entry.path().filename().string()))
            nodes.push_back(entry.path().filename().string());
    std::sort(nodes.begin(), nodes.end(), nodeOrder);
    for (const std::string &name : nodes)
        entries.emplace_back(dev / name, dev / name);

    // Where each port index leads now, for the port numbers. Each answer is
    // a fresh look at the devices, so the asking ends a few indexes after the
    // last that leads somewhere: a list has no gaps, a pattern never ends.
    std::vector<std::string> mapped;
    constexpr int MissesBeforeTheEnd = 8;
    // An empty mapper skips the loop. If only indexes 0 and 3 lead somewhere, the asking stops
    // after index 11, the eighth miss in a row.
    for (int index = 0, misses = 0; scan.mapper && index < 64 && misses < MissesBeforeTheEnd;
         ++index) {
        const std::optional<std::string> path = scan.mapper(index);
        misses = path ? 0 : misses + 1;
        // A miss is stored as an empty string so that positions in mapped stay equal to port
        // indexes. Links are resolved, so a by-id path and its node compare equal.
        mapped.push_back(path ? fs::weakly_canonical(*path, ignored).string() : "");
    }

    const std::string prefix = vst::rootPrefix(scan.root);
    const std::vector<std::string> consoles = vst::kernelConsoles(scan.root);
    std::vector<std::string> nodePaths;
    for (const auto &entry : entries)
        nodePaths.push_back(entry.second.string());
    // Results are read by entry index below, so nodePaths must keep the order of entries.
    const std::vector<std::vector<vst::DeviceHolder>> holders =
        vst::deviceHolders(scan.root, nodePaths);
    const bool modemManager = modemManagerRuns(prefix + "/proc");
    const std::string own =
        scan.ownDevice.empty() ? "" : fs::weakly_canonical(scan.ownDevice, ignored).string();

    std::vector<SerialPortInfo> ports;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto &[path, node] = entries[i];
        const std::string name = node.filename().string();
        SerialPortInfo port;
        port.path = shown(scan.root, path);
        if (path != node)
            port.target = shown(scan.root, node);
        struct stat info {};
        // When stat fails, owner and group stay empty and mode stays 0, but the port is still
        // listed.
        if (::stat(node.c_str(), &info) == 0) {
            port.owner = nameOfUser(info.st_uid);
            port.group = nameOfGroup(info.st_gid);
            port.mode = info.st_mode;
        }
        port.mayOpen = ::access(node.c_str(), R_OK | W_OK) == 0;
        const std::string real = fs::weakly_canonical(node, ignored).string();
        // Our own lock and our own open descriptor would read as busy.
        port.ours = !own.empty() && real == own;
        const bool console = std::find(consoles.begin(), consoles.end(), name) != consoles.end();
        // Evidence is taken in order: processes seen holding the node, then the lock file, then
        // the probe.
        if (!holders[i].empty())
            port.busy = vst::describeHolders(holders[i]);
        else if (!port.ours)
            port.busy = lockHolder(scan.lockDirectory, node.string());
        // The probe opens the device, so it comes last and only where nothing else has already
        // marked the port busy.
        if (!port.busy && scan.probe && port.mayOpen && !console && !port.ours)
            port.busy = heldOpen(node.string());
        const bool getty = std::any_of(holders[i].begin(), holders[i].end(), vst::isGetty);
        // The first reason that applies wins: console, getty, then any other holder. A lock file
        // or a failed probe sets busy but not leftOut.
        if (console)
            port.leftOut = "the kernel console " + vst::escapedText(name);
        else if (getty)
            port.leftOut = "a getty runs on it";
        else if (!holders[i].empty())
            port.leftOut = "another program holds it";
        if (modemManager)
            port.modemManager = modemManagerNote(prefix, name);
        // The lowest matching index wins, and index 0 is port number 1. Empty slots are skipped so
        // that a miss can never match.
        for (std::size_t index = 0; index < mapped.size(); ++index)
            if (!mapped[index].empty() && mapped[index] == real) {
                port.portNumber = static_cast<int>(index) + 1;
                break;
            }
        ports.push_back(port);
    }
    return ports;
}

} // namespace vostrel
