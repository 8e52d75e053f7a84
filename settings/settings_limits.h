// What the settings reader leaves out of a settings file without a word,
// found beside it (the reader itself reads as it always has): a line longer
// than the 1023 characters it takes at a time, whose rest it reads as a line
// of its own, and a text value longer than its setting may be, which it cuts.
#pragma once

#include <string>
#include <vector>

namespace vostrel {

// One line a finding (each with its line end), for the log: the file's
// over-long lines by number, with the setting a cut one holds, and every text
// setting of the tables whose value is longer than its capacity, by section
// and key. Nothing for a file that cannot be read.
std::vector<std::string> settingsCutByTheReader(const char *fileName);

} // namespace vostrel
