// Fuzz target: the analyzer's handling of whatever comes back as a reading. A
// tiny driver behind the FTDI transport hands out the input 12 bytes at a time
// (a short last piece is a read that timed out) and counts the lines written;
// each piece is read as one of the quantities in turn. Every piece is a
// reading in the analyzer's exact form with a value its quantity can take and
// nothing to tell; an analyzer error or a value the quantity cannot take
// (standby, then its one notice); or a failed read (standby, then the one
// notice of error 153).
#include "core/notice.h"
#include "link/analyzer.h"
#include "link/ft_api.h"
#include "link/ftdi_transport.h"
#include "link/gpib_link.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

class FuzzDriver final : public ft::Driver {
public:
    std::string_view pending;
    int writes = 0;

    ft::FT_STATUS open(int, ft::FT_HANDLE* handle) override
    {
        *handle = this;
        return ft::FT_OK;
    }
    ft::FT_STATUS setBaudRate(ft::FT_HANDLE, std::uint32_t) override { return ft::FT_OK; }
    ft::FT_STATUS setDataCharacteristics(ft::FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t) override
    {
        return ft::FT_OK;
    }
    ft::FT_STATUS setFlowControl(ft::FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t) override
    {
        return ft::FT_OK;
    }
    ft::FT_STATUS purge(ft::FT_HANDLE, std::uint32_t) override { return ft::FT_OK; }
    ft::FT_STATUS write(ft::FT_HANDLE, const void*, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) override
    {
        ++writes;
        *bytesWritten = bytesToWrite;
        return ft::FT_OK;
    }
    ft::FT_STATUS read(ft::FT_HANDLE, void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesReturned) override
    {
        const std::size_t count = std::min<std::size_t>(bytesToRead, pending.size());
        std::memcpy(buffer, pending.data(), count);
        pending.remove_prefix(count);
        *bytesReturned = std::uint32_t(count);
        return ft::FT_OK;
    }
    ft::FT_STATUS close(ft::FT_HANDLE) override { return ft::FT_OK; }
    ft::FT_STATUS queueStatus(ft::FT_HANDLE, std::uint32_t* rxBytes) override
    {
        *rxBytes = std::uint32_t(pending.size());
        return ft::FT_OK;
    }
    TransportName name(int) const override { return {"fuzz", "built-in"}; }
};

FuzzDriver* driver = nullptr;
std::unique_ptr<Analyzer> instrument;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

const Notice readFailed = Notice::communication(errorReadFailed);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    auto installed = std::make_unique<FuzzDriver>();
    driver = installed.get();
    instrument = std::make_unique<Analyzer>(std::make_unique<FtdiTransport>(std::move(installed)));
    if (instrument->connect(linkAddressFromTail({})) || !instrument->link().connected())
        fail("the fuzz driver did not connect");
    return 0;
}

// The value of a piece in the exact form, read on its own: sign, five digits,
// "E", signed two digits, CR LF.
std::optional<double> exactValue(std::string_view piece)
{
    const auto digit = [&](std::size_t i) { return piece[i] >= '0' && piece[i] <= '9'; };
    if (piece.size() != 12 || (piece[0] != '+' && piece[0] != '-') || piece[6] != 'E'
        || (piece[7] != '+' && piece[7] != '-') || piece[10] != '\r' || piece[11] != '\n')
        return std::nullopt;
    for (std::size_t i : {1, 2, 3, 4, 5, 8, 9})
        if (!digit(i))
            return std::nullopt;
    std::string text(piece.substr(1, 9));
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return piece[0] == '-' ? -value : value;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::array<analyzer::Quantity, 4> quantities = {
        analyzer::Quantity::Level, analyzer::Quantity::PositiveLevel, analyzer::Quantity::Distortion,
        analyzer::Quantity::Ratio};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < size; at += analyzer::readingBytes) {
        const std::string_view piece = input.substr(at, analyzer::readingBytes);
        const analyzer::Quantity quantity = quantities[(at / analyzer::readingBytes) % quantities.size()];
        driver->pending = piece;
        driver->writes = 0;
        const Reading reading = instrument->read(quantity);
        const std::optional<double>& value = reading.value;
        const Notices& notices = reading.notices;
        const std::optional<double> exact = exactValue(piece);
        if (piece.size() < analyzer::readingBytes) {
            // Told as error 153, with the reading awaited and its time limit.
            if (value || notices.size() != 1 || notices.front().id != NoticeId::CommunicationError
                || notices.front().number != errorReadFailed || driver->writes != 1)
                fail("a short reading was not followed by standby and reported once");
        } else if (const std::optional<int> code = analyzer::errorCode(piece)) {
            if (value || notices != Notices{Notice::analyzer(*code)} || driver->writes != 1)
                fail("an analyzer error was not followed by standby and one notice");
        } else if (!exact) {
            if (value || notices != Notices{readFailed} || driver->writes != 1)
                fail("bytes out of the analyzer's form were not followed by standby and reported once");
        } else if (!analyzer::possible(quantity, *exact)) {
            if (value || notices.size() != 1 || notices.front().id != NoticeId::ImpossibleReading
                || driver->writes != 1)
                fail("an impossible value was not followed by standby and one notice");
        } else {
            if (!value || !notices.empty() || driver->writes != 0)
                fail("a reading in form was not taken quietly");
            if (*value != *exact || !std::isfinite(*value))
                fail("the reading is not the number its bytes say");
        }
        if (!instrument->link().connected())
            fail("a reading left the link disconnected");
    }
    return 0;
}
