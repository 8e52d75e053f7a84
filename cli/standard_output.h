// What vostrel writes for a script: each piece whole or not at all where the
// system lets it be, and a failure told with its reason rather than lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vostrel::cli {

// Writes text to fd in full; returns why not (strerror's text) when that
// fails. A regular file that took only part of it is cut back to where it
// was, so that no torn line is left at its end (a full disk, a file size
// limit); a pipe or a terminal keeps what it took.
std::optional<std::string> writeWhole(int fd, std::string_view text);

} // namespace vostrel::cli
