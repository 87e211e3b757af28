// tessavox-sim's pseudo-terminal: the client opens its slave side as a serial port
// (tessavox --port /dev/pts/N), and the bench answers on the master side.
#pragma once

#include "sim/server/bench_feed.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace sim::server {

class PtyServer : public QObject {
    Q_OBJECT

public:
    explicit PtyServer(BenchFeed& feed, QObject* parent = nullptr);
    ~PtyServer() override;

    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal and starts serving; on failure says why.
    bool open(QString* error);

    // The path a client opens, "/dev/pts/N".
    QString clientPath() const { return path_; }

private:
    void readClient();
    void send(const QByteArray& bytes);
    void flushPending();

    BenchFeed& feed_;
    int master_ = -1;
    // Our own descriptor on the slave side. While it is open the terminal outlives
    // every client: the master gets no hang-up when a client closes, and the next
    // client finds the same terminal, in raw mode.
    int slave_ = -1;
    QString path_;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QByteArray pending_;  // answers the terminal had no room for yet
};

}  // namespace sim::server
