// Log lines go to stderr unbuffered, each written with one call so lines from
// a dying process are not lost or interleaved.
#include "emulator/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace emu {
namespace {

// Turns each printf-style call into one stderr line made of the seconds since start, a tag and the
// message. Info and detail are first checked against a level shared by the whole process; errors
// skip that check. setLogLevel belongs at the start of the program, since it also fixes time zero.
LogLevel currentLevel = LogLevel::Normal;

double secondsSinceStart() {
    static const timespec start = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return t;
    }();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

void writeLine(const char *tag, const char *format, va_list args) {
    // A longer message is cut to 1023 characters.
    char body[1024];
    std::vsnprintf(body, sizeof body, format, args);
    char line[1200];
    int n =
        std::snprintf(line, sizeof line, "[emulator %9.3f] %s%s\n", secondsSinceStart(), tag, body);
    // snprintf returns the length the whole line would need, so the count is capped at what the
    // buffer holds.
    if (n > 0)
        std::fwrite(line, 1, std::min<size_t>(size_t(n), sizeof line - 1), stderr);
}

} // namespace

void setLogLevel(LogLevel level) {
    currentLevel = level;
    // The start time is captured on the first call, so this call sets it.
    secondsSinceStart();
}

LogLevel logLevel() {
    return currentLevel;
}

void logError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    writeLine("error: ", format, args);
    va_end(args);
}

void logInfo(const char *format, ...) {
    if (currentLevel == LogLevel::Quiet)
        return;
    va_list args;
    va_start(args, format);
    writeLine("", format, args);
    va_end(args);
}

void logDetail(const char *format, ...) {
    if (currentLevel != LogLevel::Verbose)
        return;
    va_list args;
    va_start(args, format);
    writeLine("", format, args);
    va_end(args);
}

} // namespace emu
