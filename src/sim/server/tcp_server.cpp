// The TCP front end. A new client replaces the one before it, rather than waiting
// behind it, so a client that went away without a word (a program that crashed, a
// cable between two machines) cannot keep the bench from the next one. Every client
// sees the same bench from where the last one left it, but none of the last one's
// half-sent line or unread answers.
#include "sim/server/tcp_server.h"

#include <cstdio>

namespace sim::server {

TcpServer::TcpServer(BenchFeed& feed, QObject* parent) : QObject(parent), feed_(feed)
{
    connect(&server_, &QTcpServer::newConnection, this, &TcpServer::acceptClients);
    connect(&feed_, &BenchFeed::answer, this, &TcpServer::send);
    connect(&feed_, &BenchFeed::cableWasPulled, this, &TcpServer::cablePulled);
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

void TcpServer::acceptClients()
{
    while (QTcpSocket* next = server_.nextPendingConnection()) {
        if (feed_.cablePulled()) {
            next->abort();
            next->deleteLater();
            continue;
        }
        if (client_)
            dropClient(client_);
        client_ = next;
        next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(next, &QTcpSocket::readyRead, this, &TcpServer::readClient);
        connect(next, &QTcpSocket::disconnected, this, [this, next] { dropClient(next); });
        feed_.forgetClient();
    }
}

void TcpServer::readClient()
{
    if (!client_)
        return;
    const QByteArray bytes = client_->readAll();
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

void TcpServer::dropClient(QTcpSocket* socket)
{
    if (socket == client_)
        client_ = nullptr;
    socket->disconnect(this);
    socket->disconnectFromHost();
    // Answers still on their way go out first; the socket goes when it has closed.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void TcpServer::cablePulled()
{
    // The bench is gone for good: what was on its way still goes out, then the
    // connection closes, and nobody can connect again.
    std::fputs("tessavox-sim: the cable is pulled; no more connections\n", stderr);
    server_.close();
    if (client_)
        dropClient(client_);
}

}  // namespace sim::server
