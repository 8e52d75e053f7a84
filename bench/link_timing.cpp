// Times the tool's phone work from inside its own message loop: the whole
// tool runs in this process (the real start-up code and library) against the
// phone emulator, which paces its replies at the line speed as a real line
// does. Prints one line per sample for bench/run:
//
//     <what> <elapsed ms> <bytes on the wire>
//
// where what is connection, tick, read, write or repaint (the whole window).
// The bytes are counted from the library's protocol trace over the same span
// (both directions, as sent on the wire, stuffing included), so the wire time
// is 10 bits a byte of them.
//
//     vst-link-timing EMULATOR FOLDER [SAMPLES [EMULATOR-OPTION...]]
//
// Options after SAMPLES go to the emulator (say --ignore get-sensor-data, for
// the ticks of a phone that never sends its sensors).
//
// The library is found through the ordinary search (LD_LIBRARY_PATH).
#include "app/startup.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vostrel::testing::controlsOf;

using Clock = std::chrono::steady_clock;
using vostrel::FormMain;

std::string Folder;
int Samples = 10;
pid_t Emulator = -1;
bool Failed = false;

void fail(const std::string &why) {
    std::fprintf(stderr, "vst-link-timing: %s\n", why.c_str());
    Failed = true;
    if (FormMain != nullptr)
        FormMain->window()->close();
}

// Wire bytes of the frames in a trace text: each frame line holds
// "-> " or "<- ", the bytes in hex separated by single spaces, then two spaces.
std::size_t wireBytes(const std::string &trace) {
    std::size_t bytes = 0;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t at = line.find(" -> ");
        if (at == std::string::npos)
            at = line.find(" <- ");
        if (at == std::string::npos)
            continue;
        const std::size_t start = at + 4;
        const std::size_t end = line.find("  ", start);
        const std::string hex = line.substr(start, end == std::string::npos ? end : end - start);
        bytes += (hex.size() + 1) / 3;
    }
    return bytes;
}

// The trace grows as the library writes it; each span reads what is new.
class TraceReader {
  public:
    explicit TraceReader(std::string path) : path_(std::move(path)) {}
    void skip() { take(); }
    std::size_t take() {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::ostringstream text;
        text << in.rdbuf();
        offset_ += text.str().size();
        return wireBytes(text.str());
    }

  private:
    std::string path_;
    std::size_t offset_ = 0;
};

TraceReader *Trace = nullptr;

void report(const char *what, Clock::duration elapsed, std::size_t bytes) {
    std::printf("%s %.3f %zu\n", what, std::chrono::duration<double, std::milli>(elapsed).count(),
                bytes);
    std::fflush(stdout);
}

// One synchronous call of the window, timed on the GUI thread it blocks.
void timeCall(const char *what, const std::function<void()> &call) {
    Trace->skip();
    const auto start = Clock::now();
    call();
    const auto elapsed = Clock::now() - start;
    report(what, elapsed, Trace->take());
}

// The connection ends when the worker marks the phone connected, which it
// does after the identity and the block are on the screen. A watcher thread
// notes that moment finely; the script's own timer is much coarser.
std::atomic<bool> Watching{false};
std::atomic<Clock::rep> ConnectedAt{0};

void watchConnection(const std::atomic<int32_t> *connected) {
    while (Watching.load()) {
        if (connected->load() == 1) {
            ConnectedAt.store(Clock::now().time_since_epoch().count());
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Notes the window's first paint; the step after it runs once that paint is over.
class FirstPaint final : public QObject {
  public:
    bool seen = false;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
};
FirstPaint *Painted = nullptr;

enum class Stage { Start, Connecting, Measure, Done };
Stage Current = Stage::Start;
Clock::time_point ConnectStart;
Clock::time_point StageStart;
std::thread Watcher;

void step() {
    if (FormMain == nullptr || Current == Stage::Done)
        return;
    if (Clock::now() - StageStart > std::chrono::seconds(30) && Current != Stage::Start) {
        fail("the phone did not connect within 30 s");
        Current = Stage::Done;
        return;
    }
    switch (Current) {
    case Stage::Start:
        // The tool's own timer stays off: every tick here is one we time.
        controlsOf(*FormMain).AllTimer->stop();
        // The window's first paint (fonts, glyphs, the paint threads) is
        // start-up's work; the connection is timed once it is done.
        if (Painted == nullptr) {
            Painted = new FirstPaint;
            Painted->setParent(FormMain);
            FormMain->installEventFilter(Painted);
            FormMain->update();
        }
        if (!Painted->seen)
            return;
        FormMain->removeEventFilter(Painted);
        Trace->skip();
        Watching.store(true);
        Watcher = std::thread(watchConnection, &FormMain->MobileConnected);
        StageStart = ConnectStart = Clock::now();
        FormMain->PollTimerTick();
        Current = Stage::Connecting;
        return;
    case Stage::Connecting: {
        const Clock::rep at = ConnectedAt.load();
        if (at == 0)
            return;
        Watcher.join();
        report("connection", Clock::time_point(Clock::duration(at)) - ConnectStart, Trace->take());
        if (controlsOf(*FormMain).MobileHWIdStText->text() == QStringLiteral("--") ||
            controlsOf(*FormMain).field(9)->text() != QStringLiteral("10")) {
            fail("connected without the identity and the block shown");
            Current = Stage::Done;
            return;
        }
        Current = Stage::Measure;
        return;
    }
    case Stage::Measure:
        for (int i = 0; i < Samples; ++i)
            timeCall("tick", [] { FormMain->PollTimerTick(); });
        for (int i = 0; i < Samples; ++i)
            timeCall("read", [] { FormMain->ReadPhone(); });
        for (int i = 0; i < Samples; ++i)
            timeCall("write", [] { FormMain->WritePhone(); });
        // Read and Write Phone repaint the whole window first, so that their
        // status shows while the GUI thread waits; this is that repaint's share.
        for (int i = 0; i < Samples; ++i)
            timeCall("repaint", [] { FormMain->repaint(); });
        if (FormMain->MobileConnected.load() != 1)
            fail("the phone dropped out while measured");
        Current = Stage::Done;
        FormMain->window()->close();
        return;
    case Stage::Done:
        return;
    }
}

void startScript() {
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, step);
    timer->start(5);
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> EmulatorOptions;

// Starts the emulator on FOLDER/tty1 and waits for the path it prints.
bool startEmulator(const std::string &program) {
    int out[2];
    if (::pipe(out) != 0)
        return false;
    Emulator = ::fork();
    if (Emulator == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        std::vector<std::string> args{
            program, "--link", Folder + "/tty1", "--store", Folder + "/phone-store", "--quiet"};
        args.insert(args.end(), EmulatorOptions.begin(), EmulatorOptions.end());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char c = 0;
    bool line = false;
    while (::read(out[0], &c, 1) == 1)
        if (c == '\n') {
            line = true;
            break;
        }
    ::close(out[0]);
    return Emulator > 0 && line;
}

void stopEmulator() {
    if (Emulator <= 0)
        return;
    ::kill(Emulator, SIGTERM);
    ::waitpid(Emulator, nullptr, 0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vst-link-timing EMULATOR FOLDER [SAMPLES]\n");
        return 2;
    }
    Folder = argv[2];
    if (argc > 3)
        Samples = std::atoi(argv[3]);
    for (int i = 4; i < argc; ++i)
        EmulatorOptions.emplace_back(argv[i]);
    // Block 67 holds the words 1 to 10, so a read visibly fills the fields.
    writeFile(Folder + "/phone-store",
              "zdk-phone-emulator eelite store 1\n"
              "block 67 version 3 data 0100020003000400050006000700080009000a00\n");
    writeFile(Folder + "/vostreltool.ini", "[Common]\nComNumber=2\nBaudRate=57600\n"
                                           "SensorsUpdateDelay=60\nWorkMode=1\n"
                                           "[Debug]\nDoTrace=YES\nTraceFile=trace.log\n");
    ::setenv("ZDK95EG_PORTS", (Folder + "/tty%d").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
    if (::chdir(Folder.c_str()) != 0) {
        std::perror("vst-link-timing: chdir");
        return 2;
    }
    if (!startEmulator(argv[1])) {
        std::fprintf(stderr, "vst-link-timing: the emulator did not start\n");
        stopEmulator();
        return 2;
    }
    TraceReader trace(Folder + "/trace.log");
    Trace = &trace;
    qAddPreRoutine(startScript);
    char name[] = "vostreltool";
    char *toolArgv[] = {name, nullptr};
    const int code = vostrel::runVostrelTool(1, toolArgv);
    Watching.store(false);
    if (Watcher.joinable())
        Watcher.join();
    stopEmulator();
    if (code != 0 || Current != Stage::Done)
        Failed = true;
    return Failed ? 1 : 0;
}
