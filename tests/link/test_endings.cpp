// Every way a measurement ends, on every transport: the chip's serial port on a
// pseudo-terminal, TCP, and the in-process simulator, each against the same
// simulated bench on the realistic bus at the analyzer's own pace. For each
// ending (done, STOP in each phase, a reading past the time limit, a reading
// cut short or out of step, an error reading, a standby answered late or never,
// STOP in the quiet second after a device clear) the table gives the lines the
// analyzer got, in order, and those of the next action, which must work. Two
// rules hold throughout: a device clear after connect is followed by the
// standby line before any other line, and standby is the last word of every
// ending.
#include "core/notice.h"
#include "link/analyzer.h"
#include "measure/measurements.h"
#include "measure/power_sweep.h"
#include "measure/inputs.h"
#include "platform/host.h"
#include "served_bench.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Over = ServedBench::Over;

namespace {

enum class Ending {
    Done,
    StopInGain,
    StopInSignalToNoise,
    StopInResponseSweep,
    StopInThdSweep,
    StopInPowerSweep,
    ReadingPastTimeLimit,
    CutReading,
    OutOfStepReading,
    ErrorReading,
    SilentStandby,
    LateStandby,
    StopAfterDeviceClear,
};

const std::string standbyLine(analyzer::standbyLine);

// What a line is, in the table's words.
QString kindOf(const std::string& line)
{
    if (line == "++clr")
        return QStringLiteral("clear");
    if (line == standbyLine)
        return QStringLiteral("standby");
    if (line.rfind("++mode", 0) == 0 || line.rfind("++addr", 0) == 0 || line.rfind("++auto", 0) == 0)
        return QStringLiteral("set-up");
    if (line == "CL ++loc")
        return QStringLiteral("local");
    if (line.rfind("AU FR1KZ AP", 0) == 0)
        return QStringLiteral("gain");
    if (line.find(" S2 ") != std::string::npos)
        return QStringLiteral("s/n");
    if (line.find("W1") != std::string::npos)
        return QStringLiteral("sweep");
    if (line.rfind("FR", 0) == 0 && line.find("M1 L2 T3") != std::string::npos)
        return QStringLiteral("power level");
    if (line.rfind("FR", 0) == 0 && line.find("M3 L2 T3") != std::string::npos)
        return QStringLiteral("power thd");
    return QString::fromStdString(line);
}

QStringList kindsOf(const std::vector<std::string>& lines, std::size_t from, std::size_t to)
{
    QStringList kinds;
    for (std::size_t i = from; i < to && i < lines.size(); ++i)
        kinds << kindOf(lines[i]);
    return kinds;
}

// The sweeps' plan: 20 Hz to 20 kHz at 10 points per decade, 31 points.
TestSettings sweepPlan()
{
    TestSettings settings;
    readTestInputs({"2", "20", "20000", "10", "1", "5", "-5"}, settings);
    return settings;
}

// A source amplitude the bench's amplifier (gain 20) takes well: 0.1 V.
const std::string sourceText = "10000E-5";

NoticeId lastNotice(const Notices& notices)
{
    return notices.empty() ? NoticeId(-1) : notices.back().id;
}

}  // namespace

Q_DECLARE_METATYPE(Ending)

class TestEndings : public QObject {
    Q_OBJECT

    std::atomic<bool> stop{false};

private slots:
    void initTestCase() { platform::setStopFlag(&stop); }
    void cleanupTestCase() { platform::setStopFlag(nullptr); }

    void endings_data()
    {
        QTest::addColumn<Over>("over");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QStringList>("endingLines");
        QTest::addColumn<QStringList>("nextLines");
        QTest::addColumn<int>("told");  // the last notice of the ending; -1 for none

        const QStringList cleared{"clear", "standby", "gain", "standby"};
        const QStringList plain{"gain", "standby"};
        const int stopped = int(NoticeId::Stopped);
        const int communication = int(NoticeId::CommunicationError);
        const int analyzerError = int(NoticeId::AnalyzerError);
        const struct {
            const char* name;
            Ending ending;
            QStringList endingLines;
            QStringList nextLines;
            int told;
        } rows[] = {
            {"done", Ending::Done, {"s/n", "standby"}, plain, -1},
            {"STOP in the gain's wait", Ending::StopInGain, {"gain", "standby"}, cleared, stopped},
            {"STOP in S/N", Ending::StopInSignalToNoise, {"s/n", "standby"}, cleared, stopped},
            {"STOP in the response sweep", Ending::StopInResponseSweep, {"sweep", "standby"}, cleared, stopped},
            {"STOP in the THD sweep", Ending::StopInThdSweep, {"sweep", "standby"}, cleared, stopped},
            {"STOP in a power step", Ending::StopInPowerSweep, {"power level", "power thd", "standby"}, cleared,
             stopped},
            {"a reading past the time limit", Ending::ReadingPastTimeLimit, {"s/n", "standby"}, cleared,
             communication},
            {"a reading cut short", Ending::CutReading, {"s/n", "standby"}, cleared, communication},
            {"a reading out of step", Ending::OutOfStepReading, {"s/n", "standby"}, cleared, communication},
            {"an error reading", Ending::ErrorReading, {"s/n", "standby"}, plain, analyzerError},
            {"a standby never answered", Ending::SilentStandby, {"gain", "standby"}, plain, -1},
            {"a standby answered late", Ending::LateStandby, {"gain", "standby"}, plain, -1},
            {"STOP after a device clear", Ending::StopAfterDeviceClear, {"clear", "standby"}, cleared, stopped},
        };
        const struct {
            const char* name;
            Over over;
        } ways[] = {{"serial port", Over::SerialPort}, {"tcp", Over::Tcp}, {"simulator", Over::Simulator}};
        for (const auto& way : ways)
            for (const auto& row : rows)
                QTest::addRow("%s, %s", way.name, row.name)
                    << way.over << row.ending << row.endingLines << row.nextLines << row.told;
    }

    void endings()
    {
        QFETCH(Over, over);
        QFETCH(Ending, ending);
        QFETCH(QStringList, endingLines);
        QFETCH(QStringList, nextLines);
        QFETCH(int, told);

        sim::SimSettings settings;
        settings.bus = sim::Bus::Realistic;
        settings.pace = sim::Pace::Instrument;
        if (ending == Ending::SilentStandby)
            settings.freeRunAnswer = sim::FreeRunAnswer{false, 0};
        if (ending == Ending::LateStandby)
            settings.freeRunAnswer = sim::FreeRunAnswer{true, 300};
        ServedBench bench(over, settings);
        QVERIFY(bench.serving());

        // A stop asked for a while after the bench took the line it waits for.
        stop = false;
        QString stopAfter;
        std::chrono::milliseconds stopDelay{0};
        std::thread stopper;
        std::atomic<bool> armed{false};
        bench.onLine([&](const std::string& line) {
            if (stopAfter.isEmpty() || kindOf(line) != stopAfter || armed.exchange(true))
                return;
            stopper = std::thread([&, delay = stopDelay] {
                std::this_thread::sleep_for(delay);
                stop = true;
            });
        });
        const auto stopOn = [&](const char* kind, std::chrono::milliseconds delay) {
            stopAfter = QString::fromLatin1(kind);
            stopDelay = delay;
        };

        Analyzer analyzer(bench.transport(), 5s);
        QVERIFY(!analyzer.connect(linkAddressFromTail({})));
        QTRY_COMPARE(bench.lines().size(), std::size_t(4));

        Notices notices;
        const auto take = [&](Notices more) {
            for (Notice& notice : more)
                notices.push_back(std::move(notice));
        };
        TestSettings plan = sweepPlan();
        const std::string code = analyzer::resolutionCode(plan.pointsPerDecade).value();
        switch (ending) {
        case Ending::Done:
        case Ending::ErrorReading:
        case Ending::StopInSignalToNoise:
            if (ending == Ending::StopInSignalToNoise)
                stopOn("s/n", 300ms);
            // 7 V is more than the source gives: the analyzer answers error 20.
            take(measureSignalToNoise(analyzer, ending == Ending::ErrorReading ? "70000E-4" : sourceText).notices);
            break;
        case Ending::StopInGain:
            stopOn("gain", 200ms);
            take(measureGain(analyzer, 2, 100).notices);
            break;
        case Ending::StopInResponseSweep:
        case Ending::StopInThdSweep:
            stopOn("sweep", 3000ms);
            take(runSweep(analyzer, ending == Ending::StopInResponseSweep ? SweepKind::Response : SweepKind::Thd,
                          plan, code, sourceText, {})
                     .notices);
            break;
        case Ending::StopInPowerSweep: {
            stopOn("power thd", 200ms);
            PowerSweepSettings power;
            power.loadOhms = 8;
            take(runPowerSweep(analyzer, power, 20, 2, {}).notices);
            break;
        }
        case Ending::ReadingPastTimeLimit:
            // S/N takes the analyzer a second.
            analyzer.link().setReadLimit(300ms);
            take(measureSignalToNoise(analyzer, sourceText).notices);
            analyzer.link().setReadLimit(5s);
            break;
        case Ending::CutReading:
        case Ending::OutOfStepReading:
            bench.change([&](sim::BenchSimulator& simulated) {
                simulated.setFault(ending == Ending::CutReading ? sim::Fault::ShortReading : sim::Fault::Garbage);
            });
            analyzer.link().setReadLimit(1500ms);
            take(measureSignalToNoise(analyzer, sourceText).notices);
            analyzer.link().setReadLimit(5s);
            bench.change([](sim::BenchSimulator& simulated) { simulated.setFault(sim::Fault::None); });
            break;
        case Ending::SilentStandby:
        case Ending::LateStandby:
            take(measureGain(analyzer, 2, 100).notices);
            break;
        case Ending::StopAfterDeviceClear: {
            // A reading that timed out leaves the next line to clear the analyzer first.
            analyzer.link().setReadLimit(300ms);
            QVERIFY(!measureSignalToNoise(analyzer, sourceText).value);
            analyzer.link().setReadLimit(5s);
            QTRY_COMPARE(bench.lines().size(), std::size_t(6));
            const std::size_t before = bench.lines().size();
            stopOn("clear", 300ms);
            take(measureGain(analyzer, 2, 100).notices);
            // The table's lines for this ending begin after the timed-out S/N.
            QTRY_VERIFY(bench.lines().size() >= before + 2);
            const std::vector<std::string> lines = bench.lines();
            QCOMPARE(kindsOf(lines, before, lines.size()), endingLines);
            endingLines = kindsOf(lines, 4, lines.size());
            break;
        }
        }
        if (stopper.joinable())
            stopper.join();
        stop = false;
        QCOMPARE(int(lastNotice(notices)), told);

        // The ending's lines have all arrived once the standby has.
        QTRY_VERIFY_WITH_TIMEOUT(bench.lines().size() >= 4 + std::size_t(endingLines.size()), 5000);
        const std::vector<std::string> ended = bench.lines();
        QCOMPARE(kindsOf(ended, 4, ended.size()), endingLines);

        // The next action works, and clears first only where the ending left a doubt.
        const Measured<GainMeasurement> gain = measureGain(analyzer, 2, 100);
        QVERIFY2(gain.value, gain.notices.empty() ? "" : noticeText(gain.notices.front()).text.c_str());
        QVERIFY(gain.notices.empty());
        QVERIFY(std::abs(gain.value->gain - 20) < 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(bench.lines().size() >= ended.size() + std::size_t(nextLines.size()), 5000);
        const std::vector<std::string> all = bench.lines();
        QCOMPARE(kindsOf(all, ended.size(), all.size()), nextLines);

        // A device clear after connect is followed by standby before any other line.
        for (std::size_t i = 4; i < all.size(); ++i)
            if (all[i] == "++clr")
                QVERIFY2(i + 1 < all.size() && all[i + 1] == standbyLine,
                         qPrintable(QStringLiteral("line %1 after the device clear").arg(i + 1)));

        QVERIFY(!analyzer.disconnect());
        QTRY_COMPARE(bench.lines().back(), std::string("CL ++loc"));
    }
};

QTEST_GUILESS_MAIN(TestEndings)
#include "test_endings.moc"
