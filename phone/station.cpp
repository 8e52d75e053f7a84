// The run: the library, the port, the trace, reaching the phone, the block
// rules with their backups, and the end in order.
#include "phone/station.h"

#include "link/unique_fd.h"
#include "phone/connect_run.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vostrel {

// Owns the library, the session and the open port, and takes them through a fixed order:
// loadLibrary() binds the entry points, openPort() opens the port and starts the stop watch,
// reachPhone() runs connect sequences on a worker, and close() ends the port before the library.
// The steps after loading call through session_.Zdk, so they need a successful loadLibrary().
// stopOn() has to come before openPort(), which starts the watch from what it set. Two threads can
// run beside the caller: the stop watch while the port is open, and the worker inside
// reachPhone().
Station::Station(const Settings &settings) : settings_(settings) {
    session_.BaudRate = settings.BaudRate;
    session_.InitServiceModeDelay = settings.InitServiceModeDelay;
    session_.SensorsUpdateDelay = settings.SensorsUpdateDelay;
    session_.WorkMode = settings.WorkMode;
    session_.VerifyWrite = settings.VerifyWrite;
    if (settings.BackupEnabled)
        keepBlocksIn(std::make_unique<BlockBackups>(
            !settings.BackupFolder.empty() ? QString::fromLocal8Bit(settings.BackupFolder.c_str())
                                           : defaultBackupRoot()));
}

// Delegates with default settings whose backups are turned off, so the other constructor creates
// no BlockBackups.
Station::Station()
    : Station([] {
          Settings keepingNothing;
          keepingNothing.BackupEnabled = false;
          return keepingNothing;
      }()) {}

Station::~Station() {
    close();
}

std::optional<LibraryFailure> Station::loadLibrary() {
    if (!library_.load(ServiceLibraryFileName))
        return LibraryFailure{LibraryFailure::Kind::NotLoaded, library_.error()};
    if (const char *missing = bindEntryPoints(
            session_.Zdk, [this](const char *name) { return library_.symbol(name); }))
        return LibraryFailure{LibraryFailure::Kind::EntryPointMissing, missing};
    return std::nullopt;
}

std::array<std::string, 4> Station::libraryIdentity() const {
    return vostrel::libraryIdentity(session_.Zdk);
}

const SupportedMobile *Station::models() {
    // The library is asked once, even when it returns null; the session then keeps its empty list,
    // so callers get a list either way.
    if (!modelsAsked_) {
        modelsAsked_ = true;
        if (const SupportedMobile *list = session_.Zdk.WGetSupportedMobiles())
            session_.SupportedMobiles = list;
    }
    return session_.SupportedMobiles;
}

std::optional<std::string> Station::deviceOfPort(int32_t comNumber) const {
    return vostrel::portDevice(session_.Zdk, comNumber);
}

std::optional<PortOpenFailure> Station::openPort() {
    models();
    // Both describe the previous opening and must not survive into this one if it fails.
    portDevice_.reset();
    traceFailure_.reset();
    if (std::optional<PortOpenFailure> failed = openPhonePort(session_, settings_.ComNumber))
        return failed;
    portOpen_ = true;
    startStopWatch();
    portDevice_ = deviceOfPort(settings_.ComNumber);
    if (settings_.DoTrace) {
        // A trace that does not start does not fail the opening: the reason is kept in
        // traceFailure_ and the port stays usable.
        if (session_.Zdk.WComStartDebugging(session_.PortHandle, settings_.TraceFile.c_str()) == 0)
            traceFailure_ = lastLibraryError(session_.Zdk);
        // Stopped at the end all the same, as the library may have begun it.
        tracing_ = true;
    }
    session_.Zdk.WConfigLibrary(2);
    return std::nullopt;
}

void Station::closePort() {
    if (!portOpen_)
        return;
    // Before the handle goes: a cancel of a closed handle would set the
    // library's last error.
    endStopWatch();
    // Stopping the trace needs the handle, so it comes before the close.
    if (tracing_)
        session_.Zdk.WComSopDebugging(session_.PortHandle);
    tracing_ = false;
    session_.Zdk.WComClose(session_.PortHandle);
    portOpen_ = false;
}

// When the second step fails, the old port is already closed and stays so.
std::optional<PortOpenFailure> Station::reopenPort() {
    closePort();
    return openPort();
}

PortListing Station::listPorts(PortScan scan) const {
    scan.mapper = nullptr;
    // The scan counts ports from 0 and deviceOfPort() from 1, hence the added one: index 0 asks
    // for port 1.
    if (mapsPorts())
        scan.mapper = [this](int index) { return deviceOfPort(index + 1); };
    scan.ownDevice = portOpen_ && portDevice_ ? *portDevice_ : std::string();
    return vostrel::listPorts(scan, scan.mapper ? portMappingSource().value_or("") : "");
}

void Station::close() {
    closePort();
    if (library_.isLoaded()) {
        // The pointers lead into the library's code, so they are dropped before it is unloaded;
        // closePort() above still needed them.
        session_.Zdk = ZdkEntryPoints{};
        library_.unload();
    }
}

bool Station::switchOff() {
    return session_.Zdk.WMobileOff(session_.PortHandle) != 0;
}

JournalOptions journalOptionsFor(const Settings &settings, const QString &program,
                                 const QString &programVersion) {
    JournalOptions options;
    // The same choice of folder as in the constructor, so journal and backups share one root.
    options.backupRoot = !settings.BackupFolder.empty()
                             ? QString::fromLocal8Bit(settings.BackupFolder.c_str())
                             : defaultBackupRoot();
    options.shopUrl = QString::fromLocal8Bit(settings.RecordsDatabase.c_str());
    options.origin = RecordOrigin::ofThisProcess(program, programVersion);
    return options;
}

void Station::useJournal(JournalOptions options) {
    // Drops an open journal, which ends references that journal() gave out; the next call to
    // journal() builds one with the new options.
    journal_.reset();
    journalOptions_ = std::move(options);
    rules_.setJournal(&rulesJournal_);
}

Journal &Station::journal() {
    if (!journal_) {
        journal_ = std::make_unique<Journal>(journalOptions_.value_or(JournalOptions{}));
        if (onJournalOpened)
            onJournalOpened(*journal_);
    }
    return *journal_;
}

void Station::stopOn(int wake, std::function<bool()> asked) {
    stopWake_ = wake;
    session_.StopAsked = std::move(asked);
}

void Station::startStopWatch() {
    // Without a descriptor to wait on, a question to ask or a way to cancel, no thread is started,
    // and endStopWatch() then finds nothing to join.
    if (stopWake_ < 0 || !session_.StopAsked || session_.Zdk.WComCancel == nullptr)
        return;
    stopWatchEnd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (stopWatchEnd_.valid())
        stopWatch_ = std::thread([this] { watchForTheStop(); });
}

void Station::endStopWatch() {
    if (!stopWatch_.joinable())
        return;
    const uint64_t one = 1;
    if (::write(stopWatchEnd_.get(), &one, sizeof one) < 0) {
        // The eventfd cannot be full: it is written once.
    }
    // The descriptor is released only after the join, as the thread polls it until then.
    stopWatch_.join();
    stopWatchEnd_.reset();
}

// Sleeps without a time limit until the wake or the end descriptor becomes readable. After the
// wake it looks every 20 ms, watching the end descriptor alone, and asks again whether a stop is
// wanted.
void Station::watchForTheStop() {
    // How often a call is cut again once the stop has come: a call that
    // began just after a cut (which ends only the call under way) is cut at
    // the next.
    constexpr int CutAgainMs = 20;
    bool woken = false;
    for (;;) {
        const bool asked = session_.stopAsked();
        // While a write forbids cutting, the cancel is skipped and tried again 20 ms later, so the
        // stop is delayed and not lost.
        if (asked && session_.CallsMayBeCut.load())
            session_.Zdk.WComCancel(session_.PortHandle);
        pollfd watch[2] = {{stopWatchEnd_.get(), POLLIN, 0}, {stopWake_, POLLIN, 0}};
        // The wake stays readable: once seen, it is looked at no more.
        const bool waiting = !asked && !woken;
        const int ready = ::poll(watch, waiting ? 2 : 1, waiting ? -1 : CutAgainMs);
        // After an interrupted poll the revents are still 0, so the loop simply goes round again.
        if (ready < 0 && errno != EINTR)
            return;
        if ((watch[0].revents & POLLIN) != 0)
            return;
        if (waiting && (watch[1].revents & POLLIN) != 0)
            woken = true;
    }
}

void Station::keepBlocksIn(std::unique_ptr<BlockBackups> backups) {
    backups_ = std::move(backups);
    // The rules get a bare pointer while backups_ keeps the ownership, so the object must live as
    // long as they use it.
    rules_.setKeeper(backups_.get());
}

namespace {

using Clock = std::chrono::steady_clock;

// Counts the failed attempts for the progress report.
class CountingObserver final : public ConnectObserver {
  public:
    void connecting() override {}
    // Atomic, because the worker counts here while the waiting thread reads the number for its
    // progress report.
    void progressStep() override { attempts.fetch_add(1); }
    void readingInfo() override {}
    void identified() override {}
    std::atomic<int> attempts{0};
};

// Waits up to milliseconds for stop or finished to become readable; true
// when stop did.
bool stopCame(int stop, int finished, int milliseconds) {
    pollfd watch[2] = {{stop, POLLIN, 0}, {finished, POLLIN, 0}};
    // A readable finished ends the wait early but returns false; if both are readable, the stop
    // wins. Poll ignores negative descriptors, so a missing one just never wakes it.
    return ::poll(watch, 2, milliseconds) > 0 && (watch[0].revents & POLLIN) != 0;
}

} // namespace

// Runs connect sequences back to back on a worker while the calling thread watches for the stop,
// the deadline and the worker's end. It returns only after the worker has been joined, since the
// worker uses this function's locals by reference.
Reach Station::reachPhone(double timeoutSeconds, int stopDescriptor,
                          const std::function<void(const ReachProgress &)> &progress) {
    CountingObserver observer;
    ConnectRun run(session_);
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<bool> identified{false};
    std::mutex mutex;
    std::condition_variable wake;
    ConnectControl control;
    control.stopRequested = [&stop] { return stop.load(); };
    control.sleep = [&](int milliseconds) {
        std::unique_lock<std::mutex> lock(mutex);
        // A stop ends the pause early; the condition also covers a stop set before the wait began.
        wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stop.load(); });
    };
    // The worker's end wakes the wait at once.
    const vst::UniqueFd finished(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::thread worker([&] {
        // Ten unanswered pings end one sequence; the next starts at once.
        while (!stop.load()) {
            // Set again for each round, because a sequence needs 1 on entry and leaves 0 behind.
            session_.InitThreadActive.store(1);
            if (run.run(observer, control) == ConnectOutcome::Identified) {
                identified.store(true);
                break;
            }
        }
        // Stored before the eventfd is written, so a wait woken by it finds done already true.
        done.store(true);
        const uint64_t one = 1;
        if (finished.get() >= 0 && ::write(finished.get(), &one, sizeof one) < 0) {
            // The wait then sees the end at its next look.
        }
    });

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeoutSeconds));
    Reach result = Reach::Identified;
    while (!done.load()) {
        // The wait comes before the deadline check, in slices of 200 ms: a timeout of 0 still
        // gives the phone up to 200 ms, and other timeouts can run over by about as much.
        if (stopCame(stopDescriptor, finished.get(), 200)) {
            result = Reach::Interrupted;
            break;
        }
        if (Clock::now() >= deadline) {
            result = Reach::TimedOut;
            break;
        }
        if (progress)
            progress({std::chrono::duration<double>(Clock::now() - start).count(),
                      observer.attempts.load()});
    }
    if (!done.load()) {
        {
            // Without the lock, the stop could fall between the worker's check of it and its going
            // to sleep, and the notification would be missed.
            std::lock_guard<std::mutex> lock(mutex);
            stop.store(true);
        }
        wake.notify_all();
        while (!done.load()) {
            // Repeated until the worker is done, as a library call may begin just after one cancel
            // and would otherwise run its full length.
            run.cancelCall();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    worker.join();
    // A phone identified just as the wait ended is still a phone reached.
    if (identified.load())
        return Reach::Identified;
    return result == Reach::Identified ? Reach::TimedOut : result;
}

} // namespace vostrel
