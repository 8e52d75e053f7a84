// The journal between processes: two programs appending to one database at
// once lose nothing, a program killed (SIGKILL) in the middle of its appends
// leaves every record it was told were stored, and a missing Qt SQL driver
// is told in words a technician can act on.
#include "journal/local_journal.h"
#include "tests/journal/journal_fixture.h"
#include "tests/support/child_process.h"

#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vostrel;
using vsttest::qs;

namespace {

// These tests run the journal in child processes and judge it from outside, by exit status, by the
// lines a child prints and by the database file it leaves. A child's output goes to a scratch
// file, so it can be read while the child runs and after it has died. The final reading comes
// after the child has been waited for, when no more lines can arrive. The limit bounds each wait
// and also the polling in the kill test, so a hung child fails a test instead of blocking it.
constexpr auto childLimit = std::chrono::seconds(120);

// Returns as soon as the child is started, so two calls in a row give two programs running side by
// side. The caller checks the pid and must wait for the child.
pid_t startJournalChild(const std::vector<std::string> &args, const std::string &out) {
    vsttest::ChildOptions options;
    options.argv = {VST_JOURNAL_CHILD};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // Only the child needs this descriptor for its output, so the copy here is closed once the
    // child has been started.
    const int fd = vsttest::openForAppend(out);
    options.stdoutFd = fd;
    const pid_t pid = vsttest::startChild(options);
    ::close(fd);
    return pid;
}

// Empty lines are dropped and text after the last newline still counts, so "a\n\nb" gives two
// lines.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Opens the database afresh, so the answer comes from what is in the file. The ids are written
// without braces because they are compared as text with the lines the children print.
std::set<std::string> storedUuids(const std::string &path) {
    LocalJournal journal({qs(path), {}, 5000});
    std::set<std::string> uuids;
    for (const JournalRecord &record : journal.all(1000000).records)
        uuids.insert(record.uuid.toString(QUuid::WithoutBraces).toStdString());
    return uuids;
}

TEST(TwoPrograms, AppendingToOneDatabaseAtOnceLosesNoRecord) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("records.db");
    constexpr int each = 300;
    const pid_t first =
        startJournalChild({"append", path, std::to_string(each)}, scratch.file("1.out"));
    const pid_t second =
        startJournalChild({"append", path, std::to_string(each)}, scratch.file("2.out"));
    // Checked only after both starts, so nothing delays the second child and the two runs can
    // overlap.
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    for (pid_t pid : {first, second}) {
        const auto status = vsttest::waitForChild(pid, childLimit);
        ASSERT_TRUE(status) << "a child still runs";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    std::set<std::string> told;
    for (const char *out : {"1.out", "2.out"}) {
        const auto lines = linesOf(scratch.read(out));
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(each)) << out;
        told.insert(lines.begin(), lines.end());
    }
    // A set swallows duplicates, so 600 distinct ids out of 2 x 300 lines means no id was reported
    // twice, within one child or across both.
    EXPECT_EQ(told.size(), 2u * each);
    // Equality works both ways: no reported record is missing and no unreported one is present.
    EXPECT_EQ(storedUuids(path), told);
}

TEST(KilledProgram, EveryRecordStoredBeforeASigkillIsReadBack) {
    vsttest::ScratchDir scratch;
    const std::string path = scratch.file("records.db");
    // Kept across the rounds, so a later kill must not cost records from an earlier one either.
    std::set<std::string> told;
    // A few rounds, each killed at another moment of its appends.
    for (int round = 0; round < 3; ++round) {
        // The output is opened for appending, so each round needs its own file for its line count
        // to start at zero.
        const std::string out = scratch.file("round" + std::to_string(round) + ".out");
        const pid_t pid = startJournalChild({"append", path, "0"}, out);
        ASSERT_GT(pid, 0);
        // Gives 50, 87 and 124 lines for the three rounds.
        const std::size_t wanted = 50 + 37 * static_cast<std::size_t>(round);
        const auto deadline = std::chrono::steady_clock::now() + childLimit;
        std::optional<int> ended;
        while (!ended &&
               linesOf(scratch.read("round" + std::to_string(round) + ".out")).size() < wanted &&
               std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With WNOHANG a running child gives 0. Getting the pid back means the child has ended
            // and is reaped, so its status is kept here and the pid must not be signalled or
            // waited for again.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                ended = status;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ended = vsttest::waitForChild(pid, childLimit);
        }
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFSIGNALED(*ended)) << "the child ended before it was killed: " << *ended;
        // Read again after the child's end, because it may have printed more lines between the
        // last poll and the kill.
        const auto lines = linesOf(scratch.read("round" + std::to_string(round) + ".out"));
        EXPECT_GE(lines.size(), wanted);
        told.insert(lines.begin(), lines.end());
        // Only told records are looked up, without asking for equality: the kill can fall between
        // storing a record and printing its id.
        const std::set<std::string> stored = storedUuids(path);
        for (const std::string &uuid : told)
            EXPECT_EQ(stored.count(uuid), 1u) << uuid << " was told stored, and is not";
    }
    vsttest::RawDatabase raw(path);
    EXPECT_EQ(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The plugin directory handed to the child has an empty sqldrivers folder, so no driver can be
// found there. The child still exits with 0 and reports the failure in its output.
TEST(MissingDriver, AJournalWithoutQtsSqliteDriverSaysWhichPackageBringsIt) {
    vsttest::ScratchDir scratch;
    std::filesystem::create_directories(scratch.file("plugins/sqldrivers"));
    const pid_t pid = startJournalChild(
        {"open", scratch.file("records.db"), scratch.file("plugins")}, scratch.file("open.out"));
    ASSERT_GT(pid, 0);
    const auto status = vsttest::waitForChild(pid, childLimit);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string out = scratch.read("open.out");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("driver-missing\t", 0), 0u) << out;
    EXPECT_NE(out.find("the Qt SQL driver QSQLITE is not installed (package libqt6sql6-sqlite)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(scratch.file("records.db")), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("records.db")));
}

TEST(MissingDriver, AShopWithoutQtsPostgresqlDriverIsToldUnreachableWithThePackage) {
    vsttest::ScratchDir scratch;
    std::filesystem::create_directories(scratch.file("plugins/sqldrivers"));
    // The SQLite driver is copied from the running Qt, so the local journal can open while the
    // PostgreSQL driver stays absent.
    const std::string sqlite =
        QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/sqldrivers/libqsqlite.so";
    std::filesystem::copy_file(sqlite, scratch.file("plugins/sqldrivers/libqsqlite.so"));
    const pid_t pid =
        startJournalChild({"sync", scratch.file("records.db"),
                           "postgresql:///shop?host=" + scratch.path(), scratch.file("plugins")},
                          scratch.file("sync.out"));
    ASSERT_GT(pid, 0);
    const auto status = vsttest::waitForChild(pid, childLimit);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string out = scratch.read("sync.out");
    EXPECT_EQ(out.rfind("0\t4\t", 0), 0u) << out; // not reached, Unreachable
    EXPECT_NE(out.find("cannot be reached: the Qt SQL driver QPSQL is not installed (package "
                       "libqt6sql6-psql); records are kept here"),
              std::string::npos)
        << out;
}

} // namespace
