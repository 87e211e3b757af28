// Fuzz target: the analyzer's handling of whatever comes back as a reading. A
// tiny driver behind the FTDI transport hands out the input 12 bytes at a time
// (a short last piece is a read that timed out) and counts the lines written.
// Every piece is a finite reading with nothing to tell, an analyzer error
// (standby, then its one notice) or a failed read (the one notice of error
// 153, nothing written).
#include "core/notice.h"
#include "core/number_text.h"
#include "link/analyzer.h"
#include "link/ft_api.h"
#include "link/ftdi_transport.h"
#include "link/gpib_link.h"

#include <algorithm>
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
    if (instrument->link().connect(linkAddressFromTail({})) || !instrument->link().connected())
        fail("the fuzz driver did not connect");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < size; at += analyzer::readingBytes) {
        const std::string_view piece = input.substr(at, analyzer::readingBytes);
        driver->pending = piece;
        driver->writes = 0;
        const Reading reading = instrument->read();
        const std::optional<double>& value = reading.value;
        const Notices& notices = reading.notices;
        if (piece.size() < analyzer::readingBytes) {
            if (value || notices != Notices{readFailed} || driver->writes != 0)
                fail("a short reading was not reported once");
        } else if (const std::optional<int> code = analyzer::errorCode(piece)) {
            if (value || notices != Notices{Notice::analyzer(*code)} || driver->writes != 1)
                fail("an analyzer error was not followed by standby and one notice");
        } else if (value) {
            if (!notices.empty() || driver->writes != 0)
                fail("a reading taken was reported");
            if (!std::isfinite(*value))
                fail("a reading that is not finite was taken");
            const bool blanks = piece.find_first_not_of(' ') == std::string_view::npos;
            if (!blanks && piece.find("\r\n") == std::string_view::npos)
                fail("a reading without CR LF was taken");
            const double expected = numericValue(piece);
            if (*value != expected)
                fail("the reading is not the number its bytes begin with");
        } else if (notices != Notices{readFailed} || driver->writes != 0 || analyzer::readingValue(piece)) {
            fail("a refused reading was not reported once");
        }
        if (!instrument->link().connected())
            fail("a reading left the link disconnected");
    }
    return 0;
}
