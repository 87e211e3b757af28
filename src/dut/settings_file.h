// The settings file "tessavox.ini": where it is looked for at start-up, the
// default file made on a first run, and the small INI layer that tests for a
// section, reads one key and writes one key.
//
// Texts and paths are UTF-8. The two length limits count characters (code
// points); a value cut to its limit never ends inside a character. Section and
// key names match without regard to the case of the letters A to Z; other
// characters must match exactly.
//
// Files as a text editor leaves them are read and kept as they are: a leading
// UTF-8 byte-order mark reads as nothing and stays; lines may end in CR LF, LF
// or CR, and lines written take the file's own line end. Each section name,
// key and value is decoded on its own: as UTF-8 where its bytes are UTF-8, as
// Latin-1 otherwise. So a UTF-8 file with one stray byte of another encoding,
// in a comment or in one value, still reads every other value as UTF-8, and a
// file written in Latin-1 (or mixed) reads as its editor showed it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view settingsFileName = "tessavox.ini";
// Longest full path of a settings file the program uses, in characters.
constexpr std::size_t maxSettingsPathLength = 260;
// Longest value readSetting returns, in characters.
constexpr std::size_t maxSettingLength = 511;

// What the search for the settings file depends on. An empty text stands for an
// unset variable.
struct SearchEnvironment {
    std::string programFolder;  // the folder of the running program
    std::string currentFolder;
    std::string home;           // $HOME
    std::string configHome;     // $XDG_CONFIG_HOME
    std::string configDirs;     // $XDG_CONFIG_DIRS, colon-separated
    std::string path;           // $PATH, colon-separated
};

// The environment of this process now.
SearchEnvironment processSearchEnvironment();

// The folders searched, in order: the program's folder, the current folder, the
// user's and then the system's configuration folders for tessavox (after the
// XDG rules: $XDG_CONFIG_HOME or ~/.config, then each of $XDG_CONFIG_DIRS or
// /etc/xdg; relative entries there are ignored), then each folder of PATH
// (relative ones taken from the current folder).
std::vector<std::string> settingsSearchFolders(const SearchEnvironment& environment);

// The full path of the first plain file named "tessavox.ini" in these folders.
// Empty when there is none, or when that first one's full path is longer than
// maxSettingsPathLength (a later folder is not tried then).
std::string findSettingsFileIn(const std::vector<std::string>& folders);

// findSettingsFileIn over the folders of this process.
std::string findSettingsFile();

// Creates "tessavox.ini" in the current folder holding the heading "Test Bench
// Results" and returns its full path, so that the first run already reads and
// keeps the operator's texts. An existing
// file of that name is never replaced; then, as on any failure, nothing changes
// and the result is empty. Nothing is made where the full path would be longer
// than maxSettingsPathLength, since no later start could find it there.
std::string createDefaultSettingsFile();

// Whether the file at path holds the header line "[section]": lines end at CR
// LF, CR or LF, a 0x1A byte ends the file, and the line must equal the header
// whole, blanks included. No file, an empty path, a folder or a hidden file
// (name beginning with a dot) give false.
bool sectionExists(std::string_view path, std::string_view section);

// The value of key in the first section of that name: everything after the
// first "=" of its first entry, as stored, decoded on its own (UTF-8 where its
// bytes are UTF-8, Latin-1 otherwise), cut to maxSettingLength. Lines end at
// CR LF, CR or LF; blanks around section and key names are ignored, lines
// beginning with ";" are comments. defaultValue (cut the same way) when the
// file, the section or the key is missing.
std::string readSetting(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view defaultValue);

// Sets key of section to value: replaces the entry readSetting would find, or
// adds one after the section's last line that is not blank, or adds the
// section at the end of the file, or creates the file. Every other line stays
// as it was, byte for byte; lines written end as the file's first line does
// (CR LF in a new file). The value is written as storedSettingValue gives it,
// in Latin-1 or UTF-8, so that a file keeps being readable by the editor or
// program that wrote it:
// - over an old value that holds anything beyond ASCII, in that value's own
//   encoding;
// - otherwise (a new entry, or an old value of ASCII alone) in Latin-1 when
//   more of the file's values are Latin-1 than UTF-8 (when its values do not
//   tip it, its comments and headers are counted the same way), and in UTF-8
//   otherwise, as in a new file;
// - in UTF-8 all the same where Latin-1 cannot hold a character, or where its
//   bytes would pass for UTF-8 and so read back as other characters: a value
//   always reads back as written.
// The key, and a section header written anew, follow the same rule.
// Returns false, writing nothing, for an empty path, a folder or other file
// that is not plain, a file that cannot be read, or a failed write (which
// leaves the old file whole).
bool writeSetting(std::string_view path, std::string_view section, std::string_view key,
                  std::string_view value);

// A value as the file keeps it and readSetting gives it back (before the cut
// to maxSettingLength): each line break (CR LF, CR or LF) a blank, so that it
// stays on its one line, and bytes that are not UTF-8 taken as Latin-1.
std::string storedSettingValue(std::string_view value);

struct SettingEntry {
    std::string_view key;
    std::string_view value;
};

// What a write of the settings file came to: written, or the problem in words
// for a message ("No space left on device").
struct SettingsWrite {
    bool written = false;
    std::string problem;
};

// Sets the keys in order, as writeSetting one after the other would, in one
// write of the file: all of them are written, or none. The file's leaning,
// which the encoding of a new value may follow, is taken from the file as it
// was before this write.
SettingsWrite writeSettings(std::string_view path, std::string_view section,
                            const std::vector<SettingEntry>& entries);

// One line of a section as settingSectionsIn gives it: an entry's key, blanks
// around it removed, and its value as readSetting gives it; or a line that is
// neither an entry, a comment nor blank, whole as its key (blanks around it
// removed) and not an entry, so that a caller refuses it as a name it does not
// know.
struct SettingLine {
    std::string key;
    std::string value;
    bool entry = true;
};

// Every section of that name in a settings file's bytes held in memory, in the
// order they stand, each with its lines but comments and blank ones. The bytes
// are taken as readSetting takes a file's: a leading byte-order mark reads as
// nothing, lines end at CR LF, CR or LF, and each name and value is decoded on
// its own, UTF-8 where its bytes are and Latin-1 otherwise.
// No section of that name gives an empty list, and a caller that wants one
// section sees when there are two.
std::vector<std::vector<SettingLine>> settingSectionsIn(std::string_view bytes, std::string_view section);
