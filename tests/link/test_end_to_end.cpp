// The serial and TCP drivers end to end: tessavox-sim runs as its own process on a
// pseudo-terminal or a TCP port, and the controller calls go to it as the program
// makes them, and the program's measurements over them. Also the drivers' refusals,
// and tessavox-sim's own command line.
#include "core/bench_state.h"
#include "link/ft_api.h"
#include "link/gpib_link.h"
#include "link/serial_driver.h"
#include "link/tcp_driver.h"
#include "measure/measurements.h"
#include "measure/test_guard.h"
#include "measure/test_inputs.h"
#include "platform/host.h"
#include "platform/prompts.h"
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

// Installs the driver that reaches a simulator serving at `where`.
bool installDriver(Transport transport, const QString& where)
{
    if (transport == Transport::Pty) {
        setDriver(std::make_unique<SerialDriver>(where));
        return true;
    }
    QString host;
    quint16 port = 0;
    if (!parseTcpTarget(where, &host, &port, nullptr))
        return false;
    setDriver(std::make_unique<TcpDriver>(host, port));
    return true;
}

std::uint32_t queuedBytes(FT_HANDLE handle)
{
    std::uint32_t count = 0;
    if (auto* serial = dynamic_cast<SerialDriver*>(currentDriver()))
        serial->queueStatus(handle, &count);
    else if (auto* tcp = dynamic_cast<TcpDriver*>(currentDriver()))
        tcp->queueStatus(handle, &count);
    return count;
}

struct ReadResult {
    FT_STATUS status = FT_OTHER_ERROR;
    QByteArray bytes;
};

ReadResult readTwelve(FT_HANDLE handle)
{
    char buffer[12] = {};
    std::uint32_t got = 0;
    ReadResult result;
    result.status = FT_Read(handle, buffer, sizeof buffer, &got);
    result.bytes = QByteArray(buffer, static_cast<qsizetype>(std::min<std::uint32_t>(got, sizeof buffer)));
    return result;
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
    void openController(FT_HANDLE* handle);
    void writeLine(FT_HANDLE handle, const QByteArray& line);
    void setUpController(FT_HANDLE handle);
    void expectGainReading(FT_HANDLE handle);
};

void TestEndToEnd::init()
{
    setReadTimeout(5000ms);
}

void TestEndToEnd::cleanup()
{
    setDriver(nullptr);
    setReadTimeout(30000ms);
}

void TestEndToEnd::addTransportRows(const QStringList& arguments)
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("pty") << Transport::Pty << arguments;
    QTest::newRow("tcp") << Transport::Tcp << arguments;
}

void TestEndToEnd::startSimulator(SimProcess& sim, const QStringList& arguments)
{
    QFETCH(Transport, transport);
    const QString where = sim.start(transport, arguments);
    QVERIFY2(!where.isEmpty(), "tessavox-sim did not say where it serves");
    QVERIFY(installDriver(transport, where));
}

void TestEndToEnd::openController(FT_HANDLE* handle)
{
    QCOMPARE(FT_Open(0, handle), FT_OK);
    QVERIFY(*handle);
    QCOMPARE(FT_SetBaudRate(*handle, 115200), FT_OK);
    QCOMPARE(FT_SetDataCharacteristics(*handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
    QCOMPARE(FT_SetFlowControl(*handle, FT_FLOW_RTS_CTS, 0x11, 0x13), FT_OK);
}

void TestEndToEnd::writeLine(FT_HANDLE handle, const QByteArray& line)
{
    std::uint32_t written = 0;
    QCOMPARE(FT_Write(handle, line.constData(), static_cast<std::uint32_t>(line.size()), &written), FT_OK);
    QCOMPARE(written, static_cast<std::uint32_t>(line.size()));
}

void TestEndToEnd::setUpController(FT_HANDLE handle)
{
    for (const QByteArray& line : setUpLines)
        CHECKED(writeLine(handle, line));
}

void TestEndToEnd::expectGainReading(FT_HANDLE handle)
{
    CHECKED(writeLine(handle, gainLine));
    const ReadResult reading = readTwelve(handle);
    QCOMPARE(reading.status, FT_OK);
    const std::optional<double> value = readingValue(reading.bytes);
    QVERIFY2(value, reading.bytes.toPercentEncoding().constData());
    QVERIFY2(std::abs(*value - 2.0) < 0.05, reading.bytes.constData());
}

void TestEndToEnd::exchange_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QStringList>("arguments");
    // Both forms of a simulator option, and both an immediate answer and one the
    // simulator's timer delivers later.
    QTest::newRow("pty, instant") << Transport::Pty << QStringList{"--sim-pace", "instant"};
    QTest::newRow("pty, paced") << Transport::Pty << QStringList{"--sim-pace=0.01"};
    QTest::newRow("tcp, instant") << Transport::Tcp << QStringList{"--sim-pace=instant"};
    QTest::newRow("tcp, paced") << Transport::Tcp << QStringList{"--sim-pace", "0.01"};
}

void TestEndToEnd::exchange()
{
    QFETCH(QStringList, arguments);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    FT_HANDLE handle = nullptr;
    CHECKED(openController(&handle));
    // The port stays with the first opener.
    FT_HANDLE second = nullptr;
    QCOMPARE(FT_Open(0, &second), FT_DEVICE_NOT_OPENED);
    QVERIFY(!second);

    CHECKED(setUpController(handle));
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    CHECKED(expectGainReading(handle));
    CHECKED(writeLine(handle, standbyBytes));
    CHECKED(writeLine(handle, farewellLine));
    QCOMPARE(FT_Close(handle), FT_OK);
    QCOMPARE(FT_Close(handle), FT_INVALID_HANDLE);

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

    FT_HANDLE handle = nullptr;
    CHECKED(openController(&handle));
    CHECKED(setUpController(handle));
    QCOMPARE(FT_Close(handle), FT_OK);

    // The terminal or port takes a second client, and the controller still has the
    // analyzer addressed with read-after-write on: no set-up lines this time.
    CHECKED(openController(&handle));
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    CHECKED(expectGainReading(handle));
    QCOMPARE(FT_Close(handle), FT_OK);

    QVERIFY(sim.terminate());
}

void TestEndToEnd::purgeDropsAStaleReading_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("purge");
    QTest::addColumn<bool>("writeFirst");
    const QStringList instant{"--sim-pace", "instant"};
    // The stale reading waits either where the system holds it, or in the driver's
    // own buffer, which the wait of a later write can draw it into.
    for (const Transport transport : {Transport::Pty, Transport::Tcp}) {
        const char* name = transport == Transport::Pty ? "pty" : "tcp";
        QTest::addRow("%s, purged", name) << transport << instant << true << false;
        QTest::addRow("%s, purged after a write", name) << transport << instant << true << true;
        QTest::addRow("%s, not purged", name) << transport << instant << false << false;
    }
}

void TestEndToEnd::purgeDropsAStaleReading()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, purge);
    QFETCH(bool, writeFirst);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    FT_HANDLE handle = nullptr;
    CHECKED(openController(&handle));
    CHECKED(setUpController(handle));
    CHECKED(writeLine(handle, standbyBytes));
    // The free-run reading of the standby line has reached this side, unread.
    QVERIFY(platform::waitUntil([&] { return queuedBytes(handle) >= 12; }, 5s, {}));
    if (writeFirst)
        CHECKED(writeLine(handle, "++eoi 1\n"));  // a line with no answer
    if (purge)
        QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);

    CHECKED(writeLine(handle, gainLine));
    const ReadResult reading = readTwelve(handle);
    QCOMPARE(reading.status, FT_OK);
    const std::optional<double> value = readingValue(reading.bytes);
    QVERIFY2(value, reading.bytes.toPercentEncoding().constData());
    // Fresh: about 2 V. Stale: the amplifier's noise with the source off.
    if (purge)
        QVERIFY2(std::abs(*value - 2.0) < 0.05, reading.bytes.constData());
    else
        QVERIFY2(*value < 0.01, reading.bytes.constData());
    QCOMPARE(FT_Close(handle), FT_OK);
    QVERIFY(sim.terminate());
}

void TestEndToEnd::pulledCableFailsTheRead_data()
{
    addTransportRows({"--sim-pace", "instant", "--sim-fault", "pull-cable:1"});
}

void TestEndToEnd::pulledCableFailsTheRead()
{
    QFETCH(QStringList, arguments);
    setReadTimeout(2000ms);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    FT_HANDLE handle = nullptr;
    CHECKED(openController(&handle));
    CHECKED(setUpController(handle));
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    CHECKED(expectGainReading(handle));

    // The cable comes out as the second reading would arrive.
    CHECKED(writeLine(handle, gainLine));
    const ReadResult reading = readTwelve(handle);
    QVERIFY2(reading.status != FT_OK || reading.bytes.size() < 12, reading.bytes.constData());
    FT_Close(handle);
    QVERIFY(sim.terminate());
}

void TestEndToEnd::silentAnalyzerGivesAShortRead_data()
{
    addTransportRows({"--sim-pace", "instant", "--sim-fault", "no-reply"});
}

void TestEndToEnd::silentAnalyzerGivesAShortRead()
{
    QFETCH(QStringList, arguments);
    setReadTimeout(2000ms);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, arguments));

    FT_HANDLE handle = nullptr;
    CHECKED(openController(&handle));
    CHECKED(setUpController(handle));
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    CHECKED(writeLine(handle, gainLine));
    // Silence is no failure of the line: the time limit ends the read, short.
    const ReadResult reading = readTwelve(handle);
    QCOMPARE(reading.status, FT_OK);
    QVERIFY(reading.bytes.size() < 12);
    QCOMPARE(FT_Close(handle), FT_OK);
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
    FT_HANDLE handle = nullptr;
    CHECKED(openController(&handle));
    CHECKED(setUpController(handle));

    // The far side goes away for good, as a USB device pulled out does: the terminal
    // hangs up, the connection closes. That is a failure, not a late answer.
    QCOMPARE(::kill(static_cast<pid_t>(sim.pid()), SIGKILL), 0);
    QVERIFY(!sim.endedCleanly());
    QCOMPARE(readTwelve(handle).status, FT_IO_ERROR);
    QCOMPARE(FT_Close(handle), FT_OK);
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
    benchState = BenchState{};
    QStringList messages;
    platform::setPromptHook([&](const platform::Prompt& prompt) {
        messages << prompt.text;
        return QString();
    });
    platform::setSleepHook([](int) {});
    platform::setCommandTail({});
    connectController();
    QCOMPARE(benchState.gpibLink.connected, 1);

    TestSettings& plan = benchState.testSettings;
    plan.outputLevel = 1.0;
    plan.pointsPerDecade = 10;
    auto sweepFrom = [&](double start, double stop) {
        plan.startFrequencyText = scientificText(start);
        plan.stopFrequencyText = scientificText(stop);
        computePointCount();
        messages.clear();
        measureGain(100);
        if (testGuardVerdict() == GuardVerdict::Passed)
            runResponseSweep();
    };

    // A stop frequency beyond the analyzer's 100 kHz, and a start of 0 Hz: the
    // analyzer's error, and no point stored or counted.
    const QString outOfRange =
        QStringLiteral("The analyzer reported error 20: a level or frequency out of its range- aborting test.");
    for (const auto& [start, stop] : {std::pair{20.0, 200000.0}, std::pair{0.0, 20000.0}}) {
        sweepFrom(start, stop);
        QCOMPARE(messages, QStringList{outOfRange});
        QVERIFY(std::abs(benchState.gain - 20) < 0.5);
        QCOMPARE(benchState.responseSweepCount, 0);
        for (const SweepPoint& point : benchState.sweepTable)
            QVERIFY(point.level == 0 && point.frequencyHz == 0);
    }

    // The same link measures again, and the late answers of the failed sweeps
    // (the standby's free-run reading among them) are not taken for readings.
    sweepFrom(20, 20000);
    platform::setPromptHook({});
    platform::setSleepHook({});
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    QCOMPARE(benchState.responseSweepCount, 1);
    for (int i = 0; i <= 30; ++i)
        QVERIFY(benchState.sweepTable[std::size_t(i)].level > 0.5);
    QVERIFY(std::abs(20 * std::log10(benchState.sweepTable[17].level)) < 0.1);
    disconnectController();
    QCOMPARE(benchState.gpibLink.connected, 0);
    QVERIFY(sim.terminate());
}

void TestEndToEnd::waitingTcpClientIsServedAfterTheFirst()
{
    // At the instrument's pace the first client's reading takes a while, so the
    // server has seen the second client by the time the reading is due.
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    const QString where = sim.start(Transport::Tcp, {});
    QVERIFY(!where.isEmpty());
    QVERIFY(installDriver(Transport::Tcp, where));
    QString host;
    quint16 port = 0;
    QVERIFY(parseTcpTarget(where, &host, &port, nullptr));

    FT_HANDLE first = nullptr;
    CHECKED(openController(&first));
    CHECKED(setUpController(first));
    QCOMPARE(FT_Purge(first, FT_PURGE_RX), FT_OK);

    // A second program connects and asks for the version while the first is at work.
    TcpDriver other(host, port);
    FT_HANDLE second = nullptr;
    QCOMPARE(other.open(0, &second), FT_OK);
    const QByteArray versionLine = "++ver\n";
    std::uint32_t count = 0;
    QCOMPARE(other.write(second, versionLine.constData(), static_cast<std::uint32_t>(versionLine.size()),
                         &count),
             FT_OK);

    // The first is still the one served: its reading comes to it.
    CHECKED(expectGainReading(first));
    QCOMPARE(FT_Close(first), FT_OK);

    // Then the second's line is read, and answered.
    const QByteArray expected = "Prologix GPIB-USB Controller version 6.107\r\n";
    char buffer[64] = {};
    QCOMPARE(other.read(second, buffer, static_cast<std::uint32_t>(expected.size()), &count), FT_OK);
    QCOMPARE(QByteArray(buffer, static_cast<qsizetype>(count)), expected);
    QCOMPARE(other.close(second), FT_OK);
    QVERIFY(sim.terminate());
}

void TestEndToEnd::floodingTcpClientLeavesQuietly()
{
    // A client with a small receive window sends line after line and reads none
    // of the answers, so they back up in the simulator; then it resets the
    // connection. The simulator serves on, and has nothing to say about it.
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    sim.captureErrors();
    const QString where = sim.start(Transport::Tcp, {"--sim-pace", "instant"});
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

    // The next client is served as usual.
    QVERIFY(installDriver(Transport::Tcp, where));
    FT_HANDLE handle = nullptr;
    CHECKED(openController(&handle));
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    CHECKED(expectGainReading(handle));
    QCOMPARE(FT_Close(handle), FT_OK);
    QVERIFY(sim.terminate());
    const QByteArray errors = sim.errors();
    QVERIFY2(errors.isEmpty(), errors.constData());
}

void TestEndToEnd::simulatorEndsCleanlyOnSignal_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("pty, SIGINT") << Transport::Pty << SIGINT;
    QTest::newRow("tcp, SIGINT") << Transport::Tcp << SIGINT;
    QTest::newRow("pty, SIGTERM, a client connected") << Transport::Pty << SIGTERM;
    QTest::newRow("tcp, SIGTERM, a client connected") << Transport::Tcp << SIGTERM;
}

void TestEndToEnd::simulatorEndsCleanlyOnSignal()
{
    QFETCH(int, signalNumber);
    SimProcess sim(QStringLiteral(TESSAVOX_SIM));
    CHECKED(startSimulator(sim, {}));
    FT_HANDLE handle = nullptr;
    if (signalNumber == SIGTERM)
        CHECKED(openController(&handle));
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
    const QString path = sim.start(Transport::Pty, {"--sim-pace", "instant"});
    QVERIFY(!path.isEmpty());
    setDriver(std::make_unique<SerialDriver>(path));

    FT_HANDLE handle = nullptr;
    QCOMPARE(FT_Open(0, &handle), FT_OK);
    QCOMPARE(FT_SetBaudRate(handle, 115200), FT_OK);
    QCOMPARE(FT_SetBaudRate(handle, 0), FT_INVALID_BAUD_RATE);
    QCOMPARE(FT_SetDataCharacteristics(handle, static_cast<std::uint8_t>(wordLength),
                                       static_cast<std::uint8_t>(stopBits),
                                       static_cast<std::uint8_t>(parity)),
             dataStatus);
    QCOMPARE(FT_SetFlowControl(handle, static_cast<std::uint16_t>(flowControl), 0x11, 0x13), flowStatus);
    // Whatever was asked, the bytes still pass both ways.
    CHECKED(writeLine(handle, "++ver\n"));
    std::uint32_t got = 0;
    char version[64] = {};
    const QByteArray expected = QByteArray("Prologix GPIB-USB Controller version 6.107\r\n");
    QCOMPARE(FT_Read(handle, version, static_cast<std::uint32_t>(expected.size()), &got), FT_OK);
    QCOMPARE(QByteArray(version, static_cast<qsizetype>(got)), expected);
    QCOMPARE(FT_Close(handle), FT_OK);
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
    if (kind == QLatin1String("missing")) {
        QVERIFY(dir.isValid());
        setDriver(std::make_unique<SerialDriver>(dir.filePath(QStringLiteral("ttyNone0"))));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(file.open());
        setDriver(std::make_unique<SerialDriver>(file.fileName()));
    } else {
        // A port that was free a moment ago and that nobody listens on now.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        server.close();
        setDriver(std::make_unique<TcpDriver>(QStringLiteral("127.0.0.1"), port));
    }
    FT_HANDLE handle = nullptr;
    QCOMPARE(FT_Open(0, &handle), FT_DEVICE_NOT_OPENED);
    QVERIFY(!handle);
}

void TestEndToEnd::serialWithoutPortNameNeedsAnFtdiDevice()
{
    if (!SerialDriver::ftdiPortNames().isEmpty())
        QSKIP("an FTDI serial port is present on this machine");
    setDriver(std::make_unique<SerialDriver>());
    FT_HANDLE handle = nullptr;
    QCOMPARE(FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    QVERIFY(!handle);
}

void TestEndToEnd::foreignHandleIsRefused_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("serial") << Transport::Pty;
    QTest::newRow("tcp") << Transport::Tcp;
}

void TestEndToEnd::foreignHandleIsRefused()
{
    QFETCH(Transport, transport);
    // Nothing is open, so no handle is the driver's; none may reach a port.
    if (transport == Transport::Pty)
        setDriver(std::make_unique<SerialDriver>(QStringLiteral("ttyNone0")));
    else
        setDriver(std::make_unique<TcpDriver>(QStringLiteral("127.0.0.1"), 1));
    int foreign = 0;
    FT_HANDLE handle = &foreign;
    char byte = '\n';
    std::uint32_t count = 0;
    QCOMPARE(FT_SetBaudRate(handle, 115200), FT_INVALID_HANDLE);
    QCOMPARE(FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_INVALID_HANDLE);
    QCOMPARE(FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0x11, 0x13), FT_INVALID_HANDLE);
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_INVALID_HANDLE);
    QCOMPARE(FT_Write(handle, &byte, 1, &count), FT_INVALID_HANDLE);
    QCOMPARE(FT_Read(handle, &byte, 1, &count), FT_INVALID_HANDLE);
    QCOMPARE(FT_Close(handle), FT_INVALID_HANDLE);
    QCOMPARE(FT_Read(nullptr, &byte, 1, &count), FT_INVALID_HANDLE);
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
