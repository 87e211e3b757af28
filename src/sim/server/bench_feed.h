// The simulated bench in real time, for tessavox-sim: bytes from the client go in
// at once, and the answers go out when the simulator says they are ready, by a
// timer armed for the next ready time.
#pragma once

#include "sim/bench_simulator.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace sim::server {

class BenchFeed : public QObject {
    Q_OBJECT

public:
    explicit BenchFeed(const SimSettings& settings, QObject* parent = nullptr);

    // Bytes from the client. Returns false once the cable is pulled: the bench takes
    // nothing more then.
    bool take(const QByteArray& bytes);

    // Forgets what an earlier client left behind: a line it had begun, answers it
    // had not read. The bench itself (addresses, settings, faults) stays.
    void forgetClient();

    bool cablePulled() const { return pulled_; }

    // The bench itself, for one who changes it between two lines (a fault, the
    // amplifier); on the thread the feed lives on.
    BenchSimulator& bench() { return bench_; }

signals:
    // Bytes from the client, as the bench took them.
    void taken(const QByteArray& bytes);
    // Bytes that have become readable, for the client.
    void answer(const QByteArray& bytes);
    // The cable has come out; emitted once.
    void cableWasPulled();

private:
    void arm();
    void deliver();
    void watchCable();

    BenchSimulator bench_;
    QTimer due_;
    // With a pull-cable fault, notices the moment the cable comes out even when no
    // byte is on its way then, so a TCP client learns of it without writing.
    QTimer cableWatch_;
    bool pulled_ = false;
};

}  // namespace sim::server
