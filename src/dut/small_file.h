// What the readers of the small INI files a run is set up by (the limits file,
// the test plan) share: a capped read of a plain file, and the handling of the
// text they parse and quote in their messages.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A number written plainly, "20", "-40", "0.5" or "2e4" with nothing around
// it (a leading "+" is taken too), as a batch run's options take it; nothing
// for any other text or a number that is not finite.
std::optional<double> plainNumber(std::string_view text);

// Kept in their own namespace: several files that include this header have
// helpers of these names of their own.
namespace small_file {

// The text with its ASCII capitals made small, as the settings reader matches keys.
std::string lowerCase(std::string_view text);

// The text without the spaces and tabs around it.
std::string_view withoutBlanks(std::string_view text);

// A text from the file or the command line inside a message, its control
// characters (a NUL, a line break) spelled out so the message stays one line.
QString shown(std::string_view text);
QString shown(const QString& text);

// A file's bytes, read only when it is a plain file of at most limit bytes;
// otherwise why not, as a message's end: "there is no such file", "it is not
// a plain file", "cannot be read: <the system's reason>" or "it holds more
// than 65536 bytes (64 KiB), more than any <neededBy> needs".
struct SmallFile {
    std::string bytes;
    QString problem;  // empty: read
};
SmallFile readSmallFile(const QString& path, std::int64_t limit, const QString& neededBy);

}  // namespace small_file
