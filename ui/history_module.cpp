// Finding, loading and asking the history window's module.
#include "ui/history_module.h"

#include <QWidget>

namespace vostrel {

std::vector<std::string> HistoryModule::placesBeside(const std::string &programFolder) {
    if (programFolder.empty() || programFolder[0] != '/')
        return {};
    const std::size_t slash = programFolder.rfind('/');
    const std::string prefix = programFolder.substr(0, slash);
    return {programFolder, prefix + "/" + InstalledModuleFolder};
}

HistoryModule::HistoryModule(std::vector<std::string> places) : places_(std::move(places)) {}

bool HistoryModule::load() {
    if (entry_ != nullptr)
        return true;
    // The window's objects and what it hands to Qt (an accessibility factory,
    // the history's callback) outlive any handle: the code stays loaded.
    if (!library_.loadFromFolders(HistoryModuleFileName, places_,
                                  DynamicLibrary::Lifetime::Process)) {
        why_ = library_.error();
        return false;
    }
    entry_ = reinterpret_cast<HistoryWindowEntry>(library_.symbol(HistoryModuleEntry));
    if (entry_ == nullptr) {
        why_ = library_.path() + " has no entry point " + HistoryModuleEntry;
        library_.unload();
        return false;
    }
    why_.clear();
    return true;
}

std::unique_ptr<QWidget> HistoryModule::makeWindow(SensorHistory &history, UserDialogs &dialogs) {
    if (!load())
        return nullptr;
    HistoryWindowRequest request;
    request.history = &history;
    request.dialogs = &dialogs;
    std::unique_ptr<QWidget> window(entry_(request));
    if (!window)
        why_ = path() + " belongs to another version of the tool";
    return window;
}

} // namespace vostrel
