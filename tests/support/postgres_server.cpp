// The private PostgreSQL server.
#include "tests/support/postgres_server.h"

#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef VST_POSTGRES_BINDIR
// Runs a throwaway database cluster in a scratch folder, reachable through a Unix socket only.
// create() picks the user who owns the cluster, runs initdb, writes the access rules and the
// password file, calls start(), and adds the role and database through psql(). Short commands go
// through run(), which waits for their end, while the server itself stays in pid_ until stop(). A
// step that fails in run(), create() or start() returns false and leaves its reason in error_.
#define VST_POSTGRES_BINDIR "/usr/lib/postgresql/15/bin"
#endif

namespace vsttest {

namespace {

// Bounds each command, the wait for readiness and each wait in stop() separately.
constexpr auto commandLimit = std::chrono::seconds(120);
const char *const benchPassword = "bench-only-in-the-password-file";

// Changes the owner of path itself and not of anything inside it, so the scratch and socket
// folders are each passed in.
bool chownTree(const std::string &path, uid_t uid, gid_t gid) {
    return ::chown(path.c_str(), uid, gid) == 0;
}

} // namespace

PostgresServer::PostgresServer()
    : data_(scratch_.file("data")), socketFolder_(scratch_.file("socket")) {
    scratch_.reportOnFailure({"postgres.log", "initdb.log", "psql.log"});
}

PostgresServer::~PostgresServer() {
    stop();
}

std::string PostgresServer::bin(const char *program) const {
    return std::string(VST_POSTGRES_BINDIR) + "/" + program;
}

std::string PostgresServer::url() const {
    // A slash would end the host part of the URL, so "/tmp/s" becomes "%2Ftmp%2Fs", which libpq
    // decodes and takes as a socket folder.
    std::string encoded;
    for (char c : socketFolder_)
        encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return "postgresql://bench@" + encoded + ":" + std::to_string(port_) + "/shop";
}

bool PostgresServer::run(const std::vector<std::string> &argv, bool asOwner,
                         const std::string &log) {
    ChildOptions options;
    options.argv = argv;
    options.workingDirectory = scratch_.path();
    options.set = {{"LC_ALL", "C"}, {"PGTZ", "UTC"}};
    const int fd = openForAppend(scratch_.file(log));
    options.stdoutFd = fd;
    options.stderrFd = fd;
    // Without root there is no user to change to, and create() has then made this process's user
    // the owner.
    if (asOwner && ::geteuid() == 0) {
        const uid_t uid = ownerUid_;
        const gid_t gid = ownerGid_;
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        options.inChild = [uid, gid] {
            return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
        };
    }
    const pid_t pid = startChild(options);
    ::close(fd);
    const auto status = pid > 0 ? waitForChild(pid, commandLimit) : std::nullopt;
    if (!status) {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitForChild(pid, commandLimit);
        }
        error_ = argv[0] + " did not end";
        return false;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        error_ = argv[0] + " failed; see " + log + ":\n" + scratch_.read(log);
        return false;
    }
    return true;
}

bool PostgresServer::create() {
    if (!scratch_.valid()) {
        error_ = "no scratch folder";
        return false;
    }
    ownerUid_ = ::geteuid();
    ownerGid_ = ::getegid();
    // initdb and postgres refuse to run as root, so root hands the cluster to the postgres user.
    if (ownerUid_ == 0) {
        const passwd *owner = ::getpwnam("postgres");
        if (owner == nullptr) {
            error_ = "running as root, and there is no user \"postgres\" to own the cluster "
                     "(scripts/setup installs postgresql-15, which makes it)";
            return false;
        }
        ownerUid_ = owner->pw_uid;
        ownerGid_ = owner->pw_gid;
        // The owner must be able to create the data folder in here.
        if (!chownTree(scratch_.path(), ownerUid_, ownerGid_)) {
            error_ =
                std::string("cannot give the scratch folder to postgres: ") + std::strerror(errno);
            return false;
        }
    }
    if (::access(bin("initdb").c_str(), X_OK) != 0) {
        error_ = bin("initdb") + " is missing (scripts/setup installs postgresql-15)";
        return false;
    }
    ::mkdir(socketFolder_.c_str(), 0700);
    chownTree(socketFolder_, ownerUid_, ownerGid_);
    // The trust rules initdb writes are replaced below, before the server first starts.
    if (!run({bin("initdb"), "-D", data_, "-U", "postgres", "-A", "trust", "-E", "UTF8",
              "--locale=C", "--no-sync", "--no-instructions"},
             true, "initdb.log"))
        return false;
    // The superuser by trust (the test's own set-up), everyone else by
    // password, on the socket only.
    {
        // The first matching line decides, so the postgres line has to stand before the one for
        // all.
        std::ofstream hba(data_ + "/pg_hba.conf", std::ios::trunc);
        hba << "local all postgres trust\nlocal all all scram-sha-256\n";
    }
    {
        // The fields are host, port, database, user and password, with the socket folder as host,
        // matching url(). libpq ignores the file if group or others can access it, hence the mode
        // set below.
        std::ofstream pass(passwordFile(), std::ios::trunc);
        pass << socketFolder_ << ":" << port_ << ":shop:bench:" << benchPassword << "\n";
    }
    ::chmod(passwordFile().c_str(), 0600);
    if (!start())
        return false;
    // The role comes first because the database names it as owner. CREATE DATABASE cannot run in a
    // transaction block, so it gets a psql call of its own.
    return psql(std::string("CREATE ROLE bench LOGIN PASSWORD '") + benchPassword + "'", nullptr,
                "postgres") &&
           psql("CREATE DATABASE shop OWNER bench", nullptr, "postgres");
}

bool PostgresServer::start() {
    if (running())
        return true;
    ChildOptions options;
    // An empty listen_addresses turns TCP off. The three settings switched off trade durability in
    // a machine crash for speed.
    options.argv = {bin("postgres"),
                    "-D",
                    data_,
                    "-k",
                    socketFolder_,
                    "-p",
                    std::to_string(port_),
                    "-c",
                    "listen_addresses=",
                    "-c",
                    "fsync=off",
                    "-c",
                    "full_page_writes=off",
                    "-c",
                    "synchronous_commit=off"};
    options.workingDirectory = scratch_.path();
    options.set = {{"LC_ALL", "C"}};
    const int fd = openForAppend(scratch_.file("postgres.log"));
    options.stdoutFd = fd;
    options.stderrFd = fd;
    const uid_t uid = ownerUid_;
    const gid_t gid = ownerGid_;
    // Taken before the fork, for the child to compare with.
    const pid_t parent = ::getpid();
    options.inChild = [uid, gid, parent] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            return false;
        // A change of user clears the parent-death signal: set it again, as
        // an immediate shutdown, which also ends every backend.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // If the parent died before prctl ran, no signal will ever come; the changed parent pid
        // shows this, and false ends the child with 125.
        return ::getppid() == parent;
    };
    pid_ = startChild(options);
    ::close(fd);
    if (pid_ <= 0) {
        pid_ = -1;
        error_ = "cannot start postgres";
        return false;
    }
    // Ready once it takes a connection (a generous guard against a hang).
    const auto deadline = std::chrono::steady_clock::now() + commandLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // This call has reaped the server, so pid_ is cleared at once; stop() could otherwise
        // signal an unrelated process that got the same number.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "postgres ended at start:\n" + scratch_.read("postgres.log");
            return false;
        }
        // Each failed try writes error_, so its text means something only after start() returns
        // false.
        if (run({bin("pg_isready"), "-q", "-h", socketFolder_, "-p", std::to_string(port_)}, false,
                "pg_isready.log"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    error_ = "postgres did not take connections:\n" + scratch_.read("postgres.log");
    return false;
}

bool PostgresServer::stop() {
    if (!running())
        return true;
    ::kill(pid_, SIGINT); // fast shutdown: sessions ended, then a clean stop
    // SIGINT may take the whole limit; only then does SIGKILL follow, with a second wait to reap.
    auto status = waitForChild(pid_, commandLimit);
    if (!status) {
        ::kill(pid_, SIGKILL);
        status = waitForChild(pid_, commandLimit);
    }
    pid_ = -1;
    // True means the server has ended, be it by itself or by SIGKILL.
    return status.has_value();
}

bool PostgresServer::psql(const std::string &sql, std::string *output,
                          const std::string &database) {
    // run() appends to its log, so the old file is removed first; otherwise output would also hold
    // the results of earlier statements. Error messages land in the same file.
    const std::string out = "psql.out";
    ::unlink(scratch_.file(out).c_str());
    // Needs no change of user, since the trust rule accepts any system user as postgres. With -A
    // and -t the output is bare rows, without headers or padding.
    const bool ok =
        run({bin("psql"), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", socketFolder_,
             "-p", std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql},
            false, out);
    if (output != nullptr)
        *output = scratch_.read(out);
    {
        // Written for failed statements too, so the log keeps every statement in order.
        std::ofstream log(scratch_.file("psql.log"), std::ios::app);
        log << "> " << sql << "\n" << scratch_.read(out);
    }
    return ok;
}

} // namespace vsttest
