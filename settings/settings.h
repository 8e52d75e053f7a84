// The program's settings as one value: read once at start-up from
// vostreltool.ini and handed to whoever needs them, read-only afterwards.
// Both programs, the window and the command line, read them the same way.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vostrel {

struct Settings {
    int32_t ComNumber = 1;               // serial port number, 1 for the first port
    int32_t BaudRate = 57600;            // bits per second
    int32_t InitServiceModeDelay = 10;   // service-mode delay argument; pause in seconds
    int32_t SensorsUpdateDelay = 5;      // seconds between timer ticks
    int32_t WorkMode = 1;                // how the worker brings the phone into service mode
    bool DoTrace = false;                // whether the library writes a protocol trace
    std::string TraceFile = "trace.log"; // as read, at most 12 characters
    std::string LogFile = "output.log";  // as read, at most 12 characters

    // Ours, read after the eight with the same reader.
    bool VerifyWrite = true;   // whether a write is read back and compared
    bool BackupEnabled = true; // whether blocks read and written are kept
    std::string BackupFolder;  // where; empty: the default under XDG_DATA_HOME
    std::string SensorLog;     // the CSV record of the readings; empty: none
    // [Records] Database: the shop's postgresql:// URL; empty: none.
    std::string RecordsDatabase;
};

// The member of Settings a row of the table fills.
using SettingField = std::variant<int32_t Settings::*, bool Settings::*, std::string Settings::*>;

// One row of the settings table: ReadIniSetting reads key of section, or
// converts defaultText, by typeCode into field.
struct SettingEntry {
    const char *key;
    const char *section;
    const char *defaultText;
    const char *typeCode;
    SettingField field;
};

// The eight, in the order they are read.
inline constexpr int SettingCount = 8;
extern const SettingEntry SettingsTable[SettingCount];
// Ours, read after them. A folder path is read as a line is, so it has at
// most 1015 characters (the reader's 1023 less "Folder=" and the line end).
inline constexpr int ExtraSettingCount = 5;
extern const SettingEntry ExtraSettingsTable[ExtraSettingCount];

// The window's settings file, in the current folder.
inline constexpr const char *SettingsFileName = "vostreltool.ini";

// Every setting from fileName in the tables' order; missing entries get their
// defaults. A file that cannot be read gives the defaults throughout.
Settings readSettings(const char *fileName);

// LogFile, TraceFile and SensorLog name files in the current folder. A name
// with a "/" would write elsewhere ("../x", "/tmp/x") and is refused, and so
// is a trace name equal to the log's and a sensor record named as either, as
// they would overwrite each other. A refused name gives way to the default
// (for SensorLog: no record); the lines returned (for the log) say why.
std::vector<std::string> keepFileSettingsInTheFolder(Settings &settings);

} // namespace vostrel
