// The controller calls answered by the in-process bench simulator, with waits in
// real time at the simulator's pace.
#include "link/sim_driver.h"

#include "platform/host.h"

#include <algorithm>
#include <thread>

using namespace ft;
using sim::Clock;

SimDriver::SimDriver(const sim::SimSettings& settings)
    : bench_(std::make_unique<sim::BenchSimulator>(settings))
{
}

SimDriver::~SimDriver() = default;

FT_STATUS SimDriver::open(int deviceNumber, FT_HANDLE* handle)
{
    if (deviceNumber != 0)
        return FT_DEVICE_NOT_FOUND;
    if (open_)
        return FT_DEVICE_NOT_OPENED;
    open_ = true;
    *handle = bench_.get();
    return FT_OK;
}

FT_STATUS SimDriver::setBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    if (!isOpen(handle))
        return FT_INVALID_HANDLE;
    return baudRate == 0 ? FT_INVALID_BAUD_RATE : FT_OK;
}

FT_STATUS SimDriver::setDataCharacteristics(FT_HANDLE handle, std::uint8_t, std::uint8_t, std::uint8_t)
{
    return isOpen(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS SimDriver::setFlowControl(FT_HANDLE handle, std::uint16_t, std::uint8_t, std::uint8_t)
{
    return isOpen(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS SimDriver::purge(FT_HANDLE handle, std::uint32_t mask)
{
    if (!isOpen(handle))
        return FT_INVALID_HANDLE;
    const Clock::time_point now = Clock::now();
    if (bench_->cablePulled(now))
        return FT_IO_ERROR;
    if (mask & FT_PURGE_RX)
        bench_->purgeOutput(now);
    if (mask & FT_PURGE_TX)
        bench_->purgeInput();
    return FT_OK;
}

FT_STATUS SimDriver::write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                           std::uint32_t* bytesWritten)
{
    *bytesWritten = 0;
    if (!isOpen(handle))
        return FT_INVALID_HANDLE;
    const std::string_view bytes(static_cast<const char*>(buffer), bytesToWrite);
    if (!bench_->write(bytes, Clock::now()))
        return FT_IO_ERROR;
    *bytesWritten = bytesToWrite;
    return FT_OK;
}

FT_STATUS SimDriver::read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                          std::uint32_t* bytesReturned)
{
    *bytesReturned = 0;
    if (!isOpen(handle))
        return FT_INVALID_HANDLE;
    bool pulled = false;
    platform::waitUntil(
        [&] {
            const Clock::time_point now = Clock::now();
            pulled = bench_->cablePulled(now);
            return pulled || bench_->available(now) >= bytesToRead;
        },
        readTimeout(),
        [this](std::chrono::milliseconds slice) {
            // Sleep until the next byte is due; when what is queued is already
            // due but not enough, look again shortly.
            const Clock::time_point now = Clock::now();
            auto until = now + slice;
            if (const auto next = bench_->nextReadyTime())
                until = *next > now ? std::min(*next, until) : now + std::chrono::milliseconds(2);
            std::this_thread::sleep_until(until);
        });
    if (pulled)
        return FT_IO_ERROR;
    const std::string bytes = bench_->read(bytesToRead, Clock::now());
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(buffer));
    *bytesReturned = std::uint32_t(bytes.size());
    return FT_OK;
}

FT_STATUS SimDriver::close(FT_HANDLE handle)
{
    if (!isOpen(handle))
        return FT_INVALID_HANDLE;
    open_ = false;
    return FT_OK;
}
