// Binding the service library: all 55 names in order from a real shared
// object, the stop at the first missing name, and where the library is
// looked for.
#include "link/dynamic_library.h"
#include "link/zdk_link.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {
namespace {

// Tests binding in two ways: with lookup functions written in the test, which show the order of
// the names and the stop at a missing one, and with real shared objects, whose functions are then
// called or counted. A further group places copies of the library in a scratch tree and checks
// which of them a bare-name load picks. This helper flattens the table into a list in the order of
// ZDK_ENTRY_POINTS, so that entries can be compared by position with ZdkEntryPointNames.
std::vector<void *> tableEntries(const ZdkEntryPoints &table) {
    std::vector<void *> entries;
#define ZDK_COLLECT(name, result, params) entries.push_back(reinterpret_cast<void *>(table.name));
    ZDK_ENTRY_POINTS(ZDK_COLLECT)
#undef ZDK_COLLECT
    return entries;
}

using vsttest::ScopedCwd;
using vsttest::ScopedEnv;

// The copy gets the file name that the search test asks for, whatever the source is called, and
// the folder is made with its parents.
void placeCopy(const char *library, const std::string &dir) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(library, dir + "/libZdk95eg.so",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(ZdkBinding, OrderIsTheLibraryList) {
    const char *const expected[] = {"WLibraryVersion",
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
                                    "WInitServiceModeFast",
                                    "WGetHardwareIdentification",
                                    "WGetMobileInformation",
                                    "WGetSensorData",
                                    "WMobileOff",
                                    "WGetFlashSerialNumber",
                                    "WPingMobile",
                                    "WComStartDebugging",
                                    "WComSopDebugging",
                                    "WInitBurnInMode",
                                    "WStartNFControl",
                                    "WStopNFControl",
                                    "WActivateNFDebugger",
                                    "WStartShortCycleMeasure",
                                    "WEndShortCycleMeasure",
                                    "WPeekByte",
                                    "WPeekMemory",
                                    "WSetZDKMode",
                                    "WSimulateEnvTemp",
                                    "WSendBootBlock",
                                    "WComConfigure",
                                    "WComParity",
                                    "WSendTriggerAndWaitForAck",
                                    "WGiveEefullBlockVersionAndSize",
                                    "WGiveEefullMaxBlockId",
                                    "WGiveEeliteBlockVersionAndSize",
                                    "WGiveEeliteMaxBlockId",
                                    "WGiveSpaceInfoEelite",
                                    "WGiveSpaceInfoEefull",
                                    "WWriteEefull",
                                    "WWriteEefullBlock",
                                    "WWriteEelite",
                                    "WWriteEeliteBlock",
                                    "WReadEefull",
                                    "WReadEefullBlock",
                                    "WReadEelite",
                                    "WReadEeliteBlock",
                                    "WDeleteEefullDataBlock",
                                    "WDeleteEeliteDataBlock",
                                    "WEraseCompleteEefull",
                                    "WEraseCompleteEelite",
                                    "WForceGarbageCollectionEefull",
                                    "WGenerateEmptyEefullBlock",
                                    "WGenerateEmptyEeliteBlock"};
    // Keeps the loop below within the list: a name added to or taken from one side alone does not
    // compile.
    static_assert(sizeof expected / sizeof expected[0] == ZdkEntryPointCount);
    std::vector<std::string> asked;
    ZdkEntryPoints table;
    // Its address merely serves as a non-null answer and is never called. Being static, it needs
    // no capture in the lambda.
    static int anything;
    EXPECT_EQ(bindEntryPoints(table,
                              [&asked](const char *name) -> void * {
                                  // Notes each lookup as it happens, so asked holds the names in
                                  // the order in which the binding wanted them.
                                  asked.emplace_back(name);
                                  return &anything;
                              }),
              nullptr);
    // The 55 in their order, then the optional ones beyond them.
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(ZdkEntryPointCount) + 3);
    // Compares the order of the lookups and the published name table with the same list, since the
    // other tests use that table to turn a position into a name.
    for (int i = 0; i < ZdkEntryPointCount; ++i) {
        EXPECT_EQ(asked[i], expected[i]) << "position " << i + 1;
        EXPECT_STREQ(ZdkEntryPointNames[i], expected[i]);
    }
    // The optional names follow at indexes 55, 56 and 57, which makes 58 lookups in all.
    EXPECT_EQ(asked[ZdkEntryPointCount], "WComCancel");
    EXPECT_EQ(asked[ZdkEntryPointCount + 1], "WComPortDevice");
    EXPECT_EQ(asked[ZdkEntryPointCount + 2], "WComPortSource");
    for (void *entry : tableEntries(table))
        EXPECT_EQ(entry, &anything);
    EXPECT_EQ(reinterpret_cast<void *>(table.WComCancel), &anything);
    EXPECT_EQ(reinterpret_cast<void *>(table.WComPortDevice), &anything);
    EXPECT_EQ(reinterpret_cast<void *>(table.WComPortSource), &anything);
}

// A library without an optional entry point binds as before, and the others
// are bound where it has them.
TEST(ZdkBinding, AMissingOptionalEntryPointIsNoFailure) {
    // Leaves out one optional name at a time, so each is shown to be independent of the other two.
    for (const std::string missing : {"WComCancel", "WComPortDevice", "WComPortSource"}) {
        SCOPED_TRACE(missing);
        ZdkEntryPoints table;
        static int anything;
        EXPECT_EQ(bindEntryPoints(table,
                                  [&missing](const char *name) -> void * {
                                      return name == missing ? nullptr : &anything;
                                  }),
                  nullptr);
        // Both sides are truth values, so the field must be null exactly when its own name is the
        // one left out. With "WComPortDevice" missing, the middle line compares true with true and
        // its neighbours false with false.
        EXPECT_EQ(table.WComCancel == nullptr, missing == "WComCancel");
        EXPECT_EQ(table.WComPortDevice == nullptr, missing == "WComPortDevice");
        EXPECT_EQ(table.WComPortSource == nullptr, missing == "WComPortSource");
        // The last required name is bound as well, so the binding did not end early.
        EXPECT_EQ(reinterpret_cast<void *>(table.WGenerateEmptyEeliteBlock), &anything);
    }
}

// The parameter is the zero-based position in ZdkEntryPointNames of the name that the lookup
// cannot find.
class FirstMissingName : public ::testing::TestWithParam<int> {};

TEST_P(FirstMissingName, StopsThereAndLooksUpNothingAfter) {
    const int missing = GetParam();
    std::vector<std::string> asked;
    ZdkEntryPoints table;
    static int anything;
    const char *reported = bindEntryPoints(table, [&](const char *name) -> void * {
        asked.emplace_back(name);
        // The name was added just before, so the size already counts the present lookup. For
        // position 7, the first seven lookups succeed and the eighth, where the size is 8, gives
        // null.
        return asked.size() == static_cast<std::size_t>(missing) + 1 ? nullptr : &anything;
    });
    ASSERT_NE(reported, nullptr);
    EXPECT_STREQ(reported, ZdkEntryPointNames[missing]);
    // Shows that nothing was asked after the failure, the optional names included: for position 54
    // there are 55 lookups, not 58.
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(missing) + 1);
    const std::vector<void *> entries = tableEntries(table);
    // Entries before the gap keep their addresses, while the missing one and those after it are
    // null. A failed binding thus leaves a partly filled table.
    for (int i = 0; i < ZdkEntryPointCount; ++i)
        EXPECT_EQ(entries[i], i < missing ? &anything : nullptr) << ZdkEntryPointNames[i];
}

// Covers both ends, their neighbours and two places between: 0 is the first name and 54 the last
// of the 55.
INSTANTIATE_TEST_SUITE_P(Positions, FirstMissingName, ::testing::Values(0, 1, 7, 30, 53, 54));

TEST(ZdkBinding, CompleteTestLibraryBindsAndAnswers) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // The environment is set before the library is loaded and stays so until the test ends, so its
    // functions run with these values. The version text and the call log are checked below.
    ScopedEnv log("ZDKTEST_CALL_LOG", dir.file("calls.log"));
    ScopedEnv version("ZDKTEST_VERSION", std::string("Bound 1.0"));
    ScopedEnv errors("ZDKTEST_OPEN_ERROR_CODES", std::nullopt);
    DynamicLibrary library;
    ASSERT_TRUE(library.loadPath(TEST_ZDK_COMPLETE)) << library.error();
    ZdkEntryPoints table;
    // A null result means that no required name was missing; otherwise the result is the name
    // itself.
    EXPECT_EQ(bindEntryPoints(table, [&library](const char *name) { return library.symbol(name); }),
              nullptr);
    for (void *entry : tableEntries(table))
        EXPECT_NE(entry, nullptr);

    char text[ZdkTextSize] = {};
    table.WLibraryVersion(text);
    EXPECT_STREQ(text, "Bound 1.0");
    EXPECT_EQ(table.WComOpen(0, 57600), 7);
    // The two calls must stand next to each other in the log, in order and with the arguments as
    // passed, which shows that the table's entries lead to the functions they are named after.
    EXPECT_NE(dir.read("calls.log").find("WLibraryVersion\nWComOpen 0 57600\n"), std::string::npos)
        << dir.read("calls.log");
    // The addresses in table may point at unmapped code from here on, so every call through it has
    // to come earlier. symbol() must now answer null even for a name it found before.
    library.unload();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.symbol("WComOpen"), nullptr);
}

TEST(ZdkBinding, LibraryLackingLastNameReportsIt) {
    DynamicLibrary library;
    ASSERT_TRUE(library.loadPath(TEST_ZDK_LACKING_LAST)) << library.error();
    ZdkEntryPoints table;
    const char *missing =
        bindEntryPoints(table, [&library](const char *name) { return library.symbol(name); });
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing, "WGenerateEmptyEeliteBlock");
    const std::vector<void *> entries = tableEntries(table);
    // Stops one short of the end, since the last entry is the one that must be null.
    for (int i = 0; i + 1 < ZdkEntryPointCount; ++i)
        EXPECT_NE(entries[i], nullptr) << ZdkEntryPointNames[i];
    EXPECT_EQ(entries.back(), nullptr);
}

TEST(ZdkBinding, LoadPathFailureKeepsTheReason) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // This path exists but holds plain text, so the two paths cover a file that is absent and one
    // that the loader rejects.
    dir.write("libZdk95eg.so", "not a shared object");
    for (const std::string &path : {dir.file("missing.so"), dir.file("libZdk95eg.so")}) {
        SCOPED_TRACE(path);
        DynamicLibrary library;
        EXPECT_FALSE(library.loadPath(path));
        EXPECT_FALSE(library.isLoaded());
        EXPECT_FALSE(library.error().empty());
        EXPECT_EQ(library.symbol("WComOpen"), nullptr);
    }
}

// Where a bare-name load finds the library. {beside} is the folder standing in
// for the executable's, {abs} an absolute folder for LD_LIBRARY_PATH; the
// working directory and its lib/ subfolder hold copies that must never load.
struct SearchCase {
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    bool besideHasLibrary;
    std::optional<std::string> libraryPath; // LD_LIBRARY_PATH; none: unset
    const char *loadedFrom;           // "beside", "installed", "abs", or nullptr: nothing loads
    bool installedHasLibrary = false; // {beside}/../lib/vostreltool/zdk, as installed
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SearchCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const SearchCase &row, std::ostream *out) {
    *out << row.name;
}

// The order is beside, then installed, then the absolute entries of LD_LIBRARY_PATH, split at
// colons or semicolons. Relative and empty entries are passed over without ending the search:
// "lib:{abs}" skips lib, although the working directory has a copy there, and loads from abs.
const SearchCase SearchCases[] = {
    {"BesideExecutableFirst", true, std::nullopt, "beside"},
    {"BesideBeatsLibraryPath", true, std::string("lib:{abs}"), "beside"},
    {"CurrentDirectoryNeverSearched", false, std::nullopt, nullptr},
    {"EmptyLibraryPath", false, std::string(""), nullptr},
    {"DotEntry", false, std::string("."), nullptr},
    {"RelativeEntry", false, std::string("lib"), nullptr},
    {"EmptyEntries", false, std::string("::"), nullptr},
    {"AbsoluteAfterRelative", false, std::string("lib:{abs}"), "abs"},
    {"AbsoluteAfterEmpty", false, std::string("::{abs}"), "abs"},
    {"SemicolonSeparated", false, std::string(".;{abs}"), "abs"},
    {"InstalledFolderAfterBeside", false, std::nullopt, "installed", true},
    {"BesideBeatsInstalled", true, std::nullopt, "beside", true},
    {"InstalledBeatsLibraryPath", false, std::string("{abs}"), "installed", true},
    {"InstalledWithARelativeLibraryPath", false, std::string("."), "installed", true},
};

class LibrarySearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(LibrarySearch, FindsOnlyWhereAllowed) {
    const SearchCase &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string beside = dir.file("bin");
    const std::string abs = dir.file("system");
    const std::string work = dir.file("work");
    // Made even when it gets no library, so the folder beside the executable exists in every row
    // and is merely empty in some.
    std::filesystem::create_directories(beside);
    if (row.besideHasLibrary)
        placeCopy(TEST_ZDK_COMPLETE, beside);
    // A sibling of bin, so that {beside}/../lib/vostreltool/zdk leads here.
    const std::string installed = dir.file("lib/vostreltool/zdk");
    if (row.installedHasLibrary)
        placeCopy(TEST_ZDK_COMPLETE, installed);
    // These three copies are there in every row, so a search in a forbidden place would succeed
    // and show itself instead of passing as a library not found.
    placeCopy(TEST_ZDK_COMPLETE, abs);
    placeCopy(TEST_ZDK_COMPLETE, work);
    placeCopy(TEST_ZDK_COMPLETE, work + "/lib");

    std::optional<std::string> libraryPath = row.libraryPath;
    if (libraryPath) {
        // Only the first {abs} is replaced, and 5 is its length. In "lib:{abs}" it is found at 4,
        // which leaves "lib:" in front of the folder's real path.
        const auto at = libraryPath->find("{abs}");
        if (at != std::string::npos)
            libraryPath->replace(at, 5, abs);
    }
    ScopedEnv env("LD_LIBRARY_PATH", libraryPath);
    // Declared after the scratch folder, so the working directory and the variable are put back
    // before that folder is removed.
    ScopedCwd cwd(work);

    DynamicLibrary library;
    const bool loaded = library.load("libZdk95eg.so", beside);
    if (row.loadedFrom == nullptr) {
        EXPECT_FALSE(loaded) << "loaded " << library.path();
        EXPECT_FALSE(library.error().empty());
    } else {
        ASSERT_TRUE(loaded) << library.error();
        const std::string from = row.loadedFrom;
        // The paths are compared as text, so an installed library has to be reported without a
        // "bin/.." in its path.
        const std::string expected = (from == "beside"      ? beside
                                      : from == "installed" ? installed
                                                            : abs) +
                                     "/libZdk95eg.so";
        EXPECT_EQ(library.path(), expected);
        // The last required name is found, so the file loaded is a complete library and its handle
        // can be used.
        EXPECT_NE(library.symbol("WGenerateEmptyEeliteBlock"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, LibrarySearch, ::testing::ValuesIn(SearchCases),
                         [](const ::testing::TestParamInfo<SearchCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(LibrarySearch, ExecutableDirectoryHoldsTheRunningProgram) {
    const std::string dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    // Paths are made by appending "/" and a file name, as two lines below, so the folder must come
    // without a slash at its end.
    EXPECT_NE(dir.back(), '/');
    // Compares the files themselves, not their paths, so links on the way do not matter. It holds
    // only while the test program is called app_tests.
    EXPECT_TRUE(std::filesystem::equivalent(dir + "/app_tests", "/proc/self/exe"));
}

} // namespace
} // namespace vostrel
