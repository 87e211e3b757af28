// The controller's USB interface as the vendor library offers it: the eight
// calls the program makes, with the library's arguments and status convention
// (0 for success), and its queue status. The vendor library itself, the
// FTDI chip's serial port and a test's scripted fake stand behind them; the
// FTDI transport (link/ftdi_transport.h) makes a byte transport of any of them.
#pragma once

#include "link/transport_name.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace ft {

using FT_HANDLE = void*;
using FT_STATUS = std::uint32_t;

// Statuses, numbered as the vendor library numbers them.
constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
constexpr FT_STATUS FT_OTHER_ERROR = 18;

constexpr std::uint8_t FT_BITS_8 = 8;
constexpr std::uint8_t FT_STOP_BITS_1 = 0;
constexpr std::uint8_t FT_PARITY_NONE = 0;
constexpr std::uint16_t FT_FLOW_NONE = 0x0000;
constexpr std::uint16_t FT_FLOW_RTS_CTS = 0x0100;
constexpr std::uint32_t FT_PURGE_RX = 1;
constexpr std::uint32_t FT_PURGE_TX = 2;

// A status in the vendor's words, with its name: "device not found (FT_DEVICE_NOT_FOUND)".
std::string statusText(FT_STATUS status);

// What stands behind the calls. A driver hands out its own handles.
class Driver {
public:
    virtual ~Driver() = default;
    virtual FT_STATUS open(int deviceNumber, FT_HANDLE* handle) = 0;
    virtual FT_STATUS setBaudRate(FT_HANDLE handle, std::uint32_t baudRate) = 0;
    virtual FT_STATUS setDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                             std::uint8_t stopBits, std::uint8_t parity) = 0;
    virtual FT_STATUS setFlowControl(FT_HANDLE handle, std::uint16_t flowControl,
                                     std::uint8_t xon, std::uint8_t xoff) = 0;
    virtual FT_STATUS purge(FT_HANDLE handle, std::uint32_t mask) = 0;
    virtual FT_STATUS write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                            std::uint32_t* bytesWritten) = 0;
    virtual FT_STATUS read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                           std::uint32_t* bytesReturned) = 0;
    virtual FT_STATUS close(FT_HANDLE handle) = 0;
    // How many received bytes wait to be read; only looks.
    virtual FT_STATUS queueStatus(FT_HANDLE handle, std::uint32_t* rxBytes) = 0;

    // Which driver this is and where open(deviceNumber) reaches, for the
    // record of a run; safe from any thread.
    virtual TransportName name(int deviceNumber) const = 0;

    // Why open(deviceNumber) failed with this status, called right after it:
    // by default its name and the status in the vendor's words.
    virtual OpenFailure openFailure(int deviceNumber, FT_STATUS status) const;

    // How long read waits for its bytes before it returns with fewer.
    void setReadTimeout(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }
    std::chrono::milliseconds readTimeout() const { return readTimeout_; }
    // How long write waits for its bytes to leave before it fails. A limit of
    // its own: a read that only looks (a limit of 0) must not leave the next
    // line no time to go.
    void setWriteTimeout(std::chrono::milliseconds timeout) { writeTimeout_ = timeout; }
    std::chrono::milliseconds writeTimeout() const { return writeTimeout_; }

private:
    std::chrono::milliseconds readTimeout_{30000};
    std::chrono::milliseconds writeTimeout_{30000};
};

}  // namespace ft
