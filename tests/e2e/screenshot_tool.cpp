// Pictures of the running tool for scripts/screenshot: the whole program in
// this process (the real start-up, the stand-in library, the emulator on a
// pseudo-terminal), polling every second. Once the phone has been connected
// for SECONDS (60 unless given), with a cable pull and a reconnect on the
// way, it draws the main window with its menu bar and the Sensor History
// window into PNG files. It also measures the client area under the menu
// bar: 553 x 505, every control where the window as built alone has it.
// Usage: screenshot_tool MAIN.png HISTORY.png [SECONDS]
#include "emulated_phone.h"
#include "tool_script.h"
#include "ui/form_main.h"
#include "ui/history_module.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace vostrel;
using Clock = std::chrono::steady_clock;

// The client area in the main window against a window built alone, which is
// the one the layout is checked on: the same size, every control at the same
// place (and size, but for the static texts, which follow their texts).
std::vector<std::string> measureClientArea(MainWindow &window, const QImage &picture) {
    std::vector<std::string> faults;
    TFormMain &form = window.form();
    const int menuHeight = window.menuBar()->height();
    std::printf("menu bar: %d px high; client area %dx%d at (%d,%d); window %dx%d; picture %dx%d\n",
                menuHeight, form.width(), form.height(), form.x(), form.y(), window.width(),
                window.height(), picture.width(), picture.height());
    if (form.size() != QSize(553, 505))
        faults.push_back("the client area is not 553 x 505");
    if (form.pos() != QPoint(0, menuHeight))
        faults.push_back("the client area does not start right under the menu bar");
    if (window.size() != QSize(553, 505 + menuHeight) ||
        picture.size() != window.size() * picture.devicePixelRatio())
        faults.push_back("the window is more than the client area and the menu bar");

    Station aloneStation;

    PhoneSession &alone = aloneStation.session();
    alone.SensorsUpdateDelay = 0;
    TFormMain reference(aloneStation);
    int compared = 0;
    for (QWidget *control :
         reference.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control->objectName().isEmpty())
            continue;
        auto *shown = form.findChild<QWidget *>(control->objectName(), Qt::FindDirectChildrenOnly);
        const bool followsText = control->objectName().endsWith(QStringLiteral("StText")) ||
                                 control->objectName() == QStringLiteral("ConnectLabel");
        ++compared;
        if (shown == nullptr || shown->pos() != control->pos() ||
            (!followsText && shown->size() != control->size()))
            faults.push_back("control " + control->objectName().toStdString() +
                             " is not at its place");
    }
    std::printf("%d controls compared with the window built alone\n", compared);
    return faults;
}

bool save(QWidget &window, const char *path, QImage *picture = nullptr) {
    const QImage image = window.grab().toImage();
    if (!image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "screenshot_tool: cannot write %s\n", path);
        return false;
    }
    if (picture != nullptr)
        *picture = image;
    std::printf("%s\n", path);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s MAIN.png HISTORY.png [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string mainPicture = std::filesystem::absolute(argv[1]).string();
    const std::string historyPicture = std::filesystem::absolute(argv[2]).string();
    const int seconds = argc == 4 ? std::atoi(argv[3]) : 60;

    std::string folder = (std::filesystem::temp_directory_path() / "vst-screenshot.XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("screenshot_tool: mkdtemp");
        return 1;
    }
    int result = 1;
    {
        // Half a minute in, the cable is pulled for two seconds: a gap and two
        // marks in the plots.
        e2e::EmulatedPhone phone(folder,
                                 {"--seed", "17", "--unplug-on", "ping:30", "--replug-after", "2"});
        if (!phone.running()) {
            std::fprintf(stderr, "screenshot_tool: the emulator: %s\n", phone.error().c_str());
            return 1;
        }
        e2e::writeWholeFile(folder + "/vostreltool.ini", "[Common]\n"
                                                         "ComNumber=2\n"
                                                         "InitServiceModeDelay=2\n"
                                                         "SensorsUpdateDelay=1\n"
                                                         "WorkMode=1\n");
        ::setenv("ZDK95EG_PORTS", (folder + "/tty%d").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        if (::chdir(folder.c_str()) != 0) {
            std::perror("screenshot_tool: chdir");
            return 1;
        }

        Clock::time_point connected{};
        std::vector<std::string> faults;
        bool saved = false;
        e2e::Script script;
        script.steps = {
            {"connected", e2e::identityShown,
             [&] {
                 connected = Clock::now();
                 auto *window = qobject_cast<MainWindow *>(FormMain->window());
                 if (window == nullptr) {
                     faults.push_back("the client area is not in a main window");
                     return;
                 }
                 // Opened from the View menu, as a user does; its module is
                 // the build's, as the program's is the one beside it.
                 window->setHistoryModule(std::make_unique<HistoryModule>(
                     std::vector<std::string>{VST_HISTORY_MODULE_DIR}));
                 window->SensorHistoryAction->trigger();
             },
             std::chrono::seconds(60)},
            {"polled long enough, connected again",
             [&] {
                 return Clock::now() - connected >= std::chrono::seconds(seconds) &&
                        e2e::identityShown() && FormMain->history().size() > 0 &&
                        FormMain->history().newest().readings.has_value();
             },
             [&] {
                 auto *window = qobject_cast<MainWindow *>(FormMain->window());
                 if (window == nullptr || window->sensorHistoryWindow() == nullptr) {
                     faults.push_back("the history window did not open");
                     return;
                 }
                 QImage picture;
                 saved = save(*window, mainPicture.c_str(), &picture) &&
                         save(*window->sensorHistoryWindow(), historyPicture.c_str());
                 for (const std::string &fault : measureClientArea(*window, picture))
                     faults.push_back(fault);
             },
             std::chrono::seconds(seconds + 60)},
        };
        e2e::runToolWithScript(script);
        for (const std::string &failure : script.failures)
            std::fprintf(stderr, "screenshot_tool: %s\n", failure.c_str());
        for (const std::string &fault : faults)
            std::fprintf(stderr, "screenshot_tool: %s\n", fault.c_str());
        result = saved && faults.empty() && script.failures.empty() ? 0 : 1;
    }
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(folder, ignored);
    return result;
}
