// The first-paint hook, preloaded into the floor window: it must report one
// well-formed line once the window has painted, and end the program only
// when asked to.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Reads one line from fd, waiting at most `seconds` (a guard against hangs).
std::string readLine(int fd, int seconds) {
    std::string line;
    while (line.empty() || line.back() != '\n') {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, seconds * 1000) <= 0)
            break;
        char c;
        if (::read(fd, &c, 1) != 1)
            break;
        line += c;
    }
    return line;
}

struct Row {
    const char *name;
    bool quit;
};

class PaintHook : public ::testing::TestWithParam<Row> {};

// Appends to a sanitizer's options for the child alone.
void addOption(const char *variable, const char *option) {
    const char *old = std::getenv(variable);
    const std::string value =
        old != nullptr && *old != '\0' ? std::string(old) + ":" + option : std::string(option);
    ::setenv(variable, value.c_str(), 1);
}

TEST_P(PaintHook, ReportsTheFirstPaintOnce) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string fd = std::to_string(pipeFds[1]);
    ::setenv("LD_PRELOAD", VST_PAINT_HOOK, 1);
    ::setenv("VST_BENCH_PAINT_FD", fd.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // In sanitizer builds: the preloaded hook comes before the address
    // sanitizer's runtime, which that runtime refuses unless told; and the
    // floor is nothing but Qt painting, whose thread pool works inside Qt's
    // uninstrumented libraries, where the thread sanitizer cannot see the
    // locks and reports races that are not there.
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string tsan = std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "";
    addOption("ASAN_OPTIONS", "verify_asan_link_order=0");
    addOption("TSAN_OPTIONS", "report_bugs=0");
    if (GetParam().quit)
        ::setenv("VST_BENCH_QUIT", "1", 1);
    else
        ::unsetenv("VST_BENCH_QUIT");
    const long long started = monotonicNs();
    char program[] = VST_FLOOR_WINDOW;
    char *argv[] = {program, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("VST_BENCH_PAINT_FD");
    ::unsetenv("VST_BENCH_QUIT");
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv("TSAN_OPTIONS", tsan.c_str(), 1);
    ::close(pipeFds[1]);
    ASSERT_EQ(spawned, 0);

    const std::string line = readLine(pipeFds[0], 60);
    long long painted = 0;
    long peakKb = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "painted %lld %ld\n", &painted, &peakKb), 2) << line;
    EXPECT_GT(painted, started);
    EXPECT_LT(painted, monotonicNs());
    EXPECT_GT(peakKb, 1024); // a Qt program holds megabytes
    // The hook closes its end after the one line.
    EXPECT_EQ(readLine(pipeFds[0], 60), "");
    ::close(pipeFds[0]);

    int status = 0;
    if (GetParam().quit) {
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        // Left alone, the window stays up until it is told to go.
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
        ::kill(pid, SIGTERM);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
}

const Row Rows[] = {{"EndsTheLoopWhenAsked", true}, {"LeavesTheProgramRunning", false}};

INSTANTIATE_TEST_SUITE_P(Floor, PaintHook, ::testing::ValuesIn(Rows),
                         [](const auto &info) { return std::string(info.param.name); });

// Asked to open the history, the hook triggers the action named as the
// tool's after the first paint and reports the next window's first paint by
// its name, or that none came.
struct HistoryRow {
    const char *name;
    const char *opens;  // the floor's --history-opens
    const char *window; // the name reported, or nullptr for "history none"
};

class HistoryHook : public ::testing::TestWithParam<HistoryRow> {};

TEST_P(HistoryHook, ReportsTheNextWindowsFirstPaint) {
    const HistoryRow &row = GetParam();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string fd = std::to_string(pipeFds[1]);
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string tsan = std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "";
    ::setenv("LD_PRELOAD", VST_PAINT_HOOK, 1);
    ::setenv("VST_BENCH_PAINT_FD", fd.c_str(), 1);
    ::setenv("VST_BENCH_QUIT", "1", 1);
    ::setenv("VST_BENCH_OPEN_HISTORY", "1", 1);
    ::setenv("VST_BENCH_HISTORY_WAIT_MS", "300", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    addOption("ASAN_OPTIONS", "verify_asan_link_order=0");
    addOption("TSAN_OPTIONS", "report_bugs=0");
    char program[] = VST_FLOOR_WINDOW;
    char option[] = "--history-opens";
    std::string opens = row.opens;
    char *argv[] = {program, option, opens.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
    for (const char *name : {"LD_PRELOAD", "VST_BENCH_PAINT_FD", "VST_BENCH_QUIT",
                             "VST_BENCH_OPEN_HISTORY", "VST_BENCH_HISTORY_WAIT_MS"})
        ::unsetenv(name);
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv("TSAN_OPTIONS", tsan.c_str(), 1);
    ::close(pipeFds[1]);
    ASSERT_EQ(spawned, 0);

    long long painted = 0;
    long peakKb = 0;
    const std::string first = readLine(pipeFds[0], 60);
    ASSERT_EQ(std::sscanf(first.c_str(), "painted %lld %ld\n", &painted, &peakKb), 2) << first;
    const std::string second = readLine(pipeFds[0], 60);
    if (row.window == nullptr) {
        EXPECT_EQ(second, "history none\n");
    } else {
        long long asked = 0, shown = 0;
        char name[64] = {}, module[256] = {};
        ASSERT_EQ(std::sscanf(second.c_str(), "history %lld %lld %ld %63s %255s", &asked, &shown,
                              &peakKb, name, module),
                  5)
            << second;
        EXPECT_GE(asked, painted);
        EXPECT_GT(shown, asked);
        EXPECT_EQ(std::string(name), row.window);
        EXPECT_EQ(std::string(module), "-") << "the floor loads no history module";
    }
    EXPECT_EQ(readLine(pipeFds[0], 60), "");
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

const HistoryRow HistoryRows[] = {
    {"NamedWindow", "window", "SensorHistoryWindow"},
    {"NamelessWindow", "nameless", "-"},
    {"NoWindowComes", "nothing", nullptr},
    {"NoActionToTrigger", "unnamed", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Floor, HistoryHook, ::testing::ValuesIn(HistoryRows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
