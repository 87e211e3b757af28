// The FTDI calls in the order the controller needs them.
#include "link/ftdi_transport.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace ft;

namespace {

// However short the read limit, a line gets this long to leave.
constexpr std::chrono::milliseconds minimumWriteLimit{1000};

}  // namespace

namespace ft {

std::string statusText(FT_STATUS status)
{
    switch (status) {
    case FT_OK:
        return "no error (FT_OK)";
    case FT_INVALID_HANDLE:
        return "invalid handle (FT_INVALID_HANDLE)";
    case FT_DEVICE_NOT_FOUND:
        return "device not found (FT_DEVICE_NOT_FOUND)";
    case FT_DEVICE_NOT_OPENED:
        return "device not opened, in use or not permitted (FT_DEVICE_NOT_OPENED)";
    case FT_IO_ERROR:
        return "input/output error (FT_IO_ERROR)";
    case FT_INSUFFICIENT_RESOURCES:
        return "insufficient resources (FT_INSUFFICIENT_RESOURCES)";
    case FT_INVALID_PARAMETER:
        return "invalid parameter (FT_INVALID_PARAMETER)";
    case FT_INVALID_BAUD_RATE:
        return "invalid baud rate (FT_INVALID_BAUD_RATE)";
    case FT_OTHER_ERROR:
        return "other error (FT_OTHER_ERROR)";
    default:
        // Statuses without a name, such as 17, become "status 17".
        return "status " + std::to_string(status);
    }
}

OpenFailure Driver::openFailure(int deviceNumber, FT_STATUS status) const
{
    // Joins the driver and place parts of the name with a blank, and pairs them with the status
    // text.
    const TransportName named = name(deviceNumber);
    return {named.driver + " " + named.where, statusText(status)};
}

}  // namespace ft

FtdiTransport::FtdiTransport(std::unique_ptr<Driver> driver) : driver_(std::move(driver)) {}

FtdiTransport::~FtdiTransport()
{
    // Closes only a connection this transport opened; a failed close in close() leaves open_ set,
    // so this tries again.
    if (open_)
        driver_->close(handle_);
}

Transport::Opened FtdiTransport::open(int deviceIndex, std::chrono::milliseconds limit)
{
    // Recorded before the already-open check, so openFailure() also explains a refused second
    // open.
    failedDevice_ = deviceIndex;
    // One connection at a time: the first keeps its handle.
    if (open_) {
        failedStatus_ = FT_DEVICE_NOT_OPENED;
        return Opened::No;
    }
    // Lines are short and go at once unless the controller holds them back;
    // it gets as long to take one as the analyzer gets to answer.
    driver_->setReadTimeout(limit);
    // The write limit never drops below one second: a limit of 0 gives 1000 ms, while 5000 ms
    // stays 5000 ms.
    driver_->setWriteTimeout(std::max(limit, minimumWriteLimit));
    failedStatus_ = driver_->open(deviceIndex, &handle_);
    if (failedStatus_ != FT_OK)
        return Opened::No;
    // Marked open before configuring, so a NotConfigured result still reads as open and the
    // caller's close reaches the handle.
    open_ = true;
    openedDevice_ = deviceIndex;
    // Each step runs only if the one before returned FT_OK; the first failure skips the rest.
    const bool configured =
        driver_->setBaudRate(handle_, 115200) == FT_OK
        && driver_->setDataCharacteristics(handle_, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE) == FT_OK
        && driver_->setFlowControl(handle_, FT_FLOW_RTS_CTS, 0, 0) == FT_OK;
    return configured ? Opened::Yes : Opened::NotConfigured;
}

OpenFailure FtdiTransport::openFailure() const
{
    return driver_->openFailure(failedDevice_, failedStatus_);
}

bool FtdiTransport::close()
{
    // open_ clears only when the driver confirms the close.
    if (driver_->close(handle_) != FT_OK)
        return false;
    open_ = false;
    return true;
}

int FtdiTransport::write(std::string_view bytes)
{
    std::uint32_t written = 0;
    // The driver's status is returned as is, so 0 (FT_OK) means sent; the written count is not
    // returned.
    return int(driver_->write(handle_, bytes.data(), std::uint32_t(bytes.size()), &written));
}

std::optional<std::string> FtdiTransport::read(std::size_t count, std::chrono::milliseconds limit)
{
    // The buffer holds at least 64 bytes, but the driver is asked for exactly count bytes. A count
    // of 0 returns an empty string.
    std::vector<char> buffer(std::max<std::size_t>(count, 64));
    std::uint32_t received = 0;
    // The new limit stays set on the driver for later calls until something sets it again.
    driver_->setReadTimeout(limit);
    if (driver_->read(handle_, buffer.data(), std::uint32_t(count), &received) != FT_OK)
        return std::nullopt;
    // The count the driver reports is clamped to what was asked for.
    return std::string(buffer.data(), std::min<std::size_t>(received, count));
}

bool FtdiTransport::purge()
{
    // Only received bytes are discarded; anything still waiting to be sent is left alone.
    return driver_->purge(handle_, FT_PURGE_RX) == FT_OK;
}

std::optional<std::size_t> FtdiTransport::bytesWaiting()
{
    std::uint32_t waiting = 0;
    if (driver_->queueStatus(handle_, &waiting) != FT_OK)
        return std::nullopt;
    return std::size_t(waiting);
}
