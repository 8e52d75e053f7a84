// The program's eight settings: set once at start-up from vostreltool.ini,
// read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vostrel {

extern int32_t ComNumber;            // serial port number, 1 for the first port
extern int32_t BaudRate;             // bits per second
extern int32_t InitServiceModeDelay; // service-mode delay argument; pause in seconds
extern int32_t SensorsUpdateDelay;   // seconds between timer ticks
extern int32_t WorkMode;             // how the worker brings the phone into service mode
extern bool DoTrace;                 // whether the library writes a protocol trace
extern char TraceFile[13];           // at most 12 characters
extern char LogFile[13];             // at most 12 characters

// Settings beyond the eight, read after them with the same reader.
extern bool VerifyWrite;        // whether a write is read back and compared
extern bool BackupEnabled;      // whether blocks read and written are kept
extern char BackupFolder[1024]; // where; empty: the default under XDG_DATA_HOME
extern char SensorLog[256];     // the CSV record of the readings; empty: none

// One row of the settings table; ReadIniSetting fills destination.
struct SettingEntry {
    const char *key;
    const char *section;
    const char *defaultText;
    const char *typeCode;
    void *destination;
};
inline constexpr int SettingCount = 8;
// In the order they are read.
extern const SettingEntry SettingsTable[SettingCount];
inline constexpr int ExtraSettingCount = 4;
extern const SettingEntry ExtraSettingsTable[ExtraSettingCount];

// Reads all eight from fileName in their fixed order; missing entries get defaults.
void readSettings(const char *fileName);

// LogFile, TraceFile and SensorLog name files in the current folder. A name
// with a "/" would write elsewhere ("../x", "/tmp/x") and is refused, and so
// is a trace name equal to the log's and a sensor record named as either, as
// they would overwrite each other. A refused name gives way to the default
// (for SensorLog: no record); the lines returned (for the log) say why.
std::vector<std::string> keepFileSettingsInTheFolder();

} // namespace vostrel
