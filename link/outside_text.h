// Texts that come from outside (device names, by-id names, program names,
// paths) made safe to print: nothing in them can move a terminal's cursor,
// change its colours or break a message in two.
#pragma once

#include <string>
#include <string_view>

namespace vst {

// text with every control byte (below 0x20, and 0x7F), every C1 control
// (U+0080 to U+009F, which some terminals obey as escapes) and every byte
// that is not part of well-formed UTF-8 written as \xNN in lower-case hex,
// for example "\x1b[2J" for ESC [ 2 J. Well-formed UTF-8 otherwise passes.
std::string escapedText(std::string_view text);

} // namespace vst
