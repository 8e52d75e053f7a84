// The window on a screen too small for its own place: it opens wholly on the
// screen, moved the least distance. The screen comes from the offscreen
// platform's configuration (see CMakeLists.txt).
#include "tests/support/fake_zdk.h"
#include "tests/support/process_events.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace vostrel {
namespace {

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

    PhoneSession session;
    session.SensorsUpdateDelay = 0;
    testing::FakeZdk fake(session.Zdk);
    TFormMain form(session);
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

} // namespace
} // namespace vostrel
