// The servers of tessavox-sim on a thread of the test's own, or the simulator
// transport behind a transport that tells the bench what it took.
#include "served_bench.h"

#include "link/ftdi_transport.h"
#include "link/serial_driver.h"
#include "link/sim_transport.h"
#include "link/tcp_transport.h"
#include "sim/server/bench_feed.h"
#include "sim/server/pty_server.h"
#include "sim/server/tcp_server.h"
#include "logging_transport.h"

#include <QHostAddress>

ServedBench::ServedBench(Over over, const sim::SimSettings& settings) : over_(over)
{
    if (over == Over::Simulator) {
        simulator_ = std::make_shared<SimTransport>(settings);
        serving_ = true;
        return;
    }
    thread_.setObjectName(QStringLiteral("served bench"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    // Made on the bench's thread, they live there.
    QMetaObject::invokeMethod(
        worker_,
        [&] {
            feed_ = new sim::server::BenchFeed(settings);
            QObject::connect(
                feed_, &sim::server::BenchFeed::taken, feed_,
                [this](const QByteArray& bytes) {
                    took(std::string_view(bytes.constData(), std::size_t(bytes.size())));
                },
                Qt::DirectConnection);
            QString problem;
            if (over == Over::SerialPort) {
                auto* pty = new sim::server::PtyServer(*feed_);
                server_ = pty;
                serving_ = pty->open(&problem);
                place_ = pty->clientPath();
            } else {
                auto* tcp = new sim::server::TcpServer(*feed_);
                server_ = tcp;
                serving_ = tcp->listen(QHostAddress::LocalHost, 0, &problem);
                port_ = quint16(tcp->endpoint().section(QLatin1Char(':'), -1).toUInt());
            }
            if (!serving_)
                qWarning("the bench could not be served: %s", qPrintable(problem));
        },
        Qt::BlockingQueuedConnection);
}

ServedBench::~ServedBench()
{
    if (over_ == Over::Simulator)
        return;
    QMetaObject::invokeMethod(
        worker_,
        [this] {
            delete server_;
            delete feed_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

std::unique_ptr<Transport> ServedBench::transport()
{
    switch (over_) {
    case Over::SerialPort:
        return std::make_unique<FtdiTransport>(std::make_unique<SerialDriver>(place_));
    case Over::Tcp:
        return std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), port_);
    case Over::Simulator:
        return std::make_unique<LoggingTransport>(simulator_, [this](std::string_view bytes) { took(bytes); });
    }
    return nullptr;
}

std::vector<std::string> ServedBench::lines() const
{
    const std::lock_guard lock(mutex_);
    return lines_;
}

void ServedBench::onLine(std::function<void(const std::string& line)> action)
{
    const std::lock_guard lock(mutex_);
    action_ = std::move(action);
}

void ServedBench::took(std::string_view bytes)
{
    std::vector<std::string> complete;
    std::function<void(const std::string&)> action;
    {
        const std::lock_guard lock(mutex_);
        partial_.append(bytes);
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            complete.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        lines_.insert(lines_.end(), complete.begin(), complete.end());
        action = action_;
    }
    if (action)
        for (const std::string& line : complete)
            action(line);
}

void ServedBench::change(const std::function<void(sim::BenchSimulator& bench)>& change)
{
    if (over_ == Over::Simulator) {
        change(simulator_->bench());
        return;
    }
    QMetaObject::invokeMethod(
        worker_, [&] { change(feed_->bench()); }, Qt::BlockingQueuedConnection);
}
