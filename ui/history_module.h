// The Sensor History window lives in a module of its own,
// libvostreltool-history.so, which links Qt Charts: a start of the tool
// loads neither until the history is first opened. HistoryModule finds the
// module in its fixed places only (beside the program, then the installed
// library folder), never through the loader's search or in the working
// directory, and makes the window through its one entry point.
#pragma once

#include "link/dynamic_library.h"
#include "ui/sensor_history.h"
#include "ui/user_dialogs.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vostrel {

inline constexpr const char *HistoryModuleFileName = "libvostreltool-history.so";
// Where an installed program's module lives, relative to the prefix.
inline constexpr const char *InstalledModuleFolder = "lib/vostreltool";

// The entry point's name and its type. The module answers only a request of
// its own interface version; the program and the module of one build agree.
inline constexpr const char *HistoryModuleEntry = "vostreltoolSensorHistoryWindow";
inline constexpr int HistoryModuleInterface = 1;

struct HistoryWindowRequest {
    int interface = HistoryModuleInterface;
    SensorHistory *history = nullptr;
    UserDialogs *dialogs = nullptr;
};
// A new window, or null when the module does not speak the request's interface.
using HistoryWindowEntry = QWidget *(*)(const HistoryWindowRequest &request);

class HistoryModule {
  public:
    // The fixed places of a program at `programFolder`: that folder, then
    // lib/vostreltool of the prefix it is installed in.
    static std::vector<std::string> placesBeside(const std::string &programFolder);

    // The places of this program, unless others are given (tests, benchmarks).
    explicit HistoryModule(std::vector<std::string> places = placesBeside(executableDirectory()));
    HistoryModule(const HistoryModule &) = delete;
    HistoryModule &operator=(const HistoryModule &) = delete;

    // Loads the module, once; false, with why(), when it is missing or unusable.
    bool load();
    // A new history window over the history, asking through the dialogs; null,
    // with why(), when the module cannot be loaded or makes none.
    std::unique_ptr<QWidget> makeWindow(SensorHistory &history, UserDialogs &dialogs);

    const std::string &why() const { return why_; }
    // The module's path once loaded.
    const std::string &path() const { return library_.path(); }
    const std::vector<std::string> &places() const { return places_; }

  private:
    std::vector<std::string> places_;
    DynamicLibrary library_;
    HistoryWindowEntry entry_ = nullptr;
    std::string why_;
};

} // namespace vostrel
