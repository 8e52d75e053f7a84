// The real emulator process over its pseudo-terminal, driven by a tiny client
// on the shared framing: answers, states, faults, plug changes, the store
// across restarts, signals and start-up failures.
//
// "No answer" is shown by order, not by waiting: the phone handles requests
// one after the other, so when a request that must be answered comes back
// first, every request sent before it went unanswered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "emulator/eelite_store.h"
#include "emulator/wire_time.h"
#include "emulator_process.h"
#include "phone_client.h"
#include "tests/support/scratch_dir.h"

namespace {

using emutest::PhoneClient;
using emutest::request;
using zdkproto::Command;
using zdkproto::Frame;
using zdkproto::NakReason;
namespace fs = std::filesystem;

// Starts the real emulator, talks to it through its pseudo-terminal and compares reply frames,
// exit codes and files on disk with what is expected. The Process fixture owns the scratch
// directory, the child process and the client; start() has to come before enterServiceMode(), and
// stop() ends both sides so that start() can run again on the same store. Expected replies are
// built from the request itself: an acknowledgement repeats its sequence number and sets the reply
// bit on its command. Whole frames are compared, so a reply to an earlier request fails the check
// by its sequence number.
Frame ackFor(const Frame &req, std::vector<uint8_t> payload = {}) {
    return Frame{req.seq, uint8_t(req.command | zdkproto::ReplyBit), std::move(payload)};
}

// The frame's own command is NakCode, so the refused command travels as the first payload byte,
// with the reason behind it.
Frame nakFor(const Frame &req, NakReason reason) {
    return Frame{req.seq, zdkproto::NakCode, {req.command, uint8_t(reason)}};
}

// Reads the link's text without following it, so a dangling link still gives its target. A missing
// path or a plain file gives none.
std::optional<std::string> linkTarget(const std::string &link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    if (error)
        return std::nullopt;
    return target.string();
}

class Process : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an invalid
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    void TearDown() override {
        // The log lies in the scratch directory, and TearDown runs before the fixture's members
        // are destroyed, so the file can still be read here.
        if (HasFailure())
            std::fprintf(stderr, "--- emulator log ---\n%s--- end ---\n",
                         emutest::readFile(log()).c_str());
    }

    std::string link() const { return dir.file("tty1"); }
    std::string store() const { return dir.file("phone-store"); }
    std::string log() const { return dir.file("emulator.log"); }

    // Starts the emulator on the link and opens the client on it; returns the
    // path the emulator printed.
    std::string start(std::vector<std::string> extra = {}, bool wireDelay = false) {
        // The store path is the same on each start within a test; that is how a restarted emulator
        // finds what the previous one saved.
        std::vector<std::string> args = {"--link", link(), "--store", store(), "--seed", "11"};
        if (!wireDelay)
            args.push_back("--no-wire-delay");
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_TRUE(emulator.start(args, log()));
        // The printed path is also the ready signal: the link is checked and opened right after
        // it, with no further waiting. EXPECT is used because ASSERT cannot return from a function
        // that has a result.
        const auto printed = emulator.readLine();
        EXPECT_TRUE(printed) << "the emulator printed no path";
        if (!printed)
            return {};
        EXPECT_EQ(linkTarget(link()), *printed) << "the link points at the printed terminal";
        EXPECT_EQ(client.open(link()), "");
        return *printed;
    }

    // The default sequence number 250 stays clear of the low numbers the tests use for their own
    // requests. A failed ASSERT leaves only this helper; the calling test goes on.
    void enterServiceMode(uint8_t seq = 250) {
        const Frame entry = request(Command::EnterServiceMode, seq, {1});
        ASSERT_EQ(client.call(entry), ackFor(entry));
    }

    // wait() reaps the child and clears its pid, and the client lets go of the old terminal, so a
    // later start() begins with neither. Exit status 0 means that SIGTERM was handled; an
    // unhandled one would give -15.
    void stop() {
        ASSERT_TRUE(emulator.signal(SIGTERM));
        ASSERT_EQ(emulator.wait(), 0);
        client.close();
    }

    // Members are destroyed in reverse order: the client first, then the process, which is killed
    // if it still runs, and the directory last. Moving dir below the others would take it away
    // from a running emulator.
    vsttest::ScratchDir dir;
    emutest::EmulatorProcess emulator;
    PhoneClient client;
};

// With and without pacing at the line speed: the answers are the same.
class AllCommands : public Process, public ::testing::WithParamInterface<bool> {};

// The configured values differ from row to row of the table below, so each one can be recognised
// in its own reply: 0x2001, 7, 305419896 and the two texts. The parameter is passed on as
// wireDelay.
TEST_P(AllCommands, AnswersEveryCommandWithTheConfiguredPhone) {
    start({"--hardware-id", "0x2001", "--sw-version", "7", "--language-group", "Iberia",
           "--product-name", "Lumo L5", "--flash-serial", "305419896"},
          GetParam());
    enterServiceMode();

    // check sees only positive replies; the sequence number and the command code are compared
    // before it is called.
    struct Row {
        const char *name;
        Frame req;
        std::function<void(const Frame &)> check;
    };
    // The rows run in order against one phone. The block read expects the default content, so it
    // stands before the erase and the write, and the switch-off is last because the phone stops
    // answering ordinary requests after it.
    const Row rows[] = {
        {"ping", request(Command::Ping, 1), [](const Frame &f) { EXPECT_TRUE(f.payload.empty()); }},
        {"hardware id", request(Command::GetHardwareId, 2),
         [](const Frame &f) { EXPECT_EQ(zdkproto::decodeHardwareId(f.payload), 0x2001); }},
        {"identity", request(Command::GetMobileInformation, 3),
         [](const Frame &f) {
             const auto identity = zdkproto::decodeMobileIdentity(f.payload);
             ASSERT_TRUE(identity);
             EXPECT_EQ(identity->softwareVersion, 7);
             // EXPECT_STREQ compares up to the first NUL, so whatever follows the text in the
             // field does not matter.
             EXPECT_STREQ(identity->languageGroup.data(), "Iberia");
             EXPECT_STREQ(identity->productName.data(), "Lumo L5");
         }},
        {"flash serial", request(Command::GetFlashSerial, 4),
         [](const Frame &f) {
             const auto serial = zdkproto::decodeFlashSerial(f.payload);
             ASSERT_TRUE(serial);
             EXPECT_EQ(serial->serial, 305419896u);
         }},
        {"sensors", request(Command::GetSensorData, 5),
         [](const Frame &f) {
             const auto r = zdkproto::decodeSensorReadings(f.payload);
             ASSERT_TRUE(r);
             // The readings are held to a range with both ends included, not to exact values.
             for (double v : {r->vBattMiddle, r->vBattMax, r->vBattMin}) {
                 EXPECT_GE(v, 3.6);
                 EXPECT_LE(v, 4.2);
             }
             for (double t : {r->battTemp, r->envTemp, r->vcxoTemp}) {
                 EXPECT_GE(t, 20.0);
                 EXPECT_LE(t, 45.0);
             }
         }},
        {"block info", request(Command::EeliteBlockInfo, 6, {67, 0}),
         [](const Frame &f) {
             // The request payload {67, 0} names block 67, low byte first. The size of 20 is also
             // the length of the data written to this block further down.
             const auto info = zdkproto::decodeBlockInfo(f.payload);
             ASSERT_TRUE(info);
             EXPECT_EQ(info->size, 20);
             EXPECT_EQ(info->version, 1);
         }},
        {"block read", request(Command::EeliteBlockRead, 7, {67, 0}),
         [](const Frame &f) {
             // The reply is compared with the emulator's own default table, so changed defaults
             // need no change here.
             const auto content = zdkproto::decodeBlockContent(f.payload);
             ASSERT_TRUE(content);
             EXPECT_EQ(content->data, emu::defaultBlocks().at(67).data);
         }},
        {"block erase", request(Command::EeliteBlockErase, 8, {67, 0}),
         [](const Frame &f) { EXPECT_TRUE(f.payload.empty()); }},
        {"block write",
         request(Command::EeliteBlockWrite, 9,
                 *zdkproto::encodeBlockWrite({67, 1, std::vector<uint8_t>(20, 9)})),
         [](const Frame &f) { EXPECT_TRUE(f.payload.empty()); }},
        {"burn-in entry", request(Command::EnterBurnInMode, 10), [](const Frame &) {}},
        {"ZDK entry", request(Command::EnterZdkMode, 11), [](const Frame &) {}},
        {"unknown command", Frame{12, 0x45, {}}, [](const Frame &) {}},
        {"switch off", request(Command::MobileOff, 13), [](const Frame &) {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto answered = client.call(row.req);
        // Without a reply there is nothing to take apart, so a missing one ends the test instead
        // of moving to the next row.
        ASSERT_TRUE(answered);
        EXPECT_EQ(answered->seq, row.req.seq);
        // 0x45 is the one row that must be refused. It is compared as a whole refusal and skips
        // the reply-bit check below, which a NakCode frame is not meant to pass.
        if (row.req.command == 0x45) {
            EXPECT_EQ(*answered, nakFor(row.req, NakReason::UnknownCommand));
            continue;
        }
        EXPECT_EQ(answered->command, row.req.command | zdkproto::ReplyBit);
        row.check(*answered);
    }
    // Switched off: a ping goes unanswered, the next entry is acknowledged.
    const Frame ping = request(Command::Ping, 14);
    const Frame entry = request(Command::EnterZdkMode, 15);
    ASSERT_TRUE(client.send(ping));
    // The ping is only sent, not awaited. Had it been answered, its reply with sequence number 14
    // would arrive first and differ from the acknowledgement for 15.
    EXPECT_EQ(client.call(entry), ackFor(entry));
}

// Bool() yields false and true, and the names make the two runs easy to tell apart in the test
// output.
INSTANTIATE_TEST_SUITE_P(Pacing, AllCommands, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "AtLineSpeed" : "AtOnce");
});

TEST_F(Process, OutOfServiceModeOnlyEntriesAreAnswered) {
    start();
    // Sequence numbers 1 to 11 belong to these requests, 20 to 22 to the entries and 30 to the
    // switch-off, so a failure message shows which request was wrongly answered.
    const Frame unanswered[] = {
        request(Command::Ping, 1),
        request(Command::MobileOff, 2),
        request(Command::GetHardwareId, 3),
        request(Command::GetMobileInformation, 4),
        request(Command::GetFlashSerial, 5),
        request(Command::GetSensorData, 6),
        request(Command::EeliteBlockInfo, 7, {67, 0}),
        request(Command::EeliteBlockRead, 8, {67, 0}),
        request(Command::EeliteBlockErase, 9, {67, 0}),
        request(Command::EeliteBlockWrite, 10,
                *zdkproto::encodeBlockWrite({67, 1, std::vector<uint8_t>(20, 0)})),
        Frame{11, 0x45, {}},
    };
    const Frame entries[] = {
        request(Command::EnterServiceMode, 20, {1}),
        request(Command::EnterBurnInMode, 21),
        request(Command::EnterZdkMode, 22),
    };
    // Each round sends the eleven requests without reading and then one entry. Three rounds show
    // that each kind of entry brings the phone into service, and that the silence returns after a
    // switch-off.
    for (const Frame &entry : entries) {
        SCOPED_TRACE(zdkproto::commandName(entry.command));
        for (const Frame &req : unanswered)
            ASSERT_TRUE(client.send(req));
        EXPECT_EQ(client.call(entry), ackFor(entry));
        // Back out of service mode for the next round.
        const Frame off = request(Command::MobileOff, 30);
        // The same command went unanswered a moment ago; now it is acknowledged because the entry
        // came in between.
        EXPECT_EQ(client.call(off), ackFor(off));
    }
    // blocks is an optional: if the store could not be parsed it is empty and unequal to the
    // defaults, so a damaged file fails here too.
    EXPECT_EQ(emu::parseStore(emutest::readFile(store())).blocks, emu::defaultBlocks())
        << "nothing was erased or written out of service mode";
}

TEST_F(Process, StaleBytesAndBrokenFramesAreSurvived) {
    start();
    enterServiceMode();
    // Stray bytes that include 0x7E, which can start a frame, so the decoder on the other side may
    // already be inside a bogus frame when the next bytes arrive.
    std::vector<uint8_t> noise = {0x00, 0x7E, 0xF0, 0x11, 0x7D, 0x7E, 0x03, 0x01};
    auto broken = *zdkproto::encodeFrame(request(Command::GetHardwareId, 3));
    // Inverting the last byte spoils an otherwise valid frame at its very end, after the decoder
    // has taken in everything before it.
    broken.back() ^= 0xFF;
    noise.insert(noise.end(), broken.begin(), broken.end());
    const auto half = *zdkproto::encodeFrame(request(Command::GetSensorData, 4));
    // Only the first three bytes of a valid frame are sent. The ping that follows therefore
    // arrives while a frame is still unfinished, and the decoder has to find the new start.
    noise.insert(noise.end(), half.begin(), half.begin() + 3);
    ASSERT_TRUE(client.sendRaw(noise));
    const Frame ping = request(Command::Ping, 5);
    // The ping's acknowledgement has to be the first reply. An answer or a refusal for the broken
    // or the cut-off request would come before it and fail the comparison.
    EXPECT_EQ(client.call(ping), ackFor(ping));
}

// One fault option and the behaviour it must cause. name becomes part of the test's name, so it
// may hold only letters and digits.
struct FaultRow {
    const char *name;
    std::vector<std::string> args;
    // Runs against a phone in service mode (unless the row says otherwise).
    std::function<void(PhoneClient &)> scenario;
    // RefuseService turns this off, because there the entry itself is what is being tested.
    bool enterFirst = true;
};

class Faults : public Process, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(Faults, EachOptionChangesItsOwnAnswer) {
    start(GetParam().args);
    if (GetParam().enterFirst)
        enterServiceMode();
    GetParam().scenario(client);
}

// Builds a scenario for a request that must be refused. The lambda captures by value because it is
// stored in faultRows and runs long after this function has returned; references to the parameters
// would dangle.
std::function<void(PhoneClient &)> refusedWith(Command command, std::vector<uint8_t> payload,
                                               NakReason reason) {
    return [=](PhoneClient &c) {
        const Frame req = request(command, 5, payload);
        EXPECT_EQ(c.call(req), nakFor(req, reason));
        const Frame ping = request(Command::Ping, 6);
        EXPECT_EQ(c.call(ping), ackFor(ping)) << "the rest of the phone still answers";
    };
}

const FaultRow faultRows[] = {
    {"RefuseService",
     {"--refuse-service", "3"},
     [](PhoneClient &c) {
         // Three offers go unanswered, the fourth is acknowledged.
         for (uint8_t seq = 1; seq <= 3; ++seq)
             ASSERT_TRUE(c.send(request(Command::EnterServiceMode, seq, {1})));
         // Offers 1 to 3 were sent without reading. The first reply has to belong to number 4, so
         // an early acknowledgement for one of the others would fail the comparison.
         const Frame fourth = request(Command::EnterServiceMode, 4, {1});
         EXPECT_EQ(c.call(fourth), ackFor(fourth));
     },
     false},
    {"PingLimit",
     {"--ping-limit", "2"},
     [](PhoneClient &c) {
         for (uint8_t seq = 1; seq <= 2; ++seq) {
             const Frame ping = request(Command::Ping, seq);
             EXPECT_EQ(c.call(ping), ackFor(ping));
         }
         // The limit of 2 is used up by the loop above, so this ping is only sent. Waiting for its
         // reply would just run into the timeout.
         ASSERT_TRUE(c.send(request(Command::Ping, 3)));
         // A different command shows that the limit concerns pings alone and that the phone is
         // still in service.
         const Frame id = request(Command::GetHardwareId, 4);
         const auto answered = c.call(id);
         ASSERT_TRUE(answered);
         EXPECT_EQ(answered->seq, 4) << "the third ping went unanswered";
     }},
    {"BlockSize",
     {"--block-size", "16"},
     [](PhoneClient &c) {
         // The reported size drops from 20 to 16 while the version stays 1. The read is checked
         // too, because size and content have to agree.
         const Frame info = request(Command::EeliteBlockInfo, 1, {67, 0});
         EXPECT_EQ(c.call(info), ackFor(info, zdkproto::encodeBlockInfo({16, 1})));
         const auto read = c.call(request(Command::EeliteBlockRead, 2, {67, 0}));
         ASSERT_TRUE(read);
         const auto content = zdkproto::decodeBlockContent(read->payload);
         ASSERT_TRUE(content);
         EXPECT_EQ(content->data.size(), 16u);
     }},
    {"FailQuery",
     {"--fail-query"},
     refusedWith(Command::EeliteBlockInfo, {67, 0}, NakReason::StorageFailure)},
    {"FailRead",
     {"--fail-read"},
     refusedWith(Command::EeliteBlockRead, {67, 0}, NakReason::StorageFailure)},
    {"FailErase",
     {"--fail-erase"},
     refusedWith(Command::EeliteBlockErase, {67, 0}, NakReason::StorageFailure)},
    {"FailWrite",
     {"--fail-write"},
     refusedWith(Command::EeliteBlockWrite,
                 *zdkproto::encodeBlockWrite({67, 1, std::vector<uint8_t>(20, 1)}),
                 NakReason::StorageFailure)},
    {"Garbage",
     {"--garbage", "25"},
     [](PhoneClient &c) {
         // The ping brings the second reply; the first was the acknowledgement of the service-mode
         // entry made before the scenario.
         const Frame ping = request(Command::Ping, 1);
         EXPECT_EQ(c.call(ping), ackFor(ping));
         // Two replies with 25 bytes of garbage each make 50; one byte per reply is allowed for,
         // which leaves 48 as the lower bound.
         EXPECT_GE(c.decoder().droppedBytes(), 2u * 25u - 2u)
             << "garbage came before both replies (a 0x7E in it may start a dropped frame)";
     }},
};

INSTANTIATE_TEST_SUITE_P(Options, Faults, ::testing::ValuesIn(faultRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Process, UnplugAfterHangsUpAndRemovesTheLinkByItself) {
    // The fixture's start() is not used, because it expects the link to exist and to open, and the
    // unplug after 0.3 seconds may win that race.
    ASSERT_TRUE(
        emulator.start({"--link", link(), "--unplug-after", "0.3", "--no-wire-delay"}, log()));
    ASSERT_TRUE(emulator.readLine());
    // On a slow machine the unplug may come before the open; then the link is
    // already gone, which is what this shows anyway.
    if (client.open(link()).empty()) {
        // The hang-up can only be seen if the open succeeded, so it is checked only then. The
        // checks below hold either way.
        EXPECT_TRUE(client.waitForHangUp()) << "the line hangs up by itself";
    }
    const auto deadline = std::chrono::steady_clock::now() + emutest::Guard;
    // symlink_status looks at the link itself. Following it would report a dangling link as
    // missing and end the loop too early. The loop also ends at the deadline, so the check after
    // it decides the result.
    while (fs::exists(fs::symlink_status(link())) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
    EXPECT_TRUE(emulator.signal(SIGTERM));
    EXPECT_EQ(emulator.wait(), 0) << "still running, only unplugged";
}

// The second ping is not answered: the phone unplugs (the process runs on,
// the link goes) or the process kills itself (the link is left dangling).
TEST_F(Process, RequestTriggersUnplugOrKillAtTheirRequest) {
    // dies tells which end to expect: the process killed with its link left behind, or the process
    // still running with its link removed.
    struct Row {
        const char *option;
        bool dies;
    };
    for (const Row row : {Row{"--unplug-on", false}, Row{"--die-on", true}}) {
        SCOPED_TRACE(row.option);
        // "ping:2" picks the second ping. The service-mode entry is another command and does not
        // count towards it.
        start({row.option, "ping:2"});
        enterServiceMode();
        const Frame first = request(Command::Ping, 1);
        ASSERT_EQ(client.call(first), ackFor(first));
        // This is the request that triggers the fault, so it is sent without waiting for a reply.
        ASSERT_TRUE(client.send(request(Command::Ping, 2)));
        EXPECT_TRUE(client.waitForHangUp()) << "no answer, the line hangs up instead";
        if (row.dies) {
            // wait() reports death by a signal as a negative number, here -9. A process that ended
            // by itself would give its exit code.
            EXPECT_EQ(emulator.wait(), -SIGKILL);
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link()))) << "left as a crash leaves it";
            // The freed terminal's number goes to the next terminal opened; the
            // dead phone's link must never lead there.
            const int next = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(next, 0);
            // The link now holds a plain name instead of a terminal's path, so opening a new
            // terminal cannot bring it back to life.
            EXPECT_EQ(linkTarget(link()), "tty1.gone");
            EXPECT_FALSE(fs::exists(link())) << "dangling";
            ::close(next);
            std::error_code ignored;
            // No emulator is left to remove this link, so the test does it.
            fs::remove(link(), ignored);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + emutest::Guard;
            // The hang-up may reach the client before the link is removed, so the link is given
            // time to go.
            while (fs::exists(fs::symlink_status(link())) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
            // Plugged in again, the counts go on: the third ping is answered.
            ASSERT_TRUE(emulator.signal(SIGUSR1));
            // Waiting for the printed line makes sure the new terminal and its link are there
            // before the client opens them.
            ASSERT_TRUE(emulator.readLine());
            client.close();
            ASSERT_EQ(client.open(link()), "");
            // A phone that was plugged in again is out of service, so it needs a new entry before
            // it answers pings.
            enterServiceMode();
            const Frame third = request(Command::Ping, 3);
            EXPECT_EQ(client.call(third), ackFor(third));
            // Only this branch still has a process to stop; in the other one wait() has already
            // reaped it.
            stop();
        }
        client.close();
    }
}

TEST_F(Process, ReplugAfterBringsANewTerminalOutOfServiceMode) {
    start({"--replug-after", "0.2"});
    enterServiceMode();
    // One signal only, for the unplugging. There is no second one, so the new terminal below can
    // come only from --replug-after.
    ASSERT_TRUE(emulator.signal(SIGUSR1));
    EXPECT_TRUE(client.waitForHangUp());
    const auto printed = emulator.readLine();
    ASSERT_TRUE(printed) << "plugged in again by itself";
    // The printed path and the link must name the same new terminal, or a client using the link
    // would end up elsewhere.
    EXPECT_EQ(linkTarget(link()), *printed);
    ASSERT_EQ(client.open(link()), "");
    const Frame ping = request(Command::Ping, 1);
    // The ping goes first and the entry second; if the entry's acknowledgement is the first reply,
    // the mode from before the unplugging was not kept.
    const Frame entry = request(Command::EnterServiceMode, 2, {1});
    ASSERT_TRUE(client.send(ping));
    EXPECT_EQ(client.call(entry), ackFor(entry)) << "the ping went unanswered: out of service";
}

TEST_F(Process, Sigusr1UnplugsAndPlugsInAgainOutOfServiceMode) {
    start();
    enterServiceMode();
    // The second round starts from the burn-in entry of the first, so both kinds of service are
    // shown to be lost by unplugging.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(emulator.signal(SIGUSR1));
        EXPECT_TRUE(client.waitForHangUp()) << "unplugging closes the terminal";
        // There is no polling here: the link has to be gone by the time the client has seen the
        // hang-up.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link()))) << "and removes the link";

        ASSERT_TRUE(emulator.signal(SIGUSR1));
        const auto printed = emulator.readLine();
        ASSERT_TRUE(printed) << "plugging in prints the new terminal";
        EXPECT_EQ(linkTarget(link()), *printed) << "the link is re-pointed";
        ASSERT_EQ(client.open(link()), "");
        const Frame ping = request(Command::Ping, 1);
        const Frame entry = request(Command::EnterBurnInMode, 2);
        ASSERT_TRUE(client.send(ping));
        EXPECT_EQ(client.call(entry), ackFor(entry)) << "the ping was not answered: out of service";
        // The very same ping is answered after the entry, which shows that the mode was the reason
        // for the silence and not the new terminal.
        EXPECT_EQ(client.call(ping), ackFor(ping));
    }
}

TEST_F(Process, StoreIsReplacedAtomicallyAndReloadedAfterRestart) {
    // The test is about creating the store, so a file left at this path would make the next check
    // meaningless.
    ASSERT_FALSE(fs::exists(store()));
    start();
    // A missing store is created with the default calibration.
    const auto created = emu::parseStore(emutest::readFile(store()));
    ASSERT_TRUE(created.blocks) << created.error;
    EXPECT_EQ(*created.blocks, emu::defaultBlocks());
    // A second name for the first file shows whether it was ever changed in place.
    const std::string original = dir.file("original-store");
    // Both names refer to one file. A write in place would show under either name, while a rename
    // over store() leaves this one with the old content.
    fs::create_hard_link(store(), original);
    struct stat before {};
    ASSERT_EQ(::stat(original.c_str(), &before), 0);

    enterServiceMode();
    std::vector<uint8_t> data(20);
    // Fills the block with 0x70 to 0x83. Together with version 3 instead of the default 1, nothing
    // in it can be mistaken for the default block.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(0x70 + i);
    const Frame erase = request(Command::EeliteBlockErase, 1, {67, 0});
    EXPECT_EQ(client.call(erase), ackFor(erase));
    const Frame write =
        request(Command::EeliteBlockWrite, 2, *zdkproto::encodeBlockWrite({67, 3, data}));
    EXPECT_EQ(client.call(write), ackFor(write));

    struct stat after {};
    ASSERT_EQ(::stat(store().c_str(), &after), 0);
    // The hard link keeps the old file alive, so its inode number cannot be given to the new file
    // and the two are sure to differ after a replacement.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file was renamed over the old one";
    EXPECT_EQ(emutest::readFile(original), emu::formatStore(emu::defaultBlocks()))
        << "the old file was never written to";
    // Both the erase and the write have been acknowledged by now, so a temporary file still
    // present would be a leftover.
    for (const auto &entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << entry.path() << " left behind";
    const auto saved = emu::parseStore(emutest::readFile(store()));
    ASSERT_TRUE(saved.blocks) << saved.error;
    // Checks the file while the emulator still runs: the block has to be on disk once the write is
    // acknowledged, not only after a proper end.
    EXPECT_EQ(saved.blocks->at(67), (emu::EeliteBlock{3, data}));

    stop();
    // The second process gets the same store path and has only that file to learn the block from.
    start();
    enterServiceMode();
    // The reply starts with the version, low byte first, so 3 becomes {3, 0}; the 20 data bytes
    // follow, 22 in all.
    std::vector<uint8_t> expected = {3, 0};
    expected.insert(expected.end(), data.begin(), data.end());
    const Frame read = request(Command::EeliteBlockRead, 3, {67, 0});
    EXPECT_EQ(client.call(read), ackFor(read, expected));
}

TEST_F(Process, StoreThatCannotBeSavedRefusesTheWrite) {
    const std::string folder = dir.file("sub");
    fs::create_directory(folder);
    const std::string path = folder + "/store";
    // Started directly because the store has to lie in a folder of its own that can be removed
    // without touching the link or the log.
    ASSERT_TRUE(emulator.start({"--link", link(), "--store", path, "--no-wire-delay"}, log()));
    ASSERT_TRUE(emulator.readLine());
    ASSERT_EQ(client.open(link()), "");
    enterServiceMode();
    // The folder goes only after the start, which needs it to create the store. A missing folder
    // makes saving fail even for root, which read-only permissions would not.
    fs::remove_all(folder);
    const Frame write = request(Command::EeliteBlockWrite, 1,
                                *zdkproto::encodeBlockWrite({67, 1, std::vector<uint8_t>(20, 1)}));
    // The refusal tells the client that nothing was stored; an acknowledgement here would promise
    // data that a restart would lose.
    EXPECT_EQ(client.call(write), nakFor(write, NakReason::StorageFailure));
    const Frame read = request(Command::EeliteBlockRead, 2, {67, 0});
    const auto answered = client.call(read);
    ASSERT_TRUE(answered);
    const auto content = zdkproto::decodeBlockContent(answered->payload);
    ASSERT_TRUE(content);
    // The store's folder is gone, so the old content has to come from what the phone still holds,
    // unchanged by the failed write.
    EXPECT_EQ(content->data, emu::defaultBlocks().at(67).data) << "the phone kept the old block";
}

TEST_F(Process, APeerThatNeverReadsCannotFloodThePhone) {
    start();
    enterServiceMode();
    // Far more replies than the terminal and the reply queue hold together.
    const std::size_t pings = 3 * emu::OutputPacer::MaxQueuedBytes / 6;
    std::vector<uint8_t> flood;
    // Sequence numbers run from 0 to 99 and start over. They stay clear of 200, which the marker
    // below uses to be recognised among the ping replies.
    for (std::size_t i = 0; i < pings; ++i) {
        const auto bytes = *zdkproto::encodeFrame(request(Command::Ping, uint8_t(i % 100)));
        flood.insert(flood.end(), bytes.begin(), bytes.end());
    }
    // The whole flood is written without reading a single reply, so the replies pile up on the
    // emulator's side.
    ASSERT_TRUE(client.sendRaw(flood));
    const auto deadline = std::chrono::steady_clock::now() + emutest::Guard;
    // Progress is followed through the log, because reading from the terminal would drain the very
    // queue that has to fill up.
    while (emutest::readFile(log()).find("reply dropped") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(emutest::readFile(log()).find("reply dropped"), std::string::npos);

    // Once the reader catches up, the phone answers as before. A marker sent
    // while the queue is still full is dropped like the rest, so it is sent
    // again whenever the line falls quiet.
    const Frame marker = request(Command::GetHardwareId, 200);
    // Counts the ping replies that got through; the marker's own reply is left out.
    std::size_t received = 0;
    bool answered = false;
    const auto drainDeadline = std::chrono::steady_clock::now() + emutest::Guard;
    while (!answered && std::chrono::steady_clock::now() < drainDeadline) {
        Frame frame;
        const auto result = client.receive(frame, std::chrono::milliseconds(200));
        // A hang-up means the emulator closed the line. Leaving the loop with answered still false
        // makes the check below fail at once instead of at the deadline.
        if (result == PhoneClient::Result::HangUp)
            break;
        // 200 ms without a frame counts as quiet. The marker is sent at the first quiet moment and
        // again at each later one until its reply arrives.
        if (result == PhoneClient::Result::Timeout) {
            ASSERT_TRUE(client.send(marker));
            continue;
        }
        // Only the sequence number tells the marker's reply from the ping replies still on their
        // way.
        if (frame.seq == marker.seq) {
            EXPECT_EQ(frame.command, zdkproto::replyCode(Command::GetHardwareId));
            answered = true;
        } else {
            ++received;
        }
    }
    EXPECT_TRUE(answered);
    const std::string logText = emutest::readFile(log());
    EXPECT_NE(logText.find("replies dropped in all"), std::string::npos)
        << "the end of the dropping is logged once";
    // The two bounds belong together: fewer replies than pings proves that some were dropped, and
    // the lower bound proves that the queue was delivered and not thrown away.
    EXPECT_LT(received, pings) << "some replies were dropped";
    EXPECT_GT(received, emu::OutputPacer::MaxQueuedBytes / 7) << "a full queue went out";
}

TEST_F(Process, RepliesTakeTheWireTimeOfTheCurrentLineSpeed) {
    // The second argument leaves out --no-wire-delay, so replies are paced.
    start({}, true);
    enterServiceMode();
    // First fast, then the speed drops the way WComConfigure re-sets it: the
    // emulator must follow the line, not the speed it saw first.
    for (speed_t speed : {B115200, B1200}) {
        const int baud = *emu::baudFromSpeed(speed);
        SCOPED_TRACE(baud);
        ASSERT_TRUE(client.setSpeed(speed));
        const Frame req = request(Command::GetSensorData, 1);
        // The clock starts before the request is sent, because the time the request needs on the
        // line is part of what is measured.
        const auto started = std::chrono::steady_clock::now();
        const auto answered = client.call(req);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(answered);
        // Request and reply both cross the line, so the encoded size of each counts. The 2 ms
        // taken off below leave room for rounding in the timing.
        const std::size_t bytes =
            zdkproto::encodeFrame(req)->size() + zdkproto::encodeFrame(*answered)->size();
        // A lower bound only: a slow machine can add time, never remove it.
        EXPECT_GE(elapsed, emu::wireTime(bytes, baud) - std::chrono::milliseconds(2));
    }
}

TEST_F(Process, TerminatingSignalsEndItCleanlyAndRemoveTheLink) {
    // Each round ends with the process reaped and the client closed, so start() can be used again
    // for the next signal.
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signo));
        start();
        ASSERT_TRUE(fs::is_symlink(link()));
        ASSERT_TRUE(emulator.signal(signo));
        // 0 shows that the signal was handled. Without a handler the results would be -15 for
        // SIGTERM and -2 for SIGINT.
        EXPECT_EQ(emulator.wait(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
        // The client is kept open until here so that it can see the terminal close when the
        // process ends.
        EXPECT_TRUE(client.waitForHangUp());
        client.close();
    }
}

TEST_F(Process, StartUpFailuresEndWithTheirExitCodeAndALine) {
    // This file and the bad store below get known texts, which are compared again at the end to
    // show that neither was overwritten.
    const std::string file = dir.file("plain-file");
    { std::ofstream(file) << "not a link\n"; }
    const std::string badStore = dir.file("bad-store");
    { std::ofstream(badStore) << "something else\n"; }
    struct Row {
        const char *name;
        std::vector<std::string> args;
        int status;
        const char *logSays;
    };
    // Status 1 stands for a path that cannot be used, status 2 for a command line that cannot be
    // understood. The last column is a part of the message, not the whole line.
    const Row rows[] = {
        {"link over a plain file", {"--link", file}, 1, "not a symbolic link"},
        {"malformed store", {"--store", badStore}, 1, "malformed store"},
        {"store is a folder", {"--store", dir.path()}, 1, "not a regular file"},
        {"store in a missing folder",
         {"--store", dir.file("none/store")},
         1,
         "cannot create a temporary file"},
        {"link in a missing folder", {"--link", dir.file("none/tty1")}, 1, "cannot link"},
        {"unknown option", {"--frobnicate"}, 2, "unknown option"},
        {"bad value", {"--ping-limit", "many"}, 2, "--ping-limit"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The log is opened for appending, so without this a message from an earlier row could
        // satisfy the search for a later one.
        fs::remove(log());
        ASSERT_TRUE(emulator.start(row.args, log()));
        // The stream ends when the process does, so this returns then and does not have to wait
        // for the full timeout.
        EXPECT_EQ(emulator.readLine(), std::nullopt) << "no path is printed";
        EXPECT_EQ(emulator.wait(), row.status);
        EXPECT_NE(emutest::readFile(log()).find(row.logSays), std::string::npos)
            << emutest::readFile(log());
    }
    EXPECT_EQ(emutest::readFile(file), "not a link\n");
    EXPECT_EQ(emutest::readFile(badStore), "something else\n") << "a bad store is left untouched";
}

TEST_F(Process, HelpListsTheOptionsAndExitsZero) {
    ASSERT_TRUE(emulator.start({"--help"}, log()));
    std::string text;
    // Reads to the end of the stream before waiting for the process; a child blocked on a full
    // pipe would otherwise not get to exit.
    while (auto line = emulator.readLine())
        text += *line + "\n";
    EXPECT_EQ(emulator.wait(), 0);
    // A sample of the names, to show that the help text reaches stdout; options_test.cpp checks
    // the longer list.
    for (const char *option : {"--link", "--store", "--refuse-service", "--ping-limit",
                               "--block-size", "--fail-write", "--unplug-after", "SIGUSR1"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

} // namespace
