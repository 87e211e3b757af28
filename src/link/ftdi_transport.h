// The transport over the FTDI chip's calls: the vendor's library, the chip's
// serial port, or a test's scripted fake. Opening sets the line as the
// controller wants it: 115200 baud, 8 data bits, 1 stop bit, no parity, RTS/CTS.
#pragma once

#include "link/ft_api.h"
#include "link/transport.h"

#include <atomic>
#include <memory>

class FtdiTransport final : public Transport {
public:
    explicit FtdiTransport(std::unique_ptr<ft::Driver> driver);
    ~FtdiTransport() override;

    ft::Driver& driver() { return *driver_; }

    Opened open(int deviceIndex, std::chrono::milliseconds limit) override;
    // The driver's account of the failed open.
    OpenFailure openFailure() const override;
    bool close() override;
    bool isOpen() const override { return open_; }
    int write(std::string_view bytes) override;
    std::optional<std::string> read(std::size_t count, std::chrono::milliseconds limit) override;
    bool purge() override;
    std::optional<std::size_t> bytesWaiting() override;
    // The driver's name of the device it last opened.
    TransportName name() const override { return driver_->name(openedDevice_); }

private:
    std::unique_ptr<ft::Driver> driver_;
    ft::FT_HANDLE handle_ = nullptr;
    bool open_ = false;
    std::atomic<int> openedDevice_{0};  // asked for from the window's thread
    int failedDevice_ = 0;               // the last open that failed, and its status
    ft::FT_STATUS failedStatus_ = ft::FT_OK;
};
