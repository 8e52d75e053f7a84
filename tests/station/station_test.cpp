// The station over the test library: the port opened with the model list
// before it and the trace and the library option after it, closed with the
// trace stopped first; a port that does not open; reaching the phone against
// a deadline and a stop; switching it off; the backups the settings ask for.
#include "phone/station.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_journal.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vostrel {
namespace {

using Calls = std::vector<std::string>;

class StationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.valid());
        ::setenv("ZDKTEST_CALL_LOG", dir_.file("calls").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
        for (const char *name :
             {"ZDKTEST_PHONE", "ZDKTEST_OPEN_ERROR_CODES", "ZDKTEST_OPEN_ERROR_TEXT"})
            ::unsetenv(name);
        ASSERT_TRUE(library_.loadPath(TEST_ZDK_COMPLETE)) << library_.error();
    }

    // The station on the test library, bound as the program binds it, with
    // the call log started afresh.
    void bind(Station &station) {
        ASSERT_EQ(bindEntryPoints(station.session().Zdk,
                                  [this](const char *name) { return library_.symbol(name); }),
                  nullptr);
        std::remove(dir_.file("calls").c_str());
    }
    Calls calls() const {
        std::ifstream in(dir_.file("calls"));
        Calls lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    vsttest::ScratchDir dir_{"vst-station"};

  private:
    DynamicLibrary library_;
};

TEST_F(StationTest, ThePortOpensBetweenTheModelsAndTheTraceAndClosesAfterIt) {
    struct Row {
        const char *name;
        bool trace;
        Calls opened;
        Calls closed;
    };
    const Row rows[] = {
        {"traced",
         true,
         {"WGetSupportedMobiles", "WComOpen 2 9600", "WComPortDevice 2",
          "WComStartDebugging 7 proto-01.txt", "WConfigLibrary 2"},
         {"WComSopDebugging 7", "WComClose 7"}},
        {"not traced",
         false,
         {"WGetSupportedMobiles", "WComOpen 2 9600", "WComPortDevice 2", "WConfigLibrary 2"},
         {"WComClose 7"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Settings settings;
        settings.ComNumber = 3;
        settings.BaudRate = 9600;
        settings.DoTrace = row.trace;
        settings.TraceFile = "proto-01.txt";
        Station station(settings);
        bind(station);
        EXPECT_EQ(station.session().BaudRate, 9600) << "the link runs by the settings";
        ASSERT_EQ(station.openPort(), std::nullopt);
        EXPECT_EQ(calls(), row.opened);
        EXPECT_EQ(station.session().PortHandle, 7);
        EXPECT_EQ(station.portDevice(), "/dev/ttyTest2");
        EXPECT_EQ(station.models()->HWId, 17) << "the list asked for once";
        EXPECT_EQ(calls(), row.opened);

        station.closePort();
        station.close();
        Calls expected = row.opened;
        expected.insert(expected.end(), row.closed.begin(), row.closed.end());
        EXPECT_EQ(calls(), expected) << "closed once, in order";
    }
}

TEST_F(StationTest, APortThatDoesNotOpenIsToldAndNothingIsClosed) {
    ::setenv("ZDKTEST_OPEN_ERROR_CODES", "5,7", 1);
    ::setenv("ZDKTEST_OPEN_ERROR_TEXT", "Port is busy", 1);
    Settings settings;
    settings.DoTrace = true;
    {
        Station station(settings);
        bind(station);
        const std::optional<PortOpenFailure> failed = station.openPort();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, 7);
        EXPECT_EQ(failed->text, "Port is busy");
        EXPECT_EQ(station.portDevice(), std::nullopt);
    }
    EXPECT_EQ(calls(), (Calls{"WGetSupportedMobiles", "WComOpen 0 57600", "WComGetLastError",
                              "WComGetErrorString 5", "WComGetLastError"}));
}

TEST_F(StationTest, ThePhoneIsReachedTimedOutOrStopped) {
    struct Row {
        const char *name;
        bool phone;
        bool stopped; // the stop descriptor is readable from the start
        Reach reach;
    };
    for (const Row &row : {Row{"identified", true, false, Reach::Identified},
                           Row{"no phone", false, false, Reach::TimedOut},
                           Row{"stopped", false, true, Reach::Interrupted}}) {
        SCOPED_TRACE(row.name);
        if (row.phone)
            ::setenv("ZDKTEST_PHONE", "present", 1);
        else
            ::unsetenv("ZDKTEST_PHONE");
        Station station;
        bind(station);
        ASSERT_EQ(station.openPort(), std::nullopt);
        const int stop = ::eventfd(row.stopped ? 1 : 0, EFD_CLOEXEC);
        ASSERT_GE(stop, 0);
        // The deadline only ends a search that cannot succeed; a phone that
        // is there answers within it on any machine.
        const double timeout = row.phone ? 60 : 0.3;
        EXPECT_EQ(station.reachPhone(timeout, stop), row.reach);
        ::close(stop);
        EXPECT_EQ(station.session().MobileConnected.load(), row.phone ? 1 : 0);
        EXPECT_EQ(station.session().InitThreadActive.load(), 0) << "no sequence is left running";
        if (row.phone) {
            EXPECT_EQ(station.session().Identity.flashSerial, "0x12ab34");
            EXPECT_EQ(station.session().Connection.load(), 1u);
        }
    }
}

int32_t refuses(int32_t) {
    return 0;
}

TEST_F(StationTest, SwitchingOffTellsWhetherThePhoneLeftServiceMode) {
    Station station;
    bind(station);
    station.session().PortHandle = 7;
    EXPECT_TRUE(station.switchOff());
    EXPECT_EQ(calls(), Calls{"WMobileOff 7"});
    station.session().Zdk.WMobileOff = refuses;
    EXPECT_FALSE(station.switchOff());
}

TEST_F(StationTest, BlocksAreKeptWhereTheSettingsSay) {
    struct Row {
        const char *name;
        bool enabled;
        std::string folder;
        std::string root; // empty: no backups
    };
    const Row rows[] = {
        {"by default", true, "", dir_.file("data") + "/vostreltool/backups"},
        {"in a folder of their own", true, dir_.file("kept"), dir_.file("kept")},
        {"switched off", false, dir_.file("kept"), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Settings settings;
        settings.BackupEnabled = row.enabled;
        settings.BackupFolder = row.folder;
        Station station(settings);
        if (row.root.empty()) {
            EXPECT_EQ(station.backups(), nullptr);
            EXPECT_EQ(station.blocks().keeper(), nullptr);
        } else {
            ASSERT_NE(station.backups(), nullptr);
            EXPECT_EQ(station.backups()->root().toStdString(), row.root);
            EXPECT_EQ(station.blocks().keeper(), station.backups()) << "the rules keep there";
        }
    }
    Station keepingNothing;
    EXPECT_EQ(keepingNothing.backups(), nullptr) << "a station without settings keeps nothing";
    keepingNothing.keepBlocksIn(
        std::make_unique<BlockBackups>(QString::fromStdString(dir_.path())));
    EXPECT_EQ(keepingNothing.blocks().keeper(), keepingNothing.backups());
}

// The stop watch: once a stop is asked, the call under way is cut short
// (through the library's cancel), and the operation ends there; but never a
// call from a write's erase on, which runs to its end. The block calls are
// stood in for by ones that wait for a cancel, the erase until a guard ends
// it, so that a cut it must not get would show as a failed erase.
struct HeldCalls {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    int cancels = 0;
    int cancelsWhileUncut = 0;
    std::atomic<bool> *stop = nullptr;
    int stopWake = -1;
    std::atomic<bool> *mayBeCut = nullptr;
    std::atomic<int> waiting{0};

    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return cancels;
    }
    int countWhileUncut() {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelsWhileUncut;
    }

    // Waits for a cancel (true) or the guard (false).
    bool waitForACancel(std::chrono::milliseconds guard) {
        std::unique_lock<std::mutex> lock(mutex);
        cancelled = false;
        ++waiting;
        const bool cut = changed.wait_for(lock, guard, [this] { return cancelled; });
        --waiting;
        return cut;
    }
};
HeldCalls Held;

int32_t cancelHeld(int32_t) {
    std::lock_guard<std::mutex> lock(Held.mutex);
    ++Held.cancels;
    if (!Held.mayBeCut->load())
        ++Held.cancelsWhileUncut;
    Held.cancelled = true;
    Held.changed.notify_all();
    return 1;
}
int32_t readHeld(int32_t, int32_t, int32_t *, int32_t *, uint8_t *) {
    return Held.waitForACancel(std::chrono::seconds(60)) ? 0 : 1;
}
int32_t eraseHeld(int32_t, int32_t) {
    // The stop comes while the erase is under way.
    Held.stop->store(true);
    const uint64_t one = 1;
    EXPECT_EQ(::write(Held.stopWake, &one, sizeof one), 8);
    return Held.waitForACancel(std::chrono::milliseconds(300)) ? 0 : 1;
}

TEST_F(StationTest, AStopCutsTheCallUnderWayButNotAnErasedWrite) {
    ::setenv("ZDKTEST_PHONE", "present", 1);
    Station station;
    bind(station);
    // The write's records go to a journal of the test's own.
    station.useJournal(vsttest::scratchJournal(dir_));
    PhoneSession &session = station.session();
    session.VerifyWrite = false;
    std::atomic<bool> stop{false};
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(wake, 0);
    Held.stop = &stop;
    Held.stopWake = wake;
    Held.mayBeCut = &session.CallsMayBeCut;
    session.Zdk.WComCancel = cancelHeld;
    station.stopOn(wake, [&stop] { return stop.load(); });
    ASSERT_FALSE(station.openPort());

    // A read that never ends by itself: the stop cuts it, and the read is
    // told as stopped.
    session.Zdk.WReadEeliteBlock = readHeld;
    std::thread stopper([&] {
        while (Held.waiting.load() == 0)
            std::this_thread::yield();
        stop.store(true);
        const uint64_t one = 1;
        EXPECT_EQ(::write(wake, &one, sizeof one), 8);
    });
    EXPECT_EQ(station.blocks().read(), TransferStep::Stopped);
    stopper.join();
    EXPECT_GE(Held.count(), 1);
    EXPECT_TRUE(station.stopAsked());
    EXPECT_TRUE(station.poll().stopped) << "nothing more is asked of the phone";

    // A write whose erase is under way when the stop comes: not cut, and
    // written to its end.
    stop.store(false);
    uint64_t drained = 0;
    ASSERT_EQ(::read(wake, &drained, sizeof drained), 8);
    session.Zdk.WDeleteEeliteDataBlock = eraseHeld;
    // The stopped read left no copy of the phone's block: the write is the
    // repair the caller consents to.
    const WriteOutcome written =
        station.blocks().write([] { return PucWasRecord{}; }, WriteConsent{true});
    EXPECT_EQ(written.step, TransferStep::Done);
    EXPECT_EQ(Held.countWhileUncut(), 0);
    station.closePort();
    ::close(wake);
}

} // namespace
} // namespace vostrel
