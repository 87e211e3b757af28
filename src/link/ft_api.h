// The eight calls of the controller's USB interface, with the vendor library's
// names, arguments and status convention (0 for success). Behind them stands one
// driver, chosen at start-up: the vendor library, a serial port, TCP, the bench
// simulator, or a test's scripted fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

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

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baudRate);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                            std::uint8_t xoff);
FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten);
// Returns when the bytes have arrived, or when the read time limit has passed;
// then *bytesReturned tells how many came.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                  std::uint32_t* bytesReturned);
FT_STATUS FT_Close(FT_HANDLE handle);

// What stands behind the eight calls. A driver hands out its own handles.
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
};

// Installs the driver behind the calls and returns the one it replaces. With no
// driver installed every call fails with FT_DEVICE_NOT_FOUND.
std::unique_ptr<Driver> setDriver(std::unique_ptr<Driver> driver);
Driver* currentDriver();

// How long FT_Read waits for its bytes; 30 s unless the command line says otherwise.
void setReadTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds readTimeout();

}  // namespace ft
