// The bench simulator at the far end of a real transport: served in this
// process, on a thread of its own, on a pseudo-terminal or a TCP port as
// tessavox-sim serves it (reached by the chip's serial port driver or the TCP
// driver), or behind the in-process simulator transport. Either way the test
// sees every line the bench took, in order, can act the moment one arrives,
// and can change the bench between two actions (a fault that comes and goes).
#pragma once

#include "link/transport.h"
#include "sim/bench_simulator.h"
#include "sim/sim_settings.h"

#include <QMetaType>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim::server {
class BenchFeed;
class PtyServer;
class TcpServer;
}  // namespace sim::server
class SimTransport;

class ServedBench {
public:
    enum class Over { SerialPort, Tcp, Simulator };

    ServedBench(Over over, const sim::SimSettings& settings);
    ~ServedBench();
    ServedBench(const ServedBench&) = delete;
    ServedBench& operator=(const ServedBench&) = delete;

    // Whether it serves; false when the terminal or the port could not be opened.
    bool serving() const { return serving_; }

    // The program's end of the link, not yet opened; one at a time.
    std::unique_ptr<Transport> transport();

    // Every line the bench took so far, without its LF.
    std::vector<std::string> lines() const;
    // Runs with each line as the bench takes it, on the bench's thread (the
    // caller's, for the simulator transport). Set before the lines come.
    void onLine(std::function<void(const std::string& line)> action);

    // Runs change(bench) where the bench lives and waits for it.
    void change(const std::function<void(sim::BenchSimulator& bench)>& change);

private:
    // Takes bytes as the bench got them.
    void took(std::string_view bytes);

    Over over_;
    bool serving_ = false;
    QString place_;  // the terminal's path
    quint16 port_ = 0;
    QThread thread_;
    QObject* worker_ = nullptr;               // lives on thread_, where the bench is served
    sim::server::BenchFeed* feed_ = nullptr;  // lives on thread_
    QObject* server_ = nullptr;               // lives on thread_
    std::shared_ptr<SimTransport> simulator_;

    mutable std::mutex mutex_;
    std::string partial_;
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> action_;
};

Q_DECLARE_METATYPE(ServedBench::Over)
