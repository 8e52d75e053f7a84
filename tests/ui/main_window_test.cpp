// The main window around the client area: the client area exactly as built
// alone under the menu bar, what moved to the outer window (caption, icon,
// fixed size, place, close box), the menus and their letters, each item
// running its button's handler, the phone items enabled with their buttons,
// the keys, the About box, the backups folder and the history window.
#include "block/field_notes.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/process_events.h"
#include "tests/support/readable_fake_phone.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/fake_user_dialogs.h"
#include "tests/ui/form_controls.h"
#include "tests/ui/test_keys.h"
#include "ui/main_window.h"
#include "ui/message_texts.h"
#include "ui/phone_history_dialog.h"
#include "ui/status_bar.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

using Calls = std::vector<std::string>;
// These are the captions DialogLog keeps for the two file dialogs. The menu table and the key
// table both expect them, so a changed caption fails in both tests.
const QString ReadTitle = QStringLiteral("Block File To Read");
const QString WriteTitle = QStringLiteral("Block File To Write");
// The lists are compared as whole vectors, so a missing, extra or reordered library call fails.
// The write list ends at WDeleteEeliteDataBlock because, with the fake as the fixture leaves it,
// no WWriteEeliteBlock follows; ClosingWithAPendingWriteAsksFirst installs handlers for the later
// steps.
const Calls ReadCalls{"WGiveEeliteBlockVersionAndSize", "WReadEeliteBlock"};
const Calls WriteCalls{"WGiveEeliteBlockVersionAndSize", "WDeleteEeliteDataBlock"};

// An entry with id 0 ends the table. The ids are shown in decimal: 0x101 is 256 + 1 = 257 and
// 0x2F0 is 2 * 256 + 15 * 16 = 752, the numbers the About test expects.
const SupportedMobile Models[] = {{0x101, "Kestrel K1"}, {0x2F0, "Heron H2"}, {0, nullptr}};

// The constructor prepares only the phone and the station; the window waits for build(), so that a
// test can first choose a journal or a log callback and have both in place when the window is
// made.
class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() {
        session.SensorsUpdateDelay = 0;
        session.SupportedMobiles = Models;
        vsttest::writablePhone(station, fake, data);
        fake.WMobileOff = [](int32_t) { return 1; };
    }

    // Makes a fresh window over the same station, fake and log, so whatever an earlier window left
    // in those is still there. Loops reset the window at the end of each round: assigning over a
    // live one would have the new window constructed before the old one is destroyed.
    void build() {
        // The window owns the fake dialogs, but they write into the fixture's log, which the tests
        // read and clear while the window lives.
        window = std::make_unique<MainWindow>(
            station, std::make_unique<testing::FakeUserDialogs>(log),
            LibraryIdentity{"Zdk95eg stand-in 1.0", "(c) nobody", "Dec 22 2026", "10:15:02"});
        // The module's folder is given outright instead of being worked out from the program's
        // place. A test that needs the module missing replaces this object after build().
        window->setHistoryModule(
            std::make_unique<HistoryModule>(std::vector<std::string>{VST_HISTORY_MODULE_DIR}));
    }
    TFormMain &form() { return window->form(); }
    // The client area's controls, found as a user finds them.
    testing::FormControls ui() { return controlsOf(form()); }
    // A phone connected as the window connects one: a new connection whose
    // block is read at once (the calls it makes are not the test's).
    void connectPhone(bool connected) {
        // The buttons are switched by hand, as no poll has run to do it. With false that is all
        // that happens: the connection number stays and the recorded calls are not cleared.
        ui().ReadButton->setEnabled(connected);
        ui().WriteButton->setEnabled(connected);
        if (!connected)
            return;
        // The number goes up before the read, so that the block read belongs to the new
        // connection. The calls are cleared last, which leaves a test that expects ReadCalls with
        // only the read it started itself.
        session.Connection.fetch_add(1);
        form().ReadPhone();
        fake.clearCalls();
    }
    // Key tests need an active window, since QApplication::focusWidget() is null without one and
    // they send their keys there. A failed wait is recorded but leaves only this helper, not the
    // test that called it.
    void showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The order of these members matters. The fake is built over session.Zdk, so the station comes
    // before it, and the window comes last so that it is destroyed first, while the log, fake,
    // station and scratch folder it may still use exist.
    vsttest::ScratchDir data{"vst-ui"};
    Station station;
    PhoneSession &session = station.session();
    testing::FakeZdk fake{session.Zdk};
    testing::DialogLog log;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, TheClientAreaStaysAsBuiltAloneUnderTheMenuBar) {
    build();
    // Checked before show(), after which a window manager may put the window somewhere else.
    EXPECT_EQ(window->pos(), QPoint(231, 112));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The heights of the two bars depend on style and font, so they are measured, and checked to
    // be above 0 so that a missing bar cannot pass. With a menu bar of 22 and a status bar of 20
    // the window would have to be 505 + 22 + 20 = 547 high.
    const int menuHeight = window->menuBar()->height();
    EXPECT_GT(menuHeight, 0);

    EXPECT_FALSE(form().isWindow());
    EXPECT_EQ(form().parentWidget(), window.get());
    EXPECT_EQ(form().geometry(), QRect(0, menuHeight, 553, 505));
    const QStatusBar *status = window->statusBar();
    ASSERT_NE(status, nullptr);
    const int statusHeight = status->height();
    EXPECT_GT(statusHeight, 0);
    EXPECT_EQ(status->geometry(), QRect(0, menuHeight + 505, 553, statusHeight))
        << "below the client area, as wide";
    EXPECT_EQ(window->size(), QSize(553, 505 + menuHeight + statusHeight))
        << "grown by the menu bar and the status bar only";
    // Equal minimum and maximum sizes are how Qt fixes a window's size.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_EQ(window->windowTitle(), "Vostrel Sensors Tool v1.1");
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    for (const int size : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(size, size))) << size;

    // Every control where the window built alone has it, with its size.
    Station aloneStation;
    // The form built alone gets a station of its own, so the two forms share no session and
    // neither can change what the other shows.
    PhoneSession &aloneSession = aloneStation.session();
    aloneSession.SensorsUpdateDelay = 0;
    TFormMain alone(aloneStation);
    // It has to be shown before the comparison: isVisible() is false for every child of a hidden
    // parent, and the embedded form is already on screen.
    alone.show();
    int compared = 0;
    // Only named direct children are compared, because the name is what finds the partner in the
    // embedded form. Unnamed helper widgets are passed over.
    for (QWidget *control : alone.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control->objectName().isEmpty())
            continue;
        SCOPED_TRACE(control->objectName().toStdString());
        auto *embedded =
            form().findChild<QWidget *>(control->objectName(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(embedded, nullptr);
        EXPECT_EQ(embedded->geometry(), control->geometry());
        EXPECT_EQ(embedded->isVisible(), control->isVisible());
        ++compared;
    }
    // The count keeps the loop from passing with nothing compared. It has to change when a named
    // control is added to the client area or taken out.
    EXPECT_EQ(compared, 63);
}

TEST_F(MainWindowTest, FocusStartsOnReadFileAndTabSkipsTheMenuBar) {
    build();
    showActive();
    ASSERT_EQ(QApplication::focusWidget(), ui().Button5);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ui().WriteFileButton);
    // The first Backtab undoes the Tab, from WriteFileButton to Button5; the second steps back
    // past the first control and wraps round to Edit10. If the menu bar were in the tab chain, the
    // focus would stop there instead.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), ui().Edit10) << "round to the last field";
}

// Separators are left out, so regrouping a menu does not break the comparison, while the order of
// its items still counts.
QStringList itemTexts(QMenu *menu) {
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

TEST_F(MainWindowTest, MenusLeaveTheButtonsTheirLettersAndBindEachKeyOnce) {
    build();
    const QList<QAction *> menus = window->menuBar()->actions();
    QStringList titles;
    for (QAction *menu : menus)
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Phone", "&View", "&Help"}));
    for (const QString &title : titles) {
        // QKeySequence::mnemonic turns "&File" into Alt+F. Alt+R, Alt+W and Alt+E belong to
        // buttons in the client area, and a menu title with one of those letters would compete
        // with the button for the key.
        const QKeySequence letter = QKeySequence::mnemonic(title);
        for (const Qt::Key taken : {Qt::Key_R, Qt::Key_W, Qt::Key_E})
            EXPECT_NE(letter, QKeySequence(Qt::ALT | taken)) << title.toStdString();
    }
    EXPECT_EQ(
        itemTexts(window->FileMenu),
        (QStringList{QString::fromUtf8("&Read File\u2026"), QString::fromUtf8("&Write File\u2026"),
                     QString::fromUtf8("Phone &History\u2026"), "&Open Backups Folder", "E&xit"}));
    EXPECT_EQ(itemTexts(window->PhoneMenu),
              (QStringList{"&Read Phone", "&Write Phone", QString::fromUtf8("P&ort\u2026")}));
    EXPECT_EQ(itemTexts(window->ViewMenu), QStringList{"Sensor &History"});
    EXPECT_EQ(itemTexts(window->HelpMenu), (QStringList{"&User Guide", "&About"}));

    // The phone keys are the Phone items' and nobody else's: no shortcut of
    // their own besides, and one action each.
    EXPECT_EQ(window->PhoneMenu->actions()[0], ui().ReadPhoneAction);
    // The menu must hold the client area's own action objects, not look-alikes. That way there is
    // one enabled state and one shortcut to keep right.
    EXPECT_EQ(window->PhoneMenu->actions()[1], ui().WritePhoneAction);
    EXPECT_TRUE(window->findChildren<QShortcut *>().isEmpty());
    for (const char *keys :
         {ClientArea::ReadPhoneKeys, ClientArea::WritePhoneKeys, MainWindow::SensorHistoryKeys,
          MainWindow::ExitKeys, MainWindow::GuideKeys, ClientArea::CopyIdentityKeys}) {
        SCOPED_TRACE(keys);
        int bound = 0;
        // The search goes through all descendants of the window, so an action anywhere below it
        // counts. Two enabled actions with the same key would make it ambiguous, and Qt would then
        // trigger neither; hence exactly 1.
        for (QAction *action : window->findChildren<QAction *>())
            bound += action->shortcut() == QKeySequence(QString::fromLatin1(keys)) ? 1 : 0;
        EXPECT_EQ(bound, 1);
    }
    // The buttons keep their captions; the phone buttons still take no letter.
    EXPECT_EQ(ui().ReadButton->text(), "&Read Phone");
    // The "&" in the caption would normally give this button Alt+R, which opens the Read File
    // dialog. The shortcut therefore has to stay empty although the caption keeps its underlined
    // letter.
    EXPECT_TRUE(ui().ReadButton->shortcut().isEmpty());
    EXPECT_TRUE(ui().WriteButton->shortcut().isEmpty());
}

// What one run of a handler left: the dialogs it opened, the questions it
// asked, the library calls it made.
struct Outcome {
    QStringList dialogs;
    QStringList questions;
    Calls calls;
    // Used to hold the menu's run against the button's run. The expected values are compared field
    // by field instead, so that a failure shows which of the three differs.
    bool operator==(const Outcome &other) const {
        return dialogs == other.dialogs && questions == other.questions && calls == other.calls;
    }
};

struct ItemRow {
    const char *name;
    // The item and the button are looked up by function because the table is made before there is
    // a window, and each run builds a new one. A stored pointer would have nothing to point at.
    std::function<QAction *(MainWindow &)> item;
    std::function<QPushButton *(TFormMain &)> button;
    bool marked; // a field that will not be stored as typed
    Outcome expected;
};

const ItemRow itemRows[] = {
    {"Read File",
     [](MainWindow &w) { return w.ReadFileAction; },
     [](TFormMain &f) { return controlsOf(f).Button5; },
     false,
     {{ReadTitle}, {}, {}}},
    {"Write File",
     [](MainWindow &w) { return w.WriteFileAction; },
     [](TFormMain &f) { return controlsOf(f).WriteFileButton; },
     false,
     {{WriteTitle}, {}, {}}},
    {"Read Phone",
     [](MainWindow &w) { return controlsOf(w.form()).ReadPhoneAction; },
     [](TFormMain &f) { return controlsOf(f).ReadButton; },
     false,
     {{}, {}, ReadCalls}},
    {"Write Phone",
     [](MainWindow &w) { return controlsOf(w.form()).WritePhoneAction; },
     [](TFormMain &f) { return controlsOf(f).WriteButton; },
     false,
     {{}, {}, WriteCalls}},
    {"Write Phone with a marked field asks first",
     [](MainWindow &w) { return controlsOf(w.form()).WritePhoneAction; },
     [](TFormMain &f) { return controlsOf(f).WriteButton; },
     true,
     {{}, {"SpgY04V (word 0004): \"70000\" gives 4464\n\nWrite these values to the phone?"}, {}}},
    {"Exit",
     [](MainWindow &w) { return w.ExitAction; },
     [](TFormMain &f) { return controlsOf(f).ExitButton; },
     false,
     {{}, {}, {"WMobileOff"}}},
};

// Each menu item does what its button does, by the button's own handler.
TEST_F(MainWindowTest, EachItemRunsItsButtonsHandler) {
    for (const ItemRow &row : itemRows) {
        SCOPED_TRACE(row.name);
        // Does one run from a clean log and a new window, by the menu or by the button, so that
        // the second run inherits no field text or dialog from the first.
        const auto run = [&](bool byMenu) {
            log = {};
            fake.clearCalls();
            build();
            connectPhone(true);
            // 70000 is too large for a 16-bit word: 70000 - 65536 = 4464, the value the expected
            // question names. The row expects no library call, because the log's default answer
            // does not confirm the write.
            if (row.marked)
                ui().Edit3->setText("70000");
            if (byMenu)
                row.item(*window)->trigger();
            else
                row.button(form())->click();
            // The outcome is copied before the window is destroyed, so a call made while it is
            // torn down is not counted as the handler's.
            Outcome outcome{log.dialogTitles(), log.questions, fake.calls()};
            window.reset();
            return outcome;
        };
        const Outcome byMenu = run(true);
        EXPECT_EQ(byMenu.dialogs, row.expected.dialogs);
        EXPECT_EQ(byMenu.questions, row.expected.questions);
        EXPECT_EQ(byMenu.calls, row.expected.calls);
        // The menu's outcome has already been checked against the table, so equality here proves
        // the button's run as well.
        EXPECT_TRUE(byMenu == run(false)) << "the button does the same";
    }
}

// Closing the window (its close box or Exit) while a write to the connected
// phone did not finish asks first; No keeps the window, the fields and the
// phone's service mode. With nothing pending nothing is asked.
TEST_F(MainWindowTest, ClosingWithAPendingWriteAsksFirst) {
    struct Row {
        const char *name;
        bool pending;
        bool answer;
        bool byExit; // else the close box
        bool closes;
    };
    const Row rows[] = {
        {"close box, pending, No", true, false, false, false},
        {"close box, pending, Yes", true, true, false, true},
        {"close box, nothing pending", false, false, false, true},
        {"Exit, pending, No", true, false, true, false},
        {"Exit, pending, Yes", true, true, true, true},
        {"Exit, nothing pending", false, false, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vsttest::ScratchDir journalFolder{"vst-ui-close"};
        // Each row gets a new journal, set before build(), so records written in one row are not
        // met in the next.
        station.useJournal(vsttest::scratchJournal(journalFolder));
        log = {};
        build();
        showActive();
        connectPhone(true);
        // A phone that keeps what is written, or whose write fails.
        auto held = std::make_shared<std::array<uint8_t, 20>>();
        // Both handlers share the 20 bytes in held, so a read after the write gives back what was
        // written. They hold it by shared pointer and copy the row, so they stay valid for as long
        // as the fake keeps them.
        fake.WDeleteEeliteDataBlock = [](int32_t, int32_t) { return 1; };
        fake.WWriteEeliteBlock = [row, held](int32_t, int32_t, int32_t, int32_t,
                                             const uint8_t *data) {
            std::memcpy(held->data(), data, held->size());
            // The write's answer alone makes the difference between the rows: 0 leaves a write
            // that did not finish, 1 lets it complete. The bytes are kept in both cases.
            return row.pending ? 0 : 1;
        };
        fake.WReadEeliteBlock = [held](int32_t, int32_t, int32_t *size, int32_t *, uint8_t *data) {
            std::memcpy(data, held->data(), held->size());
            *size = 20;
            return 1;
        };
        ui().Edit1->setText("7");
        form().WritePhone();
        // Checks the setup before the real test: a lasting mark must be there exactly when the row
        // is meant to have a pending write. Without this a row could pass with nothing pending at
        // all.
        ASSERT_EQ(form().lastingMark().isEmpty(), !row.pending);
        // What the setup write logged is dropped here. The answer has to be set after this line,
        // since assigning a new log puts confirmAnswer back to its default.
        log = {};
        log.confirmAnswer = row.answer;
        fake.clearCalls();
        if (row.byExit)
            window->ExitAction->trigger();
        else
            window->close();
        EXPECT_EQ(log.questions.size(), row.pending ? 1 : 0);
        if (row.pending) {
            EXPECT_NE(log.questions.value(0).indexOf("did not finish"), -1);
        }
        // The two ways of closing show in different places. Exit is judged by WMobileOff, which
        // must not be called after No, as the phone would then leave service mode; the close box
        // is judged by whether the window is still visible.
        if (row.byExit) {
            EXPECT_EQ(fake.calls(), row.closes ? Calls{"WMobileOff"} : Calls{});
        } else {
            EXPECT_EQ(window->isVisible(), !row.closes);
        }
        EXPECT_EQ(ui().Edit1->text(), "7") << "the fields keep the values";
        // The window goes before the handlers do. The fake is then made readable again, because
        // the next row's connectPhone reads a block before that row installs its own handlers.
        window.reset();
        fake.WDeleteEeliteDataBlock = nullptr;
        fake.WWriteEeliteBlock = nullptr;
        vsttest::readableBlock(fake);
    }
}

// File -> Phone History: refused with a box without a phone that gives its
// serial; otherwise its records, and one put into the fields from there.
TEST_F(MainWindowTest, PhoneHistoryListsThePhonesRecordsAndPutsOneInTheFields) {
    build();
    window->PhoneHistoryAction->trigger();
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_NE(log.messages[0].indexOf("needs a connected phone that gives its serial"), -1);
    EXPECT_EQ(window->phoneHistoryDialog(), nullptr);

    // The serial and the connected flag are set before connectPhone, so that the read it makes is
    // recorded under this phone. That read is the one row the dialog lists further down.
    session.FlashSerial = 0x12AB34u;
    session.MobileConnected.store(1);
    connectPhone(true); // its block, all 0, read and recorded
    // The typed 7 differs from the recorded 0, so the final check can tell that the record really
    // replaced the field's text.
    ui().Edit1->setText("7");
    log = {};
    window->PhoneHistoryAction->trigger();
    EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join('\n').toStdString();
    PhoneHistoryDialog *dialog = window->phoneHistoryDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->model().rowCount(), 1);
    // PutInFieldsBtn works on the chosen record, so a row has to be selected first.
    dialog->HistoryTable->selectRow(0);
    dialog->PutInFieldsBtn();
    EXPECT_EQ(ui().Edit1->text(), "0") << "the record's word, not the one typed";
}

// A damaged journal is moved aside when it is opened and a new one made; the
// status bar and the log name where it went, and the window works on.
TEST_F(MainWindowTest, ADamagedJournalIsMovedAsideAndNamed) {
    vsttest::ScratchDir folder{"vst-ui-damaged"};
    const std::string path = folder.file("records.db");
    {
        // The inner block closes the stream, so the bytes are on disk before the journal is
        // opened. The file has 15 + 4096 = 4111 bytes. SQLite's header text is 16 bytes with its
        // closing zero; here the 16th byte is already filler, so the file is no valid database.
        std::ofstream damaged(path, std::ios::binary);
        damaged << "SQLite format 3" << std::string(4096, '\x5a');
    }
    station.useJournal(vsttest::scratchJournal(folder));
    std::string logged;
    session.LogLine = [&logged](const char *line) { logged += line; };
    build();
    // This call opens the journal and so meets the damaged file. It comes after build() and after
    // LogLine is set, so that both the status bar and the log are there to take the report.
    station.journal();
    auto *status = qobject_cast<StatusBar *>(window->statusBar());
    ASSERT_NE(status, nullptr);
    const QString result = status->result();
    EXPECT_NE(result.indexOf("was damaged: it was moved aside to"), -1) << result.toStdString();
    const QString movedTo = station.journal().openReport().movedAside;
    ASSERT_FALSE(movedTo.isEmpty());
    EXPECT_NE(result.indexOf(movedTo), -1) << result.toStdString();
    EXPECT_TRUE(std::filesystem::exists(movedTo.toStdString())) << "kept, not removed";
    EXPECT_NE(logged.find(movedTo.toStdString()), std::string::npos) << logged;
    connectPhone(true);
    EXPECT_EQ(station.journal().all(-1).records.size(), 1u) << "the new journal takes the read";
    // The callback holds a reference to the local string, while the session lives on in the
    // fixture and the window is destroyed only after the test body. It is taken away before the
    // string goes.
    session.LogLine = nullptr;
}

// A shop database that cannot be reached is told once, in the status bar and
// the log, however often a sync tries it; the window works on, its records
// kept in the local journal.
TEST_F(MainWindowTest, AShopDatabaseThatCannotBeReachedIsToldOnce) {
    vsttest::ScratchDir folder{"vst-ui-shop"};
    JournalOptions options = vsttest::scratchJournal(folder);
    // PostgreSQL takes a host that begins with a slash as a folder holding the server's socket.
    // The scratch folder has none, so connecting fails without any network. Its slashes must be
    // encoded to fit the host part: /tmp/x becomes %2Ftmp%2Fx.
    const QByteArray noServer = QUrl::toPercentEncoding(QString::fromStdString(folder.path()));
    // The encoded path goes in with a single arg(). A second arg() on the result would take a %2F
    // in the path for a place marker.
    options.shopUrl =
        QStringLiteral("postgresql://bench@%1:5432/shop").arg(QString::fromLatin1(noServer));
    station.useJournal(options);
    std::string logged;
    session.LogLine = [&logged](const char *line) { logged += line; };
    build();
    station.journal();
    auto *status = qobject_cast<StatusBar *>(window->statusBar());
    ASSERT_NE(status, nullptr);
    // The report reaches the status bar through the event loop, so events are run until it
    // appears.
    EXPECT_TRUE(vsttest::processEventsUntil([&] {
        return status->result().contains(QStringLiteral("cannot be reached"));
    })) << status->result().toStdString();
    // Three more syncs give the failure three more chances to be told. The wait afterwards lets a
    // late report arrive before the log is counted.
    for (int sync = 0; sync < 3; ++sync)
        station.journal().syncNow(std::chrono::seconds(10));
    QTest::qWait(100);
    std::size_t told = 0;
    // Starting again at at + 1 steps past the match just found, so each further report adds one; a
    // second report would make the count 2.
    for (std::size_t at = logged.find("cannot be reached"); at != std::string::npos;
         at = logged.find("cannot be reached", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << logged;
    connectPhone(true);
    EXPECT_EQ(station.journal().all(-1).records.size(), 1u) << "the read, kept here";
    session.LogLine = nullptr;
}

TEST_F(MainWindowTest, ThePhoneItemsAreEnabledExactlyWhenTheButtonsAre) {
    build();
    QAction *read = ui().ReadPhoneAction;
    QAction *write = ui().WritePhoneAction;
    EXPECT_FALSE(read->isEnabled()) << "no phone at start";
    EXPECT_FALSE(write->isEnabled());
    // All four combinations are set through the buttons only. The mixed pairs show that each item
    // follows its own button and not the other one.
    for (const auto &[readOn, writeOn] : {std::pair{true, true}, std::pair{true, false},
                                          std::pair{false, true}, std::pair{false, false}}) {
        ui().ReadButton->setEnabled(readOn);
        ui().WriteButton->setEnabled(writeOn);
        EXPECT_EQ(read->isEnabled(), readOn);
        EXPECT_EQ(write->isEnabled(), writeOn);
    }
    // The link lost at a tick disables the buttons, and the items with them.
    connectPhone(true);
    session.MobileConnected.store(1);
    // The phone counts as connected but no longer answers the ping, so the tick finds the link
    // lost. The service mode call fails too, so nothing can bring the link back during the test.
    fake.WPingMobile = [](int32_t) { return 0; };
    fake.WInitServiceMode = [](int32_t, int32_t, int32_t) { return 0; };
    session.WorkMode = 0; // the worker the loss starts makes no attempt
    form().PollTimerTick();
    EXPECT_FALSE(ui().ReadButton->isEnabled());
    EXPECT_FALSE(read->isEnabled());
    EXPECT_FALSE(write->isEnabled());
    // The loss started a worker thread. It is stopped before the test ends, because the session
    // and the fake it works with are destroyed with the fixture.
    form().StopInitThread(true);
}

using testing::AltE;
using testing::AltR;
using testing::AltW;
using testing::CtrlShiftR;
using testing::CtrlShiftW;
using testing::Key;

struct KeyRow {
    const char *name;
    bool phone;
    Key key;
    QStringList dialogs;
    Calls calls;
    // With nullptr the test also demands that no popup is open, so a key that opens a menu besides
    // running its handler fails.
    const char *menuOpened; // the menu the key opens, or none
    bool historyShown;
};

const KeyRow keyRows[] = {
    {"Alt+R with a phone", true, AltR, {ReadTitle}, {}, nullptr, false},
    {"Alt+W with a phone", true, AltW, {WriteTitle}, {}, nullptr, false},
    {"Alt+E", true, AltE, {}, {"WMobileOff"}, nullptr, false},
    {"Ctrl+Shift+R with a phone", true, CtrlShiftR, {}, ReadCalls, nullptr, false},
    {"Ctrl+Shift+W with a phone", true, CtrlShiftW, {}, WriteCalls, nullptr, false},
    {"Ctrl+Shift+R without a phone", false, CtrlShiftR, {}, {}, nullptr, false},
    {"Ctrl+Shift+W without a phone", false, CtrlShiftW, {}, {}, nullptr, false},
    {"Ctrl+H", false, {Qt::Key_H, Qt::ControlModifier}, {}, {}, nullptr, true},
    {"Ctrl+Q quits like Exit",
     true,
     {Qt::Key_Q, Qt::ControlModifier},
     {},
     {"WMobileOff"},
     nullptr,
     false},
    {"Alt+F", false, {Qt::Key_F, Qt::AltModifier}, {}, {}, "&File", false},
    {"Alt+P", false, {Qt::Key_P, Qt::AltModifier}, {}, {}, "&Phone", false},
    {"Alt+V", false, {Qt::Key_V, Qt::AltModifier}, {}, {}, "&View", false},
    {"Alt+H", false, {Qt::Key_H, Qt::AltModifier}, {}, {}, "&Help", false},
};

// Through the whole window: the buttons' letters still reach the buttons,
// the phone keys reach the Phone items once, the menus open by their own.
TEST_F(MainWindowTest, EachKeyReachesItsHandlerThroughTheMenuBar) {
    for (const KeyRow &row : keyRows) {
        SCOPED_TRACE(row.name);
        log = {};
        // Cleared before build(), and connectPhone(false) clears nothing, so the rows without a
        // phone also prove that building and showing the window makes no library call.
        fake.clearCalls();
        build();
        connectPhone(row.phone);
        showActive();
        // The key goes to the focused widget, as a user's would, and Qt looks for a matching
        // shortcut from there. No button or action is called directly.
        QTest::keyClick(QApplication::focusWidget(), row.key.key, row.key.modifiers);
        // A mnemonic clicks from the event loop a little later.
        ASSERT_TRUE(vsttest::processEventsUntil([this] {
            // These are the buttons with the letters R, W and E. A mnemonic presses the button at
            // once and releases it from a timer, and the handler runs on the release; checking
            // while one is still down would find an empty log.
            for (QPushButton *button : {ui().Button5, ui().WriteFileButton, ui().ExitButton})
                if (button->isDown())
                    return false;
            return true;
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(log.dialogTitles(), row.dialogs);
        EXPECT_EQ(fake.calls(), row.calls);
        QWidget *popup = QApplication::activePopupWidget();
        if (row.menuOpened != nullptr) {
            auto *menu = qobject_cast<QMenu *>(popup);
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->title(), row.menuOpened);
            // An open menu keeps grabbing the keyboard, so it is closed before the next row sends
            // its key.
            menu->close();
        } else {
            EXPECT_EQ(popup, nullptr);
        }
        // There is no history window until it is first opened, so the null check has to come
        // before isVisible().
        QWidget *history = window->sensorHistoryWindow();
        EXPECT_EQ(history != nullptr && history->isVisible(), row.historyShown);
        window.reset();
    }
}

TEST_F(MainWindowTest, AboutTellsTheVersionTheLibraryAndItsModels) {
    const LibraryIdentity library{"Zdk95eg stand-in 1.0", "(c) nobody", "Dec 22 2026", "10:15:02"};
    EXPECT_EQ(aboutText("1.1", library, Models),
              "Vostrel Sensors Tool, version 1.1\n"
              "Free software under the GNU General Public License, version 3 or later.\n\n"
              "Service library:\n"
              "Version: Zdk95eg stand-in 1.0\n"
              "Copyright: (c) nobody\n"
              "Compile date: Dec 22 2026\n"
              "Compile time: 10:15:02\n\n"
              "Supported Mobiles:\n"
              "HWId: 257, Kestrel K1\n"
              "HWId: 752, Heron H2");
    const SupportedMobile none[] = {{0, nullptr}};
    EXPECT_TRUE(aboutText("1.1", {}, none).endsWith("Supported Mobiles:\n(none)"));
    // Only an id of 0 ends the list. An entry with another id and no name is still listed, with
    // nothing after the comma, and a negative id is printed with its sign.
    const SupportedMobile unnamed[] = {{-7, nullptr}, {0, nullptr}};
    EXPECT_TRUE(aboutText("1.1", {}, unnamed).endsWith("Supported Mobiles:\nHWId: -7, "));

    EXPECT_EQ(toolVersion(), "1.1.0");
    build();
    window->AboutAction->trigger();
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0], aboutText("1.1.0", library, Models));
    // The window was given the library's identity when it was built, and About shows that copy.
    // The local library value must therefore match the one in build().
    EXPECT_TRUE(fake.calls().empty()) << "the library is not asked again";
}

// Catches what the desktop would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public slots:
    // QDesktopServices calls this by its name as a slot, so it has to stay a slot that takes a
    // QUrl. The class needs Q_OBJECT for that, which is why the moc file is included at the end.
    void open(const QUrl &url) { opened << url; }

  public:
    QList<QUrl> opened;
};

// F1 opens the installed user guide on the desktop; where there is none, or
// the desktop opens nothing, About tells at least what this is.
TEST_F(MainWindowTest, F1OpensTheUserGuideOrAboutWhereThereIsNone) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    dir.write("README.md", "# Vostrel Sensors Tool\n");
    dir.write("README.html", "<h2 id=\"the-window\">The window</h2>\n");
    const QString markdown = QString::fromStdString(dir.file("README.md"));
    const QString html = QString::fromStdString(dir.file("README.html"));
    QUrl section = QUrl::fromLocalFile(html);
    // The fragment is the id of the heading written into README.html above, so the URL expected
    // ends in #the-window.
    section.setFragment(QStringLiteral("the-window"));
    const struct {
        const char *name;
        QString guide;
        QUrl opened; // empty: About instead
    } rows[] = {
        {"no guide installed", QString(), QUrl()},
        {"the Markdown guide installed", markdown, QUrl::fromLocalFile(markdown)},
        {"its HTML page installed: opened at the window's section", html, section},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        UrlCatcher catcher;
        // From here on file URLs go to the catcher, not to the desktop, so the test opens no real
        // program and can see what was asked for.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        log = {};
        build();
        // Set after build() to take the place of the guide the window found for itself.
        window->GuideFile = row.guide;
        showActive();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QCoreApplication::processEvents();
        if (!row.opened.isEmpty()) {
            EXPECT_EQ(catcher.opened, QList<QUrl>{row.opened});
            EXPECT_TRUE(log.messages.isEmpty());
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty());
            EXPECT_EQ(log.messages,
                      QStringList{aboutText("1.1.0",
                                            LibraryIdentity{"Zdk95eg stand-in 1.0", "(c) nobody",
                                                            "Dec 22 2026", "10:15:02"},
                                            Models)});
        }
        // The catcher lives for one row only, so its handler is removed before it is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        window.reset();
    }
    EXPECT_EQ(installedGuide(), QString()) << "none beside the test program";
}

// The HTML page where the package installed one, the Markdown file where only
// that is there.
TEST(InstalledGuide, IsTheHtmlPageWhereThereIsOne) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const QString folder = QString::fromStdString(dir.path());
    // The folder fills up step by step: nothing, then the Markdown file, then both. The last step
    // shows that the HTML page wins even though the other file is still there.
    EXPECT_EQ(installedGuide(folder), QString()) << "nothing there";
    dir.write("README.md", "# Vostrel Sensors Tool\n");
    EXPECT_EQ(installedGuide(folder), QString::fromStdString(dir.file("README.md")));
    dir.write("README.html", "<h1>Vostrel Sensors Tool</h1>\n");
    EXPECT_EQ(installedGuide(folder), QString::fromStdString(dir.file("README.html")));
}

TEST_F(MainWindowTest, OpenBackupsFolderOpensTheFolderMakingItFirst) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    build();

    // Backups off: the item is disabled when the menu opens, and says so.
    emit window->FileMenu->aboutToShow();
    EXPECT_FALSE(window->OpenBackupsAction->isEnabled());
    // Called directly because trigger() does nothing on a disabled action, and the refusal itself
    // has to be seen.
    window->OpenBackupsFolder();
    EXPECT_EQ(log.messages, QStringList{"Error: Backups are off ([Backup] Enabled)."});
    EXPECT_TRUE(catcher.opened.isEmpty());

    // None of the folders below the scratch folder exists yet, so opening has to make the whole
    // chain.
    const std::string root = dir.file("data/vostreltool/backups");
    station.keepBlocksIn(std::make_unique<BlockBackups>(QString::fromStdString(root)));
    emit window->FileMenu->aboutToShow();
    EXPECT_TRUE(window->OpenBackupsAction->isEnabled());
    // The trigger gets through only because the aboutToShow just before enabled the item again.
    window->OpenBackupsAction->trigger();
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(QString::fromStdString(root)));
    EXPECT_TRUE(std::filesystem::is_directory(root)) << "made before the first backup";
    EXPECT_EQ(log.messages.size(), 1);

    // A folder that cannot be made (a file is in its way) is told.
    dir.write("file", "x");
    // "file" is an ordinary file, so no folder can be made below it. The number of opened URLs has
    // to stay at 1: a folder that could not be made is not handed to the desktop.
    const std::string blocked = dir.file("file/backups");
    station.keepBlocksIn(std::make_unique<BlockBackups>(QString::fromStdString(blocked)));
    window->OpenBackupsAction->trigger();
    EXPECT_EQ(catcher.opened.size(), 1);
    ASSERT_EQ(log.messages.size(), 2);
    EXPECT_EQ(log.messages[1], QString::fromStdString("Error: The backups folder " + blocked +
                                                      " could not be opened."));
    // The log has one details entry for each message, the refusal above included, so the entry at
    // 1 belongs to the message at 1.
    ASSERT_EQ(log.details.size(), 2);
    EXPECT_TRUE(log.details[1].startsWith(
        QString::fromStdString("The folder " + blocked + " could not be made: ")))
        << log.details[1].toStdString();
    EXPECT_GT(log.details[1].size(), static_cast<qsizetype>(blocked.size() + 30)) << "a reason";
    // Where nothing on the desktop opens a folder, the box says so and where
    // the folder is.
    const QString none = backupsFolderDetails(QStringLiteral("/data/backups"), QString());
    EXPECT_TRUE(none.contains(QStringLiteral("Nothing on this desktop opens a folder")));
    EXPECT_TRUE(none.contains(QStringLiteral("/data/backups")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// The history window opens from the View menu, is no modal box, and closing
// it only hides it: the ticks are still recorded. Closing the main window
// ends the run with the history window open; closing that one does not.
TEST_F(MainWindowTest, TheHistoryWindowComesAndGoesAndTheCloseBoxStillEndsTheRun) {
    build();
    window->show();
    window->SensorHistoryAction->trigger();
    QWidget *history = window->sensorHistoryWindow();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->windowTitle(), "Sensor History");
    EXPECT_FALSE(history->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A second trigger while the window is open must bring back the same object, not make another.
    window->SensorHistoryAction->trigger();
    EXPECT_EQ(window->sensorHistoryWindow(), history) << "one history window";

    // With the ping answered and sensor values at hand, a poll tick takes a reading, which the
    // history then records.
    fake.WPingMobile = [](int32_t) { return 1; };
    fake.WGetSensorData = [](int32_t, SensorData *data) {
        *data = {3.9, 4.1, 3.7, 25.5, 21.25, 30.0};
        return 1;
    };
    session.MobileConnected.store(1);

    bool ranOnAfterHistoryClosed = false;
    vsttest::LoopHangGuard guard;
    // Both timers are set before the loop starts. This one closes the history window in the first
    // passes; if that ended the loop, the one 100 ms later would never run and
    // ranOnAfterHistoryClosed would stay false.
    QTimer::singleShot(0, history, [&] { history->close(); });
    QTimer::singleShot(100, window.get(), [&] {
        ranOnAfterHistoryClosed = true;
        // The tick must add exactly one reading although the history window is hidden, so
        // recording does not depend on the window being shown.
        const std::size_t before = form().history().size();
        form().PollTimerTick();
        EXPECT_EQ(form().history().size(), before + 1) << "recorded with the window closed";
        window->SensorHistoryAction->trigger();
        EXPECT_TRUE(history->isVisible());
        // The history window is open again at this point. Qt's rule of quitting when the last
        // window closes would not end the loop here, so the main window has to end it itself.
        window->close();
    });
    const int result = QApplication::exec();
    EXPECT_FALSE(guard.fired()) << "the loop did not end";
    EXPECT_TRUE(ranOnAfterHistoryClosed) << "closing the history window ended the loop";
    EXPECT_EQ(result, 0);
    // Only Exit switches the phone off by this call; closing the window must leave it out.
    EXPECT_EQ(fake.count("WMobileOff"), 0) << "the close box is not Exit";
}

// Without its module the history cannot open: that is told in a box and the
// log, and the tool runs on; once the module is there, the history opens.
TEST_F(MainWindowTest, AMissingHistoryModuleIsToldAndTheToolRunsOn) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    std::vector<std::string> logged;
    session.LogLine = [&logged](const char *line) { logged.emplace_back(line); };
    build();
    const std::string folder = dir.file("bin");
    // The folder is only a name so far and is not made until later, so the search meets a missing
    // folder, not an empty one.
    window->setHistoryModule(std::make_unique<HistoryModule>(std::vector<std::string>{folder}));
    window->show();

    window->SensorHistoryAction->trigger();
    EXPECT_EQ(window->sensorHistoryWindow(), nullptr);
    // With a single place to look in, the reason names just that folder. The box and the log line
    // must both carry this same text after their own openings.
    const std::string why = std::string(HistoryModuleFileName) + " is not in " + folder;
    EXPECT_EQ(log.messages, QStringList{QString::fromStdString(
                                "Error: The Sensor History cannot be opened: " + why)});
    EXPECT_EQ(logged,
              std::vector<std::string>{"Error: failure to load " +
                                       std::string(HistoryModuleFileName) + ": " + why + "\n"});
    EXPECT_TRUE(window->isVisible());
    // The item has to stay enabled after the failure, as triggering it again is how the user tries
    // once more.
    EXPECT_TRUE(window->SensorHistoryAction->isEnabled());

    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(VST_HISTORY_MODULE, folder + "/" + HistoryModuleFileName);
    // The same HistoryModule object is asked again, so a failed search must not be remembered: it
    // has to look in the folder anew and find the copy just placed there.
    window->SensorHistoryAction->trigger();
    ASSERT_NE(window->sensorHistoryWindow(), nullptr);
    EXPECT_TRUE(window->sensorHistoryWindow()->isVisible());
    EXPECT_EQ(log.messages.size(), 1) << "nothing more to tell";
    EXPECT_EQ(logged.size(), 1u);
}

} // namespace
} // namespace vostrel

#include "main_window_test.moc"
