// The window on a screen too small for its own place: it opens wholly on the
// screen, moved the least distance; the Sensor History window opens at a
// size that fits the screen, every control of it on the screen. The screen
// comes from the offscreen platform's configuration (see CMakeLists.txt).
#include "tests/support/fake_zdk.h"
#include "tests/support/process_events.h"
#include "tests/ui/fake_user_dialogs.h"
#include "ui/form_main.h"
#include "ui/main_window.h"
#include "ui/sensor_history_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QtCharts/QChartView>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace vostrel {
namespace {

// "window 0,0 640x512 on 640x512", for failure messages.
std::string placed(const QRect &frame, const QRect &area) {
    return "window " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
           std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " on " +
           std::to_string(area.width()) + "x" + std::to_string(area.height());
}

TEST(SmallScreen, TheWindowOpensWhollyOnTheScreen) {
    // How the window must move on each screen the build runs this on: up
    // until its bottom meets the screen's on 800 x 600; up and left on
    // 640 x 512.
    const struct {
        QSize available;
        bool left;
    } screens[] = {{{800, 600}, false}, {{640, 512}, true}};
    const QSize available = QApplication::primaryScreen()->availableGeometry().size();
    const auto screen = std::find_if(std::begin(screens), std::end(screens),
                                     [&](const auto &s) { return s.available == available; });
    ASSERT_NE(screen, std::end(screens))
        << "no expectation for a screen of " << available.width() << "x" << available.height();

    Station station;

    PhoneSession &session = station.session();
    session.SensorsUpdateDelay = 0;
    testing::FakeZdk fake(session.Zdk);
    TFormMain form(station);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = form.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(form.frameGeometry()))
        << "window " << form.frameGeometry().x() << "," << form.frameGeometry().y() << " "
        << form.frameGeometry().width() << "x" << form.frameGeometry().height() << " on "
        << area.width() << "x" << area.height();
    const QRect frame = form.frameGeometry();
    EXPECT_EQ(frame.bottom(), area.bottom()) << "moved up no further than needed";
    if (screen->left) {
        EXPECT_EQ(frame.right(), area.right()) << "moved left no further than needed";
    } else {
        EXPECT_EQ(form.geometry().x(), 231) << "not moved sideways";
    }
    EXPECT_EQ(form.size(), QSize(553, 505)) << "the client area stays as it is";
}

// The window with its menu bar is taller than the client area, and is the
// one moved; the client area inside it does not move. On 640 x 512 it is
// taller than the screen: it opens at the top, and what falls off the
// bottom is the empty strip under the progress bar.
TEST(SmallScreen, TheMainWindowWithItsMenuBarOpensOnTheScreen) {
    Station station;
    PhoneSession &session = station.session();
    session.SensorsUpdateDelay = 0;
    testing::FakeZdk fake(session.Zdk);
    MainWindow window(station);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    const std::string where = placed(frame, area);
    EXPECT_GE(frame.left(), area.left()) << where;
    EXPECT_LE(frame.right(), area.right()) << where;
    if (frame.height() <= area.height()) {
        EXPECT_TRUE(area.contains(frame)) << where;
        EXPECT_EQ(frame.bottom(), area.bottom()) << "moved up no further than needed";
    } else {
        EXPECT_EQ(frame.top(), area.top()) << where;
    }
    for (QWidget *control :
         window.form().findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_TRUE(area.contains(global)) << control->objectName().toStdString() << " " << where;
    }
    EXPECT_EQ(window.form().pos(), QPoint(0, window.menuBar()->height()));
    EXPECT_EQ(window.form().size(), QSize(553, 505));
}

// The history window wants 820 x 640, more than either screen has: it opens
// smaller, wholly on the screen, its buttons and both plots with it.
TEST(SmallScreen, TheHistoryWindowFitsTheAvailableArea) {
    SensorHistory history;
    testing::DialogLog log;
    testing::FakeUserDialogs dialogs(log);
    SensorHistoryWindow window(history, dialogs);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    const std::string where = placed(frame, area);
    EXPECT_TRUE(area.contains(frame)) << where;
    EXPECT_LE(window.minimumWidth(), area.width());
    EXPECT_LE(window.minimumHeight(), area.height());
    EXPECT_GE(window.width(), SensorHistoryWindow::LeastSize.width()) << "no smaller than it must";
    for (QWidget *control : std::initializer_list<QWidget *>{
             window.SpanBox, window.PauseButton, window.SaveButton, window.ClearButton,
             window.ReadoutLabel, window.VoltageView, window.TemperatureView}) {
        const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_TRUE(area.contains(global)) << control->objectName().toStdString() << " " << where;
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
    }
}

} // namespace
} // namespace vostrel
