// The controller's calls over TCP, for the Ethernet model of the controller (which
// listens on port 1234) or tessavox-sim serving TCP. A TCP stream has no line to set,
// so the baud rate, data characteristics and flow control succeed without effect.
#pragma once

#include "link/ft_api.h"

#include <QString>

#include <cstdint>
#include <memory>

inline constexpr quint16 defaultTcpPort = 1234;

// Reads "HOST", "HOST:PORT", "[IPv6]" or "[IPv6]:PORT"; the port is 1..65535 and
// defaults to defaultTcpPort. An IPv6 address needs its brackets, so that its last
// group cannot pass for a port. On failure says why in *error and leaves *host and
// *port alone.
bool parseTcpTarget(const QString& text, QString* host, quint16* port, QString* error);

class TcpDriver : public ft::Driver {
public:
    explicit TcpDriver(QString host, quint16 port = defaultTcpPort);
    ~TcpDriver() override;

    TcpDriver(const TcpDriver&) = delete;
    TcpDriver& operator=(const TcpDriver&) = delete;

    // One connection at a time: a second open while connected fails with
    // FT_DEVICE_NOT_OPENED and leaves the first as it was. The device number is
    // not used; the host is the only device.
    ft::FT_STATUS open(int deviceNumber, ft::FT_HANDLE* handle) override;
    ft::FT_STATUS setBaudRate(ft::FT_HANDLE handle, std::uint32_t baudRate) override;
    ft::FT_STATUS setDataCharacteristics(ft::FT_HANDLE handle, std::uint8_t wordLength,
                                         std::uint8_t stopBits, std::uint8_t parity) override;
    ft::FT_STATUS setFlowControl(ft::FT_HANDLE handle, std::uint16_t flowControl,
                                 std::uint8_t xon, std::uint8_t xoff) override;
    ft::FT_STATUS purge(ft::FT_HANDLE handle, std::uint32_t mask) override;
    ft::FT_STATUS write(ft::FT_HANDLE handle, const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) override;
    // A connection the far end closed gives what had come and, if that is short,
    // FT_IO_ERROR at once rather than after the time limit.
    ft::FT_STATUS read(ft::FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesReturned) override;
    ft::FT_STATUS close(ft::FT_HANDLE handle) override;

    // How many received bytes wait to be read: those taken in and those the system
    // still holds for the connection. Only looks; takes nothing in.
    ft::FT_STATUS queueStatus(ft::FT_HANDLE handle, std::uint32_t* rxBytes);

private:
    struct Connection;
    Connection* connectionOf(ft::FT_HANDLE handle) const;

    QString host_;
    quint16 port_;
    std::unique_ptr<Connection> connection_;  // the handle handed out points at it
};
