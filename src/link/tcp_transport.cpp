// The transport over QTcpSocket. Every wait goes through platform::waitUntil
// in slices. The socket holds at most a few KiB of what has come and nobody has
// asked for yet; the rest waits in the system, whose full receive window makes
// a sender that never stops wait.
#include "link/tcp_transport.h"

#include "platform/host.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <sys/ioctl.h>
#include <utility>

namespace {

// The longest wait for a connection: a controller that does not answer by then is
// not there, whatever the read time limit says.
constexpr std::chrono::milliseconds connectLimit{5000};

// What the socket takes in ahead of the calls: a few KiB beyond one reading.
constexpr qint64 heldBytesLimit = 4096;

bool hostCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

int sliceMilliseconds(std::chrono::milliseconds slice)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(slice.count(), 0, INT_MAX));
}

// Serves the event loop for at most one slice while the socket connects.
// waitForConnected cannot be used in slices: it gives up the attempt when its own
// time runs out. User input stays queued, so no window action starts meanwhile.
void serveConnecting(QTcpSocket& socket, std::chrono::milliseconds slice)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
    timer.start(slice);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A wait as a message says it: "5 s", "300 ms".
std::string waitText(std::chrono::milliseconds wait)
{
    if (wait.count() % 1000 == 0)
        return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

}  // namespace

bool parseTcpTarget(const QString& text, QString* host, quint16* port, QString* error)
{
    const QString target = text.trimmed();
    QString hostPart;
    QString portPart;
    bool hasPort = false;

    if (target.startsWith(QLatin1Char('['))) {
        const qsizetype close = target.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(error, QStringLiteral("the IPv6 address has no closing bracket"));
        hostPart = target.mid(1, close - 1);
        const QString rest = target.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return fail(error, QStringLiteral("after the bracketed address only :PORT may follow"));
            hasPort = true;
            portPart = rest.mid(1);
        }
        QHostAddress address;
        if (!address.setAddress(hostPart) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(error, QStringLiteral("\"%1\" is not an IPv6 address").arg(hostPart));
    } else {
        if (target.count(QLatin1Char(':')) > 1)
            return fail(error, QStringLiteral("write an IPv6 address in brackets, as in [::1]:1234"));
        const qsizetype colon = target.indexOf(QLatin1Char(':'));
        hostPart = colon < 0 ? target : target.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portPart = target.mid(colon + 1);
        }
        if (hostPart.isEmpty())
            return fail(error, QStringLiteral("the host is missing"));
        if (!std::all_of(hostPart.begin(), hostPart.end(), hostCharacter))
            return fail(error, QStringLiteral("\"%1\" is not a host name or address").arg(hostPart));
    }

    quint16 number = defaultTcpPort;
    if (hasPort) {
        const bool digits = !portPart.isEmpty() && portPart.size() <= 5 &&
                            std::all_of(portPart.begin(), portPart.end(),
                                        [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
        const uint value = digits ? portPart.toUInt() : 0;
        if (value < 1 || value > 65535)
            return fail(error, QStringLiteral("the port must be a whole number from 1 to 65535, not \"%1\"")
                                   .arg(portPart));
        number = static_cast<quint16>(value);
    }
    if (host)
        *host = hostPart;
    if (port)
        *port = number;
    return true;
}

struct TcpTransport::Connection {
    QTcpSocket socket;

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
};

TcpTransport::TcpTransport(QString host, quint16 port) : host_(std::move(host)), port_(port) {}

TcpTransport::~TcpTransport()
{
    if (connection_)
        connection_->socket.abort();
}

Transport::Opened TcpTransport::open(int /*deviceIndex*/, std::chrono::milliseconds limit)
{
    failure_ = {name().where, {}};
    if (connection_) {
        failure_.reason = "it is connected already";
        return Opened::No;
    }
    limit_ = limit;

    auto connection = std::make_unique<Connection>();
    QTcpSocket& socket = connection->socket;
    socket.connectToHost(host_, port_);
    const std::chrono::milliseconds wait = std::min(limit, connectLimit);
    platform::waitUntil(
        [&] {
            const auto state = socket.state();
            return state == QAbstractSocket::ConnectedState ||
                   state == QAbstractSocket::UnconnectedState;
        },
        wait, [&](std::chrono::milliseconds slice) { serveConnecting(socket, slice); });
    if (!connection->connected()) {
        // The socket's own words ("Connection refused", "Host not found"), or
        // a controller that did not answer at all.
        failure_.reason = socket.state() == QAbstractSocket::UnconnectedState
            ? socket.errorString().toStdString()
            : "no answer within " + waitText(wait);
        socket.abort();
        return Opened::No;
    }
    // Commands are short lines; Nagle's delay would hold each one back.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setReadBufferSize(heldBytesLimit);
    connection_ = std::move(connection);
    return Opened::Yes;
}

bool TcpTransport::purge()
{
    if (!connection_)
        return false;
    // Everything that has reached this machine counts as received, as it would
    // in the USB driver's buffer: what the socket holds, and what the system
    // held for it when the purge began. Bytes that come later are not
    // received yet, so a purge ends even while they stream in.
    QTcpSocket& socket = connection_->socket;
    int held = 0;
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor == -1 || ::ioctl(static_cast<int>(descriptor), FIONREAD, &held) == -1)
        held = 0;
    qint64 left = held;
    for (;;) {
        if (socket.bytesAvailable() > 0)
            left -= socket.skip(socket.bytesAvailable());
        if (left <= 0 || !socket.waitForReadyRead(0))
            break;
    }
    return true;
}

int TcpTransport::write(std::string_view bytes)
{
    if (!connection_)
        return ioError;
    if (bytes.empty())
        return 0;
    Connection* connection = connection_.get();
    if (!connection->connected())
        return ioError;

    QTcpSocket& socket = connection->socket;
    const qint64 size = qint64(bytes.size());
    if (socket.write(bytes.data(), size) != size)
        return ioError;
    platform::waitUntil([&] { return socket.bytesToWrite() == 0 || !connection->connected(); },
                        limit_, [&](std::chrono::milliseconds slice) {
                            socket.waitForBytesWritten(sliceMilliseconds(slice));
                        });
    const qint64 left = connection->connected() ? socket.bytesToWrite() : size;
    return left == 0 ? 0 : ioError;
}

std::optional<std::string> TcpTransport::read(std::size_t count, std::chrono::milliseconds limit)
{
    if (!connection_)
        return std::nullopt;
    Connection* connection = connection_.get();
    QTcpSocket& socket = connection->socket;
    std::string into(count, '\0');
    const qint64 wanted = qint64(count);
    qint64 got = 0;
    // The bytes are taken as they come, so the socket's bounded buffer never
    // stands between a read and its bytes, however many it asks for. What came
    // before the far end closed stays readable after it.
    const auto take = [&] {
        if (socket.bytesAvailable() == 0 || got >= wanted)
            return;
        got += std::max<qint64>(socket.read(into.data() + got, std::min(socket.bytesAvailable(), wanted - got)), 0);
    };
    platform::waitUntil(
        [&] {
            take();
            return got >= wanted || !connection->connected();
        },
        limit, [&](std::chrono::milliseconds slice) {
            socket.waitForReadyRead(sliceMilliseconds(slice));
        },
        platform::Stoppable::Yes);
    take();
    // What the system holds has come, however short the limit: a read that
    // only looks takes it in too, or bytesWaiting would count it for ever
    // while no read ever gets it.
    if (got < wanted && connection->connected() && socket.waitForReadyRead(0))
        take();
    if (got < wanted && !connection->connected())
        return std::nullopt;
    into.resize(std::size_t(got));
    return into;
}

bool TcpTransport::close()
{
    if (!connection_)
        return false;
    // write() has waited for its bytes, so the connection closes at once.
    QTcpSocket& socket = connection_->socket;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    connection_.reset();
    return true;
}

std::optional<std::size_t> TcpTransport::bytesWaiting()
{
    if (!connection_)
        return std::nullopt;
    int held = 0;
    const qintptr descriptor = connection_->socket.socketDescriptor();
    if (descriptor != -1 && ::ioctl(static_cast<int>(descriptor), FIONREAD, &held) == -1)
        held = 0;
    const qint64 waiting = connection_->socket.bytesAvailable() + held;
    if (!connection_->connected() && waiting == 0)
        return std::nullopt;
    return std::size_t(waiting);
}

TransportName TcpTransport::name() const
{
    return {"tcp", QStringLiteral("%1:%2").arg(host_).arg(port_).toStdString()};
}
