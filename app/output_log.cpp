// Each line is flushed as written; the first failure is told on stderr. The
// file is opened only as a regular file of ours (see TextLog::open).
#include "app/output_log.h"

#include "link/regular_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>

namespace vostrel {

TextLog OutputLog;

bool TextLog::open(const char *fileName, Mode mode) {
    close();
    name_ = fileName != nullptr ? fileName : "";
    failed_ = false;
    openError_.clear();
    vst::OpenedFile opened = vst::openOwnFileForWriting(
        name_, mode == Mode::Append ? vst::WriteMode::Append : vst::WriteMode::Replace);
    if (opened.ok()) {
        file_ = ::fdopen(opened.fd.get(), mode == Mode::Append ? "a" : "w");
        if (file_ != nullptr) {
            opened.fd.release();
            return true;
        }
        opened.errnum = errno;
        opened.reason = std::strerror(errno);
    }
    openError_ = opened.reason;
    errno = opened.errnum;
    return false;
}

void TextLog::printf(const char *format, ...) {
    if (file_ == nullptr)
        return;
    va_list args;
    va_start(args, format);
    const bool written = std::vfprintf(file_, format, args) >= 0;
    va_end(args);
    // Every line reaches the file as it is written: a kill, a crash or a full
    // disk must not take the lines written so far with it.
    if ((!written || std::fflush(file_) != 0) && !failed_) {
        failed_ = true;
        std::fprintf(stderr, "vostreltool: cannot write the log %s: %s\n", name_.c_str(),
                     std::strerror(errno));
    }
}

bool TextLog::empty() const {
    if (file_ == nullptr)
        return true;
    struct stat status {};
    return ::fstat(::fileno(file_), &status) != 0 || status.st_size == 0;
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
