// The TCP front end. Clients are served one after the other, each to the end: a
// program that closes and reconnects at once may be seen connecting again before
// its last bytes on the old connection have been read, and those bytes (the lines
// that set up the controller, say) must still reach the bench, before anything
// from the new connection. Every client sees the same bench from where the last
// one left it, but none of the last one's half-sent line or unread answers.
#include "sim/server/tcp_server.h"

#include <cstdio>

namespace sim::server {

TcpServer::TcpServer(BenchFeed& feed, QObject* parent) : QObject(parent), feed_(feed)
{
    connect(&server_, &QTcpServer::newConnection, this, &TcpServer::takeNextClient);
    connect(&feed_, &BenchFeed::answer, this, &TcpServer::send);
    connect(&feed_, &BenchFeed::cableWasPulled, this, &TcpServer::cablePulled);
}

TcpServer::~TcpServer()
{
    // The server takes its sockets with it, and a socket's last signal (disconnected)
    // must not reach this object, whose members are gone by then.
    if (client_)
        client_->disconnect(this);
}

bool TcpServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (server_.listen(address, port))
        return true;
    *error = server_.errorString();
    return false;
}

QString TcpServer::endpoint() const
{
    const QHostAddress address = server_.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(server_.serverPort());
}

void TcpServer::takeNextClient()
{
    if (client_)
        return;  // the newcomer stays queued in the server until this one leaves
    QTcpSocket* next = server_.nextPendingConnection();
    if (!next)
        return;
    client_ = next;
    next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(next, &QTcpSocket::readyRead, this, [this, next] { readClient(next); });
    connect(next, &QTcpSocket::disconnected, this, [this, next] { clientLeft(next); });
    feed_.forgetClient();
    // While it waited it may have sent its lines, or even come and gone.
    readClient(next);
    if (next->state() == QAbstractSocket::UnconnectedState)
        clientLeft(next);
}

void TcpServer::readClient(QTcpSocket* socket)
{
    // A connection that ended in an error (a client that left with answers
    // unread resets it) is closed already, with nothing left to read.
    if (!socket->isOpen())
        return;
    const QByteArray bytes = socket->readAll();
    // A refusal means the cable is out; cablePulled() has closed the connection.
    if (!bytes.isEmpty())
        feed_.take(bytes);
}

void TcpServer::send(const QByteArray& bytes)
{
    // Answers with nobody connected are lost, as on a controller nobody reads.
    if (client_ && client_->state() == QAbstractSocket::ConnectedState)
        client_->write(bytes);
}

void TcpServer::clientLeft(QTcpSocket* socket)
{
    // Bytes that came just before the close still count.
    readClient(socket);
    socket->disconnect(this);
    socket->deleteLater();
    if (socket != client_)
        return;
    client_ = nullptr;
    if (server_.isListening())
        takeNextClient();
}

void TcpServer::cablePulled()
{
    // The bench is gone for good: what was on its way still goes out, then the
    // connection closes, and nobody can connect again.
    std::fputs("tessavox-sim: the cable is pulled; no more connections\n", stderr);
    server_.close();
    if (client_)
        client_->disconnectFromHost();
    // Those who were waiting learn it now rather than at their first read.
    while (QTcpSocket* waiting = server_.nextPendingConnection()) {
        waiting->abort();
        waiting->deleteLater();
    }
}

}  // namespace sim::server
