// Who else uses a serial device: the processes that have it open (their
// /proc/PID/fd entries, as fuser finds them) or have locked it (flock, fcntl,
// as /proc/locks lists them), named by /proc/PID/comm. Only what this user
// may read is seen: other users' descriptors stay hidden unless we are root,
// their locks do not. Shared by the tool and the stand-in library.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vst {

struct DeviceHolder {
    pid_t pid = 0;       // 0: a lock whose owner the kernel does not say
    std::string program; // its name, escaped for printing; empty when unknown
    bool hasOpen = false;
    bool hasLock = false;
};

// What a look for holders takes in: the descriptors and the lock table, or
// the descriptors alone. Reading the kernel's lock table waits for a grace
// period of the kernel's (10 to 40 ms), so a look made on every start of a
// program that can see locks another way takes the descriptors alone.
enum class HolderScan { DescriptorsAndLocks, DescriptorsOnly };

// The processes other than this one that hold the device at path, as
// <root>/proc shows them (root "/" on a real machine, a scratch folder in
// tests), by PID. The process that holds the master side of a
// pseudo-terminal is the far end of that line (a phone emulator, say), not a
// rival, and is left out for it.
std::vector<DeviceHolder> deviceHolders(const std::string &root, const std::string &path,
                                        HolderScan scan = HolderScan::DescriptorsAndLocks);

// The same for several devices in one pass over /proc: one list a path.
std::vector<std::vector<DeviceHolder>>
deviceHolders(const std::string &root, const std::vector<std::string> &paths,
              HolderScan scan = HolderScan::DescriptorsAndLocks);

// "process 812 (agetty), which has it open, and process 90 (picocom), which
// has locked it".
std::string describeHolders(const std::vector<DeviceHolder> &holders);

// Whether the holder is a getty, a login prompt on the line.
bool isGetty(const DeviceHolder &holder);

} // namespace vst
