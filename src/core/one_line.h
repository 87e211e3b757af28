// A text on one line, as the settings file keeps a value and a run without a
// window prints a message; and a text with its control characters spelled
// out, so a message quoting what a user gave stays one honest line.
#pragma once

#include <string>
#include <string_view>

// Each line break (CR LF, CR or LF) becomes one blank.
std::string oneLine(std::string_view text);

// Each control character shown as an escape: "\t", "\n" and "\r" by name,
// any other byte below 0x20 and DEL as "\x00" to "\x1f" and "\x7f", and a
// C1 control (U+0080 to U+009F, which some terminals obey) as "\u0080" to
// "\u009f". Everything else, other bytes above 0x7F included, stays as it is.
std::string visibleControls(std::string_view text);
