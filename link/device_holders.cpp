// One pass over /proc: every process's descriptors are looked at (stat
// through /proc/PID/fd/N gives the file each one has open), then, unless
// left out, the lock table. A device is matched by its device number, so any name or link that
// reaches it counts; a file that is no device (a test's stand-in) by its
// inode.
#include "link/device_holders.h"

#include "link/outside_text.h"
#include "link/system_root.h"
#include "link/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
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

// Reads folders straight from the kernel into one buffer kept for the whole
// scan: no DIR and its buffer to allocate a folder, and names short enough
// (process and descriptor numbers) to live in the strings themselves.
class FolderReader {
  public:
    // The names in folder other than "." and ".." (and other hidden ones),
    // into names; what could be read when the folder goes mid-way.
    void names(int folder, std::vector<std::string> &names) {
        names.clear();
        for (;;) {
            const ssize_t n = ::getdents64(folder, buffer_.data(), buffer_.size());
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer_.data() + at);
                at += entry->d_reclen;
                if (entry->d_name[0] != '.')
                    names.emplace_back(entry->d_name);
            }
        }
    }

  private:
    std::vector<char> buffer_ = std::vector<char>(32 * 1024);
};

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

// Whether the size of a process's fd folder in this /proc is the number of
// descriptors it has open, as the kernel's own /proc gives it (since Linux
// 6.2): this process's folder, which holds at least the descriptor of /proc,
// then has a size. Elsewhere (an older kernel, a scratch tree) sizes say
// nothing, and every folder is read.
bool sizesCountDescriptors(int proc, const std::string &self) {
    struct statfs system {};
    struct stat own {};
    return ::fstatfs(proc, &system) == 0 && system.f_type == PROC_SUPER_MAGIC &&
           ::fstatat(proc, (self + "/fd").c_str(), &own, 0) == 0 && own.st_size > 0;
}

struct ProcScan {
    std::string path; // for the rare reads by name
    int dir = -1;
    bool sizesCount = false;
    FolderReader reader;
    std::vector<std::string> descriptors; // of the process at hand, kept for its capacity
};

// Whether the process's descriptors are kept from us as a whole (another
// user's, or a process we may not trace): its working folder is then denied
// by the same check that guards every one of its descriptors. A descriptor
// denied alone is a file that refuses us itself (another user's FUSE mount).
bool deniedToUs(const ProcScan &proc, const std::string &name) {
    char target[1];
    return ::readlinkat(proc.dir, (name + "/cwd").c_str(), target, sizeof target) < 0 &&
           errno == EACCES;
}

// From this many descriptors on, a process's are asked for as a whole before
// they are listed: one refused look instead of a listing and a refused look
// at each.
constexpr off_t manyDescriptors = 64;

// The holders among one process's descriptors.
void scanProcess(ProcScan &proc, const std::string &name, long pid,
                 const std::vector<Target> &targets, std::vector<Found> &found) {
    const std::string fdFolder = name + "/fd";
    // Most processes of a machine are kernel threads, which have no
    // descriptors: a look at the folder's size costs a fifth of opening and
    // reading it. A failed look proves nothing; the open decides.
    struct stat folderStatus {};
    const bool counted =
        proc.sizesCount && ::fstatat(proc.dir, fdFolder.c_str(), &folderStatus, 0) == 0;
    if (counted && folderStatus.st_size == 0)
        return;
    // Gone since the listing, or another user's: nothing to see.
    const UniqueFd folder(::openat(proc.dir, fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return;
    if (counted && folderStatus.st_size >= manyDescriptors && deniedToUs(proc, name))
        return;
    std::vector<std::string> &descriptors = proc.descriptors;
    proc.reader.names(folder.get(), descriptors);
    std::set<std::size_t> holds;
    for (const std::string &fd : descriptors) {
        struct stat status {};
        if (::fstatat(folder.get(), fd.c_str(), &status, 0) != 0) {
            if (errno == EACCES && deniedToUs(proc, name))
                break;
            continue;
        }
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (targets[i].known && sameFile(targets[i], status))
                holds.insert(i);
    }
    if (holds.empty())
        return;
    // The far ends of pseudo-terminals, looked for only in a process that
    // holds one of them.
    const std::string process = proc.path + "/" + name;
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

// /proc is opened once, and every process's folder found from it.
void scanDescriptors(const std::string &proc, const std::vector<Target> &targets,
                     std::vector<Found> &found) {
    ProcScan scan;
    scan.path = proc;
    const UniqueFd dir(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return;
    scan.dir = dir.get();
    const std::string self = std::to_string(::getpid());
    scan.sizesCount = sizesCountDescriptors(scan.dir, self);
    std::vector<std::string> processes;
    scan.reader.names(scan.dir, processes);
    for (const std::string &name : processes) {
        const std::optional<long> pid = number(name);
        if (pid && *pid > 0 && name != self)
            scanProcess(scan, name, *pid, targets, found);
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
