// Fuzz target: the settings file's reader and writer on arbitrary file bytes.
// The bytes become the file; the program's own section and keys are read (from
// the file and from the bytes in memory, which must agree), a value taken from
// the input is written, and the written value must read back as the file keeps
// it, whatever the file's encodings, mark and line ends. Each value is decoded
// on its own, so every value read is UTF-8, a comment line of stray bytes added
// to the file changes no value, and the other keys must read after the write
// exactly as before it; writing the same value again must leave the file byte
// for byte.
#include "dut/settings_file.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::string_view section = "8903_TEXT";
constexpr std::string_view keys[] = {"Heading", "Model", "Serial", "Comments"};

// One file per process, reused for every input, removed at exit.
struct ScratchFile {
    std::string path = (std::filesystem::temp_directory_path()
                        / ("tessavox-fuzz-" + std::to_string(::getpid()) + ".ini"))
                           .string();
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::string& scratchPath()
{
    static const ScratchFile file;
    return file.path;
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What readSetting gives back for a value written with writeSetting: the
// value as the file keeps it, cut to the limit in characters (a character is
// a lead byte with its continuation bytes), never inside one.
std::string expectedBack(std::string_view value)
{
    const std::string stored = storedSettingValue(value);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if ((static_cast<unsigned char>(stored[i]) & 0xC0) == 0x80)
            continue;
        if (characters == maxSettingLength)
            return stored.substr(0, i);
        ++characters;
    }
    return stored;
}

// Whether Qt's own decoder takes the text as UTF-8 without a fault (a
// byte-order mark as a character like any other).
bool utf8ByQt(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder(QByteArrayView(text.data(), qsizetype(text.size())));
    return !decoder.hasError() && decoded.toStdString() == text;
}

}  // namespace

// The writer syncs every file it commits. Durability is not under test here, and
// the syncs would hold each run to the disk's pace, so this process skips them.
extern "C" int fsync(int)
{
    return 0;
}
extern "C" int fdatasync(int)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = scratchPath();
    writeFile(path, bytes);

    (void)sectionExists(path, section);
    (void)sectionExists(path, "8903_text");
    std::string before[std::size(keys)];
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        before[i] = readSetting(path, section, keys[i], "<missing>");
        if (!utf8ByQt(before[i])) {
            std::fprintf(stderr, "%.*s read is not UTF-8: \"%s\"\n", int(keys[i].size()), keys[i].data(),
                         before[i].c_str());
            std::abort();
        }
    }
    // A stray byte decides nothing beyond its own line.
    writeFile(path, std::string(bytes) + "\n; stray \xFF\xC3\n");
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const std::string withStray = readSetting(path, section, keys[i], "<missing>");
        if (withStray != before[i]) {
            std::fprintf(stderr, "%.*s was \"%s\", with a stray comment line \"%s\"\n", int(keys[i].size()),
                         keys[i].data(), before[i].c_str(), withStray.c_str());
            std::abort();
        }
    }
    writeFile(path, bytes);
    // The same bytes parsed in memory agree with the file's reader: the first
    // entry of the first section is the one readSetting finds for its key.
    const std::vector<std::vector<SettingLine>> sections = settingSectionsIn(bytes, section);
    if (!sections.empty() && !sections.front().empty() && sections.front().front().entry) {
        const SettingLine& first = sections.front().front();
        if (readSetting(path, section, first.key, "<missing>") != first.value) {
            std::fprintf(stderr, "in memory \"%s\" reads \"%s\" from the file\n", first.key.c_str(),
                         first.value.c_str());
            std::abort();
        }
    }

    // The value is the input's tail (up to 600 bytes), so it may hold anything,
    // line breaks included, and may be longer than the limit.
    const std::string_view value = bytes.substr(size > 600 ? size - 600 : 0);
    if (!writeSetting(path, section, "Model", value)) {
        std::fprintf(stderr, "writeSetting failed on a plain file\n");
        std::abort();
    }
    // Texts in memory are UTF-8, whatever bytes they came from.
    const std::string stored = storedSettingValue(value);
    if (!utf8ByQt(stored)) {
        std::fprintf(stderr, "stored value is not UTF-8: \"%s\"\n", stored.c_str());
        std::abort();
    }
    const std::string back = readSetting(path, section, "Model", "<missing>");
    if (back != expectedBack(value)) {
        std::fprintf(stderr, "written \"%.*s\", read back \"%s\"\n", int(value.size()), value.data(),
                     back.c_str());
        std::abort();
    }
    // Whatever encoding the written value took, no other value changed.
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        if (keys[i] == "Model")
            continue;
        const std::string after = readSetting(path, section, keys[i], "<missing>");
        if (after != before[i]) {
            std::fprintf(stderr, "%.*s was \"%s\", after writing the model \"%s\"\n", int(keys[i].size()),
                         keys[i].data(), before[i].c_str(), after.c_str());
            std::abort();
        }
    }
    // The value already there, written again, is taken in its own encoding
    // onto its own line: nothing changes.
    const std::string written = readFile(path);
    if (!writeSetting(path, section, "Model", value)) {
        std::fprintf(stderr, "writeSetting failed on a plain file\n");
        std::abort();
    }
    if (readFile(path) != written) {
        std::fprintf(stderr, "writing the same value again changed the file\n");
        std::abort();
    }
    (void)sectionExists(path, section);
    return 0;
}
