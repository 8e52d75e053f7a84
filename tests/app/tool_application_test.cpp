// An error that escapes an event handler is shown in a critical box titled
// with the application title, and the event loop goes on afterwards.
#include "app/tool_application.h"

#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace vostrel {
namespace {

class Thrower : public QObject {
  public:
    int handled = 0;

  protected:
    bool event(QEvent *event) override {
        if (event->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("Error: the handler failed");
        }
        return QObject::event(event);
    }
};

struct ShownBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int count = 0;
};

TEST(ToolApplication, EscapedErrorIsShownAndTheLoopGoesOn) {
    Thrower thrower;
    ShownBox shown;
    bool loopWentOn = false;

    // Once the box is gone, further events still run: the loop carried on.
    std::function<void()> finish = [&] {
        if (QApplication::activeModalWidget() != nullptr) {
            QMetaObject::invokeMethod(qApp, finish, Qt::QueuedConnection);
            return;
        }
        loopWentOn = true;
        QCoreApplication::quit();
    };
    // Closes each box the error display opens, noting what it showed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown.text = box->text();
            shown.title = box->windowTitle();
            shown.icon = box->icon();
            ++shown.count;
            box->accept();
            QMetaObject::invokeMethod(qApp, finish, Qt::QueuedConnection);
        }
    });
    closer.start(10);

    QTimer::singleShot(
        0, [&thrower] { QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User)); });
    // A guard against a hang only.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(2); });

    const int result = QApplication::exec();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(thrower.handled, 1);
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.text, QStringLiteral("Error: the handler failed"));
    EXPECT_EQ(shown.title, QStringLiteral("Vostrel Sensors Tool"));
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_TRUE(loopWentOn);
}

} // namespace
} // namespace vostrel

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QPA_PLATFORMTHEME", "generic", 1); // no desktop theme's dialogs
    vostrel::ToolApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrel Sensors Tool"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
