// The eight calls, routed to the installed driver.
#include "link/ft_api.h"

#include <utility>

namespace ft {

namespace {
// The process-wide driver that all the FT_ calls go through. While it is empty, each call fails
// with a status and never dereferences it.
std::unique_ptr<Driver> installed;
std::chrono::milliseconds readLimit{30000};
}  // namespace

std::unique_ptr<Driver> setDriver(std::unique_ptr<Driver> driver)
{
    // Hands back the driver it replaces, so the caller takes ownership of the old one. Passing
    // null uninstalls it.
    return std::exchange(installed, std::move(driver));
}

Driver* currentDriver()
{
    // Non-owning; the pointer lives only as long as the driver stays installed.
    return installed.get();
}

void setReadTimeout(std::chrono::milliseconds timeout)
{
    readLimit = timeout;
}

std::chrono::milliseconds readTimeout()
{
    return readLimit;
}

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle)
{
    // A null out-pointer is refused. Otherwise the handle is cleared first, so a failed open never
    // leaves the caller's old handle in place.
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    // With no driver, open reports FT_DEVICE_NOT_FOUND. The calls below report FT_INVALID_HANDLE
    // instead.
    return installed ? installed->open(deviceNumber, handle) : FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    return installed ? installed->setBaudRate(handle, baudRate) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity)
{
    return installed ? installed->setDataCharacteristics(handle, wordLength, stopBits, parity)
                     : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                            std::uint8_t xoff)
{
    return installed ? installed->setFlowControl(handle, flowControl, xon, xoff) : FT_INVALID_HANDLE;
}

FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask)
{
    return installed ? installed->purge(handle, mask) : FT_INVALID_HANDLE;
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten)
{
    // Callers may pass null for the count; a local stands in, so drivers can always store the
    // count they wrote or read.
    std::uint32_t ignored = 0;
    return installed ? installed->write(handle, buffer, bytesToWrite, bytesWritten ? bytesWritten : &ignored)
                     : FT_INVALID_HANDLE;
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                  std::uint32_t* bytesReturned)
{
    std::uint32_t ignored = 0;
    return installed ? installed->read(handle, buffer, bytesToRead, bytesReturned ? bytesReturned : &ignored)
                     : FT_INVALID_HANDLE;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    return installed ? installed->close(handle) : FT_INVALID_HANDLE;
}

}  // namespace ft
