// The log is fully buffered; lines reach the file when it is flushed or closed,
// which every way out of the program does.
#include "app/output_log.h"

#include <cstdarg>

namespace vostrel {

TextLog OutputLog;

bool TextLog::open(const char *fileName) {
    close();
    file_ = std::fopen(fileName, "w");
    if (file_ != nullptr)
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    return file_ != nullptr;
}

void TextLog::printf(const char *format, ...) {
    if (file_ == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
}

void TextLog::flush() {
    if (file_ != nullptr)
        std::fflush(file_);
}

void TextLog::close() {
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
}

} // namespace vostrel
