// The built libZdk95eg.so itself: it exports exactly the 55 entry points of
// the shared table and the optional WComCancel, WComPortDevice and
// WComPortSource, loads through dlopen, and the 28 operations the tool never
// calls answer 0 with a text that says they are not supported.
#include "link/zdk_api.h"
#include "zdk/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The operations the tool calls; every other export is unsupported here.
const std::set<std::string> usedNames = {
    "WLibraryVersion",
    "WLibraryCopyright",
    "WLibraryCompileDate",
    "WLibraryCompileTime",
    "WGetSupportedMobiles",
    "WComGetLastError",
    "WComGetErrorString",
    "WComOpen",
    "WComClose",
    "WConfigLibrary",
    "WInitServiceMode",
    "WGetHardwareIdentification",
    "WGetMobileInformation",
    "WGetSensorData",
    "WMobileOff",
    "WGetFlashSerialNumber",
    "WPingMobile",
    "WComStartDebugging",
    "WComSopDebugging",
    "WInitBurnInMode",
    "WSetZDKMode",
    "WComConfigure",
    "WComParity",
    "WGiveEeliteBlockVersionAndSize",
    "WWriteEeliteBlock",
    "WReadEeliteBlock",
    "WDeleteEeliteDataBlock",
};

template <typename R> int64_t asNumber(R r) {
    if constexpr (std::is_pointer_v<R>)
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(r));
    else
        return static_cast<int64_t>(r);
}

// Calls with every argument zero or null: enough for an operation that only
// reports that it is not supported, and for one that rejects handle 0.
template <typename R, typename... A> int64_t callWithDefaults(R (*f)(A...)) {
    return asNumber(f(A{}...));
}

struct Entry {
    std::string name;
    std::function<int64_t(void *)> call;
};

std::vector<Entry> entries() {
    std::vector<Entry> all;
#define ZDK_TEST_ENTRY(name, result, params)                                                       \
    all.push_back({#name, [](void *symbol) {                                                       \
                       return callWithDefaults(reinterpret_cast<T##name>(symbol));                 \
                   }});
    ZDK_ENTRY_POINTS(ZDK_TEST_ENTRY)
#undef ZDK_TEST_ENTRY
    return all;
}

struct LibraryCloser {
    void operator()(void *h) const { dlclose(h); }
};

class ExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("ZDK95EG_PORTS");
        library_.reset(dlopen(ZDK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(library_, nullptr) << dlerror();
        lastError_ = reinterpret_cast<TWComGetLastError>(dlsym(library_.get(), "WComGetLastError"));
        errorString_ =
            reinterpret_cast<TWComGetErrorString>(dlsym(library_.get(), "WComGetErrorString"));
        config_ = reinterpret_cast<TWConfigLibrary>(dlsym(library_.get(), "WConfigLibrary"));
        ASSERT_TRUE(lastError_ && errorString_ && config_);
    }
    std::string lastText() {
        char text[ZdkTextSize];
        errorString_(lastError_(), text);
        return text;
    }

    std::unique_ptr<void, LibraryCloser> library_;
    TWComGetLastError lastError_ = nullptr;
    TWComGetErrorString errorString_ = nullptr;
    TWConfigLibrary config_ = nullptr;
};

TEST_F(ExportsTest, DynamicSymbolsAreExactlyTheEntryPoints) {
    std::set<std::string> expected;
    for (const Entry &e : entries())
        expected.insert(e.name);
    ASSERT_EQ(expected.size(), 55u);
    // And the optional ones beyond the 55 that this library offers.
#define ZDK_OPTIONAL_NAME(name, result, params) expected.insert(#name);
    ZDK_OPTIONAL_ENTRY_POINTS(ZDK_OPTIONAL_NAME)
#undef ZDK_OPTIONAL_NAME
    ASSERT_EQ(expected.size(), 58u);

    const std::string command = std::string(ZDK_NM) + " -D --defined-only " + ZDK_LIBRARY_PATH;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            exported.insert(name);
    }
    EXPECT_EQ(exported, expected);
    for (const std::string &name : usedNames)
        EXPECT_EQ(expected.count(name), 1u) << name;
}

TEST_F(ExportsTest, UnsupportedOperationsReturnZeroWithTheirText) {
    int unsupported = 0;
    for (const Entry &e : entries()) {
        SCOPED_TRACE(e.name);
        void *symbol = dlsym(library_.get(), e.name.c_str());
        ASSERT_NE(symbol, nullptr);
        config_(99); // any earlier error, so the check below sees this call's
        const int64_t result = e.call(symbol);
        const bool notSupported =
            lastError_() == static_cast<int32_t>(zdk::ErrorCode::NotSupported);
        if (usedNames.count(e.name) != 0) {
            EXPECT_FALSE(notSupported) << lastText();
            continue;
        }
        ++unsupported;
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(notSupported);
        const std::string text = lastText();
        EXPECT_NE(text.find(e.name), std::string::npos) << text;
        EXPECT_NE(text.find("not supported by this library"), std::string::npos) << text;
    }
    EXPECT_EQ(unsupported, 28);
}

} // namespace
