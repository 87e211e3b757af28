// Calls into the vendor's D2XX library through pointers resolved at run time.
#include "link/d2xx_driver.h"

#include "platform/host.h"

#include <algorithm>
#include <string>
#include <thread>
#include <type_traits>

using namespace ft;

// Each wrapper below reaches the library only through a pointer that this constructor resolves.
D2xxDriver::D2xxDriver(const QString& library) : library_(library)
{
    if (!library_.load())
        return;
    // The pointer's own type, taken from the referenced member with its reference stripped, is the
    // type the resolved symbol is cast to, so one lambda serves every signature.
    auto resolve = [this](const char* name, auto& pointer) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(library_.resolve(name));
        return pointer != nullptr;
    };
    // The && chain stops at the first name not found, so loaded_ is true only when all nine
    // functions resolved; each wrapper checks it before calling through any pointer.
    loaded_ = resolve("FT_Open", open_) && resolve("FT_SetBaudRate", setBaudRate_)
              && resolve("FT_SetDataCharacteristics", setDataCharacteristics_)
              && resolve("FT_SetFlowControl", setFlowControl_) && resolve("FT_Purge", purge_)
              && resolve("FT_Write", write_) && resolve("FT_Read", read_)
              && resolve("FT_Close", close_) && resolve("FT_GetQueueStatus", getQueueStatus_);
}

// Unloading only what loaded keeps a failed load from being undone twice.
D2xxDriver::~D2xxDriver()
{
    if (library_.isLoaded())
        library_.unload();
}

QString D2xxDriver::defaultLibraryName()
{
    // QLibrary adds the platform's prefix and suffix: libftd2xx.so, ftd2xx.dll,
    // libftd2xx.dylib.
    return QStringLiteral("ftd2xx");
}

// Unlike the other wrappers, an unloaded library is told as no device found, and *handle is then
// left untouched.
FT_STATUS D2xxDriver::open(int deviceNumber, FT_HANDLE* handle)
{
    if (!loaded_)
        return FT_DEVICE_NOT_FOUND;
    Handle opened = nullptr;
    const Status status = open_(deviceNumber, &opened);
    *handle = opened;
    return FT_STATUS(status);
}

FT_STATUS D2xxDriver::setBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    // The library's Status and Dword types are converted at this edge, so callers see only
    // FT_STATUS and fixed-width integers.
    return loaded_ ? FT_STATUS(setBaudRate_(handle, Dword(baudRate))) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::setDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                             std::uint8_t stopBits, std::uint8_t parity)
{
    return loaded_ ? FT_STATUS(setDataCharacteristics_(handle, wordLength, stopBits, parity))
                   : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::setFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                                     std::uint8_t xoff)
{
    return loaded_ ? FT_STATUS(setFlowControl_(handle, flowControl, xon, xoff)) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::purge(FT_HANDLE handle, std::uint32_t mask)
{
    return loaded_ ? FT_STATUS(purge_(handle, Dword(mask))) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                            std::uint32_t* bytesWritten)
{
    if (!loaded_)
        return FT_INVALID_HANDLE;
    Dword written = 0;
    // The write_ pointer takes a non-const buffer, hence the cast.
    const Status status = write_(handle, const_cast<void*>(buffer), Dword(bytesToWrite), &written);
    *bytesWritten = std::uint32_t(written);
    return FT_STATUS(status);
}

// The byte count is zeroed first, so every early return, the unloaded one included, reports
// nothing read.
FT_STATUS D2xxDriver::read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                           std::uint32_t* bytesReturned)
{
    *bytesReturned = 0;
    if (!loaded_)
        return FT_INVALID_HANDLE;
    // Wait for the bytes by asking how many have arrived, so the wait has a time
    // limit and goes through the platform like every other wait; then read only
    // what is there, which never blocks.
    Status status = FT_OK;
    Dword queued = 0;
    // The wait polls the queue in sleeps of at most 2 ms and ends on a status error, on enough
    // bytes, at readTimeout(), or on a stop; on a timeout or a stop fewer bytes than asked may be
    // queued.
    platform::waitUntil(
        [&] {
            status = getQueueStatus_(handle, &queued);
            return status != FT_OK || queued >= bytesToRead;
        },
        readTimeout(),
        [](std::chrono::milliseconds slice) {
            std::this_thread::sleep_for(std::min(slice, std::chrono::milliseconds(2)));
        },
        platform::Stoppable::Yes);
    if (status != FT_OK)
        return FT_STATUS(status);
    // Only what is both queued and asked for is read: 20 queued for 12 asked reads 12 and leaves 8
    // for the next call, while 7 queued reads 7.
    const Dword wanted = std::min<Dword>(queued, Dword(bytesToRead));
    // Nothing arrived within the wait: success with zero bytes, and read_ is never called.
    if (wanted == 0)
        return FT_OK;
    Dword received = 0;
    status = read_(handle, buffer, wanted, &received);
    *bytesReturned = std::uint32_t(received);
    return FT_STATUS(status);
}

FT_STATUS D2xxDriver::close(FT_HANDLE handle)
{
    return loaded_ ? FT_STATUS(close_(handle)) : FT_INVALID_HANDLE;
}

// As in read, the count is zeroed before the loaded check.
FT_STATUS D2xxDriver::queueStatus(FT_HANDLE handle, std::uint32_t* rxBytes)
{
    *rxBytes = 0;
    if (!loaded_)
        return FT_INVALID_HANDLE;
    Dword queued = 0;
    const Status status = getQueueStatus_(handle, &queued);
    *rxBytes = std::uint32_t(queued);
    return FT_STATUS(status);
}

TransportName D2xxDriver::name(int deviceNumber) const
{
    return {"d2xx", "device " + std::to_string(deviceNumber)};
}

// An unloaded library is explained by the load error itself, since no device status means anything
// then.
OpenFailure D2xxDriver::openFailure(int deviceNumber, FT_STATUS status) const
{
    const std::string where = "D2XX device " + std::to_string(deviceNumber);
    if (!loaded_)
        return {where, "the D2XX library could not be loaded: " + loadError().toStdString()};
    return {where, statusText(status)};
}
