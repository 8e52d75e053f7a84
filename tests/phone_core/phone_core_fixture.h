// A session bound to the test library, as a program without a window binds
// one: the library loaded from its path, the port opened, a phone present,
// and every call the library sees in a log the test reads back.
#pragma once

#include "link/dynamic_library.h"
#include "phone/phone_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vostrel {

inline PucWasRecord bytesFrom(uint8_t first) {
    PucWasRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(first + i);
    return record;
}

class PhoneCore : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vst-phone-core.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("ZDKTEST_CALL_LOG", callLog().c_str(), 1);
        ::setenv("ZDKTEST_PHONE", "present", 1);
        ::unsetenv("ZDKTEST_FAIL");
        ::unsetenv("ZDKTEST_BLOCK_SIZE");
        ::unsetenv("ZDKTEST_CORRUPT_WRITE");
        ASSERT_TRUE(library_.loadPath(TEST_ZDK_COMPLETE)) << library_.error();
        ASSERT_EQ(bindEntryPoints(session.Zdk,
                                  [this](const char *name) { return library_.symbol(name); }),
                  nullptr);
        session.PortHandle = session.Zdk.WComOpen(0, 57600);
        ASSERT_EQ(session.PortHandle, 7);
        session.LogLine = [this](const char *line) { logged.push_back(line); };
    }
    void TearDown() override {
        std::remove(callLog().c_str());
        ::rmdir(folder_.c_str());
    }

    // The file the library logs its calls to, one line a call.
    std::string callLog() const { return folder_ + "/calls"; }

    std::vector<std::string> calls() const {
        std::ifstream in(callLog());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool called(const std::string &line) const {
        for (const std::string &l : calls())
            if (l == line)
                return true;
        return false;
    }

    PhoneSession session;
    std::vector<std::string> logged;

  private:
    DynamicLibrary library_;
    std::string folder_;
};

} // namespace vostrel
