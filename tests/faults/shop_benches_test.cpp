// Two benches, each a vostrel with its own local journal, on one shop
// database (a private PostgreSQL server this program starts): a write
// interrupted on the first bench is pending on the second for the same phone;
// with the server stopped both go on working and say so, and the records made
// meanwhile reach the shop once it is back.
#include "emulated_phone.h"
#include "phone_blocks.h"
#include "tests/support/postgres_server.h"
#include "vostrel_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace vostrel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

class ShopBenches : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        ASSERT_TRUE(server.create()) << server.error();
        // What a bench's ~/.pgpass does, without touching this machine's.
        ::setenv("PGPASSFILE", server.passwordFile().c_str(), 1);
        ::setenv("ZDK95EG_PORTS", folder.file("tty%d").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        writeWholeFile(folder.file("phone-store"), storeText(OldBlockHex));
        for (const char *bench : {"bench-a", "bench-b"}) {
            const std::string at = folder.file(bench);
            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
            writeWholeFile(at + "/vostreltool.ini", "[Common]\nComNumber=2\n"
                                                    "InitServiceModeDelay=2\n[Records]\n"
                                                    "Database=" +
                                                        server.url() + "\n");
            writeWholeFile(at + "/new.blk", bytesFromHex(NewBlockHex));
        }
    }

    // vostrel on a bench: the bench's folder, settings and data folder.
    VostrelResult on(const char *bench, std::vector<std::string> arguments) {
        VostrelCall call;
        call.program = VST_VOSTREL_PATH;
        call.arguments = std::move(arguments);
        call.folder = folder.file(bench);
        call.environment = {{"XDG_DATA_HOME", folder.file(bench) + "/data"}};
        return runVostrel(call);
    }
    // The shop's records of the phone, as a bench lists them (one CSV line
    // each, below the header), once it holds at least `least` (a wait for the
    // sync only, never a guard on speed).
    std::size_t shopRecords(const char *bench, std::size_t least) {
        const auto guard = Clock::now() + std::chrono::seconds(60);
        std::size_t lines = 0;
        while (Clock::now() < guard) {
            const VostrelResult listed = on(bench, {"history", "--serial", "0x12ab34", "--csv"});
            lines =
                static_cast<std::size_t>(std::count(listed.out.begin(), listed.out.end(), '\n'));
            lines = lines > 0 ? lines - 1 : 0;
            if (lines >= least && listed.err.empty())
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return lines;
    }

    TempFolder folder;
    vsttest::PostgresServer server;
};

TEST_F(ShopBenches, AWriteInterruptedOnOneIsPendingOnTheOtherAndNoRecordIsLost) {
    {
        EmulatedPhone phone(folder.path(), {"--fail-write"});
        ASSERT_TRUE(phone.running()) << phone.error();
        const VostrelResult failed = on("bench-a", {"write-block", "new.blk"});
        EXPECT_EQ(failed.exitCode, 5) << failed.err;
    }
    // read, write-started, write-failed
    ASSERT_GE(shopRecords("bench-b", 3), 3u);
    {
        EmulatedPhone phone(folder.path(), {});
        ASSERT_TRUE(phone.running()) << phone.error();
        const VostrelResult info = on("bench-b", {"info"});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.err.find("did not finish"), std::string::npos) << info.err;
        EXPECT_NE(info.err.find("vostrel restore --pending"), std::string::npos) << info.err;
        // The values meant for the phone come from the shop: bench-b made
        // no record of that write.
        const VostrelResult restored = on("bench-b", {"restore", "--pending"});
        EXPECT_EQ(restored.exitCode, 0) << restored.err;
    }
    // and a read, a start and a verified write from bench-b
    const std::size_t before = shopRecords("bench-a", 6);
    EXPECT_EQ(before, 6u);

    // The server away: both benches work on, and say so.
    ASSERT_TRUE(server.stop());
    {
        EmulatedPhone phone(folder.path(), {});
        ASSERT_TRUE(phone.running()) << phone.error();
        for (const char *bench : {"bench-a", "bench-b"}) {
            SCOPED_TRACE(bench);
            const VostrelResult read = on(bench, {"read-block", "--words"});
            EXPECT_EQ(read.exitCode, 0) << read.err;
            EXPECT_NE(read.err.find("the shop database " + server.socketFolder()),
                      std::string::npos)
                << read.err;
            EXPECT_NE(read.out.find("SpgY03V 101"), std::string::npos) << read.out;
        }
    }
    const VostrelResult quiet = on("bench-a", {"history", "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "") << "--quiet says nothing of the shop";

    // Back: each bench's next start sends the read it made meanwhile, and
    // bench-a, whose own journal holds the failed write, finds it finished
    // by bench-b.
    ASSERT_TRUE(server.start()) << server.error();
    on("bench-a", {"history", "--quiet"});
    on("bench-b", {"history", "--quiet"});
    EXPECT_EQ(shopRecords("bench-b", before + 2), before + 2);
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    const VostrelResult info = on("bench-a", {"info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err.find("did not finish"), std::string::npos) << info.err;
}

} // namespace
} // namespace vostrel::e2e
