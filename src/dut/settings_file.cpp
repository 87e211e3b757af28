// The settings file: the search, the default file and the INI layer. Files are
// read whole and parsed from memory, so arbitrary bytes cost no more than the
// file's own size and every index stays inside what was read.
#include "dut/settings_file.h"

#include "core/bench_state.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

// Cuts to maxSettingLength bytes, stepping back to the start of a character the
// cut would split (at most three continuation bytes).
std::string cutToLimit(std::string_view value)
{
    if (value.size() <= maxSettingLength)
        return std::string(value);
    std::size_t cut = maxSettingLength;
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80;
         ++step)
        --cut;
    return std::string(value.substr(0, cut));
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
    std::string_view name;   // section or key, without blanks around it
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

bool isHeaderOf(const Line& line, std::string_view section)
{
    const ParsedLine parsed = parseLine(line.text);
    return parsed.kind == LineKind::Header && sameName(parsed.name, section);
}

bool isEntryOf(const Line& line, std::string_view key)
{
    const ParsedLine parsed = parseLine(line.text);
    return parsed.kind == LineKind::Entry && sameName(parsed.name, key);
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

// A value kept on one line: each CR LF, CR or LF becomes one blank.
std::string oneLine(std::string_view value)
{
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' || value[i] == '\n') {
            if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
            result += ' ';
        } else {
            result += value[i];
        }
    }
    return result;
}

std::string withEntry(std::string_view old, std::string_view section, std::string_view key,
                      std::string_view value)
{
    const std::string entry = std::string(key) + "=" + oneLine(value) + "\r\n";
    const std::vector<Line> lines = splitLines(old);
    std::string result;
    result.reserve(old.size() + entry.size() + section.size() + 6);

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

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == replace) {
            result += entry;
            continue;
        }
        result += lines[i].text;
        // An unended last line needs its end before anything can follow it.
        const bool followed = i == insertAfter || (header == none && i + 1 == lines.size());
        result += lines[i].end.empty() && followed ? std::string_view("\r\n") : lines[i].end;
        if (i == insertAfter)
            result += entry;
    }
    if (header == none) {
        result += '[';
        result += section;
        result += "]\r\n";
        result += entry;
    }
    return result;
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
            return found.size() > maxSettingsPathLength ? std::string() : found;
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
    if (fullPath.size() > maxSettingsPathLength)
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
    benchState.settingsPath = fullPath;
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
    for (char c : section)
        wanted += upperAscii(c);
    wanted += ']';

    std::string_view rest = *bytes;
    rest = rest.substr(0, rest.find('\x1A'));
    while (!rest.empty()) {
        const std::size_t cr = rest.find('\r');
        if (sameName(rest.substr(0, cr), wanted))
            return true;
        if (cr == none)
            break;
        rest.remove_prefix(cr + 1);
        if (!rest.empty() && rest.front() == '\n')
            rest.remove_prefix(1);
    }
    return false;
}

std::string readSetting(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view defaultValue)
{
    const std::optional<std::string> bytes = readPlainFile(path);
    if (!bytes)
        return cutToLimit(defaultValue);
    const std::vector<Line> lines = splitLines(*bytes);
    const std::size_t header = findSection(lines, section);
    const std::size_t entry = header == none ? none : findEntry(lines, header, key);
    if (entry == none)
        return cutToLimit(defaultValue);
    return cutToLimit(parseLine(lines[entry].text).value);
}

bool writeSetting(std::string_view path, std::string_view section, std::string_view key,
                  std::string_view value)
{
    if (path.empty())
        return false;
    const QString name = qtPath(path);
    std::string old;
    if (QFileInfo::exists(name)) {
        // Whatever cannot be read whole is left alone rather than overwritten.
        std::optional<std::string> bytes = readPlainFile(path);
        if (!bytes)
            return false;
        old = std::move(*bytes);
    }
    const std::string text = withEntry(old, section, key, value);

    // Written beside the old file and put in its place at the end, so a failed
    // write loses nothing; where the folder allows no new file, written in place.
    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<std::vector<std::string>> settingKeys(std::string_view path, std::string_view section)
{
    const std::optional<std::string> bytes = readPlainFile(path);
    if (!bytes)
        return std::nullopt;
    const std::vector<Line> lines = splitLines(*bytes);
    const std::size_t header = findSection(lines, section);
    if (header == none)
        return std::nullopt;
    std::vector<std::string> keys;
    const std::size_t end = sectionEnd(lines, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const ParsedLine parsed = parseLine(lines[i].text);
        if (parsed.kind == LineKind::Entry)
            keys.emplace_back(parsed.name);
        else if (parsed.kind == LineKind::Other)
            keys.emplace_back(trimBlanks(lines[i].text));
    }
    return keys;
}
