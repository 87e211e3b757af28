// The analyzer's codes and reading forms. An error reading is matched by its
// bytes, not by its size as a number, so no real reading is ever taken for one.
#include "link/analyzer.h"

#include "core/leading_number.h"
#include "core/number_text.h"

#include <array>
#include <cmath>
#include <utility>

namespace analyzer {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 9> resolutionCodes = {{
    {1, "17.1SP"}, {2, "17.2SP"}, {5, "17.3SP"}, {10, "17.4SP"}, {20, "17.5SP"},
    {50, "17.6SP"}, {100, "17.7SP"}, {200, "17.8SP"}, {500, "17.9SP"},
}};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::string gainLine(double sourceMillivolts)
{
    return "AU FR1KZ AP" + plainNumberText(sourceMillivolts) + "MV M1 L1 T3";
}

std::string signalToNoiseLine(std::string_view sourceAmplitudeText)
{
    return "AP" + std::string(sourceAmplitudeText) + "VL FR1KZ S2 L1 T3";
}

std::optional<std::string> resolutionCode(int pointsPerDecade)
{
    for (const auto& [perDecade, code] : resolutionCodes)
        if (pointsPerDecade == perDecade)
            return std::string(code);
    return std::nullopt;
}

std::string sweepLine(std::string_view sourceAmplitudeText, std::string_view startText,
                      std::string_view stopText, std::string_view resolution, SweepReading reading)
{
    // "M1" reads the level, "M3" the distortion; "W1" starts the sweep.
    const std::string_view readingCodes = reading == SweepReading::Level ? "M1 L0 W1 T0" : "M3 L2 W1 T0";
    std::string line = "AP";
    line += sourceAmplitudeText;
    line += "VLFA";
    line += startText;
    line += "HZFB";
    line += stopText;
    line += "HZ";
    line += resolution;
    line += readingCodes;
    return line;
}

std::optional<int> errorCode(std::string_view bytes)
{
    if (bytes.size() != readingBytes || bytes.substr(0, 4) != "+900" || !isDigit(bytes[4])
        || !isDigit(bytes[5]) || bytes.substr(6) != "E+05\r\n")
        return std::nullopt;
    return (bytes[4] - '0') * 10 + (bytes[5] - '0');
}

std::optional<double> readingValue(std::string_view bytes)
{
    if (bytes.size() != readingBytes)
        return std::nullopt;
    if (bytes.find_first_not_of(' ') == std::string_view::npos)
        return 0.0;
    const std::optional<LeadingNumber> number = leadingNumber(bytes);
    if (!number || bytes.substr(number->end, 2) != "\r\n" || !std::isfinite(number->value))
        return std::nullopt;
    return number->value;
}

}  // namespace analyzer

Analyzer::Analyzer(std::unique_ptr<Transport> transport, std::chrono::milliseconds readLimit)
    : link_(std::move(transport), readLimit)
{
}

Reading Analyzer::read()
{
    Reading reading;
    const std::optional<std::string> bytes = link_.readBytes(analyzer::readingBytes);
    if (!bytes) {
        reading.notices.push_back(Notice::communication(errorReadFailed));
        return reading;
    }
    if (const std::optional<int> code = analyzer::errorCode(*bytes)) {
        // The analyzer is left quiet while the operator reads the message.
        if (std::optional<Notice> failed = standby())
            reading.notices.push_back(std::move(*failed));
        reading.notices.push_back(Notice::analyzer(*code));
        return reading;
    }
    // Bytes out of step with the readings are caught at the first one.
    reading.value = analyzer::readingValue(*bytes);
    if (!reading.value)
        reading.notices.push_back(Notice::communication(errorReadFailed));
    return reading;
}

std::optional<Notice> Analyzer::standby()
{
    if (const int status = link_.writeLine(analyzer::standbyLine); status != 0)
        return Notice::standbyFailed(status);
    return std::nullopt;
}
