// The settings table: key, section, default text and type code, read in this order.
#include "app/settings.h"

#include "app/read_ini_setting.h"

namespace vostrel {

int32_t ComNumber = 1;
int32_t BaudRate = 57600;
int32_t InitServiceModeDelay = 10;
int32_t SensorsUpdateDelay = 5;
int32_t WorkMode = 1;
bool DoTrace = false;
char TraceFile[13] = "trace.log";
char LogFile[13] = "output.log";

void readSettings(const char *fileName) {
    ReadIniSetting(fileName, "Common", "ComNumber", "1", &ComNumber, "I");
    ReadIniSetting(fileName, "Common", "BaudRate", "57600", &BaudRate, "L");
    ReadIniSetting(fileName, "Common", "InitServiceModeDelay", "10", &InitServiceModeDelay, "I");
    ReadIniSetting(fileName, "Common", "SensorsUpdateDelay", "5", &SensorsUpdateDelay, "I");
    ReadIniSetting(fileName, "Common", "WorkMode", "1", &WorkMode, "I");
    uint8_t trace = 0;
    ReadIniSetting(fileName, "Debug", "DoTrace", "No", &trace, "BC");
    DoTrace = trace != 0;
    ReadIniSetting(fileName, "Debug", "TraceFile", "trace.log", TraceFile, "S13");
    ReadIniSetting(fileName, "Debug", "LogFile", "output.log", LogFile, "S13");
}

} // namespace vostrel
