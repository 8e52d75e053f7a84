// A pseudo-terminal for tests of code that opens a serial line: its slave
// side is the line, its master is held here (this process is the far end).
#pragma once

#include "link/unique_fd.h"

#include <fcntl.h>
#include <stdlib.h>

#include <string>

namespace vsttest {

class PtyLine {
  public:
    PtyLine() {
        master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[64];
        if (master_.valid() && ::grantpt(master_.get()) == 0 && ::unlockpt(master_.get()) == 0 &&
            ::ptsname_r(master_.get(), name, sizeof name) == 0)
            slave_ = name;
    }
    bool valid() const { return !slave_.empty(); }
    const std::string &slave() const { return slave_; }
    int master() const { return master_.get(); }
    // Closes the far end: the line hangs up.
    void hangUp() { master_.reset(); }

  private:
    vst::UniqueFd master_;
    std::string slave_;
};

} // namespace vsttest
