// The emulator's readable log on stderr: one line an event, with the time since
// start, so a test's output shows what the phone saw and did.
#pragma once

namespace emu {

enum class LogLevel { Quiet, Normal, Verbose };

void setLogLevel(LogLevel level);
LogLevel logLevel();

// Errors are always written; info only above Quiet; detail only at Verbose.
void logError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logDetail(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace emu
