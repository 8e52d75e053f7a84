// The port chosen in the window: the list of ports from a scratch tree, the
// dialog over it, the choice kept in the user's ports.conf and the port opened
// at once (the old one and the old file put back when it does not open), and
// the texts of the search and of the choice.
#include "ports/ports_conf.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/fake_user_dialogs.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"
#include "ui/port_dialog.h"
#include "ui/port_texts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace vostrel {
namespace {

namespace fs = std::filesystem;
using vostrel::testing::controlsOf;

// A scratch tree standing for /: two USB adapters, one by its by-id name,
// and a built-in port that is the kernel console.
class ScratchTree {
  public:
    // The root member is built before this body runs, although it is declared below it. The
    // folders come first because neither a file stream nor a symlink call creates missing parents.
    ScratchTree() {
        fs::create_directories(root.file("dev/serial/by-id"));
        fs::create_directories(root.file("sys/class/tty/console"));
        // Each node is a plain file of one byte, closed at the end of its statement, not a
        // character device.
        for (const char *node : {"ttyS0", "ttyUSB0", "ttyUSB1"})
            std::ofstream(root.file(std::string("dev/") + node)).put('x');
        // A relative link is resolved from the folder that holds it: from dev/serial/by-id, two
        // steps up is dev, so it ends at dev/ttyUSB1 inside the scratch tree and not in the
        // machine's own /dev.
        fs::create_symlink("../../ttyUSB1", root.file("dev/serial/by-id/usb-Bench-if00-port0"));
        std::ofstream(root.file("sys/class/tty/console/active")) << "ttyS0\n";
    }
    vsttest::ScratchDir root{"vst-port-tree"};
};

// Three nodes and one link make four rows: the by-id name, ttyS0, ttyUSB0 and ttyUSB1. The link's
// target keeps a row of its own, so one adapter shows twice.
TEST(PortDialog, ShowsTheListingsRowsAndGivesTheDeviceChosen) {
    ScratchTree tree;
    PortScan scan;
    scan.root = tree.root.path();
    // This path has the scratch root in front, while the dialog is later expected to give plain
    // /dev/ttyUSB0: the listing drops the root from its paths.
    scan.ownDevice = tree.root.file("dev/ttyUSB0");
    const PortListing listing = listPorts(scan, "discovery");
    ASSERT_EQ(listing.devices.size(), 4u);

    PortDialog dialog(listing, QStringLiteral("a note"));
    QTreeWidget *list = dialog.DeviceList;
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->headerItem()->text(0), "Device");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The expected texts come from portRow, so this loop checks that the dialog puts each
        // field in its column; the literal texts after the loop check the content.
        const PortRow row = portRow(listing.devices[static_cast<std::size_t>(i)]);
        const QTreeWidgetItem *item = list->topLevelItem(i);
        const std::string texts[] = {row.path,   row.target, row.port,
                                     row.access, row.use,    row.notes};
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(item->text(column).toStdString(), texts[column]) << column;
    }
    EXPECT_EQ(list->topLevelItem(0)->text(0), "/dev/serial/by-id/usb-Bench-if00-port0");
    EXPECT_EQ(list->topLevelItem(1)->text(5), "left out of discovery: the kernel console ttyS0");
    // The port open now is the one offered.
    EXPECT_EQ(list->currentItem(), list->topLevelItem(2));
    EXPECT_EQ(dialog.chosenDevice(), "/dev/ttyUSB0");

    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(dialog.chosenDevice(), "/dev/serial/by-id/usb-Bench-if00-port0");
    // Row 0 was made current just above, yet the typed path is what chosenDevice gives: the edit
    // decides, and picking a row merely fills it.
    dialog.DeviceEdit->setText(QStringLiteral("/dev/ttyAMA0"));
    EXPECT_EQ(dialog.chosenDevice(), "/dev/ttyAMA0") << "a kind discovery does not list";
    QPushButton *ok = dialog.Buttons->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isEnabled());
    // OK depends on the edit holding a text, not on a row having been picked.
    dialog.DeviceEdit->clear();
    EXPECT_FALSE(ok->isEnabled()) << "nothing to use";

    // The signal is sent by hand, with row 3 as its argument, because the dialog is never shown.
    // It must both take over that row's path and accept, which is why result() is read without an
    // exec().
    emit list->itemActivated(list->topLevelItem(3), 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenDevice(), "/dev/ttyUSB1");
}

TEST(PortDialog, SaysWhenThereIsNoDevice) {
    PortDialog dialog(PortListing{}, QString());
    ASSERT_EQ(dialog.DeviceList->topLevelItemCount(), 1);
    const QTreeWidgetItem *none = dialog.DeviceList->topLevelItem(0);
    EXPECT_TRUE(none->text(0).startsWith("No serial devices found"));
    // Without flags the row can be neither selected nor activated, so the message cannot be taken
    // for a device path.
    EXPECT_EQ(none->flags(), Qt::NoItemFlags) << "not a choice";
    EXPECT_FALSE(dialog.Buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

// The fake library's mapping, as the stand-in reads it: the last entry of
// the user's ports.conf, or the device of a variable that decides over it.
std::string FixedMapping;
// Each entry replaces the one before, so the last one stands. For the text in Written, the two
// lines starting with # are skipped and the by-id path is left. Without a path or a file the
// stream fails on the first read and the result is empty.
std::optional<std::string> lastEntry() {
    const std::optional<std::string> path = userPortsConfPath();
    std::ifstream in(path.value_or(""));
    std::optional<std::string> last;
    // An entry ends where three spaces and a # begin: "/dev/ttyX   # note" gives "/dev/ttyX". When
    // there is no such mark, find gives npos and substr keeps the whole line.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            last = line.substr(0, line.find("   #"));
    return last;
}
// A FixedMapping answers for any index and hides the file; otherwise index 0 alone has a device.
// The file is read again on each call, so a newly written ports.conf counts at once. On 0 the text
// is left untouched.
int32_t fakePortDevice(int32_t index, char *text) {
    const std::optional<std::string> device = !FixedMapping.empty()
                                                  ? std::optional<std::string>(FixedMapping)
                                              : index == 0 ? lastEntry()
                                                           : std::nullopt;
    if (!device)
        return 0;
    // The buffer must have room for 257 bytes: at most 256 characters and the terminating zero. A
    // longer path is cut.
    std::snprintf(text, 257, "%s", device->c_str());
    return 1;
}
// This tests FixedMapping just as fakePortDevice does, so the source named is the one the device
// came from.
int32_t fakePortSource(char *text) {
    std::snprintf(text, 257, "%s",
                  FixedMapping.empty() ? userPortsConfPath().value_or("").c_str()
                                       : "ZDK95EG_PORTS");
    return 1;
}

// One choice made in the window and all that must hold after it. The test runs the rows in turn on
// a fixture set up anew for each.
struct ChoiceRow {
    const char *name;
    std::string device;
    // An open past the end of this list is refused, so a row that expects no opening can leave it
    // empty.
    std::vector<bool> opens; // each WComOpen after the first: opened or refused
    // Runs after SetUp, with the form built and the old port open, so it can overrule the
    // variables and the mapping that SetUp has set.
    std::function<void(vsttest::ScratchDir &)> prepare;
    const char *text;                     // the box, or none
    std::vector<std::string> detailsSay;  // what its details say, in part
    // An empty value goes with rows that point the variables away from the config folder; the test
    // then checks that the old file there is untouched.
    std::optional<std::string> portsConf; // afterwards; none: no file
    // Compared with both the session's InitThreadActive and the form's InitThread, which have to
    // agree.
    bool workerRuns;
    std::vector<std::string> portCalls; // WComClose and WComOpen, in order
};

// These constants and the table below are built in the order they stand in, and later ones copy
// earlier ones: Written needs Chosen, Old needs OldDevice. Keep the order when adding to them.
const std::string OldDevice = "/dev/ttyOld";
const std::string Chosen = "/dev/serial/by-id/usb-Bench-if00-port0";
// Compared byte for byte with the file, so the comment lines and the final line end count too.
const std::string Written =
    "# Written by Vostrel Sensors Tool (Phone > Port...): port 1 is the device chosen there.\n"
    "# The file this one replaced, if any, is kept as ports.conf.old.\n" +
    Chosen + "\n";
const std::string Old = OldDevice + "\n";

// Rows with no port calls are refused before the old port is closed. With {false, true} the chosen
// device is refused and the old one opens again; with {false, false} both fail and no worker is
// left. In the last row the port opens and the file stays written, yet UsePort still reports an
// error, as the mapping leads elsewhere.
const ChoiceRow ChoiceRows[] = {
    {"a device that opens",
     Chosen,
     {true},
     nullptr,
     nullptr,
     {},
     Written,
     true,
     {"WComClose", "WComOpen"}},
    {"a device that does not open",
     Chosen,
     {false, true},
     nullptr,
     "Error: Unable to open the port: Serial port not found (3)",
     {Chosen + " did not open. ", "/config/zdk95eg/ports.conf is as it was",
      "the tool goes on with " + OldDevice + "."},
     Old,
     true,
     {"WComClose", "WComOpen", "WComOpen"}},
    {"neither it nor the old one opens",
     Chosen,
     {false, false},
     nullptr,
     "Error: Unable to open the port: Serial port not found (3)",
     {"does not open again either: Serial port not found (3). Choose a port in Phone > Port..."},
     Old,
     false,
     {"WComClose", "WComOpen", "WComOpen"}},
    {"no folder for ports.conf",
     Chosen,
     {},
     [](vsttest::ScratchDir &) {
         ::unsetenv("XDG_CONFIG_HOME");
         ::unsetenv("HOME");
     },
     "Error: The port could not be changed",
     {"Neither XDG_CONFIG_HOME nor HOME names a folder for ports.conf, where the choice is "
      "kept. The tool goes on with the port as it was."},
     std::nullopt,
     true,
     {}},
    {"ports.conf cannot be written",
     Chosen,
     {},
     [](vsttest::ScratchDir &dir) {
         ::setenv("XDG_CONFIG_HOME", dir.write("file", "x").c_str(), 1);
     },
     "Error: The port could not be changed",
     {"cannot be written: its folder", "The tool goes on with the port as it was."},
     std::nullopt,
     true,
     {}},
    {"a path ports.conf cannot hold",
     "/dev/tty%d",
     {},
     nullptr,
     "Error: The port could not be changed",
     {"The device path /dev/tty%d holds a '%', which ports.conf reads as a pattern."},
     Old,
     true,
     {}},
    {"the library maps the port elsewhere",
     Chosen,
     {true},
     [](vsttest::ScratchDir &) { FixedMapping = "/dev/ttyElsewhere"; },
     "Error: The port could not be changed",
     {Chosen + " is kept in ", "but port 1 reaches /dev/ttyElsewhere, by the environment "
                               "variable ZDK95EG_PORTS."},
     Written,
     true,
     {"WComClose", "WComOpen"}},
};

// The table test calls SetUp and TearDown itself between rows, so both have to work more than once
// on the same object, and whatever a row changes has to be reset in one of them.
class PortChoice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        // Each row afresh: the rows change the variables, the files and the port.
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("HOME", dir.path().c_str(), 1);
        station.closePort();
        // Counting restarts here so that the opening at the end of SetUp is call 0, the one that
        // succeeds whatever opens holds.
        opened = 0;
        opens.clear();
        logged.clear();
        log = {};
        FixedMapping.clear();
        session.SensorsUpdateDelay = 0;
        // Both fakes look at FixedMapping and the user's ports.conf when called, so they follow
        // what a row prepares and what UsePort writes.
        session.Zdk.WComPortDevice = fakePortDevice;
        session.Zdk.WComPortSource = fakePortSource;
        fake.WComOpen = [this](int32_t, int32_t) {
            // With opens {false, true}: call 0 gives 7, call 1 reads opens[0] and gives -1, call 2
            // reads opens[1] and gives 7, and call 3 is past the end and gives -1.
            const std::size_t call = opened++;
            return call == 0 || (call - 1 < opens.size() && opens[call - 1]) ? 7 : -1;
        };
        // The number and the text below together make the "Serial port not found (3)" that the
        // rows expect.
        fake.WComGetLastError = [] { return 3; };
        fake.WComGetErrorString = [](int32_t, char *text) {
            std::strcpy(text, "Serial port not found");
            return 1;
        };
        fake.WComClose = [](int32_t) { return 1; };
        session.LogLine = [this](const char *line) { logged += line; };
        fs::create_directories(dir.file("config/zdk95eg"));
        // A row before this one may have left Written in the file, so the old entry is put back
        // before the port is opened.
        dir.write("config/zdk95eg/ports.conf", Old);
        // A false result means the port opened. This uses up call 0, and the device behind it is
        // OldDevice, read from the file just written.
        ASSERT_FALSE(station.openPort());
        form = std::make_unique<TFormMain>(station, nullptr,
                                           std::make_unique<testing::FakeUserDialogs>(log));
    }
    // For the table this runs before the first row, between rows and once more from the test
    // framework, so a second run must do no harm.
    void TearDown() override {
        // There is no form when an assertion in SetUp failed before it was built. The worker is
        // stopped before the form it belongs to goes.
        if (form)
            form->StopInitThread(true);
        form.reset();
        // While the fake library is still there.
        station.closePort();
        // FixedMapping belongs to the whole file and not to the fixture, so a value left here
        // would reach the next test.
        FixedMapping.clear();
    }
    // Keeps the order of the opens and closes and drops the other library calls, which the rows do
    // not list.
    std::vector<std::string> portCalls() const {
        std::vector<std::string> calls;
        for (const std::string &call : fake.calls())
            if (call == "WComOpen" || call == "WComClose")
                calls.push_back(call);
        return calls;
    }

    // Members are built from top to bottom and destroyed in reverse. The folder comes first
    // because both variables are set from it, and the station comes before the session reference
    // and the fake that is built on its library table.
    vsttest::ScratchDir dir{"vst-port-choice"};
    vsttest::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config")};
    vsttest::ScopedEnv home{"HOME", dir.path()};
    Station station;
    PhoneSession &session = station.session();
    testing::FakeZdk fake{session.Zdk};
    // The WComOpen fake reads this through the fixture at each call, so a test can set it after
    // SetUp and have it count for the next open.
    std::vector<bool> opens;
    std::size_t opened = 0;
    std::string logged;
    testing::DialogLog log;
    // Declared last, so it is destroyed before the log and the station it was given.
    std::unique_ptr<TFormMain> form;
};

TEST_F(PortChoice, TheChoiceIsKeptAndOpenedOrPutBack) {
    for (const ChoiceRow &row : ChoiceRows) {
        SCOPED_TRACE(row.name);
        // The framework has already run SetUp once, so that form and port are taken down before
        // the first row too.
        TearDown();
        SetUp();
        // Set after SetUp, which empties it and spends call 0 on the old port; the first entry is
        // thus for the first open in UsePort.
        opens = row.opens;
        if (row.prepare)
            row.prepare(dir);
        // A phone connected on the old port is let go first.
        session.MobileConnected.store(1);
        // The enabled button and the id are traces of a connected phone. They must be gone after
        // each row, even one where the port itself is never touched.
        controlsOf(*form).ReadButton->setEnabled(true);
        form->clientArea().setStaticText(controlsOf(*form).MobileHWIdStText, "0x12ab34");
        // Forgets the close and open made by TearDown and SetUp, so the calls compared below are
        // those of UsePort and the tick.
        fake.clearCalls();

        const bool used = form->UsePort(row.device);

        EXPECT_EQ(used, row.text == nullptr);
        EXPECT_EQ(session.MobileConnected.load(), 0);
        EXPECT_EQ(controlsOf(*form).MobileHWIdStText->text(), "--");
        EXPECT_FALSE(controlsOf(*form).ReadButton->isEnabled());
        if (row.text == nullptr) {
            EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join("|").toStdString();
            EXPECT_NE(logged.find("Port device: " + row.device + "\n"), std::string::npos)
                << logged;
        } else {
            // Exactly one box, also when two opens have failed. The assertion stops the test here,
            // since the next lines index the first message.
            ASSERT_EQ(log.messages.size(), 1);
            EXPECT_EQ(log.messages[0], row.text);
            for (const std::string &part : row.detailsSay)
                EXPECT_NE(log.details[0].toStdString().find(part), std::string::npos)
                    << log.details[0].toStdString();
        }
        const std::string conf = dir.file("config/zdk95eg/ports.conf");
        if (row.portsConf) {
            EXPECT_EQ(dir.read("config/zdk95eg/ports.conf"), *row.portsConf);
        } else {
            EXPECT_EQ(dir.read("config/zdk95eg/ports.conf"), Old) << "left as it was";
        }
        EXPECT_EQ(session.InitThreadActive.load(), row.workerRuns ? 1 : 0);
        EXPECT_EQ(form->InitThread != nullptr, row.workerRuns);
        // A tick does not start one on a port that is lost.
        form->PollTimerTick();
        EXPECT_EQ(session.InitThreadActive.load(), row.workerRuns ? 1 : 0);
        // Read after the tick, so a tick that opened or closed the port would show up as an extra
        // call.
        EXPECT_EQ(portCalls(), row.portCalls);
    }
}

// Phone > Port... lists the ports from where the scan looks, says which port
// it is about and where the choice goes; a cancel changes nothing.
TEST_F(PortChoice, ThePortListComesFromTheScanAndACancelChangesNothing) {
    ScratchTree tree;
    form->portScan().root = tree.root.path();
    form->portScan().probe = false;
    fake.clearCalls();
    // No answer is queued in portAnswers, which the fake dialog takes as a cancel.
    form->ChoosePort();
    ASSERT_EQ(log.portListings.size(), 1u);
    std::vector<std::string> paths;
    for (const SerialPortInfo &port : log.portListings[0].devices)
        paths.push_back(port.path);
    // The kernel console is still offered here: being left out of discovery does not keep a port
    // from being chosen by hand.
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/serial/by-id/usb-Bench-if00-port0",
                                               "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    const QString note = log.portNotes[0];
    EXPECT_TRUE(note.startsWith("Port 1 (ComNumber in ")) << note.toStdString();
    EXPECT_TRUE(note.contains(QString::fromStdString(OldDevice))) << note.toStdString();
    EXPECT_TRUE(note.contains(QString::fromStdString(dir.file("config/zdk95eg/ports.conf"))));
    EXPECT_TRUE(portCalls().empty());
    EXPECT_EQ(dir.read("config/zdk95eg/ports.conf"), Old);

    // The one answer is for the second dialog. SetUp has used call 0, so this opening reads
    // opens[0].
    log.portAnswers = {Chosen};
    opens = {true};
    form->ChoosePort();
    EXPECT_EQ(dir.read("config/zdk95eg/ports.conf"), Written);
    // The station asks the fake library, which reads the last entry of the file just written.
    EXPECT_EQ(station.portDevice(), Chosen) << "the next connect goes to the device chosen";
    // The calls were not cleared after the cancel; since it made none, the list holds just this
    // close and open.
    EXPECT_EQ(portCalls(), (std::vector<std::string>{"WComClose", "WComOpen"}));
}

TEST(PortTexts, TheSearchSaysWhereForHowLongAndWhichAttempt) {
    // The times are worked out by hand: 42 is 0:42, 754 is 12 * 60 + 34 and so 12:34, 3723 is 3600
    // + 2 * 60 + 3 and so 1:02:03. The hour appears once there is one, and the minutes then take
    // two digits. The escape byte in the third device must come out as the four visible characters
    // \x1b.
    const struct {
        std::optional<std::string> device;
        int port, attempt;
        long long seconds;
        const char *text;
    } rows[] = {
        {"/dev/ttyUSB0", 1, 1, 0,
         "Looking for the phone on /dev/ttyUSB0 (port 1): attempt 1, "
         "0:00 so far"},
        {std::nullopt, 2, 4, 42, "Looking for the phone on port 2: attempt 4, 0:42 so far"},
        {"/dev/odd\x1b", 1, 12, 754,
         "Looking for the phone on /dev/odd\\x1b (port 1): attempt "
         "12, 12:34 so far"},
        {"/dev/ttyS0", 1, 2, 3723,
         "Looking for the phone on /dev/ttyS0 (port 1): attempt 2, "
         "1:02:03 so far"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(searchStatusText(row.device, row.port, row.attempt, row.seconds), row.text);
    }
    // A negative time counts as none, so no minus sign reaches the window.
    EXPECT_EQ(elapsedText(-5), "0:00");
}

TEST(PortTexts, TheChoiceAndTheFailureNameThePortTheFilesAndTheWay) {
    PortChoiceFacts facts;
    facts.port = 2;
    facts.iniPath = QStringLiteral("/work/vostreltool.ini");
    facts.device = "/dev/ttyUSB1";
    facts.source = "discovery";
    facts.keptIn = "/home/u/.config/zdk95eg/ports.conf";
    EXPECT_EQ(portChoiceNote(facts),
              "Port 2 (ComNumber in /work/vostreltool.ini) reaches /dev/ttyUSB1 now, by discovery "
              "of the serial devices present. The device chosen here becomes port 2 in "
              "/home/u/.config/zdk95eg/ports.conf, for this run and the next, and is opened at "
              "once.");
    // The false adds "(not there: the defaults are used)" after the ini path, and the true adds
    // the closing paragraph on Choose Port.
    EXPECT_EQ(portFailureDetails(facts, false, true),
              "Port 2 is ComNumber in /work/vostreltool.ini (not there: the defaults are used); "
              "it leads to /dev/ttyUSB1, by discovery of the serial devices present.\n\n"
              "The library takes the ports from /home/u/.config/zdk95eg/ports.conf, then "
              "/etc/zdk95eg/ports.conf, then from the serial devices present; ZDK95EG_PORTS, "
              "when set, decides over all of them. `vostrel ports` lists the devices and who "
              "holds them.\n\n"
              "Choose Port lists them here; the one chosen is kept in "
              "/home/u/.config/zdk95eg/ports.conf and the tool goes on with it.");

    // The same facts with the device and the folder taken away and a variable as the source: each
    // sentence that used them must change to its other form and leave no gap.
    facts.device.reset();
    facts.source = "ZDK95EG_PORTS";
    facts.keptIn.reset();
    const QString note = portChoiceNote(facts);
    EXPECT_TRUE(note.contains("reaches no device the library can name now")) << note.toStdString();
    EXPECT_TRUE(note.contains("a choice cannot be kept")) << note.toStdString();
    EXPECT_TRUE(note.endsWith("ZDK95EG_PORTS is set, and decides over ports.conf while it is."));
    const QString details = portFailureDetails(facts, true, true);
    EXPECT_TRUE(details.startsWith("Port 2 is ComNumber in /work/vostreltool.ini; it leads to no "
                                   "device the library can name, by the environment variable "
                                   "ZDK95EG_PORTS."))
        << details.toStdString();
    // Without a user file the search order begins at the system's file.
    EXPECT_TRUE(details.contains("from /etc/zdk95eg/ports.conf, then"));
    EXPECT_TRUE(details.endsWith("a port chosen cannot be kept.")) << details.toStdString();
    // With the last argument false the text must not mention a button that is not offered.
    EXPECT_FALSE(portFailureDetails(facts, true, false).contains("Choose Port"));
}

} // namespace
} // namespace vostrel
