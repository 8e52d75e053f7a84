// The real vostreltool on a real X server (a private Xvfb): a start-up that
// fails is told in a box and on stderr with exit code 1, and an X server that
// goes away while the tool runs ends it without a crash, with the trace
// stopped and the port closed. The tool gets a session bus of the test's own,
// as on a desktop, or none, as on a server; never the machine's.
#include "emulated_phone.h"
#include "link/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/session_bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace vostrel::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uid_t Nobody = 65534;

// Allowances that only guard against a hang. They hold with four tests a core
// on two busy cores under the thread sanitizer, where the tool needs tens of
// seconds to show a box or to reach the phone; a healthy run never waits them
// out, and each says what it waited for when it gives up.
constexpr std::chrono::seconds XServerGuard(60);
constexpr std::chrono::seconds WindowGuard(120);
constexpr std::chrono::seconds PollingGuard(180);
constexpr std::chrono::seconds EndGuard(120);

// An X server of this test's own, on a display number it picks itself.
class PrivateXServer {
  public:
    PrivateXServer() {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        vsttest::ChildOptions child;
        // -ac: the tool may run as another user than the test.
        child.argv = {"/usr/bin/Xvfb", "-displayfd", "3",   "-screen", "0",
                      "1024x768x24",   "-nolisten",  "tcp", "-ac"};
        const vst::UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        child.stderrFd = devNull.get();
        const int writeEnd = pipeFds[1];
        child.inChild = [writeEnd] { return ::dup2(writeEnd, 3) == 3; };
        pid_ = vsttest::startChild(child);
        ::close(pipeFds[1]);
        std::string number;
        bool ended = false;
        const auto deadline = Clock::now() + XServerGuard;
        for (char c = 0; Clock::now() < deadline;) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            ended = ::read(pipeFds[0], &c, 1) != 1;
            if (ended || c == '\n')
                break;
            number += c;
        }
        ::close(pipeFds[0]);
        if (!number.empty() && !ended)
            display_ = ":" + number;
        else
            error_ = ended ? "Xvfb ended before it gave its display number"
                           : "Xvfb gave no display number within " +
                                 std::to_string(XServerGuard.count()) + " s";
    }
    ~PrivateXServer() { kill(); }
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    const std::string &display() const { return display_; }
    const std::string &error() const { return error_; }
    void kill() { vsttest::killChild(pid_); }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

std::string windowSearch(const std::string &display, const std::string &title) {
    return "DISPLAY=" + display + " timeout " + std::to_string(WindowGuard.count()) +
           " xdotool search --sync --onlyvisible --name '^" + title + "$'";
}

std::string noWindow(const std::string &display, const std::string &title) {
    return "no visible window named \"" + title + "\" on " + display + " within " +
           std::to_string(WindowGuard.count()) + " s";
}

// Whether a visible window with that title appears within the guard.
bool windowShown(const std::string &display, const std::string &title) {
    return std::system((windowSearch(display, title) + " >/dev/null 2>&1").c_str()) == 0;
}

// The id of a shown window with this exact title, once one shows; empty when
// none does within the guard.
std::string shownWindow(const std::string &display, const std::string &title) {
    const std::string find = windowSearch(display, title) + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> found(::popen(find.c_str(), "r"), ::pclose);
    char window[64] = {};
    if (!found || std::fgets(window, sizeof window, found.get()) == nullptr)
        return {};
    return std::string(window, std::strcspn(window, "\n"));
}

// Waits for a shown window with this exact title and presses Return in it;
// false when none shows within the guard.
bool answerWindow(const std::string &display, const std::string &title) {
    const std::string window = shownWindow(display, title);
    if (window.empty())
        return false;
    // The box closes on the key press, so xdotool may find its window gone
    // for the release: its outcome tells nothing.
    const std::string press =
        "DISPLAY=" + display + " xdotool key --window " + window + " Return >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(press.c_str());
    return true;
}

// The session bus the tool gets: one of the test's own, as on a desktop, or
// an address where nothing listens, as on a server without D-Bus.
enum class SessionBus { Private, None };

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ASSERT_FALSE(x.display().empty()) << x.error();
        runtimeDir = folder.file("runtime");
        ASSERT_EQ(::mkdir(runtimeDir.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(folder.file("locks").c_str(), 0777), 0);
    }
    void TearDown() override {
        if (tool > 0) {
            ::kill(tool, SIGKILL);
            ::waitpid(tool, nullptr, 0);
        }
        if (bus) {
            EXPECT_TRUE(bus->stop()) << "the private session bus did not end on SIGTERM";
        }
    }

    // The tool on the private display with the given session bus; as nobody
    // when asked and run as root.
    void startTool(const std::vector<std::pair<std::string, std::string>> &environment,
                   SessionBus sessionBus, bool asNobody = false) {
        const bool switchUser = asNobody && ::geteuid() == 0;
        if (switchUser) {
            ::chmod(folder.path().c_str(), 0777);
            ::chown(runtimeDir.c_str(), Nobody, Nobody);
        }
        std::string busAddress = vsttest::closedSessionBusAddress(folder.path());
        if (sessionBus == SessionBus::Private) {
            if (!bus) {
                ASSERT_NO_FATAL_FAILURE(startSessionBus(switchUser));
            }
            busAddress = bus->address();
        }
        vsttest::ChildOptions child;
        child.argv = {VST_TOOL_PATH};
        child.workingDirectory = folder.path();
        child.set = {{"DISPLAY", x.display()},
                     {"QT_QPA_PLATFORM", "xcb"},
                     {"QT_QPA_PLATFORMTHEME", "generic"},
                     {"DBUS_SESSION_BUS_ADDRESS", busAddress},
                     {"XDG_RUNTIME_DIR", runtimeDir},
                     {"ZDK95EG_LOCKDIR", folder.file("locks")},
                     {"XDG_DATA_HOME", folder.file("data")},
                     {"XDG_CONFIG_HOME", folder.file("config")}};
        child.set.insert(child.set.end(), environment.begin(), environment.end());
        errorPath = folder.file("stderr.txt");
        const vst::UniqueFd error(
            ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        child.stderrFd = error.get();
        if (switchUser) {
            child.inChild = [] {
                return ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 &&
                       ::setuid(Nobody) == 0;
            };
        }
        tool = vsttest::startChild(child);
        ASSERT_GT(tool, 0);
    }
    // The private session bus, before the tool when the test needs it first.
    void startSessionBus(bool forNobody = false) {
        const std::string busFolder = folder.file("bus");
        ASSERT_EQ(::mkdir(busFolder.c_str(), 0700), 0);
        if (forNobody) {
            ASSERT_EQ(::chown(busFolder.c_str(), Nobody, Nobody), 0);
        }
        bus.emplace(busFolder, forNobody ? std::optional<uid_t>(Nobody) : std::nullopt);
        ASSERT_TRUE(bus->running()) << bus->error();
    }
    // Whether the running tool is a client of the private bus, as the bus tells it.
    bool toolOnTheBus() const {
        if (!bus)
            return false;
        const std::vector<pid_t> clients = bus->clients();
        return std::find(clients.begin(), clients.end(), tool) != clients.end();
    }
    // The tool on the private session bus with the emulated phone at its
    // port 2, read every second, the protocol trace on; once it reads.
    void startToolOnPhone() {
        writeWholeFile(folder.file("vostreltool.ini"),
                       "[Common]\nComNumber=2\nSensorsUpdateDelay=1\n[Debug]\nDoTrace=Yes\n");
        phone.emplace(folder.path(), std::vector<std::string>{});
        ASSERT_TRUE(phone->running()) << phone->error();
        startTool({{"ZDK95EG_PORTS", folder.file("tty%d")}}, SessionBus::Private);
        ASSERT_TRUE(sensorsRead());
    }
    // Whether the protocol trace (DoTrace=Yes) shows a sensor reading within the guard.
    ::testing::AssertionResult sensorsRead() const {
        const std::string trace = folder.file("trace.log");
        const auto deadline = Clock::now() + PollingGuard;
        while (readWholeFile(trace).find("GET_SENSOR_DATA reply") == std::string::npos &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (readWholeFile(trace).find("GET_SENSOR_DATA reply") != std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no sensor reading in the protocol trace within "
                                             << PollingGuard.count() << " s" << toolSaid();
    }
    // What the tool said on stderr, for a failure's message.
    std::string toolSaid() const {
        return "; the tool's standard error:\n" + readWholeFile(errorPath);
    }
    // The exit code, or -1 for a signal (say a crash), or none on a hang.
    std::optional<int> waitTool() {
        const std::optional<int> status = vsttest::waitForChild(tool, EndGuard);
        if (!status)
            return std::nullopt;
        tool = -1;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    TempFolder folder;
    std::optional<EmulatedPhone> phone;
    PrivateXServer x;
    std::optional<vsttest::PrivateSessionBus> bus;
    std::string runtimeDir;
    std::string errorPath;
    pid_t tool = -1;
};

// A pseudo-terminal that stands for a serial device the tool cannot have.
class Terminal {
  public:
    Terminal() {
        master_ = vst::UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[64];
        if (master_ && ::grantpt(master_.get()) == 0 && ::unlockpt(master_.get()) == 0 &&
            ::ptsname_r(master_.get(), name, sizeof name) == 0)
            path_ = name;
    }
    const std::string &path() const { return path_; }
    // Held by another program: open and locked.
    bool hold() {
        held_ = vst::UniqueFd(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        return held_ && ::flock(held_.get(), LOCK_EX | LOCK_NB) == 0;
    }

  private:
    vst::UniqueFd master_;
    vst::UniqueFd held_;
    std::string path_;
};

struct FailureRow {
    const char *name;
    std::function<void(const TempFolder &, Terminal &,
                       std::vector<std::pair<std::string, std::string>> &, bool &asNobody)>
        prepare;
    const char *stderrSays;
    bool box;
};

void PrintTo(const FailureRow &row, std::ostream *out) {
    *out << row.name;
}

const FailureRow FailureRows[] = {
    {"NoDevice",
     [](const TempFolder &folder, Terminal &, auto &env, bool &) {
         env.push_back({"ZDK95EG_PORTS", folder.file("missing%d")});
     },
     "not found", true},
    {"NoPermission",
     [](const TempFolder &, Terminal &t, auto &env, bool &asNobody) {
         // Root is not held off by a mode: the tool runs as nobody then.
         ::chmod(t.path().c_str(), ::geteuid() == 0 ? 0600 : 0000);
         env.push_back({"ZDK95EG_PORTS", t.path()});
         asNobody = true;
     },
     "No permission to open", true},
    {"Busy",
     [](const TempFolder &, Terminal &t, auto &env, bool &) {
         ASSERT_TRUE(t.hold());
         env.push_back({"ZDK95EG_PORTS", t.path()});
     },
     "is in use", true},
    {"UnwritableLog",
     [](const TempFolder &folder, Terminal &, auto &, bool &asNobody) {
         writeWholeFile(folder.file("vostreltool.ini"), "[Debug]\nLogFile=locked.log\n");
         writeWholeFile(folder.file("locked.log"), "");
         ::chmod(folder.file("locked.log").c_str(), 0444);
         asNobody = true; // root writes any file
     },
     "cannot create the log locked.log", false},
};

class StartupFailure : public Desktop,
                       public ::testing::WithParamInterface<std::tuple<FailureRow, SessionBus>> {};

TEST_P(StartupFailure, IsToldInABoxAndOnStderrWithExitCodeOne) {
    const auto &[row, sessionBus] = GetParam();
    Terminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    std::vector<std::pair<std::string, std::string>> environment;
    bool asNobody = false;
    row.prepare(folder, terminal, environment, asNobody);
    startTool(environment, sessionBus, asNobody);
    if (row.box) {
        EXPECT_TRUE(answerWindow(x.display(), "Vostrel Sensors Tool"))
            << noWindow(x.display(), "Vostrel Sensors Tool") << toolSaid();
    }
    const std::optional<int> code = waitTool();
    ASSERT_TRUE(code.has_value()) << "vostreltool did not end within " << EndGuard.count() << " s"
                                  << toolSaid();
    const std::string said = readWholeFile(errorPath);
    EXPECT_EQ(*code, 1) << said;
    EXPECT_NE(said.find(row.stderrSays), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Rows, StartupFailure,
                         ::testing::Combine(::testing::ValuesIn(FailureRows),
                                            ::testing::Values(SessionBus::Private,
                                                              SessionBus::None)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == SessionBus::Private ? "_PrivateBus"
                                                                                    : "_NoBus");
                         });

// A termination signal while the start-up failure's box waits for its OK
// closes the box: the tool ends with the failure's exit code, not a hang.
// On a desktop's bus, which the tool is seen to use.
TEST_F(Desktop, ASignalClosesTheStartupFailureBox) {
    startTool({{"ZDK95EG_PORTS", folder.file("missing%d")}}, SessionBus::Private);
    ASSERT_TRUE(windowShown(x.display(), "Vostrel Sensors Tool"))
        << noWindow(x.display(), "Vostrel Sensors Tool") << toolSaid();
    EXPECT_TRUE(toolOnTheBus()) << "the tool did not connect to the private session bus";
    ::kill(tool, SIGTERM);
    const std::optional<int> code = waitTool();
    ASSERT_TRUE(code.has_value()) << "the box held the tool for " << EndGuard.count()
                                  << " s after SIGTERM" << toolSaid();
    EXPECT_EQ(*code, 1) << toolSaid();
}

// Sends keys (xdotool's names, or text with type) to the shown window with
// this exact title; false when none shows within the guard.
bool sendToWindow(const std::string &display, const std::string &title,
                  const std::vector<std::string> &keys, const std::string &typed = "") {
    const std::string id = shownWindow(display, title);
    if (id.empty())
        return false;
    const std::string prefix = "DISPLAY=" + display + " xdotool ";
    for (const std::string &key : keys) {
        if (key == "type") [[maybe_unused]]
            const int typedIn = std::system(
                (prefix + "type --window " + id + " '" + typed + "' >/dev/null 2>&1").c_str());
        else [[maybe_unused]]
            const int pressed = std::system(
                (prefix + "key --window " + id + " " + key + " >/dev/null 2>&1").c_str());
    }
    return true;
}

// A port that does not open at start, on a desktop: the box offers the list
// of ports; the device chosen there is kept in the user's ports.conf and the
// start goes on with it to the window, which reaches the phone there.
TEST_F(Desktop, ThePortBoxOffersTheListAndTheStartGoesOnWithThePortChosen) {
    phone.emplace(folder.path(), std::vector<std::string>{});
    ASSERT_TRUE(phone->running()) << phone->error();
    const std::string portsConf = folder.file("config/zdk95eg/ports.conf");
    std::filesystem::create_directories(folder.file("config/zdk95eg"));
    writeWholeFile(portsConf, folder.file("unplugged") + "\n");
    writeWholeFile(folder.file("vostreltool.ini"),
                   "[Common]\nSensorsUpdateDelay=1\n[Debug]\nDoTrace=Yes\n");
    startTool({{"XDG_CONFIG_HOME", folder.file("config")}}, SessionBus::None);
    ASSERT_TRUE(sendToWindow(x.display(), "Vostrel Sensors Tool", {"alt+c"}))
        << noWindow(x.display(), "Vostrel Sensors Tool") << toolSaid();
    ASSERT_TRUE(
        sendToWindow(x.display(), "Choose a Port", {"alt+d", "type", "Return"}, phone->linkPath()))
        << noWindow(x.display(), "Choose a Port") << toolSaid();
    ASSERT_TRUE(windowShown(x.display(), "Vostrel Sensors Tool v1.1"))
        << noWindow(x.display(), "Vostrel Sensors Tool v1.1") << toolSaid();
    EXPECT_TRUE(sensorsRead());
    ::kill(tool, SIGTERM);
    const std::optional<int> code = waitTool();
    ASSERT_TRUE(code.has_value()) << toolSaid();
    EXPECT_EQ(*code, 0) << toolSaid();
    EXPECT_NE(readWholeFile(portsConf).find("\n" + phone->linkPath() + "\n"), std::string::npos)
        << readWholeFile(portsConf);
    const std::string log = readWholeFile(folder.file("output.log"));
    const std::size_t refused = log.find("ZDK-Error: ");
    ASSERT_NE(refused, std::string::npos) << log;
    EXPECT_NE(log.find("Port device: " + phone->linkPath() + "\n", refused), std::string::npos)
        << log;
}

// The X server killed while the tool polls a phone: no crash; the worker is
// stopped, the trace stopped and the port closed before the process ends.
TEST_F(Desktop, LosingTheXServerEndsTheToolInOrder) {
    ASSERT_NO_FATAL_FAILURE(startToolOnPhone());
    const std::string trace = folder.file("trace.log");
    EXPECT_TRUE(toolOnTheBus()) << "the tool did not connect to the private session bus";

    x.kill();
    const std::optional<int> code = waitTool();
    ASSERT_TRUE(code.has_value()) << "vostreltool did not end within " << EndGuard.count()
                                  << " s after its X server was killed" << toolSaid();
    EXPECT_EQ(*code, 1) << "ended by a signal: " << readWholeFile(errorPath);
    const std::string text = readWholeFile(trace);
    EXPECT_NE(text.find("-- trace stopped", text.size() > 200 ? text.size() - 200 : 0),
              std::string::npos)
        << text.substr(text.size() > 400 ? text.size() - 400 : 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("locks"))) << "the port's lock was left";
    const std::string log = readWholeFile(folder.file("output.log"));
    EXPECT_NE(log.find("Supported Mobiles:\n"), std::string::npos) << log;
    EXPECT_EQ(phone->stop(), 0);
}

// A screen reader's side of the accessibility bus: it asks the registry for
// events, hears them, and reads the tool's objects.
class ScreenReader : public QObject {
    Q_OBJECT

  public:
    // An object on the accessibility bus: the program's bus name and its path.
    struct Object {
        QString service;
        QString path;
    };
    // An object's "accessible-description" change as it was sent.
    struct Heard {
        QString service;
        QString path;
        QString value;
    };

    explicit ScreenReader(const std::string &address)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(address), connectionName())) {
        bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                     QStringLiteral("PropertyChange"), this, SLOT(hear(QDBusMessage)));
    }
    ~ScreenReader() override { QDBusConnection::disconnectFromBus(connectionName()); }

    // Why the bus cannot be reached; empty when it can.
    QString error() const { return bus_.isConnected() ? QString() : bus_.lastError().message(); }
    // Has the registry ask programs for this kind of event; its refusal, or empty.
    QString listenTo(const QString &event) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        call << event << QStringList() << QString();
        const QDBusMessage reply = bus_.call(call, QDBus::Block, CallGuard);
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
    }
    const std::vector<Heard> &heard() const { return heard_; }

    // The programs the registry knows.
    std::vector<Object> programs() {
        return children({QStringLiteral("org.a11y.atspi.Registry"),
                         QStringLiteral("/org/a11y/atspi/accessible/root")});
    }
    std::vector<Object> children(const Object &object) {
        std::vector<Object> found;
        const QDBusMessage reply = ask(object, Accessible, QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty())
            return found;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Object child;
            QDBusObjectPath path;
            list.beginStructure();
            list >> child.service >> path;
            list.endStructure();
            child.path = path.path();
            found.push_back(child);
        }
        list.endArray();
        return found;
    }
    QString name(const Object &object) { return property(object, QStringLiteral("Name")); }
    QString description(const Object &object) {
        return property(object, QStringLiteral("Description"));
    }
    // ATSPI_ROLE_*; 0 (invalid) when the object does not answer.
    uint role(const Object &object) {
        const QDBusMessage reply = ask(object, Accessible, QStringLiteral("GetRole"));
        return reply.arguments().isEmpty() ? 0 : reply.arguments().first().toUInt();
    }
    // Each action's name with its key binding.
    std::vector<std::pair<QString, QString>> actions(const Object &object) {
        std::vector<std::pair<QString, QString>> found;
        const QDBusMessage reply =
            ask(object, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        if (reply.arguments().isEmpty())
            return found;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString action, description, keys;
            list.beginStructure();
            list >> action >> description >> keys;
            list.endStructure();
            found.emplace_back(action, keys);
        }
        list.endArray();
        return found;
    }
    // The key binding of the action at index, as GetKeyBinding tells it.
    QString keyBinding(const Object &object, int index) {
        QDBusMessage call = QDBusMessage::createMethodCall(object.service, object.path,
                                                           QStringLiteral("org.a11y.atspi.Action"),
                                                           QStringLiteral("GetKeyBinding"));
        call << index;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, CallGuard);
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    }
    // The first object under root, itself included, with this role and name.
    std::optional<Object> find(const Object &root, uint wantedRole, const QString &wantedName) {
        if (role(root) == wantedRole && name(root) == wantedName)
            return root;
        for (const Object &child : children(root)) {
            if (std::optional<Object> found = find(child, wantedRole, wantedName))
                return found;
        }
        return std::nullopt;
    }

  private slots:
    void hear(const QDBusMessage &message) {
        const QList<QVariant> args = message.arguments();
        if (args.size() < 4 || args[0].toString() != QLatin1String("accessible-description"))
            return;
        // Qt's bridge sends the object's path, not its text: a screen reader
        // reads the description as the change comes, and so does this one.
        const QVariant value = args[3].value<QDBusVariant>().variant();
        heard_.push_back({message.service(), message.path(),
                          value.userType() == QMetaType::QString
                              ? value.toString()
                              : description({message.service(), message.path()})});
    }

  private:
    static constexpr int CallGuard = 30000; // ms; a healthy answer takes milliseconds
    static inline const QString Accessible = QStringLiteral("org.a11y.atspi.Accessible");
    static QString connectionName() { return QStringLiteral("vst-screen-reader"); }

    QDBusMessage ask(const Object &object, const QString &interface, const QString &method) {
        return bus_.call(
            QDBusMessage::createMethodCall(object.service, object.path, interface, method),
            QDBus::Block, CallGuard);
    }
    QString property(const Object &object, const QString &which) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << Accessible << which;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, CallGuard);
        return reply.arguments().isEmpty()
                   ? QString()
                   : reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    QDBusConnection bus_;
    std::vector<Heard> heard_;
};

constexpr uint RolePushButton = 43; // ATSPI_ROLE_PUSH_BUTTON
constexpr uint RoleLabel = 29;      // ATSPI_ROLE_LABEL

// What a screen reader on a desktop's accessibility bus gets from the running
// tool: the status bar's new result as a change of its slot's description,
// sent as it happens, and the phone buttons' real keys, not their captions'
// letters, which press the file buttons.
TEST_F(Desktop, AScreenReaderHearsTheResultAndTheRealKeysOfThePhoneButtons) {
    int argc = 1;
    char program[] = "desktop_process_tests";
    char *argv[] = {program, nullptr};
    const QCoreApplication application(argc, argv);
    ASSERT_NO_FATAL_FAILURE(startSessionBus());
    const std::string a11yRuntime = folder.file("a11y-runtime");
    ASSERT_EQ(::mkdir(a11yRuntime.c_str(), 0700), 0);
    vsttest::AccessibilityBus a11y(bus->address(), a11yRuntime, x.display());
    ASSERT_TRUE(a11y.running()) << a11y.error();
    ScreenReader reader(a11y.address());
    ASSERT_TRUE(reader.error().isEmpty()) << reader.error().toStdString();
    // Before the tool starts, so that its bridge knows of the listener from the first.
    // The registry is started on the first call to it, and on a busy machine
    // one that went away before it answered is started again by the next.
    QString refused;
    for (auto deadline = Clock::now() + WindowGuard; Clock::now() < deadline;) {
        refused = reader.listenTo(QStringLiteral("object:property-change:accessible-description"));
        if (refused.isEmpty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();

    ASSERT_NO_FATAL_FAILURE(startToolOnPhone());

    // The tool's objects, once its bridge has shown them.
    std::optional<ScreenReader::Object> resultSlot;
    std::optional<ScreenReader::Object> readPhone;
    std::optional<ScreenReader::Object> writePhone;
    for (auto deadline = Clock::now() + WindowGuard;
         !(resultSlot && readPhone && writePhone) && Clock::now() < deadline;) {
        for (const ScreenReader::Object &program : reader.programs()) {
            if (reader.name(program) != QLatin1String("Vostrel Sensors Tool"))
                continue;
            resultSlot = reader.find(program, RoleLabel, QStringLiteral("Last result"));
            readPhone = reader.find(program, RolePushButton, QStringLiteral("Read Phone"));
            writePhone = reader.find(program, RolePushButton, QStringLiteral("Write Phone"));
        }
        if (!(resultSlot && readPhone && writePhone))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(resultSlot && readPhone && writePhone)
        << "the tool showed no \"Last result\", \"Read Phone\" and \"Write Phone\" on the "
           "accessibility bus within "
        << WindowGuard.count() << " s" << toolSaid();

    struct KeyRow {
        const ScreenReader::Object &button;
        const char *keys;
        const char *captionLetter; // the file button's keys
    };
    for (const KeyRow &row : {KeyRow{*readPhone, "Ctrl+Shift+R", "Alt+R"},
                              KeyRow{*writePhone, "Ctrl+Shift+W", "Alt+W"}}) {
        SCOPED_TRACE(reader.name(row.button).toStdString());
        const auto actions = reader.actions(row.button);
        const auto press = std::find_if(actions.begin(), actions.end(), [](const auto &action) {
            return action.first == QLatin1String("Press");
        });
        ASSERT_NE(press, actions.end()) << "no Press action";
        EXPECT_EQ(press->second.toStdString(), row.keys);
        EXPECT_EQ(
            reader.keyBinding(row.button, static_cast<int>(press - actions.begin())).toStdString(),
            row.keys);
        for (const auto &[action, keys] : actions)
            EXPECT_NE(keys.toStdString(), row.captionLetter) << action.toStdString();
    }

    // The tool reads the phone's block on connecting; that read's result
    // does not count. What the tool sent before it answered here has come
    // in by then (one sender's messages keep their order).
    QString before;
    for (auto deadline = Clock::now() + PollingGuard;
         !(before = reader.description(*resultSlot))
              .startsWith(QLatin1String("Eelite Block read")) &&
         Clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(before.startsWith(QLatin1String("Eelite Block read")))
        << "the read on connecting left \"" << before.toStdString() << "\"" << toolSaid();
    QCoreApplication::processEvents();
    const std::size_t heardBefore = reader.heard().size();
    // As a user's key press: to the window with the keyboard's focus (with no
    // window manager, the test gives it), not an event sent to the window,
    // which the window's shortcuts do not see.
    const std::string window = shownWindow(x.display(), "Vostrel Sensors Tool v1.1");
    ASSERT_FALSE(window.empty()) << noWindow(x.display(), "Vostrel Sensors Tool v1.1")
                                 << toolSaid();
    ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool windowfocus --sync " + window +
                           " key ctrl+shift+r")
                              .c_str()),
              0);
    const auto told = [&] {
        const auto &heard = reader.heard();
        return std::find_if(heard.begin() + static_cast<std::ptrdiff_t>(heardBefore), heard.end(),
                            [&](const ScreenReader::Heard &event) {
                                return event.service == resultSlot->service &&
                                       event.path == resultSlot->path &&
                                       event.value.startsWith(QLatin1String("Eelite Block read")) &&
                                       event.value != before;
                            }) != heard.end();
    };
    for (auto deadline = Clock::now() + PollingGuard; !told() && Clock::now() < deadline;) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string heardText;
    for (std::size_t i = 0; i < reader.heard().size(); ++i) {
        const ScreenReader::Heard &event = reader.heard()[i];
        if (event.path == resultSlot->path)
            heardText += std::string(i < heardBefore ? "\n  before the key: \"" : "\n  \"") +
                         event.value.toStdString() + "\"";
    }
    EXPECT_TRUE(told()) << "no description change of the status bar's result slot "
                        << resultSlot->path.toStdString() << " to \"Eelite Block read\" within "
                        << PollingGuard.count() << " s; the slot was told:" << heardText
                        << toolSaid();
    EXPECT_TRUE(reader.description(*resultSlot).startsWith(QLatin1String("Eelite Block read")))
        << reader.description(*resultSlot).toStdString();

    ::kill(tool, SIGTERM);
    const std::optional<int> code = waitTool();
    ASSERT_TRUE(code.has_value()) << toolSaid();
    EXPECT_EQ(*code, 0) << toolSaid();
    EXPECT_TRUE(a11y.stop()) << "the accessibility bus did not end on SIGTERM";
    EXPECT_EQ(phone->stop(), 0);
}

} // namespace
} // namespace vostrel::e2e

#include "desktop_process_test.moc"
