// The GPIB controller link over the eight controller calls.
#include "link/gpib_link.h"

#include "core/bench_state.h"
#include "core/number_text.h"
#include "link/ft_api.h"
#include "link/reading_form.h"
#include "platform/host.h"
#include "platform/prompts.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

using namespace ft;

namespace {

// What the analyzer's error codes mean, in the operator's words: the codes it
// gives for what a program can get wrong, and for a measurement it cannot make.
constexpr std::array<std::pair<int, std::string_view>, 7> analyzerErrorMeanings = {{
    {20, "a level or frequency out of its range"},
    {22, "an unknown special function"},
    {23, "a special function setting it does not have"},
    {24, "a code it cannot read"},
    {31, "it could not make the measurement"},
    {32, "more sweep points than it can take"},
    {96, "no signal at its input"},
}};

// Whole numbers from the command line, held without overflow.
std::int32_t wholeNumber(double value)
{
    const double whole = roundToWhole(value);
    if (!(whole >= double(std::numeric_limits<std::int32_t>::min())))
        return std::numeric_limits<std::int32_t>::min();
    if (whole > double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(whole);
}

std::string analyzerErrorMessage(int code)
{
    // The code as the analyzer sent it: two digits.
    std::string text = "The analyzer reported error ";
    text += char('0' + code / 10 % 10);
    text += char('0' + code % 10);
    for (const auto& [known, meaning] : analyzerErrorMeanings) {
        if (known == code) {
            text += ": ";
            text += meaning;
        }
    }
    return text + "- aborting test.";
}

void closeQuietly()
{
    GpibLink& link = benchState.gpibLink;
    if (link.deviceOpen) {
        FT_Close(link.ftHandle);
        link.deviceOpen = false;
    }
}

bool writeBytes(std::string_view text)
{
    std::string line(text);
    line += '\n';
    std::uint32_t written = 0;
    return FT_Write(benchState.gpibLink.ftHandle, line.data(), std::uint32_t(line.size()), &written)
           == FT_OK;
}

}  // namespace

std::vector<std::string> splitCommandTail(std::string_view tail)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && tail[i] == ' ')
            ++i;
        if (i >= tail.size())
            break;
        std::string word;
        if (tail[i] == '"') {
            const std::size_t end = tail.find('"', i + 1);
            word = std::string(tail.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
            i = end == std::string_view::npos ? tail.size() : end + 1;
        } else {
            const std::size_t end = tail.find(' ', i);
            word = std::string(tail.substr(i, end == std::string_view::npos ? end : end - i));
            i = end == std::string_view::npos ? tail.size() : end;
        }
        words.push_back(std::move(word));
    }
    return words;
}

void showCommunicationError(int code)
{
    platform::showMessage("Communication or other error- Error code = " + plainNumberText(code)
                              + "\nCheck connections and unplug/plug Prologix interface.",
                          std::nullopt);
}

void showAnalyzerError(int code)
{
    platform::showMessage(analyzerErrorMessage(code), std::nullopt);
}

void connectController()
{
    GpibLink& link = benchState.gpibLink;

    // A link that is still open is closed first, so the operator can connect
    // again without replugging.
    closeQuietly();
    link.connected = 0;

    const std::string tail = platform::commandTail();
    if (tail.empty()) {
        link.deviceIndex = 0;
        link.gpibAddress = 28;
    } else {
        const std::vector<std::string> words = splitCommandTail(tail);
        const std::string first = words.size() > 0 ? words[0] : std::string();
        const std::string second = words.size() > 1 ? words[1] : std::string();
        link.gpibAddress = wholeNumber(numericValue(second));
        link.deviceIndex = wholeNumber(numericValue(first));
        platform::showMessage("GPIB Instrument Address is set to " + second
                                  + "\nand Prologix address is set to " + first
                                  + "\nby command tail override at start up.",
                              std::nullopt);
    }

    if (FT_Open(link.deviceIndex, &link.ftHandle) != FT_OK) {
        showCommunicationError(errorOpenFailed);
        return;
    }
    link.deviceOpen = true;

    const bool configured =
        FT_SetBaudRate(link.ftHandle, 115200) == FT_OK
        && FT_SetDataCharacteristics(link.ftHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE) == FT_OK
        && FT_SetFlowControl(link.ftHandle, FT_FLOW_RTS_CTS, 0, 0) == FT_OK;
    const bool announced = configured && writeBytes("++mode 1")
                           && writeBytes("++addr" + plainNumberText(link.gpibAddress))
                           && writeBytes("++auto 1") && writeBytes("++clr");
    if (!announced) {
        // Close what this connect opened, so a retry starts clean.
        closeQuietly();
        showCommunicationError(errorWriteFailed);
        return;
    }
    link.connected = 1;
}

void disconnectController()
{
    GpibLink& link = benchState.gpibLink;
    if (!writeBytes(closingLine)) {
        showCommunicationError(errorWriteFailed);
        return;
    }
    if (FT_Close(link.ftHandle) != FT_OK) {
        showCommunicationError(errorWriteFailed);
        return;
    }
    link.deviceOpen = false;
    link.connected = 0;
}

bool sendLine(std::string_view text)
{
    if (!writeBytes(text)) {
        showCommunicationError(errorWriteFailed);
        return false;
    }
    return true;
}

bool purgeInput()
{
    if (FT_Purge(benchState.gpibLink.ftHandle, FT_PURGE_RX) != FT_OK) {
        showCommunicationError(errorWriteFailed);
        return false;
    }
    return true;
}

std::optional<double> readReading()
{
    std::array<char, 64> buffer{};
    std::uint32_t received = 0;
    const FT_STATUS status =
        FT_Read(benchState.gpibLink.ftHandle, buffer.data(), std::uint32_t(readingBytes), &received);
    // A read that gave up before its 12 bytes came is a failed read.
    if (status != FT_OK || received < readingBytes) {
        showCommunicationError(errorReadFailed);
        return std::nullopt;
    }
    const std::string_view bytes(buffer.data(), readingBytes);
    if (const std::optional<int> code = analyzerErrorCode(bytes)) {
        // The analyzer is left quiet while the operator reads the message.
        enterStandby();
        showAnalyzerError(*code);
        return std::nullopt;
    }
    // Bytes out of step with the readings are caught at the first one.
    const std::optional<double> value = readingValue(bytes);
    if (!value)
        showCommunicationError(errorReadFailed);
    return value;
}

void enterStandby()
{
    std::string line(standbyLine);
    line += '\n';
    std::uint32_t written = 0;
    const FT_STATUS status =
        FT_Write(benchState.gpibLink.ftHandle, line.data(), std::uint32_t(line.size()), &written);
    if (status != FT_OK)
        platform::showMessage("Standby routine failed " + plainNumberText(double(status)), std::nullopt);
}
