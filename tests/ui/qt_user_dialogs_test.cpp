// Qt's side of the dialog seam: the message box and the two file dialogs as
// the user sees them, answered here by finding the open modal dialog.
#include "ui/user_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace vostrel {
namespace {

// Runs answer on the first modal dialog of type T that opens while call runs.
// Gives up (and rejects the dialog) after a generous guard against hangs.
template <typename T>
bool answerModal(const std::function<void(T *)> &answer, const std::function<void()> &call) {
    // The call under test blocks in the dialog's own event loop, so the answer has to come from a
    // timer firing inside that loop. The lambda uses these locals by reference, which holds
    // because the timer is gone when this function returns.
    bool answered = false;
    QElapsedTimer guard;
    guard.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The cast gives null when no modal dialog is open and also when it is of another type; in
        // both cases the timer goes on looking.
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, because an answer may run events itself and a
            // further tick would then answer twice.
            poll.stop();
            answered = true;
            answer(dialog);
        } else if (guard.elapsed() > 20000) {
            // After 20 seconds whatever dialog is open gets rejected, so that call returns and the
            // caller's ASSERT_TRUE fails instead of the run hanging.
            poll.stop();
            if (auto *any = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                any->reject();
        }
    });
    // Must start before call, which does not return while its dialog is open.
    poll.start(1);
    call();
    // Needed when call returned without opening a dialog, as the timer is then still running.
    poll.stop();
    return answered;
}

// A box says its text and, beside it, its details; an error has an error's
// icon, anything else information's.
TEST(QtUserDialogs, MessageBoxHasItsTextItsDetailsAnIconAndOneOk) {
    auto dialogs = makeQtUserDialogs();
    const struct {
        MessageText message;
        QMessageBox::Icon icon;
    } cases[] = {
        {{QStringLiteral("Error: Read file error"),
          QStringLiteral("/tmp/short.blk: it holds only 3 of the 20 bytes of a block.")},
         QMessageBox::Critical},
        {{QStringLiteral("Vostrel Sensors Tool, version 1.1.0"), QString()},
         QMessageBox::Information},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.text.toStdString());
        QString text, details, title;
        // The icon and the modality start at values that no case expects, so one that was not read
        // cannot pass.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality = Qt::NonModal;
        // The properties are copied while the box is open, since the test has no hold on it once
        // showMessage returns. The click comes last because it ends the box.
        ASSERT_TRUE(answerModal<QMessageBox>(
            [&](QMessageBox *box) {
                text = box->text();
                details = box->informativeText();
                title = box->windowTitle();
                icon = box->icon();
                buttons = box->standardButtons();
                modality = box->windowModality();
                box->button(QMessageBox::Ok)->click();
            },
            [&] { dialogs->showMessage(nullptr, c.message); }));
        EXPECT_EQ(text, c.message.text);
        EXPECT_EQ(details, c.message.details);
        EXPECT_EQ(icon, c.icon);
        // The whole set is compared, so a second button beside OK would fail as well.
        EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(modality, Qt::ApplicationModal);
        // No title of its own: empty, or the platform's default, the program's name.
        EXPECT_TRUE(title.isEmpty() || title == QApplication::applicationDisplayName())
            << title.toStdString();
    }
}

// The save dialog's settings with just the offered name left open, shared by the save case and the
// cancel test. The filter is written as description, bar, pattern.
FileDialogSettings saveSettings(const QString &fileName) {
    return {FileDialogSettings::Kind::Save, QStringLiteral("Block File To Write"),
            QStringLiteral("Block files|*.blk"), QStringLiteral("*.blk"), fileName};
}

TEST(QtUserDialogs, FileDialogsCarryTitleFilterSuffixAndOfferedName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // An empty file that the open case offers as the last choice; the block closes it before a
        // dialog looks at the folder.
        QFile previous(dir.filePath("previous.blk"));
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    }
    auto dialogs = makeQtUserDialogs();
    const struct {
        const char *name;
        FileDialogSettings settings;
        QFileDialog::AcceptMode mode;
        // What is typed and what must come back. In the open case "missing" has no suffix and
        // returns as "missing.blk", and it is returned although no such file exists.
        QString typed;
        QString chosen;
    } cases[] = {
        {"open",
         {FileDialogSettings::Kind::Open, "Block File To Read", "Block files|*.blk", "*.blk",
          dir.filePath("previous.blk")},
         QFileDialog::AcceptOpen,
         dir.filePath("missing"),
         dir.filePath("missing.blk")},
        {"save", saveSettings(dir.filePath("Current.blk")), QFileDialog::AcceptSave,
         dir.filePath("new.blk"), dir.filePath("new.blk")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString title, suffix, offered;
        QStringList filters;
        // Not one of the real modes, so the comparison fails if the dialog's mode was never read.
        QFileDialog::AcceptMode mode = QFileDialog::AcceptMode(-1);
        bool confirmsOverwrite = true;
        std::optional<QString> result;
        ASSERT_TRUE(answerModal<QFileDialog>(
            [&](QFileDialog *dialog) {
                title = dialog->windowTitle();
                filters = dialog->nameFilters();
                suffix = dialog->defaultSuffix();
                mode = dialog->acceptMode();
                // The option is phrased as a negative, hence the inversion. The dialog must not
                // ask about replacing a file; new.blk does not exist, so the option itself is
                // checked.
                confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                // Read before selectFile replaces the selection. On an empty list value(0) gives
                // an empty string where an index would fail.
                offered = dialog->selectedFiles().value(0);
                dialog->selectFile(c.typed);
                // QFileDialog makes accept protected, so it is called by name as the slot it
                // inherits from QDialog; the virtual call still ends in the file dialog's own
                // version.
                QMetaObject::invokeMethod(dialog, "accept");
            },
            [&] { result = dialogs->runFileDialog(nullptr, c.settings); }));
        EXPECT_EQ(title, c.settings.title);
        // The "Block files|*.blk" of the settings has to arrive in Qt's own form, with the pattern
        // in brackets, and "*.blk" as the bare suffix "blk".
        EXPECT_EQ(filters, QStringList{"Block files (*.blk)"});
        EXPECT_EQ(suffix, "blk");
        EXPECT_EQ(mode, c.mode);
        // The last choice is offered again.
        EXPECT_EQ(offered, c.settings.fileName);
        if (c.mode == QFileDialog::AcceptSave) {
            EXPECT_FALSE(confirmsOverwrite);
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.chosen);
    }
}

TEST(QtUserDialogs, CancelledFileDialogGivesNothing) {
    auto dialogs = makeQtUserDialogs();
    // Starts with a value, so the empty result can only have come from the cancelled dialog.
    std::optional<QString> result = QStringLiteral("unchanged");
    ASSERT_TRUE(answerModal<QFileDialog>(
        [](QFileDialog *dialog) { dialog->reject(); },
        [&] { result = dialogs->runFileDialog(nullptr, saveSettings("Current.blk")); }));
    EXPECT_FALSE(result.has_value());
}

// The question: Yes and No with No the default, Escape answering No, and the
// text as given.
TEST(QtUserDialogs, AQuestionDefaultsToNo) {
    auto dialogs = makeQtUserDialogs();
    // Each way to close the question with the answer it must give. Return is sent to the box and
    // not to a button, so it shows which button is the default.
    const struct {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        bool result;
    } cases[] = {
        {"Yes", [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox *box) { box->button(QMessageBox::No)->click(); }, false},
        {"Escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"Enter on the default", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        QMessageBox::StandardButtons buttons;
        QPushButton *defaultButton = nullptr;
        QAbstractButton *no = nullptr;
        // Starts as the opposite of what is expected, so a confirm that never ran cannot pass.
        bool result = !c.result;
        ASSERT_TRUE(answerModal<QMessageBox>(
            [&](QMessageBox *box) {
                text = box->text();
                buttons = box->standardButtons();
                defaultButton = box->defaultButton();
                no = box->button(QMessageBox::No);
                // Comes last, since it closes the box that the lines above read from.
                c.answer(box);
            },
            [&] { result = dialogs->confirm(nullptr, QStringLiteral("Write these values?")); }));
        EXPECT_EQ(text, "Write these values?");
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
        // Compares the two pointers without following them, as the buttons may be gone together
        // with the box.
        EXPECT_EQ(defaultButton, no);
        EXPECT_EQ(result, c.result);
    }
}

// A box with a short text is still as wide as its title, so the title bar
// does not cut the program's name.
TEST(QtUserDialogs, BoxesAreAsWideAsTheirTitle) {
    // The name is set for the whole program, so it must be there before the boxes open and is
    // cleared again below for the other tests.
    QApplication::setApplicationDisplayName(QStringLiteral("Vostrel Sensors Tool"));
    auto dialogs = makeQtUserDialogs();
    // Measured in the application's font, which need not be the one the title bar uses.
    const int title = QFontMetrics(QApplication::font()).horizontalAdvance("Vostrel Sensors Tool");
    int messageWidth = 0, questionWidth = 0;
    ASSERT_TRUE(answerModal<QMessageBox>(
        [&](QMessageBox *box) {
            // The width is read while the box is on screen and laid out, before the click closes
            // it.
            messageWidth = box->width();
            box->button(QMessageBox::Ok)->click();
        },
        [&] { dialogs->showMessage(nullptr, QStringLiteral("Error")); }));
    ASSERT_TRUE(answerModal<QMessageBox>(
        [&](QMessageBox *box) {
            questionWidth = box->width();
            box->button(QMessageBox::No)->click();
        },
        [&] { dialogs->confirm(nullptr, QStringLiteral("Go?")); }));
    QApplication::setApplicationDisplayName(QString());
    // The title, and the title bar's icon and buttons beside it.
    EXPECT_GE(messageWidth, title + 100);
    // The question is measured apart from the message box, as a width given to one need not reach
    // the other.
    EXPECT_GE(questionWidth, title + 100);
}

} // namespace
} // namespace vostrel
