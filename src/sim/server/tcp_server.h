// tessavox-sim's TCP port, as the Ethernet model of the controller offers it
// (tessavox --tcp 127.0.0.1:PORT). One client at a time: a newcomer waits until the
// client before it has gone.
#pragma once

#include "sim/server/bench_feed.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim::server {

class TcpServer : public QObject {
    Q_OBJECT

public:
    explicit TcpServer(BenchFeed& feed, QObject* parent = nullptr);
    ~TcpServer() override;

    // Starts listening; port 0 takes any free port. On failure says why.
    bool listen(const QHostAddress& address, quint16 port, QString* error);

    // Where clients connect, "127.0.0.1:PORT" or "[::1]:PORT".
    QString endpoint() const;

private:
    void takeNextClient();
    void readClient(QTcpSocket* socket);
    void send(const QByteArray& bytes);
    void clientLeft(QTcpSocket* socket);
    void cablePulled();

    BenchFeed& feed_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
};

}  // namespace sim::server
