// A library preloaded into the programs the start-up benchmark measures. Qt
// calls qt_startup_hook once its application object exists; the hook then
// watches for the first paint of a top-level window and, once that paint has
// been delivered, writes one line to the file descriptor named by
// VST_BENCH_PAINT_FD:
//   painted <CLOCK_MONOTONIC nanoseconds> <VmHWM kB>
// With VST_BENCH_OPEN_HISTORY=1 it then triggers the action named
// SensorHistoryAction, as the View menu does, and reports the first paint of
// the next top-level window that shows (the history window, or a box telling
// why there is none):
//   history <ns before the trigger> <ns after that paint> <VmHWM kB> <object
//   name of that window, "-" if none> <path of libvostreltool-history.so in
//   the process, "-" if none>
// or "history none" without such an action, or without such a window within
// VST_BENCH_HISTORY_WAIT_MS (10000).
// With VST_BENCH_QUIT=1 it then ends the event loop, as closing the window
// would. Without VST_BENCH_PAINT_FD it does nothing.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Where the history's module was loaded from, if it was.
std::string historyModulePath() {
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return "-";
    char line[4096];
    std::string path = "-";
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        const char *at = std::strstr(line, "/libvostreltool-history.so");
        if (at == nullptr)
            continue;
        const char *start = std::strchr(line, '/');
        path.assign(start, static_cast<std::size_t>(at - start) + 26);
        break;
    }
    std::fclose(maps);
    return path;
}

long highWaterMarkKb() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kb;
}

class FirstPaintWatch : public QObject {
  public:
    FirstPaintWatch(int fd, bool quit, bool openHistory, int historyWaitMs)
        : fd_(fd), quit_(quit), openHistory_(openHistory), historyWaitMs_(historyWaitMs) {}

    bool eventFilter(QObject *target, QEvent *event) override {
        if (event->type() != QEvent::Paint || !target->isWidgetType() ||
            !static_cast<QWidget *>(target)->isWindow())
            return false;
        auto *window = static_cast<QWidget *>(target);
        // A zero timer runs once the paint, its children's paints and the
        // flush to the screen are done.
        if (stage_ == Stage::FirstPaint) {
            stage_ = Stage::Reported;
            mainWindow_ = window;
            QTimer::singleShot(0, this, [this] { reportFirstPaint(); });
        } else if (stage_ == Stage::HistoryAsked && window != mainWindow_) {
            stage_ = Stage::Reported;
            const QString name = window->objectName();
            QTimer::singleShot(0, this, [this, name] { reportHistory(name); });
        }
        return false;
    }

  private:
    enum class Stage { FirstPaint, HistoryAsked, Reported };

    void reportFirstPaint() {
        dprintf(fd_, "painted %lld %ld\n", monotonicNs(), highWaterMarkKb());
        if (!openHistory_) {
            finish();
            return;
        }
        QAction *action = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (action == nullptr)
                action = window->findChild<QAction *>(QStringLiteral("SensorHistoryAction"));
        if (action == nullptr) {
            dprintf(fd_, "history none\n");
            finish();
            return;
        }
        QTimer::singleShot(historyWaitMs_, this, [this] {
            if (stage_ != Stage::HistoryAsked)
                return;
            stage_ = Stage::Reported;
            dprintf(fd_, "history none\n");
            finish();
        });
        stage_ = Stage::HistoryAsked;
        asked_ = monotonicNs();
        // A box telling why there is no history runs its own loop in here.
        action->trigger();
    }

    void reportHistory(const QString &name) {
        dprintf(fd_, "history %lld %lld %ld %s %s\n", asked_, monotonicNs(), highWaterMarkKb(),
                name.isEmpty() ? "-" : qPrintable(name), historyModulePath().c_str());
        finish();
    }

    void finish() {
        QCoreApplication::instance()->removeEventFilter(this);
        ::close(fd_);
        // Every loop ends, a box's as well.
        if (quit_)
            QCoreApplication::quit();
    }

    int fd_;
    bool quit_;
    bool openHistory_;
    int historyWaitMs_;
    Stage stage_ = Stage::FirstPaint;
    QWidget *mainWindow_ = nullptr;
    long long asked_ = 0;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void qt_startup_hook() {
    const char *fdText = std::getenv("VST_BENCH_PAINT_FD");
    QCoreApplication *app = QCoreApplication::instance();
    if (fdText == nullptr || app == nullptr)
        return;
    const char *quit = std::getenv("VST_BENCH_QUIT");
    const char *history = std::getenv("VST_BENCH_OPEN_HISTORY");
    const char *wait = std::getenv("VST_BENCH_HISTORY_WAIT_MS");
    auto *watch = new FirstPaintWatch(std::atoi(fdText), quit != nullptr && quit[0] == '1',
                                      history != nullptr && history[0] == '1',
                                      wait != nullptr ? std::atoi(wait) : 10000);
    watch->setParent(app);
    app->installEventFilter(watch);
}
