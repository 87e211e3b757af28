// The scripted stand-in for the controller.
#include "scripted_driver.h"

#include "link/ftdi_transport.h"
#include "logging_transport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace ft;

std::string escapedBytes(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\\' || c == '"') {
            text += '\\';
            text += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        } else {
            text += char(c);
        }
    }
    return text;
}

void ScriptedDriver::queueReading(const std::string& twelveBytes, int copies)
{
    for (int i = 0; i < copies; ++i)
        readings.push_back(twelveBytes);
}

std::vector<std::string> linesOf(const std::string& written)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(written.substr(start, end - start));
    if (start < written.size())
        result.push_back(written.substr(start));
    return result;
}

std::vector<std::string> ScriptedDriver::lines() const
{
    return linesOf(written);
}

FT_STATUS ScriptedDriver::outcome(Call call)
{
    const int occurrence = counts_[call]++;
    if (const auto it = failures_.find({call, occurrence}); it != failures_.end())
        return it->second;
    if (const auto it = always_.find(call); it != always_.end())
        return it->second;
    return FT_OK;
}

FT_STATUS ScriptedDriver::checkHandle(FT_HANDLE handle) const
{
    return open_ && handle == &token_ ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS ScriptedDriver::open(int deviceNumber, FT_HANDLE* handle)
{
    log.push_back("FT_Open " + std::to_string(deviceNumber));
    if (const FT_STATUS status = outcome(Call::Open))
        return status;
    open_ = true;
    *handle = &token_;
    return FT_OK;
}

FT_STATUS ScriptedDriver::setBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    log.push_back("FT_SetBaudRate " + std::to_string(baudRate));
    if (const FT_STATUS status = outcome(Call::SetBaudRate))
        return status;
    return checkHandle(handle);
}

FT_STATUS ScriptedDriver::setDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                                 std::uint8_t stopBits, std::uint8_t parity)
{
    log.push_back("FT_SetDataCharacteristics " + std::to_string(wordLength) + " "
                  + std::to_string(stopBits) + " " + std::to_string(parity));
    if (const FT_STATUS status = outcome(Call::SetDataCharacteristics))
        return status;
    return checkHandle(handle);
}

FT_STATUS ScriptedDriver::setFlowControl(FT_HANDLE handle, std::uint16_t flowControl,
                                         std::uint8_t xon, std::uint8_t xoff)
{
    log.push_back("FT_SetFlowControl " + std::to_string(flowControl) + " " + std::to_string(xon)
                  + " " + std::to_string(xoff));
    if (const FT_STATUS status = outcome(Call::SetFlowControl))
        return status;
    return checkHandle(handle);
}

FT_STATUS ScriptedDriver::purge(FT_HANDLE handle, std::uint32_t mask)
{
    log.push_back("FT_Purge " + std::to_string(mask));
    if (const FT_STATUS status = outcome(Call::Purge))
        return status;
    return checkHandle(handle);
}

FT_STATUS ScriptedDriver::write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                                std::uint32_t* bytesWritten)
{
    const std::string bytes(static_cast<const char*>(buffer), bytesToWrite);
    log.push_back("FT_Write \"" + escapedBytes(bytes) + "\"");
    *bytesWritten = 0;
    if (const FT_STATUS status = outcome(Call::Write))
        return status;
    if (const FT_STATUS status = checkHandle(handle))
        return status;
    written += bytes;
    *bytesWritten = bytesToWrite;
    if (answersStandby && bytes == "W0 AP0VL FR1000HZ M1 T0\n") {
        readings.push_front(standbyAnswer);
        ++standbyAnswersFirst_;
    }
    if (bytes == "++clr\n") {
        for (; standbyAnswersFirst_ > 0 && !readings.empty(); --standbyAnswersFirst_)
            readings.pop_front();
        standbyAnswersFirst_ = 0;
    }
    return FT_OK;
}

FT_STATUS ScriptedDriver::read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                               std::uint32_t* bytesReturned)
{
    log.push_back("FT_Read " + std::to_string(bytesToRead));
    *bytesReturned = 0;
    if (const FT_STATUS status = outcome(Call::Read))
        return status;
    if (const FT_STATUS status = checkHandle(handle))
        return status;
    if (readings.empty())
        return FT_OK;  // the time limit passed with nothing received
    const std::string answer = readings.front();
    readings.pop_front();
    if (standbyAnswersFirst_ > 0)
        --standbyAnswersFirst_;
    const std::size_t count = std::min<std::size_t>(answer.size(), bytesToRead);
    std::copy_n(answer.begin(), count, static_cast<char*>(buffer));
    *bytesReturned = std::uint32_t(count);
    return FT_OK;
}

FT_STATUS ScriptedDriver::close(FT_HANDLE handle)
{
    log.push_back("FT_Close");
    if (const FT_STATUS status = outcome(Call::Close))
        return status;
    if (const FT_STATUS status = checkHandle(handle))
        return status;
    open_ = false;
    return FT_OK;
}

FT_STATUS ScriptedDriver::queueStatus(FT_HANDLE handle, std::uint32_t* rxBytes)
{
    *rxBytes = 0;
    return checkHandle(handle);
}

ScriptedTransport scriptedTransport()
{
    auto driver = std::make_unique<ScriptedDriver>();
    ScriptedDriver* fake = driver.get();
    return {std::make_unique<FtdiTransport>(std::move(driver)), fake};
}

std::string analyzerReading(double value)
{
    char text[32];
    const double exponent = value == 0 ? 0 : std::floor(std::log10(std::fabs(value))) - 4;
    const double mantissa = std::round(value / std::pow(10.0, exponent));
    std::snprintf(text, sizeof text, "%+06.0fE%+03d\r\n", mantissa, int(exponent));
    return text;
}
