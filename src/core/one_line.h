// A text on one line, as the settings file keeps a value and a run without a
// window prints a message.
#pragma once

#include <string>
#include <string_view>

// Each line break (CR LF, CR or LF) becomes one blank.
std::string oneLine(std::string_view text);
