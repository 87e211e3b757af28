// The settings file: the search, the default file and the INI layer. Files are
// read whole and parsed from memory, so arbitrary bytes cost no more than the
// file's own size and every index stays inside what was read. The file is
// parsed as bytes: line ends, brackets, "=" and ";" are the same bytes in
// UTF-8 and in Latin-1. Each name and value is then decoded on its own, as
// UTF-8 where its bytes are UTF-8 and as Latin-1 otherwise (every byte one
// character, as a single-byte code page writes "\xB5" for "µ"), so one stray
// byte costs only the value it stands in. A write changes only the lines of
// the keys it sets.
#include "dut/settings_file.h"

#include "core/one_line.h"
#include "platform/whole_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>
#include <utility>

namespace {

constexpr std::string_view defaultFileText = "[8903_TEXT]\r\nHeading=Test Bench Results\r\n";
constexpr std::size_t none = std::string_view::npos;

QString qtPath(std::string_view path)
{
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string environmentText(const char* name)
{
    return qgetenv(name).toStdString();
}

// The whole of a plain file, or nothing when there is none or it cannot be read.
std::optional<std::string> readPlainFile(std::string_view path)
{
    if (path.empty())
        return std::nullopt;
    const QFileInfo info(qtPath(path));
    if (!info.isFile())
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

bool continuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether the bytes are UTF-8 as the standard has it: no overlong forms, no
// surrogates, nothing beyond U+10FFFF, no sequence cut short.
bool validUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // the bounds of the second byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (!continuationByte(bytes[i + k]))
                return false;
        i += length;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += char(0xC0 | (byte >> 6));
            text += char(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// Valid UTF-8 back to Latin-1; nothing when a character lies beyond U+00FF.
std::optional<std::string> utf8ToLatin1(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += text[i];
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            bytes += char(((lead & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

bool hasHighByte(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// Texts in memory are UTF-8; bytes that are not are taken as Latin-1, as a file is.
std::string asUtf8(std::string_view bytes)
{
    return validUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
}

// Cuts to maxSettingLength characters; a character is a lead byte with the
// continuation bytes after it, so the cut never splits one.
std::string cutToLimit(std::string_view value)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (continuationByte(value[i]))
            continue;
        if (characters == maxSettingLength)
            return std::string(value.substr(0, i));
        ++characters;
    }
    return std::string(value);
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// A settings file as read: the UTF-8 byte-order mark it began with (or
// nothing), which writing it back keeps, and the bytes after it.
struct FileBytes {
    std::string_view mark;
    std::string_view body;
};

FileBytes splitMark(std::string_view bytes)
{
    if (bytes.substr(0, byteOrderMark.size()) == byteOrderMark)
        return {bytes.substr(0, byteOrderMark.size()), bytes.substr(byteOrderMark.size())};
    return {{}, bytes};
}

enum class Encoding { Utf8, Latin1 };

// A text (UTF-8) as bytes that read back as the same text: in Latin-1 when
// that is wanted, every character has a Latin-1 byte and those bytes would not
// pass for UTF-8 (the reader would take them for it: "Ã©" in Latin-1, the
// bytes C3 A9, would read as "é"); in UTF-8 otherwise, which always reads back
// as written.
std::string encodeText(std::string_view text, Encoding wanted)
{
    if (wanted == Encoding::Latin1) {
        if (const std::optional<std::string> narrow = utf8ToLatin1(text);
            narrow && !(hasHighByte(*narrow) && validUtf8(*narrow)))
            return *narrow;
    }
    return std::string(text);
}

// The end of the file's first ended line (CR LF, LF or CR), which lines
// written into it take too; CR LF for a file that has none yet.
std::string_view lineEndOf(std::string_view text)
{
    const std::size_t stop = text.find_first_of("\r\n");
    if (stop == std::string_view::npos)
        return "\r\n";
    if (text[stop] == '\n')
        return "\n";
    return stop + 1 < text.size() && text[stop + 1] == '\n' ? std::string_view("\r\n") : std::string_view("\r");
}

// One line of an INI text with its own line end (empty for an unended last line).
struct Line {
    std::string_view text;
    std::string_view end;
};

// Lines end at CR LF, a lone CR or a lone LF.
std::vector<Line> splitLines(std::string_view bytes)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t stop = bytes.find_first_of("\r\n", start);
        if (stop == none) {
            lines.push_back({bytes.substr(start), {}});
            break;
        }
        const std::size_t endLength = bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n' ? 2 : 1;
        lines.push_back({bytes.substr(start, stop - start), bytes.substr(stop, endLength)});
        start = stop + endLength;
    }
    return lines;
}

enum class LineKind { Blank, Comment, Header, Entry, Other };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key, without blanks around it, as stored
    std::string_view value;  // an entry's value, as stored
};

ParsedLine parseLine(std::string_view text)
{
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.empty())
        return {LineKind::Blank, {}, {}};
    if (trimmed.front() == ';')
        return {LineKind::Comment, {}, {}};
    if (trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        if (close == none)
            return {};
        return {LineKind::Header, trimBlanks(trimmed.substr(1, close - 1)), {}};
    }
    const std::size_t equals = text.find('=');
    if (equals == none)
        return {};
    return {LineKind::Entry, trimBlanks(text.substr(0, equals)), text.substr(equals + 1)};
}

// Names are decoded each on its own, as values are, and compared with the
// name asked for, which is UTF-8.
bool isHeaderOf(const Line& line, std::string_view section)
{
    const ParsedLine parsed = parseLine(line.text);
    return parsed.kind == LineKind::Header && sameName(asUtf8(parsed.name), section);
}

bool isEntryOf(const Line& line, std::string_view key)
{
    const ParsedLine parsed = parseLine(line.text);
    return parsed.kind == LineKind::Entry && sameName(asUtf8(parsed.name), key);
}

// The index of the first header of section, or none.
std::size_t findSection(const std::vector<Line>& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (isHeaderOf(lines[i], section))
            return i;
    return none;
}

// The index of the header after the one at header, or the number of lines.
std::size_t sectionEnd(const std::vector<Line>& lines, std::size_t header)
{
    for (std::size_t i = header + 1; i < lines.size(); ++i)
        if (parseLine(lines[i].text).kind == LineKind::Header)
            return i;
    return lines.size();
}

// The index of the entry readSetting and writeSetting act on, or none.
std::size_t findEntry(const std::vector<Line>& lines, std::size_t header, std::string_view key)
{
    const std::size_t end = sectionEnd(lines, header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (isEntryOf(lines[i], key))
            return i;
    return none;
}

// What the file's own bytes say about the encoding of a value written into
// it. Its values are counted first: Latin-1 when more of them read as Latin-1
// (bytes that are not UTF-8) than as UTF-8 beyond ASCII, UTF-8 when fewer.
// When they are even (none beyond ASCII, say), its other lines (comments,
// headers) are counted the same way, since they too show what the file was
// edited with; when those are even as well, UTF-8, the encoding of a new
// file. So a stray byte in a comment does not outweigh UTF-8 values.
Encoding leaningOf(const std::vector<Line>& lines)
{
    struct Tally {
        int latin1 = 0;
        int utf8 = 0;
        void add(std::string_view bytes)
        {
            if (!validUtf8(bytes))
                ++latin1;
            else if (hasHighByte(bytes))
                ++utf8;
        }
    } values, others;
    for (const Line& line : lines) {
        const ParsedLine parsed = parseLine(line.text);
        if (parsed.kind == LineKind::Entry)
            values.add(parsed.value);
        else
            others.add(line.text);
    }
    const Tally& deciding = values.latin1 != values.utf8 ? values : others;
    return deciding.latin1 > deciding.utf8 ? Encoding::Latin1 : Encoding::Utf8;
}

// The encoding a value written over old bytes is given. The old value's own,
// when it holds anything beyond ASCII: an entry a Latin-1 editor wrote stays
// readable by it, and one this program wrote in UTF-8 stays UTF-8. Otherwise,
// for a new entry or one that was ASCII alone, the file's leaning. Either
// way encodeText falls back to UTF-8 where Latin-1 would not read back as
// the same text, so the choice never changes what is read.
Encoding encodingFor(std::string_view oldValue, Encoding leaning)
{
    if (!validUtf8(oldValue))
        return Encoding::Latin1;
    return hasHighByte(oldValue) ? Encoding::Utf8 : leaning;
}

// The bytes with key of section set to value, a text (UTF-8) already on one
// line; lines written end in lineEnd, a replaced line keeps its own end, and
// every other line stays as it was, byte for byte.
std::string withEntry(std::string_view old, std::string_view section, std::string_view key,
                      std::string_view value, std::string_view lineEnd, Encoding leaning)
{
    const std::vector<Line> lines = splitLines(old);
    const std::size_t header = findSection(lines, section);
    std::size_t replace = none;
    std::size_t insertAfter = none;
    if (header != none) {
        replace = findEntry(lines, header, key);
        if (replace == none) {
            insertAfter = header;
            const std::size_t end = sectionEnd(lines, header);
            for (std::size_t i = header + 1; i < end; ++i)
                if (parseLine(lines[i].text).kind != LineKind::Blank)
                    insertAfter = i;
        }
    }
    const Encoding encoding =
        replace == none ? leaning : encodingFor(parseLine(lines[replace].text).value, leaning);
    const std::string entry = encodeText(key, encoding) + "=" + encodeText(value, encoding);
    std::string result;
    result.reserve(old.size() + entry.size() + section.size() + 6);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == replace) {
            result += entry;
            result += lines[i].end.empty() ? lineEnd : lines[i].end;
            continue;
        }
        result += lines[i].text;
        // An unended last line needs its end before anything can follow it.
        const bool followed = i == insertAfter || (header == none && i + 1 == lines.size());
        result += lines[i].end.empty() && followed ? lineEnd : lines[i].end;
        if (i == insertAfter) {
            result += entry;
            result += lineEnd;
        }
    }
    if (header == none) {
        result += '[';
        result += encodeText(section, leaning);
        result += ']';
        result += lineEnd;
        result += entry;
        result += lineEnd;
    }
    return result;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += continuationByte(c) ? 0 : 1;
    return count;
}

}  // namespace

SearchEnvironment processSearchEnvironment()
{
    SearchEnvironment environment;
    if (QCoreApplication::instance())
        environment.programFolder = QCoreApplication::applicationDirPath().toStdString();
    environment.currentFolder = QDir::currentPath().toStdString();
    environment.home = environmentText("HOME");
    environment.configHome = environmentText("XDG_CONFIG_HOME");
    environment.configDirs = environmentText("XDG_CONFIG_DIRS");
    environment.path = environmentText("PATH");
    return environment;
}

std::vector<std::string> settingsSearchFolders(const SearchEnvironment& environment)
{
    const auto split = [](std::string_view list) {
        std::vector<std::string> entries;
        while (!list.empty()) {
            const std::size_t colon = list.find(':');
            const std::string_view entry = list.substr(0, colon);
            if (!entry.empty())
                entries.emplace_back(entry);
            list = colon == none ? std::string_view() : list.substr(colon + 1);
        }
        return entries;
    };
    const auto absolute = [](const std::string& folder) { return folder.front() == '/'; };

    std::vector<std::string> folders;
    if (!environment.programFolder.empty())
        folders.push_back(environment.programFolder);
    if (!environment.currentFolder.empty())
        folders.push_back(environment.currentFolder);

    if (!environment.configHome.empty() && absolute(environment.configHome))
        folders.push_back(environment.configHome + "/tessavox");
    else if (!environment.home.empty())
        folders.push_back(environment.home + "/.config/tessavox");

    if (environment.configDirs.empty()) {
        folders.push_back("/etc/xdg/tessavox");
    } else {
        for (const std::string& folder : split(environment.configDirs))
            if (absolute(folder))
                folders.push_back(folder + "/tessavox");
    }

    for (const std::string& folder : split(environment.path)) {
        if (absolute(folder) || environment.currentFolder.empty())
            folders.push_back(folder);
        else
            folders.push_back(environment.currentFolder + "/" + folder);
    }
    return folders;
}

std::string findSettingsFileIn(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        const QString full = QDir::cleanPath(qtPath(folder) + QLatin1Char('/')
                                             + qtPath(settingsFileName));
        if (QFileInfo(full).isFile()) {
            std::string found = full.toStdString();
            return characterCount(found) > maxSettingsPathLength ? std::string() : found;
        }
    }
    return {};
}

std::string findSettingsFile()
{
    return findSettingsFileIn(settingsSearchFolders(processSearchEnvironment()));
}

std::string createDefaultSettingsFile()
{
    const QString full = QDir::current().absoluteFilePath(qtPath(settingsFileName));
    std::string fullPath = full.toStdString();
    if (characterCount(fullPath) > maxSettingsPathLength)
        return {};
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    const bool written = file.write(defaultFileText.data(), qint64(defaultFileText.size()))
                             == qint64(defaultFileText.size())
                         && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        // Ours and incomplete: gone, so the next start can make it afresh.
        file.remove();
        return {};
    }
    return fullPath;
}

bool sectionExists(std::string_view path, std::string_view section)
{
    if (path.empty() || QFileInfo(qtPath(path)).isHidden())
        return false;
    const std::optional<std::string> bytes = readPlainFile(path);
    if (!bytes)
        return false;

    std::string wanted = "[";
    for (char c : asUtf8(section))
        wanted += upperAscii(c);
    wanted += ']';

    std::string_view text = splitMark(*bytes).body;
    text = text.substr(0, text.find('\x1A'));
    for (const Line& line : splitLines(text))
        if (sameName(asUtf8(line.text), wanted))
            return true;
    return false;
}

std::string readSetting(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view defaultValue)
{
    const std::optional<std::string> bytes = readPlainFile(path);
    if (!bytes)
        return cutToLimit(defaultValue);
    const std::vector<Line> lines = splitLines(splitMark(*bytes).body);
    const std::size_t header = findSection(lines, asUtf8(section));
    const std::size_t entry = header == none ? none : findEntry(lines, header, asUtf8(key));
    if (entry == none)
        return cutToLimit(defaultValue);
    // Decoded on its own: UTF-8 where its bytes are, Latin-1 otherwise.
    return cutToLimit(asUtf8(parseLine(lines[entry].text).value));
}

std::string storedSettingValue(std::string_view value)
{
    return oneLine(asUtf8(value));
}

SettingsWrite writeSettings(std::string_view path, std::string_view section,
                            const std::vector<SettingEntry>& entries)
{
    if (path.empty())
        return {false, "No settings file is in use."};
    const QString name = qtPath(path);
    const QFileInfo info(name);
    std::string old;  // nothing for a new file
    if (info.exists()) {
        // Whatever cannot be read whole is left alone rather than overwritten.
        if (!info.isFile())
            return {false, "It is not a plain file; nothing was written to it."};
        std::optional<std::string> bytes = readPlainFile(path);
        if (!bytes)
            return {false, "It could not be read, so it was left as it was."};
        old = std::move(*bytes);
    }
    const FileBytes file = splitMark(old);
    const std::string_view lineEnd = lineEndOf(file.body);
    // Taken from the file as it was, so the keys written in one go do not
    // sway one another.
    const Encoding leaning = leaningOf(splitLines(file.body));
    std::string body(file.body);
    for (const SettingEntry& entry : entries)
        body = withEntry(body, asUtf8(section), asUtf8(entry.key), storedSettingValue(entry.value), lineEnd,
                         leaning);
    const std::string bytes = std::string(file.mark) + body;

    // Written beside the old file and put in its place at the end, so a failed
    // write loses nothing; where the folder allows no new file, written in place.
    const platform::WholeFileWrite written =
        platform::writeWholeFile(name, QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!written.written)
        return {false, written.explanation().toStdString()};
    return {true, {}};
}

bool writeSetting(std::string_view path, std::string_view section, std::string_view key,
                  std::string_view value)
{
    return writeSettings(path, section, {{key, value}}).written;
}

std::vector<std::vector<SettingLine>> settingSectionsIn(std::string_view bytes, std::string_view section)
{
    // Read as readSetting reads: after the mark, each name and value decoded on its own.
    const std::vector<Line> lines = splitLines(splitMark(bytes).body);
    const std::string name = asUtf8(section);
    std::vector<std::vector<SettingLine>> sections;
    for (std::size_t header = 0; header < lines.size(); ++header) {
        if (!isHeaderOf(lines[header], name))
            continue;
        std::vector<SettingLine>& found = sections.emplace_back();
        const std::size_t end = sectionEnd(lines, header);
        for (std::size_t i = header + 1; i < end; ++i) {
            const ParsedLine parsed = parseLine(lines[i].text);
            if (parsed.kind == LineKind::Entry)
                found.push_back({asUtf8(parsed.name), cutToLimit(asUtf8(parsed.value)), true});
            else if (parsed.kind == LineKind::Other)
                found.push_back({asUtf8(trimBlanks(lines[i].text)), {}, false});
        }
        header = end - 1;
    }
    return sections;
}
