// Resident memory of the tool's windows over a long run, fed at speed: the
// main window and its Sensor History window open, a phone that answers every
// tick (bound entry points of this program; one sensor read in a hundred
// fails), a clock that moves one second a tick, the fastest interval. The
// window's own tick handler runs 24 h of ticks, then as many again; the
// event loop runs every minute of ticks, when the history window redraws
// (in a run it redraws after each tick) and the charts are painted.
// Prints one line:
//   start_kib day_kib two_days_kib ring_bytes ticks_a_day seconds
// where the sizes are VmRSS from /proc/self/status.
// Usage: vst-history-memory [TICKS_A_DAY]
#include "ui/history_module.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFont>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

long Tick = 0;

int32_t ping(int32_t) {
    return 1;
}

// Readings that drift slowly, as a phone's do.
int32_t sensors(int32_t, SensorData *data) {
    ++Tick;
    const double phase = static_cast<double>(Tick) / 600.0;
    *data = {3.9 + 0.02 * std::sin(phase),     4.1 + 0.02 * std::sin(phase * 1.3),
             3.7 + 0.02 * std::cos(phase),     25.0 + 2.0 * std::sin(phase / 7),
             21.0 + 1.0 * std::cos(phase / 5), 30.0 + 3.0 * std::sin(phase / 3)};
    return Tick % 100 == 0 ? 0 : 1;
}

int32_t quietCall(int32_t) {
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    const long ticksADay = argc > 1 ? std::atol(argv[1]) : 24L * 60 * 60;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrel Sensors Tool"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));

    vostrel::Station station;

    vostrel::PhoneSession &session = station.session();
    session.SensorsUpdateDelay = 0; // the benchmark calls the tick itself
    session.PortHandle = 1;
    session.Zdk.WPingMobile = ping;
    session.Zdk.WGetSensorData = sensors;
    session.Zdk.WMobileOff = quietCall;
    session.MobileConnected.store(1);

    vostrel::MainWindow window(station);
    vostrel::TFormMain &form = window.form();
    auto now = vostrel::SampleClock::now();
    form.history().clock = [&now] { return now; };
    form.history().tickInterval = std::chrono::seconds(1);
    window.setHistoryModule(
        std::make_unique<vostrel::HistoryModule>(std::vector<std::string>{VST_HISTORY_MODULE_DIR}));
    window.show();
    window.ShowSensorHistory();
    if (window.sensorHistoryWindow() == nullptr) {
        std::fprintf(stderr, "vst-history-memory: no history window from %s\n",
                     VST_HISTORY_MODULE_DIR);
        return 1;
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const long start = residentKib();

    const auto began = std::chrono::steady_clock::now();
    const auto feed = [&](long ticks) {
        for (long t = 0; t < ticks; ++t) {
            now += std::chrono::seconds(1);
            form.PollTimerTick();
            if (t % 60 == 0)
                QCoreApplication::processEvents();
        }
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    };
    feed(ticksADay);
    const long day = residentKib();
    feed(ticksADay);
    const long twoDays = residentKib();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    const std::size_t expected =
        std::min<std::size_t>(form.history().capacity(), static_cast<std::size_t>(2 * ticksADay));
    if (form.history().size() != expected || session.MobileConnected.load() != 1) {
        std::fprintf(stderr, "vst-history-memory: the ring holds %zu of %zu samples\n",
                     form.history().size(), form.history().capacity());
        return 1;
    }
    std::printf("%ld %ld %ld %zu %ld %.1f\n", start, day, twoDays, form.history().bytesWhenFull(),
                ticksADay, seconds);
    return 0;
}
