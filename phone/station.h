// Station: one run of the tool against the service library and the phone on
// one port, the same for the window and the command line. Opened from the
// settings step by step, so that each front end tells each failure its own
// way: the library loaded and bound, the port opened (then the trace started
// and the library's option set), the phone reached with the cancel rule of
// ConnectRun. Then the phone operations, the block ones under the block rules
// with the calibration journal (opened when first needed, so that a window
// paints before Qt SQL is loaded) and the backups the settings ask for.
// Everything is closed in order when the run ends: the trace stopped, the
// port closed, the library unloaded.
//
// Thread contract: the library is used by one thread at a time. The window
// runs the connect sequence on its worker (TVostrelInitThread over session()),
// a program without a worker through reachPhone; everything else, the journal
// included, on the thread that owns the station. The one exception is the stop
// watch (stopOn), whose thread may cut the call under way short through
// WComCancel.
#pragma once

#include "block/backups.h"
#include "journal/journal.h"
#include "journal/rules_journal.h"
#include "link/dynamic_library.h"
#include "link/unique_fd.h"
#include "phone/block_rules.h"
#include "phone/phone_poll.h"
#include "phone/phone_session.h"
#include "phone/port_open.h"
#include "ports/port_listing.h"
#include "settings/settings.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vostrel {

struct LibraryFailure {
    enum class Kind {
        NotLoaded,         // detail: the loader's reason
        EntryPointMissing, // detail: the first name the library lacks
    };
    Kind kind = Kind::NotLoaded;
    std::string detail;
};

enum class Reach { Identified, TimedOut, Interrupted };

struct ReachProgress {
    double elapsedSeconds = 0;
    int attempts = 0;
};

// The journal of a program run by these settings: the default file, the
// backups folder to index when the database is made, [Records] Database,
// and the records stamped with this process's bench, user and program.
JournalOptions journalOptionsFor(const Settings &settings, const QString &program,
                                 const QString &programVersion);

class Station {
  public:
    // A run by the settings: the link runs by them, and blocks are kept as
    // [Backup] says.
    explicit Station(const Settings &settings);
    // A run with the settings' defaults that keeps no blocks, for a caller
    // that binds the session's entry points itself (tests, benchmarks).
    Station();
    // Closes whatever is still open, in order.
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    const Settings &settings() const { return settings_; }
    // All that belongs to the port and the phone on it.
    PhoneSession &session() { return session_; }
    const PhoneSession &session() const { return session_; }

    // Loads the service library (beside the program first) and binds its
    // entry points.
    std::optional<LibraryFailure> loadLibrary();
    const std::string &libraryPath() const { return library_.path(); }
    // The library's version, copyright, compile date and compile time.
    std::array<std::string, 4> libraryIdentity() const;
    // The library's model list, asked for once; never null.
    const SupportedMobile *models();
    // The device path port comNumber reaches now, as the library maps it;
    // nothing when it cannot tell. Whether it can tell at all.
    std::optional<std::string> deviceOfPort(int32_t comNumber) const;
    bool mapsPorts() const { return session_.Zdk.WComPortDevice != nullptr; }
    // Where that mapping comes from, when the library can say.
    std::optional<std::string> portMappingSource() const {
        return vostrel::portMappingSource(session_.Zdk);
    }

    // Opens port ComNumber at BaudRate (after the model list), learns the
    // device it reached, starts the trace when DoTrace and sets the library's
    // option 2.
    std::optional<PortOpenFailure> openPort();
    // The device the open port reached, when the library can tell.
    const std::optional<std::string> &portDevice() const { return portDevice_; }
    bool portOpen() const { return portOpen_; }
    // The port closed and opened again, as the mapping leads now (a port
    // chosen anew): the trace started again and the option set, as at the
    // first open. Only while no phone operation runs.
    std::optional<PortOpenFailure> reopenPort();
    // The serial devices with the port numbers and the source of the
    // library's mapping where it can tell them, the open port marked as this
    // program's; scan says where to look (its mapper and ownDevice are the
    // station's).
    PortListing listPorts(PortScan scan) const;
    // Why the trace asked for could not be started, as the library says;
    // none when it was started or not asked for. The run goes on without it.
    const std::optional<std::string> &traceFailure() const { return traceFailure_; }
    // A stop asked of the run from outside: asked() tells whether it has come
    // (and keeps telling so), wake becomes readable when it does. Every phone
    // operation then ends before its next request; while the port is open, a
    // thread of the station cuts the library call under way short as soon as
    // the stop comes, except from the erase of a write to the end of its
    // read-back (see PhoneSession::CallsMayBeCut). Call before openPort.
    void stopOn(int wake, std::function<bool()> asked);
    bool stopAsked() const { return session_.stopAsked(); }

    // Stops the trace and closes the port, once; the library stays.
    void closePort();
    // closePort(), then the library unloaded.
    void close();

    // Runs the connect sequence on a thread of its own until the phone is
    // identified, timeoutSeconds pass, or stopDescriptor (when not -1)
    // becomes readable; a library call under way is cancelled while the
    // cancel rule allows. progress, when set, is called about five times a
    // second while it waits.
    Reach reachPhone(double timeoutSeconds, int stopDescriptor,
                     const std::function<void(const ReachProgress &)> &progress = {});

    PollResult poll() { return pollPhone(session_); }
    void dropConnection() { vostrel::dropConnection(session_); }
    // Asks the phone to leave service mode; false when it says it did not.
    bool switchOff();

    // The calibration journal the block rules record in, with these options;
    // nothing is opened yet. Without it every write is refused.
    void useJournal(JournalOptions options);
    bool hasJournal() const { return journalOptions_.has_value(); }
    // The journal, opened now when it is not open yet (useJournal first).
    Journal &journal();
    // The journal when it is open, else none.
    Journal *openJournal() const { return journal_.get(); }
    // Told once, right after the journal has been opened.
    std::function<void(Journal &journal)> onJournalOpened;

    // Block 67 under the rules.
    BlockRules &blocks() { return rules_; }
    // The backups blocks are kept in; none when nothing is kept.
    const BlockBackups *backups() const { return backups_.get(); }
    void keepBlocksIn(std::unique_ptr<BlockBackups> backups);

  private:
    // The stop watch's thread: from the stop on, cuts every call it may.
    void startStopWatch();
    void endStopWatch();
    void watchForTheStop();

    Settings settings_;
    DynamicLibrary library_;
    PhoneSession session_;
    BlockRules rules_{session_};
    std::unique_ptr<BlockBackups> backups_;
    std::optional<JournalOptions> journalOptions_;
    std::unique_ptr<Journal> journal_;
    RulesJournal rulesJournal_{[this]() -> Journal & { return journal(); }};
    std::optional<std::string> portDevice_;
    std::optional<std::string> traceFailure_;
    int stopWake_ = -1;
    vst::UniqueFd stopWatchEnd_;
    std::thread stopWatch_;
    bool modelsAsked_ = false;
    bool portOpen_ = false;
    bool tracing_ = false;
};

} // namespace vostrel
