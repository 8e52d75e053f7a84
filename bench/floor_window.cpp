// vst-floor-window: shows the floor window (under its menu bar) and runs the event loop until it is
// closed. The start-up benchmark measures it beside vostreltool.
//   vst-floor-window              the plain floor
//   vst-floor-window --lettered   with the main window's texts and fonts
// For the tests of the benchmark's hook, Sensor History can open a window:
//   --history-opens window        one named SensorHistoryWindow
//   --history-opens nameless      one without a name (as a message box)
//   --history-opens nothing       no window at all
//   --history-opens unnamed       no action named as the tool's either
#include "bench/floor_form.h"

#include <QAction>
#include <QApplication>

#include <cstring>
#include <memory>

int main(int argc, char **argv) {
    bool lettered = false;
    const char *opens = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lettered") == 0)
            lettered = true;
        else if (std::strcmp(argv[i], "--history-opens") == 0 && i + 1 < argc)
            opens = argv[++i];
    }
    QApplication app(argc, argv);
    if (lettered)
        vstbench::registerToolFonts();
    QMainWindow window;
    vstbench::buildFloorMainWindow(window, lettered ? vstbench::FloorLook::Lettered
                                                    : vstbench::FloorLook::Plain);
    std::unique_ptr<QWidget> history;
    auto *action = window.findChild<QAction *>(QStringLiteral("SensorHistoryAction"));
    if (opens != nullptr && std::strcmp(opens, "unnamed") == 0)
        action->setObjectName(QString());
    if (opens != nullptr &&
        (std::strcmp(opens, "window") == 0 || std::strcmp(opens, "nameless") == 0)) {
        const bool named = std::strcmp(opens, "window") == 0;
        QObject::connect(action, &QAction::triggered, [&history, named] {
            history = std::make_unique<QWidget>();
            if (named)
                history->setObjectName(QStringLiteral("SensorHistoryWindow"));
            history->resize(200, 100);
            history->show();
        });
    }
    window.show();
    return QApplication::exec();
}
