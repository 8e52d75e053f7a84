// The settings table: key, section, default text and type code, read in this order.
#include "app/settings.h"

#include "app/read_ini_setting.h"

#include <cstdio>
#include <cstring>

namespace vostrel {

// Holds the settings as globals and fills them through two tables that tie each variable to its
// section, key, default text and type code. readSettings walks the tables;
// keepFileSettingsInTheFolder must come after it, since it checks and corrects the names then in
// the globals. The initial values here repeat the tables' default texts, so a changed default has
// to be changed in both places.
int32_t ComNumber = 1;
int32_t BaudRate = 57600;
int32_t InitServiceModeDelay = 10;
int32_t SensorsUpdateDelay = 5;
int32_t WorkMode = 1;
bool DoTrace = false;
char TraceFile[13] = "trace.log";
char LogFile[13] = "output.log";
bool VerifyWrite = true;
bool BackupEnabled = true;
char BackupFolder[1024] = "";
char SensorLog[256] = "";

// "BC" stores one byte, 1 or 0, which is exactly a bool here.
static_assert(sizeof(bool) == 1, "DoTrace takes the one-byte boolean");

// The void pointer drops the variable's type, so the compiler cannot check the type code against
// it: the number in S13 has to stay equal to the array's size.
const SettingEntry SettingsTable[SettingCount] = {
    {"ComNumber", "Common", "1", "I", &ComNumber},
    {"BaudRate", "Common", "57600", "L", &BaudRate},
    {"InitServiceModeDelay", "Common", "10", "I", &InitServiceModeDelay},
    {"SensorsUpdateDelay", "Common", "5", "I", &SensorsUpdateDelay},
    {"WorkMode", "Common", "1", "I", &WorkMode},
    {"DoTrace", "Debug", "No", "BC", &DoTrace},
    {"TraceFile", "Debug", "trace.log", "S13", TraceFile},
    {"LogFile", "Debug", "output.log", "S13", LogFile},
};

// A folder path is read as a line is, so it has at most 1015 characters (the
// reader's 1023 less "Folder=" and the line end).
const SettingEntry ExtraSettingsTable[ExtraSettingCount] = {
    {"VerifyWrite", "Common", "Yes", "BC", &VerifyWrite},
    {"Enabled", "Backup", "Yes", "BC", &BackupEnabled},
    {"Folder", "Backup", "", "S1024", BackupFolder},
    {"SensorLog", "Debug", "", "S256", SensorLog},
};

// A count constant larger than its table's rows would leave entries of null pointers, which these
// loops would still pass on.
void readSettings(const char *fileName) {
    for (const SettingEntry &setting : SettingsTable)
        ReadIniSetting(fileName, setting.section, setting.key, setting.defaultText,
                       setting.destination, setting.typeCode);
    for (const SettingEntry &setting : ExtraSettingsTable)
        ReadIniSetting(fileName, setting.section, setting.key, setting.defaultText,
                       setting.destination, setting.typeCode);
}

namespace {

// N comes from the array itself, so a longer text is cut to N - 1 characters and still terminated.
template <std::size_t N> void setName(char (&name)[N], const char *text) {
    std::snprintf(name, N, "%s", text);
}

} // namespace

std::vector<std::string> keepFileSettingsInTheFolder() {
    std::vector<std::string> why;
    const auto refuse = [&why](const char *key, const char *value, const char *reason,
                               const char *instead) {
        // Copies the refused value into the line, so refuse has to run before setName overwrites
        // it.
        why.push_back(std::string(key) + "=" + value + " refused: " + reason + "; using " +
                      instead + "\n");
    };
    if (std::strchr(LogFile, '/') != nullptr) {
        refuse("LogFile", LogFile, "only a file in the current folder is allowed", "output.log");
        setName(LogFile, "output.log");
    }
    if (std::strchr(TraceFile, '/') != nullptr) {
        refuse("TraceFile", TraceFile, "only a file in the current folder is allowed", "trace.log");
        setName(TraceFile, "trace.log");
    }
    // Runs after both slash checks, so it compares the corrected names. With LogFile=trace.log and
    // TraceFile=/tmp/x, the trace first becomes trace.log, then clashes here and ends as
    // trace2.log.
    if (std::strcmp(TraceFile, LogFile) == 0) {
        const char *instead = std::strcmp(LogFile, "trace.log") == 0 ? "trace2.log" : "trace.log";
        refuse("TraceFile", TraceFile, "it is the log's own name", instead);
        setName(TraceFile, instead);
    }
    if (SensorLog[0] != '\0') {
        // The first reason that applies is the one told. Both comparisons use the final log and
        // trace names, so a record named trace.log is refused even if the trace only just fell
        // back to that name.
        const char *reason = std::strchr(SensorLog, '/') != nullptr
                                 ? "only a file in the current folder is allowed"
                             : std::strcmp(SensorLog, LogFile) == 0   ? "it is the log's own name"
                             : std::strcmp(SensorLog, TraceFile) == 0 ? "it is the trace's name"
                                                                      : nullptr;
        if (reason != nullptr) {
            refuse("SensorLog", SensorLog, reason, "no sensor record");
            setName(SensorLog, "");
        }
    }
    return why;
}

} // namespace vostrel
