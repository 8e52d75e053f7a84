// Which handler each button reaches, by click and by its mnemonic.
#include "tests/support/fake_zdk.h"
#include "tests/support/process_events.h"
#include "tests/support/readable_fake_phone.h"
#include "tests/ui/fake_user_dialogs.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

using Calls = std::vector<std::string>;

// One way of triggering a button and all that may follow from it: at most one file dialog, and an
// exact, ordered list of library calls.
struct WiringCase {
    const char *name;
    std::function<QPushButton *(TFormMain &)> button; // clicked, when set
    // Read only when button is empty; the click cases fill it with Key_unknown.
    Qt::Key mnemonic;                                 // pressed with Alt otherwise
    bool phoneButtonsEnabled;
    QString dialogTitle; // the file dialog that opens, if any
    Calls libraryCalls;
};

// Read File and Read Phone share Alt+R, and the two write buttons share Alt+W. The mnemonic cases
// keep the phone buttons disabled, which leaves the file buttons as the sole takers of those keys.
const WiringCase wiringCases[] = {
    {"Read File",
     [](TFormMain &f) { return controlsOf(f).Button5; },
     Qt::Key_unknown,
     false,
     "Block File To Read",
     {}},
    {"Write File",
     [](TFormMain &f) { return controlsOf(f).WriteFileButton; },
     Qt::Key_unknown,
     false,
     "Block File To Write",
     {}},
    {"Read Phone",
     [](TFormMain &f) { return controlsOf(f).ReadButton; },
     Qt::Key_unknown,
     true,
     QString(),
     {"WGiveEeliteBlockVersionAndSize", "WReadEeliteBlock"}},
    {"Write Phone",
     [](TFormMain &f) { return controlsOf(f).WriteButton; },
     Qt::Key_unknown,
     true,
     QString(),
     {"WGiveEeliteBlockVersionAndSize", "WDeleteEeliteDataBlock"}},
    {"disabled Read Phone",
     [](TFormMain &f) { return controlsOf(f).ReadButton; },
     Qt::Key_unknown,
     false,
     QString(),
     {}},
    {"Exit",
     [](TFormMain &f) { return controlsOf(f).ExitButton; },
     Qt::Key_unknown,
     false,
     QString(),
     {"WMobileOff"}},
    {"Alt+R without a phone", nullptr, Qt::Key_R, false, "Block File To Read", {}},
    {"Alt+W without a phone", nullptr, Qt::Key_W, false, "Block File To Write", {}},
    {"Alt+E", nullptr, Qt::Key_E, false, QString(), {"WMobileOff"}},
};

TEST(FormWiring, EachButtonReachesItsHandler) {
    for (const WiringCase &c : wiringCases) {
        SCOPED_TRACE(c.name);
        // Folder, station, fake and form are made anew for each case, so no dialog or call carries
        // over from the one before.
        vsttest::ScratchDir data("vst-ui");
        Station station;
        PhoneSession &session = station.session();
        // Keeps the timer stopped, as its calls would mix with those of the button.
        session.SensorsUpdateDelay = 0;
        testing::FakeZdk fake(session.Zdk);
        vsttest::writablePhone(station, fake, data);
        // Declared before the form, so it outlives the dialogs object that the form takes over.
        testing::DialogLog log; // file dialogs are cancelled
        TFormMain form(station, nullptr, std::make_unique<testing::FakeUserDialogs>(log));
        // Set by hand in both directions, because the window starts with the phone buttons
        // disabled.
        controlsOf(form).ReadButton->setEnabled(c.phoneButtonsEnabled);
        controlsOf(form).WriteButton->setEnabled(c.phoneButtonsEnabled);
        if (c.phoneButtonsEnabled) {
            // Connected as the window connects a phone: its block read at once.
            session.Connection.fetch_add(1);
            form.ReadPhone();
            // The read just made has left calls of its own, which must not count as the button's.
            fake.clearCalls();
        }
        if (c.button) {
            // click() does nothing on a disabled button, which is what the "disabled Read Phone"
            // case depends on.
            c.button(form)->click();
        } else {
            form.show();
            // Mnemonics are shortcuts and work in the active window, so this path has to show and
            // activate the form, unlike a direct click.
            QApplication::setActiveWindow(&form);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            QTest::keyClick(QApplication::focusWidget(), c.mnemonic, Qt::AltModifier);
            // A mnemonic animates the click and delivers it from the event loop.
            vsttest::processEventsUntil(
                [&] { return !log.dialogsShown.empty() || !fake.calls().empty(); });
        }
        // Gathering all titles also catches a second dialog, or one where none is expected.
        QStringList titles;
        for (const FileDialogSettings &shown : log.dialogsShown)
            titles << shown.title;
        EXPECT_EQ(titles, c.dialogTitle.isEmpty() ? QStringList() : QStringList{c.dialogTitle});
        // Compares the whole list, so extra calls fail as well as missing or reordered ones.
        EXPECT_EQ(fake.calls(), c.libraryCalls);
    }
}

} // namespace
} // namespace vostrel
