// The transport over TCP, for the Ethernet model of the controller (which
// listens on port 1234) or tessavox-sim serving TCP.
#pragma once

#include "link/transport.h"

#include <QString>

#include <cstdint>
#include <memory>

inline constexpr quint16 defaultTcpPort = 1234;

// Reads "HOST", "HOST:PORT", "[IPv6]" or "[IPv6]:PORT"; the port is 1..65535 and
// defaults to defaultTcpPort. An IPv6 address needs its brackets, so that its last
// group cannot pass for a port. On failure says why in *error and leaves *host and
// *port alone.
bool parseTcpTarget(const QString& text, QString* host, quint16* port, QString* error);

class TcpTransport final : public Transport {
public:
    explicit TcpTransport(QString host, quint16 port = defaultTcpPort);
    ~TcpTransport() override;

    // One connection at a time: a second open while connected fails and leaves
    // the first as it was. The device index is not used; the host is the only
    // controller. A TCP stream has no line to set up.
    Opened open(int deviceIndex, std::chrono::milliseconds limit) override;
    // "host:port" and the socket's reason ("Connection refused"), or that no
    // answer came in time.
    OpenFailure openFailure() const override { return failure_; }
    bool close() override;
    bool isOpen() const override { return connection_ != nullptr; }
    // Waits for the bytes to leave, at most as long as the open's time limit.
    int write(std::string_view bytes) override;
    // A connection the far end closed gives what had come and, if that is
    // short, a failure at once rather than after the time limit.
    std::optional<std::string> read(std::size_t count, std::chrono::milliseconds limit) override;
    bool purge() override;
    // Those taken in and those the system still holds for the connection.
    // Only looks; takes nothing in.
    std::optional<std::size_t> bytesWaiting() override;
    // "tcp" and "host:port" as given (an IPv6 address without its brackets).
    TransportName name() const override;

private:
    struct Connection;

    QString host_;
    quint16 port_;
    // The time limit of the open, which also bounds a write's wait.
    std::chrono::milliseconds limit_{30000};
    std::unique_ptr<Connection> connection_;
    OpenFailure failure_;  // of the last open that failed
};
