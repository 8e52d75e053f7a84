// The phone's end of the line: the master side of a pseudo-terminal, and the
// symbolic link through which the library finds the slave side.
#pragma once

#include <optional>
#include <string>

#include "link/unique_fd.h"

namespace emu {

using vst::UniqueFd;

class PtyPort {
  public:
    // Opens a new pseudo-terminal in raw mode. Returns none with error set.
    static std::optional<PtyPort> open(std::string &error);

    int masterFd() const { return master_.get(); }
    const std::string &slavePath() const { return slavePath_; }
    // The line speed the library last set on its side; none when unknown.
    std::optional<int> baud() const;

  private:
    UniqueFd master_;
    // Kept open so the master does not report a hang-up whenever the library
    // closes its side between uses; it is never read.
    UniqueFd slaveHold_;
    std::string slavePath_;
};

// Points link at target through a temporary link renamed over it, so a reader
// never finds the path missing or half made. An existing file at link that is
// not a symbolic link is left alone and is an error.
bool pointLinkAt(const std::string &link, const std::string &target, std::string &error);

// Removes link if it is a symbolic link to target; anything else is left alone
// (another emulator may have taken the path over).
void removeLinkTo(const std::string &link, const std::string &target);

// Leaves link dangling, as a crash leaves it, but at "<link name>.gone" beside
// it instead of at target. The kernel gives a freed terminal's number to the
// next pseudo-terminal opened, often another program's phone, and a link
// left at it would lead there. Only a link to target is touched.
void retireLinkTo(const std::string &link, const std::string &target);

} // namespace emu
