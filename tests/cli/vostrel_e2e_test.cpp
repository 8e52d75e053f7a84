// The vostrel executable against the emulator: each subcommand, each exit
// code, its JSON and CSV read back as data, a block round trip that the
// window's Read File accepts, and an end within a second on a signal.
#include "block/block_file.h"
#include "emulated_phone.h"
#include "link/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/holding_child.h"
#include "tests/ui/fake_user_dialogs.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"
#include "ui/main_window.h"
#include "vostrel_process.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

namespace vostrel::e2e {
namespace {

using vostrel::testing::controlsOf;

using Clock = std::chrono::steady_clock;

const std::string Vostrel = VST_VOSTREL_PATH;
// Block 67 of the test phone: the words 1 to 10, version 3.
const std::string StoreText = "zdk-phone-emulator eelite store 1\n"
                              "block 67 version 3 data 0100020003000400050006000700080009000a00\n";
const std::string StoreBytes = std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00"
                                           "\x07\x00\x08\x00\x09\x00\x0a\x00",
                                           20);

using RunResult = VostrelResult;

class VostrelRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        writeWholeFile(folder.file("phone-store"), StoreText);
        std::filesystem::create_directory(folder.file("locks"));
    }

    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"ZDK95EG_PORTS", folder.file("tty%d")},
                {"ZDK95EG_LOCKDIR", folder.file("locks")},
                {"XDG_DATA_HOME", folder.file("data")},
                {"LC_ALL", "C"}};
    }

    // Runs vostrel with arguments in the test's folder; signal, when set, is
    // sent once the run has lasted signalAfter.
    RunResult run(std::vector<std::string> arguments, int signal = 0,
                  std::chrono::milliseconds signalAfter = std::chrono::milliseconds(0),
                  const std::string &input = {}) {
        VostrelCall call{program, std::move(arguments), folder.path(), environment(), input,
                         signal,  signalAfter,          stdinFrom,     stdoutTo,      inChild};
        call.environment.insert(call.environment.end(), extraEnvironment.begin(),
                                extraEnvironment.end());
        return runVostrel(call);
    }

    QJsonObject json(const std::string &text) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
        return document.object();
    }

    std::vector<std::string> lines(const std::string &text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }

  public:
    TempFolder folder;
    std::string program = Vostrel;
    std::vector<std::pair<std::string, std::string>> extraEnvironment;
    // For the runs that follow: standard input from this file, standard
    // output to this one (instead of out.txt), and what the child does last.
    std::string stdinFrom;
    std::string stdoutTo;
    std::function<bool()> inChild;
};

// The emulator's link is tty1, which port 2 reaches.
const std::vector<std::string> Port2 = {"--port", "2"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(VostrelRun, InfoAsTextAndAsJson) {
    EmulatedPhone phone(folder.path(), {"--flash-serial", "0x12ab", "--sw-version", "42",
                                        "--product-name", "Test Handset"});
    ASSERT_TRUE(phone.running()) << phone.error();
    const RunResult text = run(with({"info"}, Port2));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "FlashSerialNumber: 0x12ab\nMobileSWVersion: 2a\nLanguageGroup: Europe "
                        "West\nProductName: Test Handset\nMobileHWId: 4098, Talpa T120\n");

    // Options go before or after the command.
    const RunResult asJson = run(with(Port2, {"--json", "info"}));
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    const QJsonObject info = json(asJson.out);
    EXPECT_TRUE(info["flash_serial"].isDouble());
    EXPECT_EQ(info["flash_serial"].toInteger(), 0x12ab);
    EXPECT_EQ(info["software_version"].toInteger(), 42);
    EXPECT_EQ(info["hardware_id"].toInteger(), 4098);
    EXPECT_EQ(info["model"].toString(), "Talpa T120");
    EXPECT_EQ(info["product_name"].toString(), "Test Handset");
    EXPECT_EQ(info["language_group"].toString(), "Europe West");
    EXPECT_EQ(asJson.err, "") << "nothing on stderr in a pipe";
}

TEST_F(VostrelRun, SensorsAsCsvAndJsonLines) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    const RunResult csv =
        run(with({"sensors", "--csv", "--count", "3", "--interval", "0.1"}, Port2));
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 4u) << csv.out;
    EXPECT_EQ(rows[0], "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(rows[i]);
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 7u) << rows[i];
        EXPECT_EQ(fields[0].size(), 24u) << "ISO 8601 with milliseconds: " << fields[0];
        EXPECT_EQ(fields[0].back(), 'Z');
        const double volts = std::stod(fields[1]);
        EXPECT_GT(volts, 3.0);
        EXPECT_LT(volts, 4.5);
        EXPECT_GT(std::stod(fields[4]), 10.0);
    }

    const RunResult jsonLines =
        run(with({"sensors", "--json", "--count", "2", "--interval", "0.1"}, Port2));
    ASSERT_EQ(jsonLines.exitCode, 0) << jsonLines.err;
    const std::vector<std::string> samples = lines(jsonLines.out);
    ASSERT_EQ(samples.size(), 2u);
    for (const std::string &line : samples) {
        const QJsonObject sample = json(line);
        for (const char *name :
             {"VBattMiddle", "VBattMax", "VBattMin", "BattTemp", "EnvTemp", "VCXOTemp"})
            EXPECT_TRUE(sample[name].isDouble()) << name << " in " << line;
        EXPECT_TRUE(sample["time"].toString().endsWith('Z'));
    }
}

// The settings file gives the port, as the window's does; an option wins.
TEST_F(VostrelRun, SettingsGiveThePortAndOptionsWin) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    writeWholeFile(folder.file("vostreltool.ini"), "[Common]\nComNumber=2\n");
    const RunResult fromFile = run({"info"});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    writeWholeFile(folder.file("other.ini"), "[Common]\nComNumber=5\n");
    const RunResult overridden = run({"info", "--settings", "other.ini", "--port", "2"});
    EXPECT_EQ(overridden.exitCode, 0) << overridden.err;
    const RunResult named = run({"info", "--settings", "other.ini", "--timeout", "1"});
    EXPECT_EQ(named.exitCode, 3) << "port 5 has no device: " << named.err;
    std::filesystem::remove(folder.file("vostreltool.ini"));
}

// ports names the library's mapping: here the test's pattern, port 2 its link.
TEST_F(VostrelRun, PortsShowTheLibrarysMapping) {
    const RunResult ports = run({"ports", "--json"});
    ASSERT_EQ(ports.exitCode, 0) << ports.err;
    const QJsonArray mapping = json(ports.out)["mapping"].toArray();
    ASSERT_GE(mapping.size(), 2) << ports.out;
    EXPECT_EQ(mapping[1].toObject()["port"].toInt(), 2);
    EXPECT_EQ(mapping[1].toObject()["device"].toString().toStdString(), folder.file("tty1"));
    EXPECT_TRUE(json(ports.out)["ports"].isArray());
    EXPECT_EQ(json(ports.out)["mapping_source"].toString(), "ZDK95EG_PORTS");
    const RunResult text = run({"ports"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out.rfind("The library's ports, from the environment variable ZDK95EG_PORTS:\n"
                             "    port 1: " +
                                 folder.file("tty0") + "\n",
                             0),
              0u)
        << text.out;
}

// A cable pulled while sampling: the phone is looked for again, and the
// samples go on once it is back; one that never comes back ends the run.
TEST_F(VostrelRun, SensorsGoOnAfterTheLineComesBack) {
    {
        EmulatedPhone phone(folder.path(), {"--unplug-on", "ping:3", "--replug-after", "0.3"});
        ASSERT_TRUE(phone.running()) << phone.error();
        const RunResult result =
            run(with({"sensors", "--csv", "--count", "4", "--interval", "0.1"}, Port2));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(lines(result.out).size(), 5u) << result.out;
        EXPECT_NE(result.err.find("the phone stopped answering; looking for it again"),
                  std::string::npos)
            << result.err;
    }
    EmulatedPhone phone(folder.path(), {"--unplug-on", "ping:3"});
    ASSERT_TRUE(phone.running()) << phone.error();
    const RunResult gone =
        run(with({"sensors", "--count", "4", "--interval", "0.1", "--timeout", "1"}, Port2));
    EXPECT_EQ(gone.exitCode, 4) << gone.err;
    EXPECT_EQ(lines(gone.out).size(), 1u) << "the sample before the unplug: " << gone.out;
}

// read-block to a file and back with write-block: the same 20 bytes; the
// window's Read File takes the file; the words as JSON.
TEST_F(VostrelRun, ABlockRoundTripsAndTheWindowReadsIt) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    const RunResult read = run(with({"read-block", "saved.blk"}, Port2));
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(readWholeFile(folder.file("saved.blk")), StoreBytes);
    EXPECT_NE(read.err.find("backup: " + folder.file("data/vostreltool/backups/0x12ab34/")),
              std::string::npos)
        << read.err;

    const RunResult words = run(with({"read-block", "--words", "--json"}, Port2));
    ASSERT_EQ(words.exitCode, 0) << words.err;
    const QJsonObject block = json(words.out);
    const QJsonArray list = block["words"].toArray();
    ASSERT_EQ(list.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list[i].toInt(), i + 1);
    EXPECT_EQ(block["version"].toInt(), 3);
    EXPECT_EQ(block["fields"].toObject()["TBtecOff"].toInt(), 10);

    // Another block written from a file, then the saved one back.
    std::string other = StoreBytes;
    other[0] = '\x42';
    writeWholeFile(folder.file("other.blk"), other);
    const RunResult write = run(with({"write-block", "other.blk"}, Port2));
    ASSERT_EQ(write.exitCode, 0) << write.err;
    EXPECT_NE(readWholeFile(phone.storePath()).find("data 4200020003"), std::string::npos);
    const RunResult back = run(with({"write-block", "-"}, Port2), 0, {}, StoreBytes);
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_NE(readWholeFile(phone.storePath()).find(StoreText.substr(StoreText.find("block"))),
              std::string::npos);
    const RunResult again = run(with({"read-block", "-"}, Port2));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, StoreBytes) << "byte for byte";

    // The window's Read File, on the file vostrel wrote.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "vostrel_e2e_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Station station;
    PhoneSession &session = station.session();
    session.SensorsUpdateDelay = 0;
    vostrel::testing::DialogLog log;
    log.answers.push_back(QString::fromStdString(folder.file("saved.blk")));
    TFormMain form(station, nullptr, std::make_unique<vostrel::testing::FakeUserDialogs>(log));
    form.ReadFileBtn();
    EXPECT_TRUE(log.messages.isEmpty());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(controlsOf(form).field(i)->text(), QString::number(i + 1));
}

// One version everywhere, in full: vostrel's, the library's and the window's
// About say the same three-part version (the package's, too).
TEST_F(VostrelRun, OneVersionEverywhere) {
    const RunResult version = run({"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    const std::string tool = toolVersion().toStdString();
    EXPECT_TRUE(std::regex_match(tool, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << tool;
    ASSERT_FALSE(lines(version.out).empty());
    EXPECT_EQ(lines(version.out)[0], "vostrel " + tool + " (Vostrel Sensors Tool)");
    EXPECT_NE(version.out.find("  libZdk95eg stand-in service library " + tool + " (Linux)\n"),
              std::string::npos)
        << version.out;
}

struct ExitRow {
    const char *name;
    std::vector<std::string> emulatorOptions; // none: no emulator
    std::vector<std::string> arguments;
    int exitCode;
    const char *says; // on stderr
};

const ExitRow exitRows[] = {
    {"usage", {}, {"info", "extra"}, 2, "info takes no argument"},
    {"unknown option", {}, {"--frobnicate", "info"}, 2, "frobnicate"},
    {"a block file that is not there",
     {},
     {"write-block", "missing.blk"},
     1,
     "cannot read a block from missing.blk"},
    {"a settings file that is not there",
     {},
     {"info", "--settings", "nope.ini"},
     1,
     "cannot read the settings file nope.ini"},
    {"no device",
     {},
     {"info", "--device", "/dev/vst-no-such-device"},
     3,
     "cannot open port 1: Serial device /dev/vst-no-such-device not found"},
    {"no phone within the timeout",
     {"--refuse-service", "1000000"},
     {"info", "--port", "2", "--timeout", "1"},
     4,
     "no phone answered on port 2 within 1 s"},
    {"a failed erase",
     {"--fail-erase"},
     {"write-block", "saved.blk", "--port", "2"},
     5,
     "Error: Unable to erase Eelite block"},
    {"a corrupting phone",
     {"--corrupt-write"},
     {"write-block", "saved.blk", "--port", "2"},
     6,
     "Error: Eelite block verify failed"},
    // The phone's own block is the first read; the read-back the second.
    {"a read-back that fails",
     {"--unplug-on", "eelite-block-read:2"},
     {"write-block", "saved.blk", "--port", "2"},
     7,
     "Error: Unable to read back the Eelite block after writing it"},
    {"a failed read",
     {"--fail-read"},
     {"read-block", "x.blk", "--port", "2"},
     5,
     "Error: Unable to read Eelite BlockId=67"},
};

TEST_F(VostrelRun, EachFailureHasItsExitCode) {
    for (const ExitRow &row : exitRows) {
        SCOPED_TRACE(row.name);
        writeWholeFile(folder.file("saved.blk"), StoreBytes);
        std::unique_ptr<EmulatedPhone> phone;
        if (!row.emulatorOptions.empty()) {
            phone = std::make_unique<EmulatedPhone>(folder.path(), row.emulatorOptions);
            ASSERT_TRUE(phone->running()) << phone->error();
        }
        const RunResult result = run(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        EXPECT_TRUE(std::filesystem::is_empty(folder.file("locks"))) << "the port was closed";
    }
}

// Every message says what is true: a file's error names the file and the
// reason, output that cannot be written is told, names from outside are
// escaped, and unknown options are told like every other message.
struct MessageRow {
    const char *name;
    bool phone; // the emulated phone is there, on port 2
    std::function<void(VostrelRun &)> prepare;
    std::vector<std::string> arguments;
    int exitCode;
    std::string says;         // a part of stderr
    std::string saysNot = {}; // never in stderr; empty: nothing checked
};

// A child that may write files of at most this many bytes (SIGXFSZ ignored,
// so a write past it fails with EFBIG as a full disk would fail it).
std::function<bool()> fileSizeLimit(rlim_t bytes) {
    return [bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
}

const MessageRow messageRows[] = {
    {"an unknown option",
     false,
     nullptr,
     {"info", "--bogus"},
     2,
     "vostrel: unknown option --bogus\nTry 'vostrel --help'.\n",
     "Unknown"},
    {"a block file that is not there",
     false,
     nullptr,
     {"write-block", "nosuch.blk"},
     1,
     "vostrel: cannot read a block from nosuch.blk: No such file or directory\n"},
    {"a block file of 21 bytes", true,
     [](VostrelRun &t) { writeWholeFile(t.folder.file("b21.blk"), StoreBytes + "x"); },
     with({"write-block", "b21.blk"}, Port2), 1,
     "vostrel: cannot read a block from b21.blk: it holds 21 bytes; a block is exactly 20 "
     "bytes\n"},
    {"a text file", true,
     [](VostrelRun &t) { writeWholeFile(t.folder.file("notes.txt"), "new values 1 2 3 4 5 6\n"); },
     with({"write-block", "notes.txt"}, Port2), 1, "notes.txt: it holds 23 bytes"},
    {"/dev/zero as the file", true, nullptr, with({"write-block", "/dev/zero"}, Port2), 1,
     "cannot read a block from /dev/zero: not a regular file (a character device)"},
    {"/dev/zero on standard input", true, [](VostrelRun &t) { t.stdinFrom = "/dev/zero"; },
     with({"write-block", "-"}, Port2), 1,
     "cannot read a block from standard input: more than 20 bytes came"},
    {"a FIFO for the settings",
     false,
     [](VostrelRun &t) { ::mkfifo(t.folder.file("fifo.ini").c_str(), 0600); },
     {"info", "--settings", "fifo.ini"},
     1,
     "cannot read the settings file fifo.ini: not a regular file (a FIFO)\n"},
    {"a device for the settings",
     false,
     nullptr,
     {"info", "--settings", "/dev/zero"},
     1,
     "cannot read the settings file /dev/zero: not a regular file (a character device)\n",
     "No such file"},
    {"a folder for the settings",
     false,
     nullptr,
     {"info", "--settings", "."},
     1,
     "cannot read the settings file .: not a regular file (a folder)\n",
     "No such file"},
    {"work mode 0 in the settings",
     false,
     [](VostrelRun &t) { writeWholeFile(t.folder.file("w0.ini"), "[Common]\nWorkMode=0\n"); },
     {"info", "--settings", "w0.ini", "--trace", "t.log", "--timeout", "120"},
     1,
     "vostrel: WorkMode=0 in w0.ini never reaches the phone: it makes no attempt to bring it "
     "into service mode",
     "connected and switched on"},
    {"work mode 0 on the command line",
     false,
     nullptr,
     {"info", "--work-mode", "-1", "--trace", "t.log", "--timeout", "120"},
     2,
     "vostrel: --work-mode -1 never reaches the phone"},
    {"a device that is not there",
     false,
     nullptr,
     {"info", "--device", "/dev/vst-no-such-tty"},
     3,
     "Serial device /dev/vst-no-such-tty not found: check the cable or adapter (",
     "ZDK95EG_PORTS"},
    {"control bytes and no UTF-8 in a file name",
     false,
     [](VostrelRun &t) { writeWholeFile(t.folder.file("\x1b[2J\xe4.blk"), "short"); },
     {"write-block", "\x1b[2J\xe4.blk"},
     1,
     "cannot read a block from \\x1b[2J\\xe4.blk: it holds 5 bytes",
     "\x1b"},
    {"standard output on a full device", true, [](VostrelRun &t) { t.stdoutTo = "/dev/full"; },
     with({"read-block", "-"}, Port2), 1,
     "vostrel: cannot write to standard output: No space left on device\n"},
    {"standard output closed", true,
     [](VostrelRun &t) { t.inChild = [] { return ::close(STDOUT_FILENO) == 0; }; },
     with({"info"}, Port2), 1, "vostrel: cannot write to standard output: it is closed\n"},
    {"a trace that cannot be written", true, nullptr,
     with({"info", "--trace", "no-folder/t.log"}, Port2), 0,
     "vostrel: the protocol trace no-folder/t.log is not written: Cannot write the protocol "
     "trace no-folder/t.log for "},
    {"a block file that cannot be written", true, nullptr,
     with({"read-block", "no-folder/x.blk"}, Port2), 1,
     "vostrel: cannot write the block file no-folder/x.blk: No such file or directory\n"},
};

TEST_F(VostrelRun, MessagesSayWhatIsTrue) {
    for (const MessageRow &row : messageRows) {
        SCOPED_TRACE(row.name);
        stdinFrom.clear();
        stdoutTo.clear();
        inChild = nullptr;
        const std::string storeBefore = readWholeFile(folder.file("phone-store"));
        std::unique_ptr<EmulatedPhone> phone;
        if (row.phone) {
            phone = std::make_unique<EmulatedPhone>(folder.path(), std::vector<std::string>{});
            ASSERT_TRUE(phone->running()) << phone->error();
        }
        if (row.prepare)
            row.prepare(*this);
        const RunResult result = run(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        if (!row.saysNot.empty()) {
            EXPECT_EQ(result.err.find(row.saysNot), std::string::npos) << result.err;
        }
        EXPECT_FALSE(std::filesystem::exists(folder.file("t.log"))) << "no port was opened";
        phone.reset();
        EXPECT_EQ(readWholeFile(folder.file("phone-store")), storeBefore) << "nothing written";
    }
}

// The samples that reached a full file are whole lines: the one that did not
// fit is taken back, and the run says why it ended.
TEST_F(VostrelRun, SamplesOntoAFullDiskEndWithAWholeLineAndAWord) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    inChild = fileSizeLimit(200);
    const RunResult result =
        run(with({"sensors", "--csv", "--count", "0", "--interval", "0.05"}, Port2));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("vostrel: cannot write to standard output: File too large\n"),
              std::string::npos)
        << result.err;
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n') << result.out;
    for (const std::string &line : lines(result.out))
        EXPECT_TRUE(line.rfind("time,", 0) == 0 || std::count(line.begin(), line.end(), ',') == 6)
            << line;
}

// A copy of vostrel with no library beside it, or one that lacks an entry
// point: told, with exit code 1, before any port is touched.
TEST_F(VostrelRun, ALibraryThatCannotBeUsedIsToldWithExitCodeOne) {
    struct Row {
        const char *name;
        std::string library; // placed beside the copy; empty: none
        std::vector<std::string> arguments;
        const char *says;
    };
    const Row rows[] = {
        {"no library", "", {"info"}, "vostrel: cannot load libZdk95eg.so: "},
        {"no library, --version", "", {"--version"}, "vostrel: cannot load libZdk95eg.so: "},
        {"an entry point missing",
         TEST_ZDK_LACKING_LAST,
         {"write-block", "saved.blk"},
         "vostrel: libZdk95eg.so lacks the entry point WGenerateEmptyEeliteBlock\n"},
    };
    writeWholeFile(folder.file("saved.blk"), StoreBytes);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bin = folder.file("copy");
        std::filesystem::remove_all(bin);
        std::filesystem::create_directory(bin);
        std::filesystem::copy_file(Vostrel, bin + "/vostrel");
        if (!row.library.empty())
            std::filesystem::copy_file(row.library, bin + "/libZdk95eg.so");
        program = bin + "/vostrel";
        extraEnvironment = {{"LD_LIBRARY_PATH", ""}};
        const RunResult result = run(row.arguments);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
        EXPECT_TRUE(std::filesystem::is_empty(folder.file("locks"))) << "no port was opened";
    }
}

// One phone's calibration journal through a sequence of runs: a write that
// fails after the erase is pending (info and read-block say so on stderr)
// until restore --pending writes the values meant for it; history lists each
// step; restore refuses a record that is not there or not of the phone.
TEST_F(VostrelRun, AnUnfinishedWriteIsPendingUntilRestoreWritesIt) {
    std::string other = StoreBytes;
    other[0] = '\x42';
    writeWholeFile(folder.file("other.blk"), other);
    struct Step {
        const char *name;
        std::vector<std::string> emulatorOptions;
        std::vector<std::string> arguments;
        int exitCode;
        const char *says;     // on stderr; empty: anything
        const char *saysNot;  // not on stderr; empty: nothing checked
        const char *prints;   // on stdout; empty: anything
        const char *phoneHas; // in the emulator's store afterwards; empty: not checked
    };
    const char *pending = "did not finish";
    const Step steps[] = {
        {"restore with nothing pending",
         {},
         {"restore", "--pending"},
         1,
         "no write to this phone (0x12ab34) is pending; nothing was written",
         "",
         "",
         ""},
        {"restore with no block of the phone known",
         {},
         {"restore", "--newest-verified"},
         1,
         "holds no block known to have been on this phone (0x12ab34)",
         "",
         "",
         ""},
        {"read-block records the phone's block",
         {},
         {"read-block", "--words"},
         0,
         "",
         pending,
         "SpgY03V 1",
         ""},
        {"restore --newest-verified writes it back",
         {},
         {"restore", "--newest-verified"},
         0,
         "restoring the read",
         "",
         "",
         "data 0100020003"},
        {"a write that fails after the erase",
         {"--fail-write"},
         {"write-block", "other.blk"},
         5,
         "vostrel restore --pending",
         "",
         "",
         ""},
        {"info says the write is pending", {}, {"info"}, 0, pending, "", "0x12ab34", ""},
        {"read-block says so too",
         {},
         {"read-block", "--words"},
         0,
         pending,
         "",
         "SpgY03V 65535",
         ""},
        {"history lists each step, newest first",
         {},
         {"history", "--serial", "0x12ab34", "--csv"},
         0,
         "",
         "",
         "write-failed",
         ""},
        {"restore of a record that is not there",
         {},
         {"restore", "--id", "9999"},
         1,
         "has no record 9999; nothing was written",
         "",
         "",
         ""},
        {"restore --pending writes the values meant for it",
         {},
         {"restore", "--pending"},
         0,
         "",
         "",
         "",
         "data 4200020003"},
        {"nothing is pending any more", {}, {"info"}, 0, "", pending, "0x12ab34", ""},
        {"restore of a record of another phone",
         {"--flash-serial", "0x777"},
         {"restore", "--id", "1"},
         1,
         "not of this one (0x777); nothing was written",
         "",
         "",
         ""},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        EmulatedPhone phone(folder.path(), step.emulatorOptions);
        ASSERT_TRUE(phone.running()) << phone.error();
        std::vector<std::string> arguments = step.arguments;
        if (arguments[0] != "history")
            arguments.insert(arguments.end(), Port2.begin(), Port2.end());
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
        EXPECT_NE(result.err.find(step.says), std::string::npos) << result.err;
        if (*step.saysNot != '\0') {
            EXPECT_EQ(result.err.find(step.saysNot), std::string::npos) << result.err;
        }
        EXPECT_NE(result.out.find(step.prints), std::string::npos) << result.out;
        if (*step.phoneHas != '\0') {
            EXPECT_NE(readWholeFile(phone.storePath()).find(step.phoneHas), std::string::npos)
                << readWholeFile(phone.storePath());
        }
    }
    const RunResult history = run({"history", "--serial", "0x12ab34", "--csv"});
    std::vector<std::string> kinds;
    for (const char *kind : {"write-verified", "write-started", "write-failed", "read"})
        if (history.out.find("," + std::string(kind) + ",") != std::string::npos)
            kinds.push_back(kind);
    EXPECT_EQ(kinds.size(), 4u) << history.out;
}

// A damaged journal is moved aside (its new name on stderr) and a new one
// made; the run goes on, and the next run finds nothing to say.
TEST_F(VostrelRun, ADamagedJournalIsMovedAsideAndNamed) {
    const std::string path = folder.file("data/vostreltool/records.db");
    std::filesystem::create_directories(folder.file("data/vostreltool"));
    writeWholeFile(path, "SQLite format 3" + std::string(4096, '\x5a'));
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    const RunResult read = run(with({"read-block", "--words"}, Port2));
    EXPECT_EQ(read.exitCode, 0) << read.err;
    const std::string told = "the calibration journal " + path +
                             " was damaged: it was moved "
                             "aside to ";
    const std::size_t at = read.err.find(told);
    ASSERT_NE(at, std::string::npos) << read.err;
    const std::size_t nameAt = at + told.size();
    const std::string movedTo = read.err.substr(nameAt, read.err.find(',', nameAt) - nameAt);
    EXPECT_EQ(readWholeFile(movedTo), "SQLite format 3" + std::string(4096, '\x5a'))
        << "kept as it was";
    const RunResult history = run({"history", "--csv"});
    EXPECT_EQ(history.exitCode, 0) << history.err;
    EXPECT_EQ(history.err.find("damaged"), std::string::npos) << history.err;
    EXPECT_NE(history.out.find(",read,"), std::string::npos) << "the new journal took the read";
}

// A write that fails after the erase says where the values meant for the
// phone are kept; a busy port is refused with the library's reason.
TEST_F(VostrelRun, AnInterruptedWriteSaysWhereItsValuesAreAndABusyPortIsRefused) {
    writeWholeFile(folder.file("saved.blk"), StoreBytes);
    {
        EmulatedPhone phone(folder.path(), {"--fail-write"});
        ASSERT_TRUE(phone.running()) << phone.error();
        const RunResult result = run(with({"write-block", "saved.blk"}, Port2));
        EXPECT_EQ(result.exitCode, 5) << result.err;
        const std::string kept = folder.file("data/vostreltool/backups/0x12ab34/");
        EXPECT_NE(result.err.find("may now be erased; the values meant for it are in " + kept),
                  std::string::npos)
            << result.err;
    }
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    // The library takes the device with flock; someone else holds it.
    const vst::UniqueFd holder(::open(phone.linkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(holder.get(), 0);
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    const RunResult busy = run(with({"info"}, Port2));
    EXPECT_EQ(busy.exitCode, 3) << busy.err;
    EXPECT_NE(busy.err.find("cannot open port 2: "), std::string::npos) << busy.err;
    // and it is named, with how it holds the port.
    EXPECT_NE(busy.err.find("is in use by process " + std::to_string(::getpid()) + " ("),
              std::string::npos)
        << busy.err;
    EXPECT_NE(busy.err.find("), which has it open and locked"), std::string::npos) << busy.err;
}

// Another serial program on the phone's port that takes no lock of any kind
// (minicom does not): the port is refused, and the program named, rather than
// the two splitting the phone's replies between them.
TEST_F(VostrelRun, AProgramHoldingThePortWithoutALockIsNamed) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    vst::UniqueFd terminal(::open(phone.linkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(terminal.valid());
    const pid_t holder = vsttest::startHoldingChild(terminal.get());
    ASSERT_GT(holder, 0);
    terminal.reset();
    const RunResult held = run({"--device", phone.linkPath(), "info"});
    ::kill(holder, SIGKILL);
    vsttest::waitForChild(holder, std::chrono::seconds(30));
    EXPECT_EQ(held.exitCode, 3) << held.err;
    EXPECT_NE(held.err.find("cannot open port 1: Serial port " + phone.linkPath() +
                            " is in use by process " + std::to_string(holder) +
                            " (sleep), which has it open"),
              std::string::npos)
        << held.err;
    EXPECT_TRUE(held.out.empty()) << held.out;
    // Once it is gone the phone answers.
    const RunResult free = run({"--device", phone.linkPath(), "info"});
    EXPECT_EQ(free.exitCode, 0) << free.err;
}

// read-block onto something that is no regular file (a slip for --device, a
// FIFO): refused, and the node left as it is.
TEST_F(VostrelRun, ReadBlockReplacesNothingButARegularFile) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    std::vector<std::string> nodes = {"pipe"};
    // The full device's number, made in the test's folder (only root may).
    if (::mknod(folder.file("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0)
        nodes.push_back("full");
    for (const std::string &node : nodes) {
        SCOPED_TRACE(node);
        struct stat before {};
        ASSERT_EQ(::lstat(folder.file(node).c_str(), &before), 0);
        const RunResult result = run(with({"read-block", node}, Port2));
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("cannot write the block file " + node), std::string::npos)
            << result.err;
        struct stat after {};
        ASSERT_EQ(::lstat(folder.file(node).c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << "replaced";
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

// Ctrl+C or SIGTERM while the phone refuses a minute-long service-mode
// offer: the offer is cut short, the port closed, the exit code the signal's.
TEST_F(VostrelRun, ASignalEndsTheWaitAtOnce) {
    EmulatedPhone phone(folder.path(), {"--refuse-service", "1000000"});
    ASSERT_TRUE(phone.running()) << phone.error();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const RunResult result = run(with({"info", "--timeout", "120", "--delay", "600"}, Port2),
                                     signal, std::chrono::milliseconds(1500));
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        // Well before the offer's own end a minute in (the bench measures how
        // soon it ends).
        EXPECT_LT(result.seconds, 30.0);
        EXPECT_TRUE(std::filesystem::is_empty(folder.file("locks"))) << "the port was closed";
    }
}

// The progress line while waiting: on a terminal only, never into a pipe.
TEST_F(VostrelRun, ProgressOnlyOnATerminal) {
    EmulatedPhone phone(folder.path(), {"--refuse-service", "1000000"});
    ASSERT_TRUE(phone.running()) << phone.error();
    const RunResult piped = run(with({"info", "--timeout", "1"}, Port2));
    EXPECT_EQ(piped.exitCode, 4);
    EXPECT_EQ(piped.err.find("waiting for the phone"), std::string::npos) << piped.err;

    int master = -1, terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    const vst::UniqueFd masterFd(master), terminalFd(terminal);
    vsttest::ChildOptions options;
    options.argv = {Vostrel, "info", "--port", "2", "--timeout", "1.5"};
    options.set = environment();
    options.workingDirectory = folder.path();
    options.stderrFd = terminal;
    const pid_t pid = vsttest::startChild(options);
    ASSERT_GT(pid, 0);
    std::string seen;
    const auto guard = Clock::now() + std::chrono::seconds(30);
    while (seen.find("attempts") == std::string::npos && Clock::now() < guard) {
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    const std::optional<int> status = vsttest::waitForChild(pid, std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 4);
    EXPECT_NE(seen.find("waiting for the phone on port 2: "), std::string::npos) << seen;
}

} // namespace
} // namespace vostrel::e2e
