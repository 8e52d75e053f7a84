// One pass over /proc: every process's descriptors are looked at (stat
// through /proc/PID/fd/N gives the file each one has open), then, unless
// left out, the lock table. A device is matched by its device number, so any name or link that
// reaches it counts; a file that is no device (a test's stand-in) by its
// inode.
#include "link/device_holders.h"

#include "link/outside_text.h"
#include "link/system_root.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vst {

namespace {

struct Target {
    bool known = false;
    bool device = false; // a character device: matched by its number
    dev_t rdev = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::optional<long> ptyIndex; // a pseudo-terminal's slave: its number
};

std::optional<long> number(const std::string &text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::strtol(text.c_str(), nullptr, 10);
}

Target targetOf(const std::string &path) {
    Target target;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return target;
    target.known = true;
    target.device = S_ISCHR(status.st_mode);
    target.rdev = status.st_rdev;
    target.dev = status.st_dev;
    target.ino = status.st_ino;
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        const std::string name(real);
        std::free(real);
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos && slash >= 4 && name.compare(slash - 4, 5, "/pts/") == 0)
            target.ptyIndex = number(name.substr(slash + 1));
    }
    return target;
}

bool sameFile(const Target &target, const struct stat &status) {
    if (target.device)
        return S_ISCHR(status.st_mode) && status.st_rdev == target.rdev;
    return status.st_dev == target.dev && status.st_ino == target.ino;
}

std::vector<std::string> entries(DIR *dir) {
    std::vector<std::string> names;
    if (dir == nullptr)
        return names;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    return names;
}

std::vector<std::string> entries(const std::string &folder) {
    DIR *dir = ::opendir(folder.c_str());
    std::vector<std::string> names = entries(dir);
    if (dir != nullptr)
        ::closedir(dir);
    return names;
}

std::string firstLine(const std::string &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The pseudo-terminal whose master side descriptor fd of a process is, if it is one.
std::optional<long> masterIndex(const std::string &process, const std::string &fd) {
    char link[4096];
    const ssize_t n = ::readlink((process + "/fd/" + fd).c_str(), link, sizeof link - 1);
    if (n <= 0)
        return std::nullopt;
    link[n] = '\0';
    const std::size_t length = static_cast<std::size_t>(n);
    if (length < 5 || std::strcmp(link + length - 5, "/ptmx") != 0)
        return std::nullopt;
    std::ifstream info(process + "/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);)
        if (line.rfind("tty-index:", 0) == 0) {
            std::size_t at = 10;
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
                ++at;
            return number(line.substr(at));
        }
    return std::nullopt;
}

using Found = std::map<pid_t, DeviceHolder>;

DeviceHolder &holderIn(Found &found, pid_t pid) {
    DeviceHolder &holder = found[pid];
    holder.pid = pid;
    return holder;
}

// The holders among one process's descriptors.
void scanProcess(const std::string &proc, const std::string &name, long pid,
                 const std::vector<Target> &targets, std::vector<Found> &found) {
    const std::string process = proc + "/" + name;
    // Each descriptor is looked at relative to its folder: /proc is walked
    // once a process, not once a descriptor.
    DIR *folder = ::opendir((process + "/fd").c_str());
    if (folder == nullptr)
        return;
    const std::vector<std::string> descriptors = entries(folder);
    std::set<std::size_t> holds;
    for (const std::string &fd : descriptors) {
        struct stat status {};
        if (::fstatat(::dirfd(folder), fd.c_str(), &status, 0) != 0)
            continue;
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (targets[i].known && sameFile(targets[i], status))
                holds.insert(i);
    }
    ::closedir(folder);
    // The far ends of pseudo-terminals, looked for only in a process that
    // holds one of them.
    std::set<long> masters;
    if (std::any_of(holds.begin(), holds.end(),
                    [&](std::size_t i) { return targets[i].ptyIndex.has_value(); }))
        for (const std::string &fd : descriptors)
            if (const std::optional<long> index = masterIndex(process, fd))
                masters.insert(*index);
    for (const std::size_t i : holds) {
        const std::optional<long> pty = targets[i].ptyIndex;
        if (pty && masters.count(*pty) != 0)
            continue;
        holderIn(found[i], static_cast<pid_t>(pid)).hasOpen = true;
    }
}

void scanDescriptors(const std::string &proc, const std::vector<Target> &targets,
                     std::vector<Found> &found) {
    const std::string self = std::to_string(::getpid());
    for (const std::string &name : entries(proc)) {
        const std::optional<long> pid = number(name);
        if (pid && *pid > 0 && name != self)
            scanProcess(proc, name, *pid, targets, found);
    }
}

// Lines such as "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", a waiting
// lock with "->" after its number; the file is major:minor (hex) and inode.
void scanLocks(const std::string &proc, const std::vector<Target> &targets,
               std::vector<Found> &found) {
    std::ifstream locks(proc + "/locks");
    const pid_t self = ::getpid();
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, type, kind, access, pidText, file;
        fields >> id >> type;
        if (type == "->")
            fields >> type;
        if (!(fields >> kind >> access >> pidText >> file))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        const long pid = std::strtol(pidText.c_str(), nullptr, 10);
        if (pid == self)
            continue;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const Target &t = targets[i];
            if (!t.known || ::major(t.dev) != major || ::minor(t.dev) != minor || t.ino != inode)
                continue;
            holderIn(found[i], pid > 0 ? static_cast<pid_t>(pid) : 0).hasLock = true;
        }
    }
}

} // namespace

std::vector<std::vector<DeviceHolder>>
deviceHolders(const std::string &root, const std::vector<std::string> &paths, HolderScan scan) {
    const std::string proc = rootPrefix(root) + "/proc";
    std::vector<Target> targets;
    for (const std::string &path : paths)
        targets.push_back(targetOf(path));
    std::vector<Found> found(paths.size());
    // Nothing there, nothing to look for: a line that is gone is looked for
    // again and again while its adapter is away, and /proc is not small.
    if (std::any_of(targets.begin(), targets.end(), [](const Target &t) { return t.known; })) {
        scanDescriptors(proc, targets, found);
        if (scan == HolderScan::DescriptorsAndLocks)
            scanLocks(proc, targets, found);
    }
    std::vector<std::vector<DeviceHolder>> result(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (auto &[pid, holder] : found[i]) {
            if (pid > 0)
                holder.program = escapedText(firstLine(proc + "/" + std::to_string(pid) + "/comm"));
            result[i].push_back(std::move(holder));
        }
    return result;
}

std::vector<DeviceHolder> deviceHolders(const std::string &root, const std::string &path,
                                        HolderScan scan) {
    return deviceHolders(root, std::vector<std::string>{path}, scan).front();
}

std::string describeHolders(const std::vector<DeviceHolder> &holders) {
    std::string text;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        const DeviceHolder &h = holders[i];
        if (i > 0)
            text += i + 1 == holders.size() ? ", and " : ", ";
        text += h.pid > 0 ? "process " + std::to_string(h.pid) : std::string("a process");
        if (!h.program.empty())
            text += " (" + h.program + ")";
        text += h.hasOpen && h.hasLock ? ", which has it open and locked"
                : h.hasOpen            ? ", which has it open"
                                       : ", which has locked it";
    }
    return text;
}

bool isGetty(const DeviceHolder &holder) {
    return holder.program.find("getty") != std::string::npos;
}

} // namespace vst
