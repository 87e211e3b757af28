// What the operator is told when the link fails, on every transport: a
// controller that cannot be opened names where it was sought and the
// system's reason (error 151); an analyzer that never answers names the
// reading awaited, the line it answers and the time limit (error 153), and
// the wait is told while it lasts, on the measuring thread, then once as done.
#include "core/notice.h"
#include "link/analyzer.h"
#include "link/d2xx_driver.h"
#include "link/ftdi_transport.h"
#include "link/serial_driver.h"
#include "link/sim_transport.h"
#include "link/tcp_transport.h"
#include "measure/measurements.h"
#include "served_bench.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Over = ServedBench::Over;

namespace {

// The kinds of place a controller is sought in; transportFor turns each into a transport that
// cannot be opened, so every row of the open test fails in its own way.
enum class Reach { NamedPort, FtdiPort, Tcp, Simulator, VendorLibrary };

// The closing line of every communication error notice, compared as the third line in both tests.
const QString advice = QStringLiteral("Check connections and unplug/plug Prologix interface.");

// A port of this machine nobody listens on: one the system just gave out and took back.
quint16 unusedTcpPort()
{
    // The server listens on port 0 so the system picks a free port; the server is destroyed on
    // return, which leaves that port closed. A failure to listen gives 0, which the TCP row checks
    // for.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// Builds the transport for one reach. Only Tcp uses tcpPort. The named port and the vendor library
// name are ones that do not exist, so opening them fails. The FTDI port's index comes from the
// link address given to connect.
std::unique_ptr<Transport> transportFor(Reach reach, quint16 tcpPort)
{
    switch (reach) {
    case Reach::NamedPort:
        return std::make_unique<FtdiTransport>(
            std::make_unique<SerialDriver>(QStringLiteral("/dev/tessavox-no-such-port")));
    case Reach::FtdiPort:
        return std::make_unique<FtdiTransport>(std::make_unique<SerialDriver>());
    case Reach::Tcp:
        return std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), tcpPort);
    case Reach::Simulator:
        return std::make_unique<SimTransport>();
    case Reach::VendorLibrary:
        return std::make_unique<FtdiTransport>(
            std::make_unique<D2xxDriver>(QStringLiteral("tessavox-no-such-ftd2xx")));
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

// Splits a notice's whole text at each newline; the error notices in these tests come out as three
// lines: the code's line, the detail, the advice.
QStringList linesOf(const Notice& notice)
{
    return QString::fromStdString(noticeText(notice).text).split(QLatin1Char('\n'));
}

// Fills the fields in the order state, step, time waited, limit, for the rows of progressLines.
WaitProgress progress(WaitProgress::State state, std::string step, std::chrono::milliseconds waited,
                      std::chrono::milliseconds limit)
{
    return {state, std::move(step), waited, limit};
}

}  // namespace

// Both types must be declared as metatypes to be carried in test columns and fetched with QFETCH.
Q_DECLARE_METATYPE(Reach)
Q_DECLARE_METATYPE(WaitProgress)

class TestLinkMessages : public QObject {
    Q_OBJECT
private slots:
    void openFailureNamesThePlaceAndTheReason_data()
    {
        QTest::addColumn<Reach>("reach");
        QTest::addColumn<int>("deviceIndex");
        QTest::addColumn<QString>("detail");  // the message's second line, %1 the TCP port
        QTest::addColumn<bool>("whole");      // false: the line begins so, the system's own words follow

        QTest::newRow("serial port that does not exist")
            << Reach::NamedPort << 0
            << "Could not open /dev/tessavox-no-such-port: No such file or directory." << true;
        QTest::newRow("an FTDI serial port not present")
            << Reach::FtdiPort << 99 << "Could not open FTDI serial port 99: no such port (" << false;
        QTest::newRow("TCP port nobody listens on")
            << Reach::Tcp << 0 << "Could not open 127.0.0.1:%1: Connection refused." << true;
        QTest::newRow("the simulator's second device")
            << Reach::Simulator << 1 << "Could not open the simulator's device 1: it has only device 0." << true;
        QTest::newRow("the vendor library missing")
            << Reach::VendorLibrary << 0
            << "Could not open D2XX device 0: the D2XX library could not be loaded: " << false;
    }
    void openFailureNamesThePlaceAndTheReason()
    {
        QFETCH(Reach, reach);
        QFETCH(int, deviceIndex);
        QFETCH(QString, detail);
        QFETCH(bool, whole);
        // Only the TCP case needs a real port; every other reach gets 0, which transportFor
        // ignores.
        const quint16 port = reach == Reach::Tcp ? unusedTcpPort() : 0;
        if (reach == Reach::Tcp)
            QVERIFY(port != 0);
        // The two second limit plays no part here, since every row fails while opening, before any
        // reading is awaited.
        Analyzer analyzer(transportFor(reach, port), 2s);
        LinkAddress address;
        address.deviceIndex = deviceIndex;
        const std::optional<Notice> failure = analyzer.connect(address);
        QVERIFY(failure);
        QCOMPARE(failure->id, NoticeId::CommunicationError);
        // 151 is the number printed at the end of the first line.
        QCOMPARE(int(failure->number), errorOpenFailed);
        // A failed open leaves no link behind.
        QVERIFY(!analyzer.link().connected());

        // The code's line as it always was, then where and why, then what to do.
        const QStringList lines = linesOf(*failure);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Communication or other error- Error code =  151"));
        const QString expected = detail.contains(QStringLiteral("%1")) ? detail.arg(port) : detail;
        // When whole is false the system's own reason follows the expected prefix, so the line
        // must begin with it and be strictly longer.
        if (whole)
            QCOMPARE(lines[1], expected);
        else
            QVERIFY2(lines[1].startsWith(expected) && lines[1].size() > expected.size(), qPrintable(lines[1]));
        QCOMPARE(lines[2], advice);
    }

    void silentAnalyzerNamesTheReadingAndTellsTheWait_data()
    {
        // The same silent analyzer is reached over three transports served by ServedBench.
        QTest::addColumn<Over>("over");
        QTest::newRow("serial port") << Over::SerialPort;
        QTest::newRow("tcp") << Over::Tcp;
        QTest::newRow("simulator") << Over::Simulator;
    }
    void silentAnalyzerNamesTheReadingAndTellsTheWait()
    {
        QFETCH(Over, over);
        sim::SimSettings settings;
        // Instant pace with no replies makes every reading wait out its full limit.
        settings.pace = sim::Pace::Instant;
        settings.fault = sim::Fault::NoReply;
        ServedBench bench(over, settings);
        QVERIFY(bench.serving());

        // A 600 ms limit is what the notice shows as 0.6 s.
        Analyzer analyzer(bench.transport(), 600ms);
        std::vector<WaitProgress> told;
        bool elsewhere = false;
        // The observer records whether it ever runs on a thread other than this one; the wait must
        // be told on the measuring thread.
        const std::thread::id measuring = std::this_thread::get_id();
        // Every wait that lasts at all is told, at every slice.
        analyzer.setWaitReporting({0ms, 0ms});
        analyzer.setWaitObserver([&](const WaitProgress& progress) {
            told.push_back(progress);
            elsewhere = elsewhere || std::this_thread::get_id() != measuring;
        });
        // connect gives no notice on success.
        QVERIFY(!analyzer.connect(linkAddressFromTail({})));

        const Measured<GainMeasurement> gain = measureGain(analyzer, 1.0, 100);
        QVERIFY(!gain.value);
        QCOMPARE(gain.notices.size(), std::size_t(1));
        // The second line names the step and the line the analyzer was sent before the wait; no
        // sleep or reading is tried after the failure.
        QCOMPARE(linesOf(gain.notices.front()),
                 QStringList({QStringLiteral("Communication or other error- Error code =  153"),
                              QStringLiteral("No complete reading came within 0.6 s for the gain measurement's level "
                                             "reading at 1 kHz, after the line \"AU FR1KZ AP 100MV M1 L1 T3\"."),
                              advice}));

        // The reading's wait was told while it lasted, and last as done; every
        // wait told ends as done before the next one is told.
        QVERIFY(!elsewhere);
        const std::string step = "the gain measurement's level reading at 1 kHz";
        QVERIFY(!told.empty());
        QCOMPARE(told.back().state, WaitProgress::State::Done);
        QCOMPARE(told.back().step, step);
        int readingWaits = 0;
        // Every entry that is not Done must have a next entry for the same step with no less time
        // waited; together with the last entry being Done, this means no wait is left open.
        for (std::size_t i = 0; i < told.size(); ++i) {
            const WaitProgress& now = told[i];
            if (now.state == WaitProgress::State::Done)
                continue;
            QVERIFY(i + 1 < told.size());
            const WaitProgress& next = told[i + 1];
            QCOMPARE(next.step, now.step);
            QVERIFY(next.waited >= now.waited);
            // Waits of the gain reading are counted, and each must carry the analyzer's 600 ms
            // limit.
            if (now.step == step) {
                ++readingWaits;
                QCOMPARE(now.limit, 600ms);
            }
        }
        QVERIFY(readingWaits > 0);
        // readingWaits above 0 proves a match exists. With a threshold of 0 the first report comes
        // at the very start, hence "0 s of 0.6 s".
        const auto first = std::find_if(told.begin(), told.end(), [&](const WaitProgress& p) { return p.step == step; });
        QCOMPARE(QString::fromStdString(::waitProgressText(*first)),
                 QStringLiteral("Waiting for the analyzer: the gain measurement's level reading at 1 kHz (0 s of 0.6 s)"));
        // disconnect also gives no notice on success.
        QVERIFY(!analyzer.disconnect());
    }

    // A wait shorter than the reporting's threshold is not told at all, the
    // end of it neither.
    void aWaitBelowTheThresholdIsNotTold()
    {
        sim::SimSettings settings;
        settings.pace = sim::Pace::Instant;
        settings.fault = sim::Fault::NoReply;
        // Here the analyzer gets a 200 ms limit, far below the one hour threshold set next, so the
        // reading fails without any report.
        Analyzer analyzer(std::make_unique<SimTransport>(settings), 200ms);
        int told = 0;
        analyzer.setWaitReporting({std::chrono::hours(1), 0ms});
        analyzer.setWaitObserver([&](const WaitProgress&) { ++told; });
        QVERIFY(!analyzer.connect(LinkAddress{}));
        QVERIFY(!measureGain(analyzer, 1.0, 100).value);
        // Neither a Waiting nor a Done report is made.
        QCOMPARE(told, 0);
    }

    // The waited time is cut down to whole seconds (12999 ms shows as 12 s). The limit keeps its
    // fraction (1500 ms shows as 1.5 s). A zero limit drops the "of" part, and Done gives an empty
    // line.
    void progressLines_data()
    {
        QTest::addColumn<WaitProgress>("progress");
        QTest::addColumn<QString>("text");
        using State = WaitProgress::State;
        const std::string step = "the signal-to-noise reading at 1 kHz";
        QTest::newRow("whole seconds, cut down")
            << progress(State::Waiting, step, 12999ms, 30s)
            << "Waiting for the analyzer: the signal-to-noise reading at 1 kHz (12 s of 30 s)";
        QTest::newRow("a limit of a second and a half")
            << progress(State::Waiting, step, 1200ms, 1500ms)
            << "Waiting for the analyzer: the signal-to-noise reading at 1 kHz (1 s of 1.5 s)";
        QTest::newRow("no one limit")
            << progress(State::Waiting, "the end of its earlier answers", 2500ms, 0ms)
            << "Waiting for the analyzer: the end of its earlier answers (2 s)";
        QTest::newRow("done: the line is emptied") << progress(State::Done, step, 30s, 30s) << "";
    }
    void progressLines()
    {
        QFETCH(WaitProgress, progress);
        // QTEST compares the text with the row's "text" column.
        QTEST(QString::fromStdString(::waitProgressText(progress)), "text");
    }
};

// No window is shown, so a non-GUI application object is enough for the TCP server and sockets.
QTEST_GUILESS_MAIN(TestLinkMessages)
#include "test_link_messages.moc"
