// The serial and TCP transports end to end: tessavox-sim runs as its own process
// on a pseudo-terminal or a TCP port, and the controller's bytes go to it as the
// program sends them, and the program's measurements over them. Also the
// drivers' refusals, and tessavox-sim's own command line.
#include "core/notice.h"
#include "link/analyzer.h"
#include "link/ft_api.h"
#include "link/ftdi_transport.h"
#include "link/gpib_link.h"
#include "link/serial_driver.h"
#include "link/tcp_transport.h"
#include "link/transport.h"
#include "measure/measurements.h"
#include "measure/gain_guard.h"
#include "measure/inputs.h"
#include "platform/host.h"
#include "results/measurement_record.h"
#include "sim/sim_settings.h"
#include "sim_process.h"

#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

using namespace ft;
using namespace std::chrono_literals;

namespace {

// Every wait on the simulator process ends by then: a guard against a hang only.
constexpr int processLimitMs = 10000;

// The lines that make the analyzer at 28 the addressed listener, with read-after-write.
const QByteArray setUpLines[] = {"++mode 1\n", "++addr 28\n", "++auto 1\n", "++clr\n"};
// 100 mV at 1 kHz into the amplifier; its gain of 20 gives about 2 V.
const QByteArray gainLine = "AU FR1KZ AP 100MV M1 L1 T3\n";
// The source off; the analyzer still sends the one free-run reading of T0.
const QByteArray standbyBytes = "W0 AP0VL FR1000HZ M1 T0\n";
const QByteArray farewellLine = "CL ++loc\n";
const QByteArray versionLine = "++ver\n";
const QByteArray versionAnswer = "Prologix GPIB-USB Controller version 6.107\r\n";

std::string_view bytesOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// The transport that reaches a simulator serving at `where`, not yet open:
// the chip's serial port through the FTDI transport, or TCP.
std::unique_ptr<Transport> reach(SimServes serves, const QString& where)
{
    if (serves == SimServes::Pty)
        return std::make_unique<FtdiTransport>(std::make_unique<SerialDriver>(where));
    QString host;
    quint16 port = 0;
    if (!parseTcpTarget(where, &host, &port, nullptr))
        return nullptr;
    return std::make_unique<TcpTransport>(host, port);
}

// What a read gave: nothing when the connection failed, else the bytes that
// came within the time limit.
QByteArray shown(const std::optional<std::string>& bytes)
{
    return bytes ? QByteArray::fromStdString(*bytes) : QByteArray("(failed)");
}

// The value of a whole reading, "+20000E-04" CR LF; none for anything else.
std::optional<double> readingValue(const QByteArray& bytes)
{
    if (bytes.size() != 12 || bytes.at(10) != '\r' || bytes.at(11) != '\n')
        return std::nullopt;
    const std::string text = bytes.left(10).toStdString();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

// The test functions' helpers check as they go; a failed check ends the test.
#define CHECKED(call)                         \
    do {                                      \
        call;                                 \
        if (QTest::currentTestFailed())       \
            return;                           \
    } while (false)

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exchange_data();
    void exchange();
    void reopenFindsTheSameBench_data();
    void reopenFindsTheSameBench();
    void purgeDropsAStaleReading_data();
    void purgeDropsAStaleReading();
    void pulledCableFailsTheRead_data();
    void pulledCableFailsTheRead();
    void silentAnalyzerGivesAShortRead_data();
    void silentAnalyzerGivesAShortRead();
    void vanishedBenchFailsTheRead_data();
    void vanishedBenchFailsTheRead();
    void analyzerErrorsEndTheSweepNotTheLink_data();
    void analyzerErrorsEndTheSweepNotTheLink();
    void waitingTcpClientIsServedAfterTheFirst();
    void floodingTcpClientLeavesQuietly();
    void simulatorEndsCleanlyOnSignal_data();
    void simulatorEndsCleanlyOnSignal();

    void lineSettingsOnAPseudoTerminal_data();
    void lineSettingsOnAPseudoTerminal();
    void openFailures_data();
    void openFailures();
    void serialWithoutPortNameNeedsAnFtdiDevice();
    void foreignHandleIsRefused_data();
    void foreignHandleIsRefused();
    void tcpTarget_data();
    void tcpTarget();

    void simulatorCommandLine_data();
    void simulatorCommandLine();
    void simulatorHelpNamesEveryOptionInNarrowLines();

private:
    void addTransportRows(const QStringList& arguments);
    void startSimulator(SimProcess& sim, const QStringList& arguments);
    void openController(Transport& to);
    void writeLine(Transport& to, const QByteArray& line);
    void setUpController(Transport& to);
    void expectGainReading(Transport& from);
    std::optional<std::string> readTwelve(Transport& from) { return from.read(12, limit); }

    // The transport that reaches the simulator this test started.
    std::unique_ptr<Transport> transport;
    // How long an open, a write or a read waits for the far end.
    std::chrono::milliseconds limit = 5000ms;
};

void TestEndToEnd::init()
{
    limit = 5000ms;
}

void TestEndToEnd::cleanup()
{
    transport.reset();
}

void TestEndToEnd::addTransportRows(const QStringList& arguments)
{
    QTest::addColumn<SimServes>("serves");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("pty") << SimServes::Pty << arguments;
    QTest::newRow("tcp") << SimServes::Tcp << arguments;
}

void TestEndToEnd::startSimulator(SimProcess& sim, const QStringList& arguments)
{
    QFETCH(SimServes, serves);
    const QString where = sim.start(serves, arguments);
    QVERIFY2(!where.isEmpty(), "tessavox-sim did not say where it serves");
    transport = reach(serves, where);
    QVERIFY(transport);
}

void TestEndToEnd::openController(Transport& to)
{
    // The serial port also takes the controller's line settings here.
    QCOMPARE(to.open(0, limit), Transport::Opened::Yes);
    QVERIFY(to.isOpen());
}

void TestEndToEnd::writeLine(Transport& to, const QByteArray& line)
{
    QCOMPARE(to.write(bytesOf(line)), 0);
}

void TestEndToEnd::setUpController(Transport& to)
{
    for (const QByteArray& line : setUpLines)
        CHECKED(writeLine(to, line));
}

void TestEndToEnd::expectGainReading(Transport& from)
{
    CHECKED(writeLine(from, gainLine));
    const std::optional<std::string> reading = readTwelve(from);
    QVERIFY(reading);
    const QByteArray bytes = QByteArray::fromStdString(*reading);
    const std::optional<double> value = readingValue(bytes);
    QVERIFY2(value, bytes.toPercentEncoding().constData());
    QVERIFY2(std::abs(*value - 2.0) < 0.05, bytes.constData());
}

void TestEndToEnd::exchange_data()
{
    QTest::addColumn<SimServes>("serves");
    QTest::addColumn<QStringList>("arguments");
    // Both forms of a simulator option, and both an immediate answer and one the
    // simulator's timer delivers later.
    QTest::newRow("pty, instant") << SimServes::Pty << QStringList{"--sim-pace", "instant"};
    QTest::newRow("pty, paced") << SimServes::Pty << QStringList{"--sim-pace=0.01"};
    QTest::newRow("tcp, instant") << SimServes::Tcp << QStringList{"--sim-pace=instant"};
    QTest::newRow("tcp, paced") << SimServes::Tcp << QStringList{"--sim-pace", "0.01"};
}

void TestEndToEnd::exchange()
{
    QFETCH(SimServes, serves);
    QFETCH(QStringList, arguments);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    CHECKED(openController(*transport));
    // The port stays with the first opener: the serial port refuses a second
    // open with no handle, the TCP transport a second connection.
    if (serves == SimServes::Pty) {
        Driver& serial = static_cast<FtdiTransport&>(*transport).driver();
        int unset = 0;
        FT_HANDLE second = &unset;
        QCOMPARE(serial.open(0, &second), FT_DEVICE_NOT_OPENED);
        QVERIFY(!second);
    } else {
        QCOMPARE(transport->open(0, limit), Transport::Opened::No);
    }
    QVERIFY(transport->isOpen());

    CHECKED(setUpController(*transport));
    QVERIFY(transport->purge());
    CHECKED(expectGainReading(*transport));
    CHECKED(writeLine(*transport, standbyBytes));
    CHECKED(writeLine(*transport, farewellLine));
    QVERIFY(transport->close());
    QVERIFY(!transport->isOpen());
    QVERIFY(!transport->close());

    QVERIFY2(sim.terminate(), "tessavox-sim did not end with exit code 0 on SIGTERM");
}

void TestEndToEnd::reopenFindsTheSameBench_data()
{
    addTransportRows({"--sim-pace", "instant"});
}

void TestEndToEnd::reopenFindsTheSameBench()
{
    QFETCH(QStringList, arguments);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    CHECKED(openController(*transport));
    CHECKED(setUpController(*transport));
    QVERIFY(transport->close());

    // The terminal or port takes a second client, and the controller still has the
    // analyzer addressed with read-after-write on: no set-up lines this time.
    CHECKED(openController(*transport));
    QVERIFY(transport->purge());
    CHECKED(expectGainReading(*transport));
    QVERIFY(transport->close());

    QVERIFY(sim.terminate());
}

void TestEndToEnd::purgeDropsAStaleReading_data()
{
    QTest::addColumn<SimServes>("serves");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("purge");
    QTest::addColumn<bool>("writeFirst");
    const QStringList instant{"--sim-pace", "instant"};
    // The stale reading waits either where the system holds it, or in the driver's
    // own buffer, which the wait of a later write can draw it into.
    for (const SimServes serves : {SimServes::Pty, SimServes::Tcp}) {
        const char* name = serves == SimServes::Pty ? "pty" : "tcp";
        QTest::addRow("%s, purged", name) << serves << instant << true << false;
        QTest::addRow("%s, purged after a write", name) << serves << instant << true << true;
        QTest::addRow("%s, not purged", name) << serves << instant << false << false;
    }
}

void TestEndToEnd::purgeDropsAStaleReading()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, purge);
    QFETCH(bool, writeFirst);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    CHECKED(openController(*transport));
    CHECKED(setUpController(*transport));
    CHECKED(writeLine(*transport, standbyBytes));
    // The free-run reading of the standby line has reached this side, unread.
    QVERIFY(platform::waitUntil([&] { return transport->bytesWaiting().value_or(0) >= 12; }, 5s, {}));
    if (writeFirst)
        CHECKED(writeLine(*transport, "++eoi 1\n"));  // a line with no answer
    if (purge)
        QVERIFY(transport->purge());

    CHECKED(writeLine(*transport, gainLine));
    const std::optional<std::string> reading = readTwelve(*transport);
    QVERIFY(reading);
    const QByteArray bytes = QByteArray::fromStdString(*reading);
    const std::optional<double> value = readingValue(bytes);
    QVERIFY2(value, bytes.toPercentEncoding().constData());
    // Fresh: about 2 V. Stale: the amplifier's noise with the source off.
    if (purge)
        QVERIFY2(std::abs(*value - 2.0) < 0.05, bytes.constData());
    else
        QVERIFY2(*value < 0.01, bytes.constData());
    QVERIFY(transport->close());
    QVERIFY(sim.terminate());
}

void TestEndToEnd::pulledCableFailsTheRead_data()
{
    addTransportRows({"--sim-pace", "instant", "--sim-fault", "pull-cable:1"});
}

void TestEndToEnd::pulledCableFailsTheRead()
{
    QFETCH(QStringList, arguments);
    limit = 2000ms;
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    CHECKED(openController(*transport));
    CHECKED(setUpController(*transport));
    QVERIFY(transport->purge());
    CHECKED(expectGainReading(*transport));

    // The cable comes out as the second reading would arrive.
    CHECKED(writeLine(*transport, gainLine));
    const std::optional<std::string> reading = readTwelve(*transport);
    QVERIFY2(!reading || reading->size() < 12, shown(reading).constData());
    transport->close();
    QVERIFY(sim.terminate());
}

void TestEndToEnd::silentAnalyzerGivesAShortRead_data()
{
    addTransportRows({"--sim-pace", "instant", "--sim-fault", "no-reply"});
}

void TestEndToEnd::silentAnalyzerGivesAShortRead()
{
    QFETCH(QStringList, arguments);
    limit = 2000ms;
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    CHECKED(openController(*transport));
    CHECKED(setUpController(*transport));
    QVERIFY(transport->purge());
    CHECKED(writeLine(*transport, gainLine));
    // Silence is no failure of the line: the time limit ends the read, short.
    const std::optional<std::string> reading = readTwelve(*transport);
    QVERIFY(reading);
    QVERIFY(reading->size() < 12);
    QVERIFY(transport->close());
    QVERIFY(sim.terminate());
}

void TestEndToEnd::vanishedBenchFailsTheRead_data()
{
    addTransportRows({"--sim-pace", "instant"});
}

void TestEndToEnd::vanishedBenchFailsTheRead()
{
    QFETCH(QStringList, arguments);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));
    CHECKED(openController(*transport));
    CHECKED(setUpController(*transport));

    // The far side goes away for good, as a USB device pulled out does: the terminal
    // hangs up, the connection closes. That is a failure, not a late answer.
    QCOMPARE(::kill(static_cast<pid_t>(sim.pid()), SIGKILL), 0);
    QVERIFY(!sim.endedCleanly());
    const std::optional<std::string> reading = readTwelve(*transport);
    QVERIFY2(!reading, shown(reading).constData());
    QVERIFY(transport->close());
}

void TestEndToEnd::analyzerErrorsEndTheSweepNotTheLink_data()
{
    // At a pace, as at the instrument's: the free-run reading that answers each
    // standby line is not ready before the next line cancels it. (Instantly it
    // could be on its way through the terminal or socket when the purge comes,
    // and pose as the next reading.)
    addTransportRows({"--sim-pace", "0.3"});
}

void TestEndToEnd::analyzerErrorsEndTheSweepNotTheLink()
{
    QFETCH(QStringList, arguments);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));
    Analyzer analyzer(std::move(transport), limit);
    QStringList messages;
    const auto tell = [&](const Notices& notices) {
        for (const Notice& notice : notices)
            messages << QString::fromStdString(noticeText(notice).text);
    };
    platform::setSleepHook([](int) {});
    auto restoreSleep = qScopeGuard([] { platform::setSleepHook({}); });
    const LinkAddress address = linkAddressFromTail({});
    QVERIFY(!address.announcement);
    const std::optional<Notice> failure = analyzer.connect(address);
    QVERIFY2(!failure, failure ? noticeText(*failure).text.c_str() : "");
    QVERIFY(analyzer.link().connected());

    MeasurementRecord record;
    TestSettings& plan = record.settings;
    plan.outputLevel = 1.0;
    plan.pointsPerDecade = 10;
    // A response test as the program runs one: the gain, the guard, the plan,
    // the sweep, each point stored as it comes and the sweep counted once whole.
    auto sweepFrom = [&](double start, double stop) {
        plan.startFrequencyText = scientificText(start);
        plan.stopFrequencyText = scientificText(stop);
        computePointCount(plan);
        messages.clear();
        const Measured<GainMeasurement> gain = measureGain(analyzer, plan.outputLevel, 100);
        tell(gain.notices);
        if (gain.value) {
            record.gain = gain.value->gain;
            record.sourceAmplitudeText = gain.value->sourceAmplitudeText;
        }
        const GuardVerdict verdict = testGuardVerdict(plan.outputLevel, record.gain, record.sourceAmplitudeText);
        if (const std::optional<Notice> refused = guardNotice(verdict))
            tell({*refused});
        if (verdict != GuardVerdict::Passed)
            return;
        const Measured<std::string> code = planSweep(plan);
        tell(code.notices);
        if (!code.value)
            return;
        SweepSink sink;
        sink.point = [&](int index, double frequencyHz, double reading) {
            SweepPoint& point = record.sweepTable[std::size_t(index)];
            point.level = reading;
            point.frequencyHz = frequencyHz;
        };
        const Measured<bool> swept =
            runSweep(analyzer, SweepKind::Response, plan, *code.value, record.sourceAmplitudeText, sink);
        if (*swept.value)
            ++record.responseSweepCount;
        tell(swept.notices);
    };

    // A stop frequency beyond the analyzer's 100 kHz, and a start of 0 Hz: the
    // analyzer's error, and no point stored or counted.
    const QString outOfRange =
        QStringLiteral("The analyzer reported error 20: a level or frequency out of its range- aborting test.");
    for (const auto& [start, stop] : {std::pair{20.0, 200000.0}, std::pair{0.0, 20000.0}}) {
        sweepFrom(start, stop);
        QCOMPARE(messages, QStringList{outOfRange});
        QVERIFY(record.gain);
        QVERIFY(std::abs(*record.gain - 20) < 0.5);
        QCOMPARE(record.responseSweepCount, 0);
        for (const SweepPoint& point : record.sweepTable)
            QVERIFY(!point.level && point.frequencyHz == 0);
    }

    // The same link measures again, and the late answers of the failed sweeps
    // (the standby's free-run reading among them) are not taken for readings.
    sweepFrom(20, 20000);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    QCOMPARE(record.responseSweepCount, 1);
    for (int i = 0; i <= 30; ++i) {
        const std::optional<double>& level = record.sweepTable[std::size_t(i)].level;
        QVERIFY(level && *level > 0.5);
    }
    QVERIFY(std::abs(20 * std::log10(*record.sweepTable[17].level)) < 0.1);
    QVERIFY(!analyzer.disconnect());
    QVERIFY(!analyzer.link().connected());
    QVERIFY(sim.terminate());
}

void TestEndToEnd::waitingTcpClientIsServedAfterTheFirst()
{
    // At the instrument's pace the first client's reading takes a while, so the
    // server has seen the second client by the time the reading is due.
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    const QString where = sim.start(SimServes::Tcp, {});
    QVERIFY(!where.isEmpty());
    transport = reach(SimServes::Tcp, where);
    QVERIFY(transport);
    QString host;
    quint16 port = 0;
    QVERIFY(parseTcpTarget(where, &host, &port, nullptr));

    Transport& first = *transport;
    CHECKED(openController(first));
    CHECKED(setUpController(first));
    QVERIFY(first.purge());

    // A second program connects and asks for the version while the first is at work.
    TcpTransport other(host, port);
    QCOMPARE(other.open(0, limit), Transport::Opened::Yes);
    CHECKED(writeLine(other, versionLine));

    // The first is still the one served: its reading comes to it.
    CHECKED(expectGainReading(first));
    QVERIFY(first.close());

    // Then the second's line is read, and answered.
    const std::optional<std::string> answer = other.read(std::size_t(versionAnswer.size()), limit);
    QVERIFY(answer);
    QCOMPARE(QByteArray::fromStdString(*answer), versionAnswer);
    QVERIFY(other.close());
    QVERIFY(sim.terminate());
}

void TestEndToEnd::floodingTcpClientLeavesQuietly()
{
    // A client with a small receive window sends line after line and reads none
    // of the answers, so they back up in the simulator; then it resets the
    // connection. The simulator serves on, and has nothing to say about it.
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    sim.captureErrors();
    const QString where = sim.start(SimServes::Tcp, {"--sim-pace", "instant"});
    QVERIFY(!where.isEmpty());
    QString host;
    quint16 port = 0;
    QVERIFY(parseTcpTarget(where, &host, &port, nullptr));

    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(client != -1);
    auto closeClient = qScopeGuard([&] {
        if (client != -1)
            ::close(client);
    });
    const int window = 4096;
    QCOMPARE(::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &window, sizeof window), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    QCOMPARE(::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr), 1);
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QByteArray flood;
    for (const QByteArray& line : setUpLines)
        flood += line;
    flood += gainLine.repeated(100000);
    for (qsizetype sent = 0; sent < flood.size();) {
        const ssize_t put = ::send(client, flood.constData() + sent, std::size_t(flood.size() - sent), 0);
        QVERIFY(put > 0);
        sent += put;
    }
    QThread::msleep(300);  // the answers pile up behind the full window
    const linger reset{1, 0};
    QCOMPARE(::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(std::exchange(client, -1));
    QThread::msleep(300);

    // The next client is served as usual, once the simulator has done with
    // the lines it took in before the reset, which on a loaded machine (or
    // under the sanitizers) takes a while.
    limit = 30000ms;
    transport = reach(SimServes::Tcp, where);
    QVERIFY(transport);
    CHECKED(openController(*transport));
    QVERIFY(transport->purge());
    CHECKED(expectGainReading(*transport));
    QVERIFY(transport->close());
    QVERIFY(sim.terminate());
    const QByteArray errors = sim.errors();
    QVERIFY2(errors.isEmpty(), errors.constData());
}

void TestEndToEnd::simulatorEndsCleanlyOnSignal_data()
{
    QTest::addColumn<SimServes>("serves");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("pty, SIGINT") << SimServes::Pty << SIGINT;
    QTest::newRow("tcp, SIGINT") << SimServes::Tcp << SIGINT;
    QTest::newRow("pty, SIGTERM, a client connected") << SimServes::Pty << SIGTERM;
    QTest::newRow("tcp, SIGTERM, a client connected") << SimServes::Tcp << SIGTERM;
}

void TestEndToEnd::simulatorEndsCleanlyOnSignal()
{
    QFETCH(int, signalNumber);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, {}));
    if (signalNumber == SIGTERM)
        CHECKED(openController(*transport));
    QCOMPARE(::kill(static_cast<pid_t>(sim.pid()), signalNumber), 0);
    QVERIFY(sim.endedCleanly());
}

void TestEndToEnd::lineSettingsOnAPseudoTerminal_data()
{
    QTest::addColumn<int>("wordLength");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("flowControl");
    QTest::addColumn<FT_STATUS>("dataStatus");
    QTest::addColumn<FT_STATUS>("flowStatus");
    // The vendor's values: stop bits 0 = one, 2 = two; parity none, odd, even, mark, space;
    // flow 0 none, 0x100 RTS/CTS, 0x200 DTR/DSR, 0x400 XON/XOFF.
    QTest::newRow("8N1, no flow control") << 8 << 0 << 0 << 0x0000 << FT_OK << FT_OK;
    QTest::newRow("7 bits, odd parity, RTS/CTS") << 7 << 0 << 1 << 0x0100 << FT_OK << FT_OK;
    QTest::newRow("two stop bits, even parity, XON/XOFF") << 8 << 2 << 2 << 0x0400 << FT_OK << FT_OK;
    QTest::newRow("mark parity") << 8 << 0 << 3 << 0x0100 << FT_OK << FT_OK;
    QTest::newRow("space parity") << 8 << 0 << 4 << 0x0100 << FT_OK << FT_OK;
    QTest::newRow("6 bits") << 6 << 0 << 0 << 0x0100 << FT_INVALID_PARAMETER << FT_OK;
    QTest::newRow("one and a half stop bits") << 8 << 1 << 0 << 0x0100 << FT_INVALID_PARAMETER << FT_OK;
    QTest::newRow("parity 5") << 8 << 0 << 5 << 0x0100 << FT_INVALID_PARAMETER << FT_OK;
    QTest::newRow("DTR/DSR handshake") << 8 << 0 << 0 << 0x0200 << FT_OK << FT_INVALID_PARAMETER;
    QTest::newRow("two handshakes at once") << 8 << 0 << 0 << 0x0500 << FT_OK << FT_INVALID_PARAMETER;
}

void TestEndToEnd::lineSettingsOnAPseudoTerminal()
{
    QFETCH(int, wordLength);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(int, flowControl);
    QFETCH(FT_STATUS, dataStatus);
    QFETCH(FT_STATUS, flowStatus);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    const QString path = sim.start(SimServes::Pty, {"--sim-pace", "instant"});
    QVERIFY(!path.isEmpty());
    // The serial port's own calls, each setting as the vendor numbers it.
    SerialDriver serial(path);
    serial.setReadTimeout(limit);

    FT_HANDLE handle = nullptr;
    QCOMPARE(serial.open(0, &handle), FT_OK);
    QCOMPARE(serial.setBaudRate(handle, 115200), FT_OK);
    QCOMPARE(serial.setBaudRate(handle, 0), FT_INVALID_BAUD_RATE);
    QCOMPARE(serial.setDataCharacteristics(handle, static_cast<std::uint8_t>(wordLength),
                                           static_cast<std::uint8_t>(stopBits),
                                           static_cast<std::uint8_t>(parity)),
             dataStatus);
    QCOMPARE(serial.setFlowControl(handle, static_cast<std::uint16_t>(flowControl), 0x11, 0x13), flowStatus);
    // Whatever was asked, the bytes still pass both ways.
    std::uint32_t count = 0;
    QCOMPARE(serial.write(handle, versionLine.constData(), static_cast<std::uint32_t>(versionLine.size()), &count),
             FT_OK);
    QCOMPARE(count, static_cast<std::uint32_t>(versionLine.size()));
    char version[64] = {};
    QCOMPARE(serial.read(handle, version, static_cast<std::uint32_t>(versionAnswer.size()), &count), FT_OK);
    QCOMPARE(QByteArray(version, static_cast<qsizetype>(count)), versionAnswer);
    QCOMPARE(serial.close(handle), FT_OK);
    QVERIFY(sim.terminate());
}

void TestEndToEnd::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial: no such port") << QStringLiteral("missing");
    QTest::newRow("serial: a file that is no terminal") << QStringLiteral("file");
    QTest::newRow("tcp: nobody listening") << QStringLiteral("refused");
}

void TestEndToEnd::openFailures()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QTemporaryFile file;
    QString portName;
    if (kind == QLatin1String("missing")) {
        QVERIFY(dir.isValid());
        portName = dir.filePath(QStringLiteral("ttyNone0"));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(file.open());
        portName = file.fileName();
    } else {
        // A port that was free a moment ago and that nobody listens on now.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        server.close();
        transport = std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), port);
    }
    if (!portName.isEmpty()) {
        // The serial port refuses with the vendor's status, and hands out no handle.
        SerialDriver serial(portName);
        int unset = 0;
        FT_HANDLE handle = &unset;
        QCOMPARE(serial.open(0, &handle), FT_DEVICE_NOT_OPENED);
        QVERIFY(!handle);
        transport = std::make_unique<FtdiTransport>(std::make_unique<SerialDriver>(portName));
    }
    // Nothing was opened.
    QCOMPARE(transport->open(0, limit), Transport::Opened::No);
    QVERIFY(!transport->isOpen());
}

void TestEndToEnd::serialWithoutPortNameNeedsAnFtdiDevice()
{
    if (!SerialDriver::ftdiPortNames().isEmpty())
        QSKIP("an FTDI serial port is present on this machine");
    SerialDriver serial;
    int unset = 0;
    FT_HANDLE handle = &unset;
    QCOMPARE(serial.open(0, &handle), FT_DEVICE_NOT_FOUND);
    QVERIFY(!handle);
    FtdiTransport through(std::make_unique<SerialDriver>());
    QCOMPARE(through.open(0, limit), Transport::Opened::No);
    QVERIFY(!through.isOpen());
}

void TestEndToEnd::foreignHandleIsRefused_data()
{
    QTest::addColumn<SimServes>("serves");
    QTest::addColumn<int>("writeStatus");
    // Through the FTDI transport the serial port's own refusal comes back; the
    // TCP transport, which has no handles, fails the write as an I/O error.
    QTest::newRow("serial") << SimServes::Pty << int(FT_INVALID_HANDLE);
    QTest::newRow("tcp") << SimServes::Tcp << Transport::ioError;
}

void TestEndToEnd::foreignHandleIsRefused()
{
    QFETCH(SimServes, serves);
    QFETCH(int, writeStatus);
    // Nothing is open, so no handle is the driver's; none may reach a port.
    if (serves == SimServes::Pty) {
        SerialDriver serial(QStringLiteral("ttyNone0"));
        int foreign = 0;
        FT_HANDLE handle = &foreign;
        char byte = '\n';
        std::uint32_t count = 0;
        QCOMPARE(serial.setBaudRate(handle, 115200), FT_INVALID_HANDLE);
        QCOMPARE(serial.setDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE),
                 FT_INVALID_HANDLE);
        QCOMPARE(serial.setFlowControl(handle, FT_FLOW_RTS_CTS, 0x11, 0x13), FT_INVALID_HANDLE);
        QCOMPARE(serial.purge(handle, FT_PURGE_RX), FT_INVALID_HANDLE);
        QCOMPARE(serial.write(handle, &byte, 1, &count), FT_INVALID_HANDLE);
        QCOMPARE(serial.read(handle, &byte, 1, &count), FT_INVALID_HANDLE);
        QCOMPARE(serial.queueStatus(handle, &count), FT_INVALID_HANDLE);
        QCOMPARE(serial.close(handle), FT_INVALID_HANDLE);
        QCOMPARE(serial.read(nullptr, &byte, 1, &count), FT_INVALID_HANDLE);
        transport = std::make_unique<FtdiTransport>(std::make_unique<SerialDriver>(QStringLiteral("ttyNone0")));
    } else {
        transport = std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), 1);
    }
    // A transport that was never opened passes nothing on, and says so.
    QVERIFY(!transport->isOpen());
    QCOMPARE(transport->write("\n"), writeStatus);
    QVERIFY(!transport->read(1, 100ms));
    QVERIFY(!transport->purge());
    QVERIFY(!transport->bytesWaiting());
    QVERIFY(!transport->close());
}

void TestEndToEnd::tcpTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expectedHost");
    QTest::addColumn<int>("expectedPort");
    QTest::newRow("host alone") << "bench-7.lab" << true << "bench-7.lab" << 1234;
    QTest::newRow("host and port") << "192.168.1.40:5000" << true << "192.168.1.40" << 5000;
    QTest::newRow("highest port") << "localhost:65535" << true << "localhost" << 65535;
    QTest::newRow("IPv6 with port") << "[::1]:4321" << true << "::1" << 4321;
    QTest::newRow("IPv6 alone") << "[fe80::1]" << true << "fe80::1" << 1234;
    QTest::newRow("blanks around") << "  10.0.0.2:80 " << true << "10.0.0.2" << 80;
    QTest::newRow("port 0") << "localhost:0" << false << "" << 0;
    QTest::newRow("port too high") << "localhost:65536" << false << "" << 0;
    QTest::newRow("port not a number") << "localhost:http" << false << "" << 0;
    QTest::newRow("signed port") << "localhost:+80" << false << "" << 0;
    QTest::newRow("empty port") << "localhost:" << false << "" << 0;
    QTest::newRow("no host") << ":1234" << false << "" << 0;
    QTest::newRow("nothing") << "" << false << "" << 0;
    QTest::newRow("IPv6 without brackets") << "::1:1234" << false << "" << 0;
    QTest::newRow("unclosed bracket") << "[::1:1234" << false << "" << 0;
    QTest::newRow("IPv4 in brackets") << "[10.0.0.2]:80" << false << "" << 0;
    QTest::newRow("junk after the bracket") << "[::1]x80" << false << "" << 0;
    QTest::newRow("blank inside") << "bench 7:80" << false << "" << 0;
}

void TestEndToEnd::tcpTarget()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, expectedHost);
    QFETCH(int, expectedPort);
    QString host = QStringLiteral("unchanged");
    quint16 port = 7;
    QString error;
    QCOMPARE(parseTcpTarget(text, &host, &port, &error), accepted);
    if (accepted) {
        QCOMPARE(host, expectedHost);
        QCOMPARE(int(port), expectedPort);
    } else {
        // A refusal says why and changes nothing.
        QVERIFY(!error.isEmpty());
        QCOMPARE(host, QStringLiteral("unchanged"));
        QCOMPARE(port, quint16(7));
    }
}

void TestEndToEnd::simulatorCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--version") << QStringList{"--version"} << 0;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2;
    QTest::newRow("stray word") << QStringList{"bogus"} << 2;
    QTest::newRow("--tcp without a port") << QStringList{"--tcp"} << 2;
    QTest::newRow("--tcp above 65535") << QStringList{"--tcp", "65536"} << 2;
    QTest::newRow("--tcp negative") << QStringList{"--tcp=-1"} << 2;
    QTest::newRow("--pty with --tcp") << QStringList{"--pty", "--tcp", "0"} << 2;
    QTest::newRow("--pty with a value") << QStringList{"--pty=1"} << 2;
    QTest::newRow("--listen without --tcp") << QStringList{"--listen", "127.0.0.1"} << 2;
    QTest::newRow("--listen not an address") << QStringList{"--tcp", "0", "--listen", "nowhere"} << 2;
    QTest::newRow("bad simulator value") << QStringList{"--sim-gain", "abc"} << 2;
    QTest::newRow("bad simulator value after =") << QStringList{"--sim-gain=abc"} << 2;
    QTest::newRow("simulator option without value") << QStringList{"--sim-fault"} << 2;
    QTest::newRow("unknown simulator option") << QStringList{"--sim-colour", "red"} << 2;
}

void TestEndToEnd::simulatorCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QProcess process;
    process.start(QStringLiteral(TESSAVOX_SIM), arguments);
    QVERIFY(process.waitForFinished(processLimitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    if (exitCode == 0) {
        QVERIFY(out.startsWith("tessavox-sim "));
    } else {
        // A refusal says why, and serves nothing.
        QVERIFY(!err.isEmpty());
        QVERIFY(out.isEmpty());
    }
}

void TestEndToEnd::simulatorHelpNamesEveryOptionInNarrowLines()
{
    QProcess process;
    process.start(QStringLiteral(TESSAVOX_SIM), {"--help"});
    QVERIFY(process.waitForFinished(processLimitMs));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    for (const char* name : {"--pty", "--tcp", "--listen", "--help", "--version"})
        QVERIFY2(help.contains(name), name);
    for (const sim::SimOption& option : sim::simOptions()) {
        const QByteArray name(option.name.data(), static_cast<qsizetype>(option.name.size()));
        QVERIFY2(help.contains(name), name.constData());
    }
    for (const QByteArray& line : help.split('\n'))
        QVERIFY2(line.size() <= 79, line.constData());
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
