// A library preloaded into the programs the start-up benchmark measures. Qt
// calls qt_startup_hook once its application object exists; the hook then
// watches for the first paint of a top-level window and, once that paint has
// been delivered, writes one line to the file descriptor named by
// VST_BENCH_PAINT_FD:
//   painted <CLOCK_MONOTONIC nanoseconds> <VmHWM kB>
// With VST_BENCH_QUIT=1 it then ends the event loop, as closing the window
// would. Without VST_BENCH_PAINT_FD it does nothing.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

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
    FirstPaintWatch(int fd, bool quit) : fd_(fd), quit_(quit) {}

    bool eventFilter(QObject *target, QEvent *event) override {
        if (!seen_ && event->type() == QEvent::Paint && target->isWidgetType() &&
            static_cast<QWidget *>(target)->isWindow()) {
            seen_ = true;
            // A zero timer runs once the paint, its children's paints and the
            // flush to the screen are done.
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

  private:
    void report() {
        QCoreApplication::instance()->removeEventFilter(this);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        dprintf(fd_, "painted %lld %ld\n", ns, highWaterMarkKb());
        ::close(fd_);
        if (quit_)
            QCoreApplication::quit();
    }

    int fd_;
    bool quit_;
    bool seen_ = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void qt_startup_hook() {
    const char *fdText = std::getenv("VST_BENCH_PAINT_FD");
    QCoreApplication *app = QCoreApplication::instance();
    if (fdText == nullptr || app == nullptr)
        return;
    const char *quit = std::getenv("VST_BENCH_QUIT");
    auto *watch = new FirstPaintWatch(std::atoi(fdText), quit != nullptr && quit[0] == '1');
    watch->setParent(app);
    app->installEventFilter(watch);
}
