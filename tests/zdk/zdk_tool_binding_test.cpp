// The tool's own loader and binder against the built libZdk95eg.so: all 55
// names and the optional ones bind, and the start-up calls work through the
// bound table.
#include "link/dynamic_library.h"
#include "link/zdk_link.h"
#include "zdk/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(ToolBindingTest, EveryEntryPointBindsAndStartUpCallsWork) {
    ::unsetenv("ZDK95EG_PORTS");
    vostrel::DynamicLibrary library;
    ASSERT_TRUE(library.loadPath(ZDK_LIBRARY_PATH)) << library.error();
    vostrel::ZdkEntryPoints table;
    EXPECT_EQ(
        vostrel::bindEntryPoints(table, [&](const char *name) { return library.symbol(name); }),
        nullptr);

    char text[ZdkTextSize];
    for (auto call : {table.WLibraryVersion, table.WLibraryCopyright, table.WLibraryCompileDate,
                      table.WLibraryCompileTime}) {
        ASSERT_NE(call, nullptr);
        std::memset(text, 0, sizeof text);
        EXPECT_EQ(call(text), 1);
        EXPECT_GT(std::strlen(text), 0u);
    }
    const SupportedMobile *models = table.WGetSupportedMobiles();
    ASSERT_NE(models, nullptr);
    int n = 0;
    while (n < 64 && models[n].HWId != 0)
        ++n;
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 64);

    // ComNumber 0 reaches the library as index -1.
    EXPECT_EQ(table.WComOpen(-1, 57600), -1);
    const int32_t code = table.WComGetLastError();
    EXPECT_EQ(code, static_cast<int32_t>(zdk::ErrorCode::BadPortIndex));
    table.WComGetErrorString(code, text);
    EXPECT_NE(std::string(text).find("-1"), std::string::npos) << text;

    // The optional entry points bind too, and answer as the tool expects.
    ASSERT_NE(table.WComCancel, nullptr);
    ASSERT_NE(table.WComPortDevice, nullptr);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(table.WComPortDevice(-1, text), 0);
    EXPECT_STREQ(text, "");
    ::setenv("ZDK95EG_PORTS", "/dev/ttyUSB%d", 1);
    EXPECT_EQ(table.WComPortDevice(4, text), 1);
    EXPECT_STREQ(text, "/dev/ttyUSB4");
    ::unsetenv("ZDK95EG_PORTS");
}

} // namespace
