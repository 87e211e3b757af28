// Fuzz target: the settings file's reader and writer on arbitrary file bytes.
// The bytes become the file; the program's own section and keys are read, a
// value taken from the input is written, and the written value must read back.
#include "dut/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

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

// What readSetting gives back for a value written with writeSetting: line
// breaks as blanks, cut to the limit without splitting a character.
std::string expectedBack(std::string_view value)
{
    std::string one;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' || value[i] == '\n') {
            if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
            one += ' ';
        } else {
            one += value[i];
        }
    }
    if (one.size() <= maxSettingLength)
        return one;
    std::size_t cut = maxSettingLength;
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(one[cut]) & 0xC0) == 0x80; ++step)
        --cut;
    return one.substr(0, cut);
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
    for (std::string_view key : keys)
        (void)readSetting(path, section, key, "default");

    // The value is the input's tail (up to 600 bytes), so it may hold anything,
    // line breaks included, and may be longer than the limit.
    const std::string_view value = bytes.substr(size > 600 ? size - 600 : 0);
    if (!writeSetting(path, section, "Model", value)) {
        std::fprintf(stderr, "writeSetting failed on a plain file\n");
        std::abort();
    }
    const std::string back = readSetting(path, section, "Model", "<missing>");
    if (back != expectedBack(value)) {
        std::fprintf(stderr, "written \"%.*s\", read back \"%s\"\n", int(value.size()), value.data(),
                     back.c_str());
        std::abort();
    }
    (void)sectionExists(path, section);
    return 0;
}
