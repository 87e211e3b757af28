// The serial and TCP drivers against a far end that misbehaves, played by the
// test itself on a pseudo-terminal or a TCP socket: a controller that streams
// while the program is idle, and a terminal that hangs up. What the drivers
// hold stays bounded, a write still goes out and a purge still leaves the next
// reading byte-exact; a hang-up neither keeps the idle program busy nor passes
// unnoticed by the next action.
#include "core/notice.h"
#include "link/analyzer.h"
#include "link/ftdi_transport.h"
#include "link/gpib_link.h"
#include "link/serial_driver.h"
#include "link/tcp_transport.h"
#include "link/transport.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

// The far end the test plays: the master side of a pseudo-terminal, or a TCP
// socket on the loopback address.
enum class FarEnd { Pty, Tcp };
Q_DECLARE_METATYPE(FarEnd)

namespace {

// Generous bounds: what they catch is growth without limit, or a busy core.
constexpr qint64 memoryHeadroom = 16 * 1024 * 1024;
constexpr double idleCpuLimitSeconds = 0.1;
// The streaming peer stops at this much, so a driver without a bound grows
// large enough to show, not without end.
constexpr qint64 streamCap = 512LL * 1024 * 1024;

// How long a read or a write waits for the far end.
constexpr std::chrono::milliseconds timeLimit = 2000ms;

const QByteArray reading = "+20000E-04\r\n";

// The process's resident memory, from /proc/self/status.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The program idle: its event loop running, nothing asked of the driver.
void idle(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Writes a reading after another to the descriptor from a thread of its own,
// as fast as the far side takes them, until stopped or at the cap.
class Streamer {
public:
    explicit Streamer(int descriptor)
        : thread_([this, descriptor] {
              QByteArray chunk;
              while (chunk.size() < 65536)
                  chunk += reading;
              while (!stop_ && streamed_ < streamCap) {
                  pollfd writable{descriptor, POLLOUT, 0};
                  if (::poll(&writable, 1, 20) != 1)
                      continue;
                  const ssize_t put = ::write(descriptor, chunk.constData(), std::size_t(chunk.size()));
                  if (put > 0)
                      streamed_ += put;
                  else if (put == -1 && errno != EAGAIN && errno != EINTR)
                      break;
              }
          })
    {
    }
    ~Streamer() { finish(); }

    qint64 finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return streamed_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<qint64> streamed_{0};
    std::thread thread_;
};

// The far end, and the transport that reaches it.
class Peer {
public:
    ~Peer()
    {
        transport_.reset();
        closeFarEnd();
        if (listener_ != -1)
            ::close(listener_);
    }

    // A pseudo-terminal whose master side the test keeps, reached by the chip's
    // serial port through the FTDI transport, or a listening socket on the
    // loopback address, reached by the TCP transport; the transport opened on it.
    void open(FarEnd kind)
    {
        kind_ = kind;
        if (kind == FarEnd::Pty) {
            far_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(far_ != -1);
            QVERIFY(::grantpt(far_) == 0 && ::unlockpt(far_) == 0);
            char name[128] = {};
            QCOMPARE(::ptsname_r(far_, name, sizeof name), 0);
            transport_ = std::make_unique<FtdiTransport>(
                std::make_unique<SerialDriver>(QString::fromLocal8Bit(name)));
            QCOMPARE(transport_->open(0, timeLimit), Transport::Opened::Yes);
            return;
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener_ != -1);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener_, 1), 0);
        QCOMPARE(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        transport_ = std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), ntohs(address.sin_port));
        QCOMPARE(transport_->open(0, timeLimit), Transport::Opened::Yes);
        far_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        QVERIFY(far_ != -1);
    }

    Transport& transport() { return *transport_; }
    // For a link that is to own the transport from now on.
    std::unique_ptr<Transport> takeTransport() { return std::move(transport_); }

    int farEnd() const { return far_; }

    void closeFarEnd()
    {
        if (far_ != -1)
            ::close(far_);
        far_ = -1;
    }

    // Bytes that the far end has sent and this side has not yet received.
    int inFlight() const
    {
        int queued = 0;
        if (kind_ == FarEnd::Tcp)
            ::ioctl(far_, SIOCOUTQ, &queued);
        return queued;
    }

    // Whatever has reached the far end, waiting up to a second for the first byte.
    QByteArray receivedAtFarEnd() const
    {
        QByteArray bytes;
        pollfd readable{far_, POLLIN, 0};
        if (::poll(&readable, 1, 1000) != 1)
            return bytes;
        std::this_thread::sleep_for(50ms);  // the rest of what was sent with it
        char chunk[4096];
        for (ssize_t got; (got = ::read(far_, chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, qsizetype(got));
        return bytes;
    }

private:
    FarEnd kind_ = FarEnd::Pty;
    int far_ = -1;
    int listener_ = -1;
    std::unique_ptr<Transport> transport_;
};

}  // namespace

class TestDriverLimits : public QObject {
    Q_OBJECT

private slots:
    void streamWhileIdle_data()
    {
        QTest::addColumn<FarEnd>("kind");
        QTest::newRow("pseudo-terminal") << FarEnd::Pty;
        QTest::newRow("tcp") << FarEnd::Tcp;
    }

    // A controller streams for a second and a half while nobody reads: memory
    // stays where it was; a line still goes out; after a purge the next reading
    // is exactly the bytes sent.
    void streamWhileIdle()
    {
        QFETCH(FarEnd, kind);
        Peer peer;
        peer.open(kind);
        if (QTest::currentTestFailed())
            return;
        Transport& transport = peer.transport();
        idle(200ms);
        const qint64 before = residentBytes();
        QVERIFY(before > 0);

        Streamer streamer(peer.farEnd());
        idle(1500ms);
        const qint64 after = residentBytes();
        const qint64 streamed = streamer.finish();
        QVERIFY2(after - before < memoryHeadroom,
                 qPrintable(QStringLiteral("%1 bytes streamed, resident memory grew from %2 to %3 bytes")
                                .arg(streamed)
                                .arg(before)
                                .arg(after)));

        // Unread bytes waiting everywhere, and still a line goes out whole.
        const QByteArray line = "AU FR1KZ AP 100MV M1 L1 T3\n";
        QCOMPARE(transport.write(std::string_view(line.constData(), std::size_t(line.size()))), 0);
        QCOMPARE(peer.receivedAtFarEnd(), line);

        // Purged until nothing is left on the way, then one reading, byte for byte.
        for (int round = 0; round < 1000 && (transport.bytesWaiting().value_or(0) > 0 || peer.inFlight() > 0);
             ++round) {
            QVERIFY(transport.purge());
            std::this_thread::sleep_for(1ms);
        }
        QCOMPARE(transport.bytesWaiting(), std::optional<std::size_t>(0));
        QCOMPARE(::write(peer.farEnd(), reading.constData(), std::size_t(reading.size())), ssize_t(reading.size()));
        const std::optional<std::string> bytes = transport.read(std::size_t(reading.size()), timeLimit);
        QVERIFY(bytes);
        QCOMPARE(QByteArray::fromStdString(*bytes), reading);
        QVERIFY(transport.close());
    }

    // The far end of the serial link goes away while the window is idle: the
    // idle program stays idle, and the next action fails with the
    // communication error it would give for that step.
    // A read that only looks (no time to wait), or one that gave up on a late
    // answer, sets the read's limit; the next line must still get the time it
    // needs to leave. And a quiet-line wait, the way the analyzer's link looks
    // after a doubtful answer, must leave the link writing.
    void shortReadLeavesTheWriteItsTime_data()
    {
        QTest::addColumn<FarEnd>("kind");
        QTest::addColumn<int>("readLimitMs");
        QTest::newRow("pty, a look") << FarEnd::Pty << 0;
        QTest::newRow("pty, a read that gave up") << FarEnd::Pty << 50;
        QTest::newRow("tcp, a look") << FarEnd::Tcp << 0;
        QTest::newRow("tcp, a read that gave up") << FarEnd::Tcp << 50;
    }
    void shortReadLeavesTheWriteItsTime()
    {
        QFETCH(FarEnd, kind);
        QFETCH(int, readLimitMs);
        Peer peer;
        peer.open(kind);
        if (QTest::currentTestFailed())
            return;
        for (int round = 0; round < 3; ++round) {
            const std::optional<std::string> nothing =
                peer.transport().read(12, std::chrono::milliseconds(readLimitMs));
            QVERIFY(nothing);
            QCOMPARE(nothing->size(), std::size_t(0));
            const QByteArray line = "W0 AP0VL FR1000HZ M1 T0\n";
            QCOMPARE(peer.transport().write(std::string_view(line.constData(), std::size_t(line.size()))), 0);
            QCOMPARE(peer.receivedAtFarEnd(), line);
        }
        GpibLink link(peer.takeTransport(), timeLimit);
        QCOMPARE(link.drainUntilQuiet(20ms, 500ms), GpibLink::Drained::Quiet);
        QVERIFY(!link.sendLine("T0"));
        QCOMPARE(peer.receivedAtFarEnd(), QByteArray("T0\n"));
    }

    // Bytes that have reached this machine, counted as waiting, are taken by
    // a read that only looks: a quiet-line wait reads what it counts, and
    // would otherwise count the same bytes for ever and give up on a line
    // that is quiet.
    void lookTakesWhatWaits_data()
    {
        QTest::addColumn<FarEnd>("kind");
        QTest::newRow("pty") << FarEnd::Pty;
        QTest::newRow("tcp") << FarEnd::Tcp;
    }
    void lookTakesWhatWaits()
    {
        QFETCH(FarEnd, kind);
        Peer peer;
        peer.open(kind);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(::write(peer.farEnd(), reading.constData(), std::size_t(reading.size())), ssize_t(reading.size()));
        // Counted while still the system's: no event loop or wait runs meanwhile.
        for (int i = 0; i < 200 && peer.transport().bytesWaiting().value_or(0) < std::size_t(reading.size()); ++i)
            std::this_thread::sleep_for(5ms);
        QCOMPARE(peer.transport().bytesWaiting().value_or(0), std::size_t(reading.size()));
        const std::optional<std::string> looked = peer.transport().read(64, 0ms);
        QVERIFY(looked);
        QCOMPARE(QByteArray::fromStdString(*looked), reading);
        QCOMPARE(peer.transport().bytesWaiting().value_or(99), std::size_t(0));
    }

    void hangUpWhileIdle()
    {
        QStringList messages;
        const auto tell = [&](const Notices& notices) {
            for (const Notice& notice : notices)
                messages << QString::fromStdString(noticeText(notice).text);
        };
        Peer peer;
        peer.open(FarEnd::Pty);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(peer.transport().close());
        Analyzer analyzer(peer.takeTransport(), timeLimit);
        const std::optional<Notice> failure = analyzer.connect(linkAddressFromTail({}));
        QVERIFY2(!failure, failure ? noticeText(*failure).text.c_str() : "");
        QVERIFY(analyzer.link().connected());

        peer.closeFarEnd();
        idle(100ms);  // the hang-up is noticed
        const double start = processCpuSeconds();
        idle(1000ms);
        const double busy = processCpuSeconds() - start;
        qInfo("%.4f s of CPU time in 1 s idle after the hang-up", busy);
        QVERIFY2(busy < idleCpuLimitSeconds, qPrintable(QStringLiteral("%1 s of CPU time in 1 s idle").arg(busy)));

        const QString advice = QStringLiteral("\nCheck connections and unplug/plug Prologix interface.");
        const std::optional<Notice> purgeFailure = analyzer.link().purgeInput();
        QVERIFY(purgeFailure);
        tell({*purgeFailure});
        QCOMPARE(messages, QStringList{QStringLiteral("Communication or other error- Error code =  152") + advice});
        messages.clear();
        const Reading taken = analyzer.read(analyzer::Quantity::Level);
        QVERIFY(!taken.value);
        tell(taken.notices);
        // A terminal that hung up fails the read at once: the link, not the wait.
        QCOMPARE(messages, QStringList{QStringLiteral("Communication or other error- Error code =  153\n"
                                                      "The link failed while waiting for the level reading.")
                                       + advice});
        messages.clear();
        const std::optional<Notice> sendFailure = analyzer.link().sendLine("T0");
        QVERIFY(sendFailure);
        tell({*sendFailure});
        QCOMPARE(messages, QStringList{QStringLiteral("Communication or other error- Error code =  152") + advice});
        // The device can still be let go of, and a new connect starts clean.
        QVERIFY(analyzer.link().transport().close());
        QVERIFY(!analyzer.link().transport().isOpen());
    }
};

QTEST_GUILESS_MAIN(TestDriverLimits)
#include "test_driver_limits.moc"
