// The status bar below the client area: the last result and the lasting
// mark, kept until replaced, readable on a light and a dark theme, and
// announced to screen readers; and the results the window tells it.
#include "tests/support/fake_zdk.h"
#include "tests/ui/dark_palette.h"
#include "tests/ui/fake_user_dialogs.h"
#include "tests/ui/form_controls.h"
#include "ui/main_window.h"
#include "ui/status_bar.h"
#include "ui/text_colour.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vostrel {
namespace {

// What the bar announced to screen readers, slot and text, in order. (Qt
// delivers the alerts themselves only where an accessibility bridge is
// active, which the offscreen platform has none of.)
using Announcements = std::vector<std::pair<QLabel *, QString>>;

void listen(StatusBar &bar, Announcements &heard) {
    QObject::connect(&bar, &StatusBar::announced, [&heard](QLabel *slot, const QString &text) {
        heard.emplace_back(slot, text);
    });
}

TEST(StatusBar, EachSlotKeepsItsTextUntilReplacedAndAnnouncesIt) {
    StatusBar bar;
    bar.show();
    Announcements heard;
    listen(bar, heard);
    bar.showResult(QStringLiteral("Eelite Block written"));
    bar.setLastingMark(QStringLiteral("Block 67 may be erased"));
    EXPECT_EQ(bar.result(), "Eelite Block written");
    EXPECT_EQ(bar.lastingMark(), "Block 67 may be erased");
    EXPECT_TRUE(bar.markLabel()->isVisible());
    EXPECT_EQ(heard, (Announcements{{bar.resultLabel(), "Eelite Block written"},
                                    {bar.markLabel(), "Block 67 may be erased"}}));
    EXPECT_EQ(bar.resultLabel()->accessibleDescription(), "Eelite Block written");

    // Nothing clears them by time.
    QApplication::processEvents();
    EXPECT_EQ(bar.result(), "Eelite Block written");

    // The same text again says nothing new; a new one is told.
    heard.clear();
    bar.showResult(QStringLiteral("Eelite Block written"));
    EXPECT_TRUE(heard.empty());
    bar.showResult(QStringLiteral("Backup: /tmp/b.blk"));
    EXPECT_EQ(heard, (Announcements{{bar.resultLabel(), "Backup: /tmp/b.blk"}}));

    // Empty texts clear; the mark's slot goes away, nothing is announced.
    heard.clear();
    bar.showResult(QString());
    bar.setLastingMark(QString());
    EXPECT_EQ(bar.result(), QString());
    EXPECT_EQ(bar.lastingMark(), QString());
    EXPECT_FALSE(bar.markLabel()->isVisible());
    EXPECT_TRUE(heard.empty());
}

TEST(StatusBar, ReadsOnALightAndOnADarkTheme) {
    const QPalette before = QApplication::palette();
    for (const auto &[name, palette] :
         {std::pair{"light", QApplication::style()->standardPalette()},
          std::pair{"dark", testing::darkPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        StatusBar bar;
        bar.showResult(QStringLiteral("Eelite Block written"));
        bar.setLastingMark(QStringLiteral("Pending"));
        const QColor background = bar.palette().color(bar.backgroundRole());
        for (QLabel *slot : {bar.resultLabel(), bar.markLabel()}) {
            const QColor text = slot->palette().color(slot->foregroundRole());
            EXPECT_GE(contrastRatio(text, background), 4.5)
                << text.name().toStdString() << " on " << background.name().toStdString();
        }
    }
    QApplication::setPalette(before);
}

// The window's actions tell their results in its status bar, each replacing
// the last; Write File of marked fields tells what was stored.
TEST(StatusBarInTheWindow, FileActionsTellTheirResultsUntilTheNext) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Station station;
    station.session().SensorsUpdateDelay = 0;
    testing::FakeZdk fake(station.session().Zdk);
    testing::DialogLog log;
    MainWindow window(station, std::make_unique<testing::FakeUserDialogs>(log));
    const testing::FormControls ui = testing::controlsOf(window.form());
    const QString file = dir.filePath(QStringLiteral("written.blk"));
    const QString shown = QDir::toNativeSeparators(file);

    log.answers.push_back(file);
    window.form().WriteFileBtn();
    EXPECT_EQ(window.Status->result(), "Block file written: " + shown);

    ui.Edit3->setText(QStringLiteral("70000"));
    log.answers.push_back(file);
    window.form().WriteFileBtn();
    EXPECT_EQ(window.Status->result(),
              "Block file written: " + shown + "; SpgY04V: 70000 is stored as 4464");

    log.answers.push_back(file);
    window.form().ReadFileBtn();
    EXPECT_EQ(window.Status->result(), "Block file read: " + shown);

    // A failed action clears the last result: its box tells what happened.
    log.answers.push_back(dir.filePath(QStringLiteral("missing.blk")));
    window.form().ReadFileBtn();
    EXPECT_EQ(window.Status->result(), QString());
    EXPECT_EQ(log.messages, QStringList{"Error: Read file error"});

    // However long a result, the window keeps the client area's width; the
    // tooltip has the whole text.
    const QString longResult = "Backup: " + QString(300, QLatin1Char('x'));
    window.Status->showResult(longResult);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.width(), 553);
    window.Status->showResult(longResult + QStringLiteral(" and more"));
    window.layout()->activate();
    EXPECT_EQ(window.width(), 553);
    EXPECT_EQ(window.Status->resultLabel()->toolTip(), longResult + QStringLiteral(" and more"));
    window.Status->showResult(QString());

    // A cancelled dialog is no action: the result stays.
    log.answers.push_back(file);
    window.form().ReadFileBtn();
    log.answers.push_back(QString());
    window.form().WriteFileBtn();
    EXPECT_EQ(window.Status->result(), "Block file read: " + shown);
}

} // namespace
} // namespace vostrel
