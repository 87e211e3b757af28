// The controller's calls over a serial port: the controller's FTDI chip seen as a
// virtual COM port, or any tty named with --port, such as the pseudo-terminal that
// tessavox-sim serves.
#pragma once

#include "link/ft_api.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class SerialDriver : public ft::Driver {
public:
    // With a port name (ttyUSB0, or a full path such as a pseudo-terminal's), open()
    // opens that port whatever device number it is given, as it is the only device.
    // Without one, open(n) opens the n-th FTDI serial port present.
    explicit SerialDriver(QString portName = {});
    ~SerialDriver() override;

    SerialDriver(const SerialDriver&) = delete;
    SerialDriver& operator=(const SerialDriver&) = delete;

    // One port at a time: a second open while one is open fails with
    // FT_DEVICE_NOT_OPENED and leaves the first handle as it was, as the vendor
    // library does for a device that is already open. Once the terminal has hung
    // up (its far end closed, its USB device gone), noticed by a call or while
    // the program is idle, every call but close fails with FT_IO_ERROR.
    ft::FT_STATUS open(int deviceNumber, ft::FT_HANDLE* handle) override;
    ft::FT_STATUS setBaudRate(ft::FT_HANDLE handle, std::uint32_t baudRate) override;
    ft::FT_STATUS setDataCharacteristics(ft::FT_HANDLE handle, std::uint8_t wordLength,
                                         std::uint8_t stopBits, std::uint8_t parity) override;
    ft::FT_STATUS setFlowControl(ft::FT_HANDLE handle, std::uint16_t flowControl,
                                 std::uint8_t xon, std::uint8_t xoff) override;
    ft::FT_STATUS purge(ft::FT_HANDLE handle, std::uint32_t mask) override;
    ft::FT_STATUS write(ft::FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) override;
    ft::FT_STATUS read(ft::FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesReturned) override;
    ft::FT_STATUS close(ft::FT_HANDLE handle) override;

    // How many received bytes wait to be read, as the vendor's queue status tells:
    // those the port has taken in and those the system still holds for it. Only
    // looks; takes nothing in.
    ft::FT_STATUS queueStatus(ft::FT_HANDLE handle, std::uint32_t* rxBytes) override;

    // "port" and the port's name when it was given one; otherwise "serial"
    // and "device N", as the controller is counted among the FTDI ports.
    TransportName name(int deviceNumber) const override;
    // The port it tried (its path, or the n-th FTDI serial port when there
    // is no such port) and the system's reason.
    OpenFailure openFailure(int deviceNumber, ft::FT_STATUS status) const override;

    // The FTDI serial ports present, in the order open(n) counts them.
    static QStringList ftdiPortNames();

private:
    struct Port;
    Port* portOf(ft::FT_HANDLE handle) const;

    QString portName_;
    std::unique_ptr<Port> port_;  // the handle handed out points at it
    OpenFailure failure_;         // of the last open that failed
};
