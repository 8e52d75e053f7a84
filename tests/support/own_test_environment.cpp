// What every test program sets up for itself and all it starts, whatever
// runs it:
// - A lock folder of its own (ZDK95EG_LOCKDIR). With one shared folder, a
//   tool still holding the lock of a pseudo-terminal whose phone just died
//   could make another test's new terminal, given the same number, look in
//   use. A folder named by the caller (or by a test itself) is kept as it is.
// - D-Bus switched off, unless a test gives a child a private bus
//   (session_bus.h): the session bus address points into a folder of its own
//   where nothing listens. The machine's own session, or its absence, then
//   changes nothing, and on an X display libdbus starts no bus through
//   dbus-launch that would outlive the test.
// Included by path beside this file: some test programs lack the source root.
#include "own_folder.h"
#include "session_bus.h"

#include <cstdlib>

namespace {

class OwnTestEnvironment {
  public:
    OwnTestEnvironment() {
        if (std::getenv("ZDK95EG_LOCKDIR") == nullptr && locks_.make("vst-locks"))
            ::setenv("ZDK95EG_LOCKDIR", locks_.path().c_str(), 1);
        // Without a folder of its own the program still must not reach a bus.
        const std::string busFolder = noBus_.make("vst-no-bus") ? noBus_.path() : "/nonexistent";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", vsttest::closedSessionBusAddress(busFolder).c_str(),
                 1);
    }

  private:
    vsttest::OwnFolder locks_;
    vsttest::OwnFolder noBus_;
};

const OwnTestEnvironment ownTestEnvironment;

} // namespace
