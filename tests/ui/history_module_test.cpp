// Where the history window's module is found (beside the program, then the
// installed library folder, never the working folder or the library path),
// each way it can be unusable, and the window it makes.
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/fake_user_dialogs.h"
#include "ui/history_module.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vostrel {
namespace {

void placeModule(const char *file, const std::string &folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(file, folder + "/" + HistoryModuleFileName,
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(HistoryModule, ThePlacesAreBesideTheProgramThenTheInstalledFolder) {
    EXPECT_EQ(HistoryModule::placesBeside("/usr/bin"),
              (std::vector<std::string>{"/usr/bin", "/usr/lib/vostreltool"}));
    EXPECT_EQ(HistoryModule::placesBeside("/opt/vst/bin"),
              (std::vector<std::string>{"/opt/vst/bin", "/opt/vst/lib/vostreltool"}));
    EXPECT_EQ(HistoryModule::placesBeside("/bin"),
              (std::vector<std::string>{"/bin", "/lib/vostreltool"}));
    // Where the program's folder is not known for sure, nowhere.
    EXPECT_TRUE(HistoryModule::placesBeside("").empty());
    EXPECT_TRUE(HistoryModule::placesBeside("bin").empty());
    const std::vector<std::string> own = HistoryModule().places();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_TRUE(std::filesystem::equivalent(own[0], executableDirectory()));
}

// {prefix}/bin stands in for the program's folder; copies of the module in
// the working folder and on LD_LIBRARY_PATH must never load.
struct SearchRow {
    const char *name;
    bool beside;
    bool installed;
    bool inWorkingFolder;
    bool onLibraryPath;
    const char *loadedFrom; // "beside", "installed", or nullptr: none loads
};

void PrintTo(const SearchRow &row, std::ostream *out) {
    *out << row.name;
}

const SearchRow SearchRows[] = {
    {"BesideTheProgram", true, false, false, false, "beside"},
    {"TheInstalledFolder", false, true, false, false, "installed"},
    {"BesideBeatsInstalled", true, true, false, false, "beside"},
    {"NeverTheWorkingFolder", false, false, true, false, nullptr},
    {"NeverTheLibraryPath", false, false, false, true, nullptr},
    {"PlantedCopiesLoseToTheInstalledOne", false, true, true, true, "installed"},
};

class ModuleSearch : public ::testing::TestWithParam<SearchRow> {};

TEST_P(ModuleSearch, FindsTheModuleOnlyInItsPlaces) {
    const SearchRow &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string bin = dir.file("prefix/bin");
    const std::string installed = dir.file("prefix/lib/vostreltool");
    const std::string work = dir.file("work");
    const std::string path = dir.file("path");
    for (const std::string &folder : {bin, work, path})
        std::filesystem::create_directories(folder);
    if (row.beside)
        placeModule(VST_HISTORY_MODULE, bin);
    if (row.installed)
        placeModule(VST_HISTORY_MODULE, installed);
    if (row.inWorkingFolder) {
        placeModule(VST_HISTORY_MODULE, work);
        placeModule(VST_HISTORY_MODULE, work + "/lib/vostreltool");
    }
    if (row.onLibraryPath)
        placeModule(VST_HISTORY_MODULE, path);
    vsttest::ScopedEnv libraryPath("LD_LIBRARY_PATH", std::string(".:lib:") + path);
    vsttest::ScopedCwd cwd(work);

    HistoryModule module(HistoryModule::placesBeside(bin));
    const bool loaded = module.load();
    if (row.loadedFrom == nullptr) {
        EXPECT_FALSE(loaded) << "loaded " << module.path();
        EXPECT_EQ(module.why(),
                  std::string(HistoryModuleFileName) + " is not in " + bin + " or " + installed);
    } else {
        ASSERT_TRUE(loaded) << module.why();
        EXPECT_EQ(module.path(), (std::string(row.loadedFrom) == "beside" ? bin : installed) + "/" +
                                     HistoryModuleFileName);
        EXPECT_TRUE(module.why().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ModuleSearch, ::testing::ValuesIn(SearchRows),
                         [](const auto &info) { return std::string(info.param.name); });

// A module there but unusable: no shared object, no entry point, another
// version's. Each is told, and no window is made.
struct UnusableRow {
    const char *name;
    const char *copyOf; // nullptr: a text file in its place
    const char *why;    // what the reason says after the module's path
};

void PrintTo(const UnusableRow &row, std::ostream *out) {
    *out << row.name;
}

const UnusableRow UnusableRows[] = {
    {"NotASharedObject", nullptr, nullptr},
    {"NoEntryPoint", TEST_ZDK_COMPLETE, " has no entry point vostreltoolSensorHistoryWindow"},
    {"AnotherVersion", TEST_OTHER_VERSION_MODULE, " belongs to another version of the tool"},
};

class UnusableModule : public ::testing::TestWithParam<UnusableRow> {};

TEST_P(UnusableModule, IsToldAndMakesNoWindow) {
    const UnusableRow &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string folder = dir.file("bin");
    const std::string file = folder + "/" + HistoryModuleFileName;
    if (row.copyOf != nullptr) {
        placeModule(row.copyOf, folder);
    } else {
        std::filesystem::create_directories(folder);
        dir.write("bin/" + std::string(HistoryModuleFileName), "not a shared object");
    }
    HistoryModule module({folder});
    SensorHistory history;
    testing::DialogLog log;
    testing::FakeUserDialogs dialogs(log);
    EXPECT_EQ(module.makeWindow(history, dialogs), nullptr);
    if (row.why == nullptr) {
        // The loader's own words, which name the file.
        EXPECT_NE(module.why().find(file), std::string::npos) << module.why();
    } else {
        EXPECT_EQ(module.why(), file + row.why);
    }
    EXPECT_FALSE(history.onChange) << "nothing listens to the history";
}

INSTANTIATE_TEST_SUITE_P(Faults, UnusableModule, ::testing::ValuesIn(UnusableRows),
                         [](const auto &info) { return std::string(info.param.name); });

// The build's module makes the history window over the history it is given,
// again and again from the one loaded copy.
TEST(HistoryModule, TheModuleMakesTheHistoryWindow) {
    HistoryModule module({std::filesystem::path(VST_HISTORY_MODULE).parent_path().string()});
    SensorHistory history;
    testing::DialogLog log;
    testing::FakeUserDialogs dialogs(log);
    std::unique_ptr<QWidget> window = module.makeWindow(history, dialogs);
    ASSERT_NE(window, nullptr) << module.why();
    EXPECT_EQ(window->objectName(), "SensorHistoryWindow");
    EXPECT_EQ(window->windowTitle(), "Sensor History");
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(history.onChange) << "the window follows the history";
    window.reset();
    EXPECT_FALSE(history.onChange) << "and lets go of it when it goes";
    EXPECT_NE(module.makeWindow(history, dialogs), nullptr);
}

} // namespace
} // namespace vostrel
