// The settings table: key, section, default text and type code, read in this
// order into a Settings value.
#include "settings/settings.h"

#include "settings/read_ini_setting.h"

#include <cstdlib>
#include <vector>

namespace vostrel {

// "BC" stores one byte, 1 or 0, which is exactly a bool here.
static_assert(sizeof(bool) == 1, "DoTrace takes the one-byte boolean");

// Each type code has to fit the member beside it, because readEntry passes the number and flag
// members to the reader as bare addresses: "I" and "L" write four bytes for an int32_t, "BC"
// writes one for a bool. The compiler can't catch a mismatch, which would overwrite neighbouring
// members.
const SettingEntry SettingsTable[SettingCount] = {
    {"ComNumber", "Common", "1", "I", &Settings::ComNumber},
    {"BaudRate", "Common", "57600", "L", &Settings::BaudRate},
    {"InitServiceModeDelay", "Common", "10", "I", &Settings::InitServiceModeDelay},
    {"SensorsUpdateDelay", "Common", "5", "I", &Settings::SensorsUpdateDelay},
    {"WorkMode", "Common", "1", "I", &Settings::WorkMode},
    {"DoTrace", "Debug", "No", "BC", &Settings::DoTrace},
    {"TraceFile", "Debug", "trace.log", "S13", &Settings::TraceFile},
    {"LogFile", "Debug", "output.log", "S13", &Settings::LogFile},
};

const SettingEntry ExtraSettingsTable[ExtraSettingCount] = {
    {"VerifyWrite", "Common", "Yes", "BC", &Settings::VerifyWrite},
    {"Enabled", "Backup", "Yes", "BC", &Settings::BackupEnabled},
    {"Folder", "Backup", "", "S1024", &Settings::BackupFolder},
    {"SensorLog", "Debug", "", "S256", &Settings::SensorLog},
    {"Database", "Records", "", "S1024", &Settings::RecordsDatabase},
};

namespace {

// Merges the lambdas' call operators into one overload set, so std::visit picks the handler by
// member pointer type. A type added to SettingField without a handler here fails to compile.
template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

void readEntry(const char *fileName, const SettingEntry &entry, Settings &settings) {
    const auto read = [&](void *destination) {
        ReadIniSetting(fileName, entry.section, entry.key, entry.defaultText, destination,
                       entry.typeCode);
    };
    // Numbers and flags are written straight into settings; text goes through a buffer, since the
    // reader stores raw characters and a terminating NUL, which can't be written over a
    // std::string object.
    std::visit(Overloaded{[&](int32_t Settings::*number) { read(&(settings.*number)); },
                          [&](bool Settings::*flag) { read(&(settings.*flag)); },
                          [&](std::string Settings::*text) {
                              // The reader fills a buffer of the capacity its code names.
                              std::vector<char> buffer(
                                  std::strtoul(entry.typeCode + 1, nullptr, 10) + 1, '\0');
                              // For "S13" the buffer has 14 bytes, and the reader fills at most 13
                              // of them, NUL included. The zero fill keeps it a valid empty string
                              // even if nothing is stored.
                              read(buffer.data());
                              settings.*text = buffer.data();
                          }},
               entry.field);
}

} // namespace

Settings readSettings(const char *fileName) {
    Settings settings;
    // Every entry opens and scans the file afresh, so the position of a key in the file doesn't
    // matter across entries.
    for (const SettingEntry &entry : SettingsTable)
        readEntry(fileName, entry, settings);
    for (const SettingEntry &entry : ExtraSettingsTable)
        readEntry(fileName, entry, settings);
    return settings;
}

// The order of the checks matters: LogFile is settled first, TraceFile is then compared with the
// final log name, and SensorLog with both final names.
std::vector<std::string> keepFileSettingsInTheFolder(Settings &s) {
    std::vector<std::string> why;
    const auto refuse = [&why](const char *key, const std::string &value, const char *reason,
                               const char *instead) {
        why.push_back(std::string(key) + "=" + value + " refused: " + reason + "; using " +
                      instead + "\n");
    };
    const auto outside = [](const std::string &name) {
        return name.find('/') != std::string::npos;
    };
    if (outside(s.LogFile)) {
        refuse("LogFile", s.LogFile, "only a file in the current folder is allowed", "output.log");
        s.LogFile = "output.log";
    }
    if (outside(s.TraceFile)) {
        refuse("TraceFile", s.TraceFile, "only a file in the current folder is allowed",
               "trace.log");
        s.TraceFile = "trace.log";
    }
    // This also catches a clash made by the fallback above: with LogFile=trace.log and
    // TraceFile=/tmp/x, the trace first becomes trace.log, then trace2.log, and two lines are
    // returned.
    if (s.TraceFile == s.LogFile) {
        const char *instead = s.LogFile == "trace.log" ? "trace2.log" : "trace.log";
        refuse("TraceFile", s.TraceFile, "it is the log's own name", instead);
        s.TraceFile = instead;
    }
    if (!s.SensorLog.empty()) {
        const char *reason = outside(s.SensorLog) ? "only a file in the current folder is allowed"
                             : s.SensorLog == s.LogFile   ? "it is the log's own name"
                             : s.SensorLog == s.TraceFile ? "it is the trace's name"
                                                          : nullptr;
        if (reason != nullptr) {
            // The note quotes the refused name, so it has to be built before the name is cleared.
            refuse("SensorLog", s.SensorLog, reason, "no sensor record");
            s.SensorLog.clear();
        }
    }
    return why;
}

} // namespace vostrel
