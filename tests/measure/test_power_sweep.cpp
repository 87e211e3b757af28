// The power sweep: its inputs, the exact lines of its steps through the
// scripted controller, the powers at 1 % and 10 % THD+N against the simulated
// amplifier's model, and every rule that ends it, as a table; and the
// amplifiers it does not believe (an output that jumps or falls back) or that
// pass the maximum power, scripted and simulated.
#include "core/number_text.h"
#include "link/analyzer.h"
#include "link/sim_transport.h"
#include "logging_transport.h"
#include "measure/measurements.h"
#include "measure/power_sweep.h"
#include "measure/gain_guard.h"
#include "platform/host.h"
#include "scripted_driver.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(PowerSweepEnd)
Q_DECLARE_METATYPE(StepRise)
Q_DECLARE_METATYPE(NoticeId)

namespace {

const std::string standby = "FT_Write \"W0 AP0VL FR1000HZ M1 T0\\n\"";
const QString noSignal = QStringLiteral("The analyzer reported error 96: no signal at its input- aborting test.");
const QString lowGain = QStringLiteral("Gain is less then 0.05X.\r\nCheck connections and DUT- aborting test.");
const QString readFailed =
    QStringLiteral("Communication or other error- Error code =  153\nCheck connections and unplug/plug Prologix interface.");

// The notices as the window shows them: a stop is the operator's own and
// shows nothing.
QStringList texts(const Notices& notices)
{
    QStringList shown;
    for (const Notice& notice : notices)
        if (notice.id != NoticeId::Stopped)
            shown << QString::fromStdString(noticeText(notice).text);
    return shown;
}

// The analyzer's form of a value.
const auto reading = &analyzerReading;

// The model's own figures (sim/amplifier_model.h): below clipping THD+N is
// 10 % x (output / clip)^8 over a floor of a few thousandths of a percent, so
// it reaches 1 % at an output of clip x 0.1^(1/8) and 10 % just at clipping.
double modelPowerAt1Percent(double clipVolts, double loadOhms)
{
    const double volts = clipVolts * std::pow(0.1, 1.0 / 8);
    return volts * volts / loadOhms;
}
double modelPowerAt10Percent(double clipVolts, double loadOhms)
{
    return clipVolts * clipVolts / loadOhms;
}

bool within(double value, double expected, double fraction)
{
    return std::fabs(value / expected - 1) <= fraction;
}

}  // namespace

class TestPowerSweep : public QObject {
    Q_OBJECT

    // A run on the simulated bench: the gain, the guard and the sweep, as the
    // window and a batch run make them, and every line sent.
    struct SimRun {
        std::optional<GuardVerdict> refused;
        Measured<PowerSweep> swept;
        Notices gainNotices;
        std::vector<std::string> lines;
    };

    SimRun runOnSimulator(const sim::SimSettings& bench, double outputLevel, const PowerSweepSettings& settings,
                          int stopAfterSteps = -1)
    {
        sim::SimSettings instant = bench;
        instant.pace = sim::Pace::Instant;
        auto written = std::make_shared<std::string>();
        Analyzer analyzer(std::make_unique<LoggingTransport>(std::make_shared<SimTransport>(instant), written));
        // The ideal bus at an instant pace leaves nothing in flight.
        analyzer.setQuiet({std::chrono::milliseconds(1), std::chrono::milliseconds(10)});
        SimRun run;
        if (analyzer.connect(LinkAddress{}))
            return run;
        written->clear();
        const Measured<GainMeasurement> gain = measureGain(analyzer, outputLevel, 100);
        run.gainNotices = gain.notices;
        const GuardVerdict verdict = testGuardVerdict(outputLevel, gain.value ? std::optional<double>(gain.value->gain)
                                                                              : std::nullopt,
                                                      gain.value ? gain.value->sourceAmplitudeText : "");
        if (verdict != GuardVerdict::Passed) {
            run.refused = verdict;
            run.lines = linesOf(*written);
            return run;
        }
        // STOP as the window's measuring thread gives it: the flag set once
        // the given number of steps has been handed on.
        int steps = 0;
        std::atomic<bool> stop{stopAfterSteps == 0};
        platform::setStopFlag(&stop);
        PowerSweepSink sink;
        sink.step = [&](const PowerStep&) {
            if (++steps == stopAfterSteps)
                stop = true;
        };
        run.swept = runPowerSweep(analyzer, settings, gain.value->gain, outputLevel, sink);
        platform::setStopFlag(nullptr);
        run.lines = linesOf(*written);
        return run;
    }

private slots:
    void init()
    {
        platform::setSleepHook([](int) {});
    }
    void cleanup() { platform::setSleepHook({}); }

    void inputs_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("stopThd");
        QTest::addColumn<QString>("maxPower");
        QTest::addColumn<QString>("load");
        QTest::addColumn<QString>("refusal");  // empty: taken
        QTest::addColumn<double>("maxWatts");  // 0: none
        const QString frequency = QStringLiteral("Power sweep frequency must lie between 20 Hz and 100 kHz- aborting test.");
        const QString stopThd = QStringLiteral("Stop THD+N must be a number above 0 and at most 100 %- aborting test.");
        const QString maximum = QStringLiteral("Maximum power must be a number above 0 W, or empty for none- aborting test.");
        const QString load = QStringLiteral("Load resistance must be a number above 0 ohms to work out power- aborting test.");
        QTest::newRow("the defaults") << "1000" << "10" << "" << "8" << "" << 0.0;
        QTest::newRow("blank maximum") << "1000" << "10" << "  " << "8" << "" << 0.0;
        QTest::newRow("a maximum") << "1e3" << "1" << "150" << "4" << "" << 150.0;
        QTest::newRow("20 Hz") << "20" << "100" << "" << "600" << "" << 0.0;
        QTest::newRow("100 kHz") << "100000" << "0.01" << "" << "2" << "" << 0.0;
        QTest::newRow("19.9 Hz") << "19.9" << "10" << "" << "8" << frequency << 0.0;
        QTest::newRow("100.1 kHz") << "100100" << "10" << "" << "8" << frequency << 0.0;
        QTest::newRow("frequency not a number") << "abc" << "10" << "" << "8" << frequency << 0.0;
        QTest::newRow("frequency 1e999") << "1e999" << "10" << "" << "8" << frequency << 0.0;
        QTest::newRow("stop 0 %") << "1000" << "0" << "" << "8" << stopThd << 0.0;
        QTest::newRow("stop 100.5 %") << "1000" << "100.5" << "" << "8" << stopThd << 0.0;
        QTest::newRow("maximum 0 W") << "1000" << "10" << "0" << "8" << maximum << 0.0;
        QTest::newRow("maximum not a number") << "1000" << "10" << "lots" << "8" << maximum << 0.0;
        QTest::newRow("maximum 1e999") << "1000" << "10" << "1e999" << "8" << maximum << 0.0;
        QTest::newRow("load 0") << "1000" << "10" << "" << "0" << load << 0.0;
        QTest::newRow("load empty") << "1000" << "10" << "" << "" << load << 0.0;
    }
    void inputs()
    {
        QFETCH(QString, frequency);
        QFETCH(QString, stopThd);
        QFETCH(QString, maxPower);
        QFETCH(QString, load);
        QFETCH(QString, refusal);
        QFETCH(double, maxWatts);
        const PowerSweepInputTexts given{frequency.toStdString(), stopThd.toStdString(), maxPower.toStdString()};
        const Measured<PowerSweepSettings> read = readPowerSweepInputs(given, load.toStdString());
        if (!refusal.isEmpty()) {
            QVERIFY(!read.value);
            QCOMPARE(texts(read.notices), QStringList{refusal});
            return;
        }
        QVERIFY(read.value);
        QVERIFY(read.notices.empty());
        QCOMPARE(read.value->frequencyHz, numericValue(frequency.toStdString()));
        QCOMPARE(read.value->stopThdPercent, numericValue(stopThd.toStdString()));
        QCOMPARE(read.value->loadOhms, numericValue(load.toStdString()));
        QCOMPARE(read.value->maxPowerW.value_or(0), maxWatts);
    }

    void startLevel_data()
    {
        QTest::addColumn<double>("outputLevel");
        QTest::addColumn<double>("start");
        QTest::newRow("1 V: 20 dB below") << 1.0 << 0.1;
        QTest::newRow("28.284 V") << 28.284 << 2.8284;
        QTest::newRow("0.894 V: not below 0.1 V") << 0.894 << 0.1;
        QTest::newRow("0.05 V: never above the output level") << 0.05 << 0.05;
        QTest::newRow("0 V") << 0.0 << 0.1;
        QTest::newRow("not a number") << std::nan("") << 0.1;
    }
    void startLevel()
    {
        QFETCH(double, outputLevel);
        QFETCH(double, start);
        QCOMPARE(powerSweepStartVrms(outputLevel), start);
    }

    void fineStepsFrom_data()
    {
        QTest::addColumn<double>("stopThd");
        QTest::addColumn<double>("fineFrom");
        QTest::newRow("10 %") << 10.0 << 0.25;
        QTest::newRow("1 %") << 1.0 << 0.25;
        QTest::newRow("0.5 %") << 0.5 << 0.125;
        QTest::newRow("100 %") << 100.0 << 0.25;
    }
    void fineStepsFrom()
    {
        QFETCH(double, stopThd);
        QFETCH(double, fineFrom);
        QCOMPARE(powerFineFromPercent(stopThd), fineFrom);
    }

    // The lines of the first steps, byte for byte: two set-up lines a step,
    // each answered before the next goes, 2 dB apart while THD+N is low,
    // 0.5 dB once it has reached 0.25 %; the step at the stop value is the
    // last, and standby follows it.
    void linesOfTheSteps()
    {
        ScriptedTransport scripted = scriptedTransport();
        ScriptedDriver* fake = scripted.fake;
        Analyzer analyzer(std::move(scripted.transport));
        QVERIFY(!analyzer.connect(LinkAddress{}));
        fake->log.clear();
        const std::vector<double> answers{0.1, 0.1, 0.1259, 0.08, 0.1585, 0.3, 0.168, 12.5};
        for (double answer : answers)
            fake->queueReading(reading(answer));
        std::vector<PowerStep> handed;
        PowerSweepSink sink;
        sink.step = [&](const PowerStep& step) { handed.push_back(step); };
        const Measured<PowerSweep> swept = runPowerSweep(analyzer, PowerSweepSettings{}, 20.0, 1.0, sink);
        QVERIFY(swept.notices.empty());
        QVERIFY(swept.value);
        const auto step = [](const char* amplitude, const char* reading) {
            return std::vector<std::string>{"FT_Purge 1",
                                            std::string("FT_Write \"FR10000E-1HZ AP") + amplitude + "VL " + reading
                                                + " L2 T3\\n\"",
                                            "FT_Read 12"};
        };
        std::vector<std::string> expected;
        // 0.1 V out of a gain of 20: 5 mV; then 2 dB up, 2 dB again, and 0.5 dB
        // after the step that read 0.3 %.
        for (const char* amplitude : {"50000E-7", "62946E-7", "79244E-7", "83940E-7"})
            for (const char* code : {"M1", "M3"}) {
                const std::vector<std::string> calls = step(amplitude, code);
                expected.insert(expected.end(), calls.begin(), calls.end());
            }
        expected.push_back(standby);
        // Each line waits for the one before to be answered, the standby's own
        // reading too: after a reading nothing is owed, so no read comes first.
        QCOMPARE(fake->log, expected);
        const PowerSweep& sweep = *swept.value;
        QCOMPARE(sweep.end, PowerSweepEnd::StopThd);
        QCOMPARE(int(sweep.steps.size()), 4);
        QCOMPARE(int(handed.size()), 4);
        QCOMPARE(sweep.steps[1].sourceVrms, 0.0062946);
        QCOMPARE(sweep.steps[1].outputVrms, std::optional<double>(0.1259));
        QCOMPARE(sweep.steps[1].thdPercent, std::optional<double>(0.08));
        QCOMPARE(sweep.steps[3].thdPercent, std::optional<double>(12.5));
        QCOMPARE(sweep.frequencyHz, 1000.0);
        QCOMPARE(sweep.loadOhms, 8.0);
    }

    // At another frequency, in the five-digit form the sweeps' frequencies take.
    void frequencyInTheLines()
    {
        ScriptedTransport scripted = scriptedTransport();
        ScriptedDriver* fake = scripted.fake;
        Analyzer analyzer(std::move(scripted.transport));
        QVERIFY(!analyzer.connect(LinkAddress{}));
        fake->written.clear();
        fake->queueReading(reading(0.2));
        fake->queueReading(reading(50));
        PowerSweepSettings settings;
        settings.frequencyHz = 20000;
        const Measured<PowerSweep> swept = runPowerSweep(analyzer, settings, 2.0, 2.0, {});
        QCOMPARE(swept.value->end, PowerSweepEnd::StopThd);
        QCOMPARE(fake->lines(), (std::vector<std::string>{"FR20000E+0HZ AP10000E-5VL M1 L2 T3",
                                                          "FR20000E+0HZ AP10000E-5VL M3 L2 T3",
                                                          "W0 AP0VL FR1000HZ M1 T0"}));
    }

    // A failed reading: what was measured stays, the notices tell, and the
    // analyzer is left in standby: by the error reading itself, or by the
    // sweep after a reading that never came.
    void failedReadings_data()
    {
        QTest::addColumn<QByteArray>("failing");  // the answer in place of the second step's THD+N
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("standbyLines");
        QTest::newRow("analyzer error") << QByteArray("+90096E+05\r\n") << QStringList{noSignal} << 1;
        // A power step's reading is named by what it measures and the line it answers.
        const QString noAnswer = QStringLiteral(
            "Communication or other error- Error code =  153\n"
            "No complete reading came within 0.05 s for the distortion reading, after the line "
            "\"FR10000E-1HZ AP62946E-7VL M3 L2 T3\".\nCheck connections and unplug/plug Prologix interface.");
        QTest::newRow("no answer") << QByteArray("") << QStringList{noAnswer} << 1;
        QTest::newRow("out of form") << QByteArray("+1000E-04 \r\n") << QStringList{readFailed} << 1;
    }
    void failedReadings()
    {
        QFETCH(QByteArray, failing);
        QFETCH(QStringList, messages);
        QFETCH(int, standbyLines);
        ScriptedTransport scripted = scriptedTransport();
        ScriptedDriver* fake = scripted.fake;
        Analyzer analyzer(std::move(scripted.transport), std::chrono::milliseconds(50));
        analyzer.setQuiet({std::chrono::milliseconds(1), std::chrono::milliseconds(5)});
        QVERIFY(!analyzer.connect(LinkAddress{}));
        fake->written.clear();
        for (double answer : {0.1, 0.1, 0.1259})
            fake->queueReading(reading(answer));
        fake->queueReading(failing.toStdString());
        std::vector<PowerStep> handed;
        PowerSweepSink sink;
        sink.step = [&](const PowerStep& step) { handed.push_back(step); };
        const Measured<PowerSweep> swept = runPowerSweep(analyzer, PowerSweepSettings{}, 20.0, 1.0, sink);
        QCOMPARE(texts(swept.notices), messages);
        QCOMPARE(swept.value->end, PowerSweepEnd::Unfinished);
        QCOMPARE(int(swept.value->steps.size()), 2);
        QCOMPARE(swept.value->steps[1].outputVrms, std::optional<double>(0.1259));
        QCOMPARE(swept.value->steps[1].thdPercent, std::optional<double>());
        QCOMPARE(int(handed.size()), 2);
        const std::vector<std::string> lines = fake->lines();
        QCOMPARE(int(std::count(lines.begin(), lines.end(), std::string("W0 AP0VL FR1000HZ M1 T0"))),
                 standbyLines);
        QCOMPARE(lines.back(), std::string("W0 AP0VL FR1000HZ M1 T0"));
    }

    // The powers at 1 % and 10 % THD+N match the model's: about 63 W and 112 W
    // for a clip of 30 V into 8 ohms, (20/30)^2 of those for 20 V.
    void powersMatchTheModel_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("clip");
        QTest::addColumn<double>("load");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("outputLevel");
        QTest::newRow("gain 20, clip 30 V, 8 ohms") << 20.0 << 30.0 << 8.0 << 1000.0 << 1.0;
        QTest::newRow("clip 20 V") << 20.0 << 20.0 << 8.0 << 1000.0 << 1.0;
        QTest::newRow("4 ohms") << 20.0 << 30.0 << 4.0 << 1000.0 << 1.0;
        QTest::newRow("gain 10, from 2.828 V") << 10.0 << 30.0 << 8.0 << 1000.0 << 2.828;
        QTest::newRow("at 10 kHz") << 20.0 << 30.0 << 8.0 << 10000.0 << 1.0;
    }
    void powersMatchTheModel()
    {
        QFETCH(double, gain);
        QFETCH(double, clip);
        QFETCH(double, load);
        QFETCH(double, frequency);
        QFETCH(double, outputLevel);
        sim::SimSettings bench;
        bench.amp.gain = gain;
        bench.amp.clipVolts = clip;
        PowerSweepSettings settings;
        settings.loadOhms = load;
        settings.frequencyHz = frequency;
        const SimRun run = runOnSimulator(bench, outputLevel, settings);
        QVERIFY(!run.refused);
        QVERIFY2(run.swept.notices.empty(), qPrintable(texts(run.swept.notices).join('|')));
        const PowerSweep& sweep = *run.swept.value;
        QCOMPARE(sweep.end, PowerSweepEnd::StopThd);
        const PowerFigures figures = powerFigures(sweep);
        QVERIFY(figures.at1PercentW && figures.at10PercentW);
        const double at1 = modelPowerAt1Percent(clip, load);
        const double at10 = modelPowerAt10Percent(clip, load);
        QVERIFY2(within(*figures.at1PercentW, at1, 0.02),
                 qPrintable(QStringLiteral("%1 W, the model %2 W").arg(*figures.at1PercentW).arg(at1)));
        QVERIFY2(within(*figures.at10PercentW, at10, 0.02),
                 qPrintable(QStringLiteral("%1 W, the model %2 W").arg(*figures.at10PercentW).arg(at10)));
        // The first step lies 20 dB below the output level, and the steps are
        // no coarser than 0.5 dB from 0.25 % on.
        QVERIFY(within(*sweep.steps.front().outputVrms, outputLevel / 10, 0.01));
        for (std::size_t i = 1; i < sweep.steps.size(); ++i) {
            const double dB = 20 * std::log10(sweep.steps[i].sourceVrms / sweep.steps[i - 1].sourceVrms);
            QVERIFY(dB > 0);
            QVERIFY(dB <= (*sweep.steps[i - 1].thdPercent >= 0.25 ? 0.501 : 2.001));
        }
        QCOMPARE(run.lines.back(), std::string("W0 AP0VL FR1000HZ M1 T0"));
    }

    // Every way a sweep ends: what ended it, how far the amplifier was driven,
    // and that the analyzer was left in standby.
    void stopRules_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<double>("outputLevel");
        QTest::addColumn<double>("stopThd");
        QTest::addColumn<double>("maxPower");  // 0: none
        QTest::addColumn<int>("stopAfter");    // the operator's stop after this many steps; -1: none
        QTest::addColumn<PowerSweepEnd>("end");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("reaches1");
        QTest::addColumn<bool>("reaches10");
        using E = PowerSweepEnd;
        const QStringList none;
        QTest::newRow("stop THD 10 %") << 20.0 << false << 1.0 << 10.0 << 0.0 << -1 << E::StopThd << none << true << true;
        QTest::newRow("stop THD 3 %") << 20.0 << false << 1.0 << 3.0 << 0.0 << -1 << E::StopThd << none << true << false;
        QTest::newRow("maximum power 50 W") << 20.0 << false << 1.0 << 10.0 << 50.0 << -1 << E::MaxPower << none << false << false;
        QTest::newRow("maximum power 80 W") << 20.0 << false << 1.0 << 10.0 << 80.0 << -1 << E::MaxPower << none << true << false;
        QTest::newRow("the source's 6 V") << 2.0 << false << 1.0 << 10.0 << 0.0 << -1 << E::SourceLimit << none << false << false;
        QTest::newRow("output stops rising") << 20.0 << false << 1.0 << 100.0 << 0.0 << -1 << E::OutputNotRising << none << true << true;
        QTest::newRow("dead amplifier") << 20.0 << true << 1.0 << 10.0 << 0.0 << -1 << E::Unfinished << QStringList{lowGain} << false << false;
        QTest::newRow("analyzer error: too little signal") << 20.0 << false << 0.04 << 10.0 << 0.0 << -1 << E::Unfinished << QStringList{noSignal} << false << false;
        QTest::newRow("STOP after 5 steps") << 20.0 << false << 1.0 << 10.0 << 0.0 << 5 << E::Stopped << none << false << false;
        QTest::newRow("STOP before the first step") << 20.0 << false << 1.0 << 10.0 << 0.0 << 0 << E::Stopped << none << false << false;
    }
    void stopRules()
    {
        QFETCH(double, gain);
        QFETCH(bool, dead);
        QFETCH(double, outputLevel);
        QFETCH(double, stopThd);
        QFETCH(double, maxPower);
        QFETCH(int, stopAfter);
        QFETCH(PowerSweepEnd, end);
        QFETCH(QStringList, messages);
        QFETCH(bool, reaches1);
        QFETCH(bool, reaches10);
        sim::SimSettings bench;
        bench.amp.gain = gain;
        if (dead)
            bench.fault = sim::Fault::DeadAmplifier;
        PowerSweepSettings settings;
        settings.stopThdPercent = stopThd;
        if (maxPower > 0)
            settings.maxPowerW = maxPower;
        const SimRun run = runOnSimulator(bench, outputLevel, settings, stopAfter);
        using E = PowerSweepEnd;
        QCOMPARE(run.lines.back(), std::string("W0 AP0VL FR1000HZ M1 T0"));
        if (dead) {
            // The guard refuses: nothing of the sweep goes out.
            QCOMPARE(run.refused, std::optional<GuardVerdict>(GuardVerdict::LowGain));
            QCOMPARE(texts({*guardNotice(*run.refused)}), messages);
            QCOMPARE(run.lines, (std::vector<std::string>{"AU FR1KZ AP 100MV M1 L1 T3", "W0 AP0VL FR1000HZ M1 T0"}));
            return;
        }
        QVERIFY(!run.refused);
        QCOMPARE(texts(run.swept.notices), messages);
        const PowerSweep& sweep = *run.swept.value;
        QCOMPARE(sweep.end, end);
        const PowerFigures figures = powerFigures(sweep);
        QCOMPARE(figures.at1PercentW.has_value(), reaches1);
        QCOMPARE(figures.at10PercentW.has_value(), reaches10);
        // One standby, at the end, and nothing after it.
        QCOMPARE(std::count(run.lines.begin(), run.lines.end(), std::string("W0 AP0VL FR1000HZ M1 T0")), 2);
        for (const PowerStep& step : sweep.steps)
            QVERIFY(step.sourceVrms <= 6.0);
        // Two lines a step, the gain's line and two standbys.
        QCOMPARE(int(run.lines.size()), 3 + 2 * int(sweep.steps.size()));
        switch (end) {
        case E::StopThd:
            // Only the last step reached the stop value.
            for (std::size_t i = 0; i + 1 < sweep.steps.size(); ++i)
                QVERIFY(*sweep.steps[i].thdPercent < stopThd);
            QVERIFY(*sweep.steps.back().thdPercent >= stopThd);
            break;
        case E::MaxPower:
            for (const PowerStep& step : sweep.steps)
                QVERIFY(*stepPowerW(step, 8) <= maxPower);
            QVERIFY(*sweep.steps.back().thdPercent < stopThd);
            break;
        case E::SourceLimit:
            QCOMPARE(sweep.steps.back().sourceVrms, 6.0);
            QVERIFY(sweep.steps[sweep.steps.size() - 2].sourceVrms < 6.0);
            break;
        case E::OutputNotRising: {
            const PowerStep& last = sweep.steps.back();
            const PowerStep& before = sweep.steps[sweep.steps.size() - 2];
            const double risenDb = 20 * std::log10(*last.outputVrms / *before.outputVrms);
            const double stepDb = 20 * std::log10(last.sourceVrms / before.sourceVrms);
            QVERIFY(risenDb < stepDb / 10);
            QVERIFY(*last.thdPercent < stopThd);
            break;
        }
        case E::Stopped:
            // The next step's first line never went out; the standby did.
            QCOMPARE(int(sweep.steps.size()), stopAfter);
            QCOMPARE(run.swept.notices.back().id, NoticeId::Stopped);
            break;
        case E::Unfinished:
            // The one step began, its level read; its THD+N reading failed.
            QCOMPARE(int(sweep.steps.size()), 1);
            QVERIFY(sweep.steps[0].outputVrms);
            QVERIFY(!sweep.steps[0].thdPercent);
            break;
        case E::StepLimit:
        case E::ImplausibleOutput:
        case E::MaxPowerPassed:
            break;
        }
    }

    // How a step's output followed its source's step (here 2 dB, from 1 V):
    // dB for dB, less once clipping, never more than 1 dB beyond; a fall of
    // more than 0.1 dB is no following either.
    void stepRises_data()
    {
        QTest::addColumn<double>("riseDb");  // the output's, for a source step of 2 dB
        QTest::addColumn<StepRise>("judged");
        QTest::newRow("with its source") << 2.0 << StepRise::Follows;
        QTest::newRow("half the step, past clipping") << 1.0 << StepRise::Follows;
        QTest::newRow("0.9 dB beyond the step") << 2.9 << StepRise::Follows;
        QTest::newRow("1.1 dB beyond the step") << 3.1 << StepRise::Jumped;
        QTest::newRow("twice the output: 8 dB") << 8.0 << StepRise::Jumped;
        QTest::newRow("less than a tenth of the step") << 0.19 << StepRise::NotRising;
        QTest::newRow("flat") << 0.0 << StepRise::NotRising;
        QTest::newRow("0.09 dB down") << -0.09 << StepRise::NotRising;
        QTest::newRow("0.11 dB down") << -0.11 << StepRise::FellBack;
        QTest::newRow("half the output: 6 dB down") << -6.0 << StepRise::FellBack;
    }
    void stepRises()
    {
        QFETCH(double, riseDb);
        QFETCH(StepRise, judged);
        const double sourceStep = std::pow(10.0, 2.0 / 20);
        const PowerStep before{0.05, 1.0, 0.01};
        const PowerStep step{0.05 * sourceStep, std::pow(10.0, riseDb / 20), std::nullopt};
        QCOMPARE(stepRise(before, step), judged);
        // An output that came from nothing did not come from its source.
        QCOMPARE(stepRise(PowerStep{0.05, 0.0, 0.01}, step), StepRise::Jumped);
        // With a reading missing there is nothing to judge.
        QCOMPARE(stepRise(PowerStep{0.05, std::nullopt, std::nullopt}, step), StepRise::Follows);
    }

    // A step the sweep cannot believe, or whose power passes the maximum,
    // ends it at once, byte for byte: its level line was the last before the
    // standby (no THD+N line drives the amplifier again), it is kept with
    // its level alone, the notice names it, and no figure comes from it.
    void unbelievedStepsEndAtOnce_data()
    {
        QTest::addColumn<double>("secondLevel");  // the second step's output, 2 dB of source after 0.1 V
        QTest::addColumn<double>("maxPower");     // W; 0: none
        QTest::addColumn<PowerSweepEnd>("end");
        QTest::addColumn<QStringList>("messages");
        using E = PowerSweepEnd;
        QTest::newRow("output x2: 8.02 dB for 2 dB")
            << 0.2519 << 0.0 << E::ImplausibleOutput
            << QStringList{"Output level rose 8.02 dB at power sweep step 2 for a source step of 2.00 dB.\n"
                           "The amplifier may be oscillating- aborting test."};
        QTest::newRow("output falls back 1.94 dB")
            << 0.08 << 0.0 << E::ImplausibleOutput
            << QStringList{"Output level fell 1.94 dB at power sweep step 2 though the source rose.\n"
                           "Check connections and DUT- aborting test."};
        // 1.25 mW times 2 dB predicts 1.98 mW, within 2.2 mW; 2.61 dB gives 2.28 mW.
        QTest::newRow("power past the maximum, though predicted within it")
            << 0.135 << 0.0022 << E::MaxPowerPassed
            << QStringList{"Output power 0.0023 W at power sweep step 2 is beyond the maximum power of 0.0022 W- "
                           "aborting test."};
        QTest::newRow("output x2 and past the maximum: both told")
            << 0.2519 << 0.0022 << E::ImplausibleOutput
            << QStringList{"Output level rose 8.02 dB at power sweep step 2 for a source step of 2.00 dB.\n"
                           "The amplifier may be oscillating- aborting test.",
                           "Output power 0.0079 W at power sweep step 2 is beyond the maximum power of 0.0022 W- "
                           "aborting test."};
        QTest::newRow("0.9 dB beyond the step: believed") << 0.1396 << 0.0 << E::StopThd << QStringList{};
    }
    void unbelievedStepsEndAtOnce()
    {
        QFETCH(double, secondLevel);
        QFETCH(double, maxPower);
        QFETCH(PowerSweepEnd, end);
        QFETCH(QStringList, messages);
        ScriptedTransport scripted = scriptedTransport();
        ScriptedDriver* fake = scripted.fake;
        Analyzer analyzer(std::move(scripted.transport));
        QVERIFY(!analyzer.connect(LinkAddress{}));
        fake->written.clear();
        // The first step: 0.1 V at 0.01 %; the second's level; its THD+N at
        // the stop value, read only where the level was believed.
        for (double answer : {0.1, 0.01, secondLevel, 12.5})
            fake->queueReading(reading(answer));
        std::vector<PowerStep> handed;
        PowerSweepSink sink;
        sink.step = [&](const PowerStep& step) { handed.push_back(step); };
        PowerSweepSettings settings;
        if (maxPower > 0)
            settings.maxPowerW = maxPower;
        const Measured<PowerSweep> swept = runPowerSweep(analyzer, settings, 20.0, 1.0, sink);
        QCOMPARE(texts(swept.notices), messages);
        const PowerSweep& sweep = *swept.value;
        QCOMPARE(sweep.end, end);
        QCOMPARE(int(sweep.steps.size()), 2);
        QCOMPARE(int(handed.size()), 2);
        QCOMPARE(sweep.steps[1].outputVrms, std::optional<double>(secondLevel));
        std::vector<std::string> expected{"FR10000E-1HZ AP50000E-7VL M1 L2 T3", "FR10000E-1HZ AP50000E-7VL M3 L2 T3",
                                          "FR10000E-1HZ AP62946E-7VL M1 L2 T3"};
        if (messages.isEmpty())
            expected.push_back("FR10000E-1HZ AP62946E-7VL M3 L2 T3");
        expected.push_back("W0 AP0VL FR1000HZ M1 T0");
        QCOMPARE(fake->lines(), expected);
        if (messages.isEmpty()) {
            QCOMPARE(sweep.steps[1].thdPercent, std::optional<double>(12.5));
            QVERIFY(powerFigures(sweep).at1PercentW);
            return;
        }
        // Kept with its level alone; the figures never reach it.
        QCOMPARE(sweep.steps[1].thdPercent, std::optional<double>());
        QCOMPARE(swept.notices.front().number, 2.0);
        QVERIFY(!powerFigures(sweep).at1PercentW && !powerFigures(sweep).at10PercentW);
    }

    // The simulated amplifier misbehaving as it is driven harder: one that
    // breaks into oscillation (its output x2 on one step, x3 near the top),
    // one whose protection folds the output back, one whose gain expands
    // past --power-max. Each sweep ends at the step that showed it, with its
    // notice naming that step and standby straight after its level line; the
    // steps before it are believed and give what figures they reached, and
    // none comes from it. An expanding gain with no maximum is believed: it
    // rises half a dB beyond each 2 dB step, well inside the margin.
    void misbehavingAmplifiers_data()
    {
        QTest::addColumn<double>("jumpVolts");  // 0: none
        QTest::addColumn<double>("jumpTimes");
        QTest::addColumn<double>("expandVolts");  // 0: none
        QTest::addColumn<double>("clip");
        QTest::addColumn<double>("maxPower");  // 0: none
        QTest::addColumn<PowerSweepEnd>("end");
        QTest::addColumn<QList<NoticeId>>("notices");
        QTest::addColumn<bool>("reaches1");
        using E = PowerSweepEnd;
        using N = NoticeId;
        QTest::newRow("oscillates from 10 V: x2") << 10.0 << 2.0 << 0.0 << 30.0 << 0.0 << E::ImplausibleOutput
                                                 << QList<N>{N::PowerOutputJumped} << false;
        QTest::newRow("oscillates near the top: x3") << 25.0 << 3.0 << 0.0 << 30.0 << 0.0 << E::ImplausibleOutput
                                                    << QList<N>{N::PowerOutputJumped} << true;
        QTest::newRow("x2 past the maximum") << 15.0 << 2.0 << 0.0 << 100.0 << 80.0 << E::ImplausibleOutput
                                            << QList<N>{N::PowerOutputJumped, N::PowerMaxPassed} << false;
        QTest::newRow("folds back to half") << 15.0 << 0.5 << 0.0 << 30.0 << 0.0 << E::ImplausibleOutput
                                           << QList<N>{N::PowerOutputFell} << false;
        // From 6.92 V on: the step at 19.5 V (47.5 W) predicts 75 W for the
        // next, which gives 26 V (84.5 W).
        QTest::newRow("gain expands past 80 W") << 0.0 << 2.0 << 6.92 << 100.0 << 80.0 << E::MaxPowerPassed
                                               << QList<N>{N::PowerMaxPassed} << false;
        QTest::newRow("gain expands, no maximum") << 0.0 << 2.0 << 10.0 << 30.0 << 0.0 << E::StopThd << QList<N>{}
                                                 << true;
    }
    void misbehavingAmplifiers()
    {
        QFETCH(double, jumpVolts);
        QFETCH(double, jumpTimes);
        QFETCH(double, expandVolts);
        QFETCH(double, clip);
        QFETCH(double, maxPower);
        QFETCH(PowerSweepEnd, end);
        QFETCH(QList<NoticeId>, notices);
        QFETCH(bool, reaches1);
        sim::SimSettings bench;
        bench.amp.jumpVolts = jumpVolts;
        bench.amp.jumpTimes = jumpTimes;
        bench.amp.expandVolts = expandVolts;
        bench.amp.clipVolts = clip;
        PowerSweepSettings settings;
        if (maxPower > 0)
            settings.maxPowerW = maxPower;
        const SimRun run = runOnSimulator(bench, 1.0, settings);
        QVERIFY(!run.refused);
        const PowerSweep& sweep = *run.swept.value;
        QCOMPARE(sweep.end, end);
        QList<NoticeId> told;
        for (const Notice& notice : run.swept.notices) {
            told << notice.id;
            QCOMPARE(notice.number, double(sweep.steps.size()));  // the step that ended it, from 1
        }
        QCOMPARE(told, notices);
        const PowerFigures figures = powerFigures(sweep);
        QCOMPARE(figures.at1PercentW.has_value(), reaches1);
        // The standby follows the gain's and the sweep's lines once.
        QCOMPARE(run.lines.back(), std::string("W0 AP0VL FR1000HZ M1 T0"));
        QCOMPARE(std::count(run.lines.begin(), run.lines.end(), std::string("W0 AP0VL FR1000HZ M1 T0")), 2);
        if (notices.isEmpty()) {
            QCOMPARE(int(run.lines.size()), 3 + 2 * int(sweep.steps.size()));
            QVERIFY(figures.at10PercentW);
            return;
        }
        // The last step went out as its level line alone.
        QCOMPARE(int(run.lines.size()), 3 + 2 * int(sweep.steps.size()) - 1);
        QVERIFY(run.lines[run.lines.size() - 2].find(" M1 L2 T3") != std::string::npos);
        const PowerStep& last = sweep.steps.back();
        QVERIFY(last.outputVrms && !last.thdPercent);
        // Every step before it was believed, and measured whole.
        for (std::size_t i = 0; i + 1 < sweep.steps.size(); ++i) {
            QVERIFY(sweep.steps[i].thdPercent);
            if (i > 0) {
                const StepRise rise = stepRise(sweep.steps[i - 1], sweep.steps[i]);
                QVERIFY(rise == StepRise::Follows);
            }
            if (maxPower > 0)
                QVERIFY(*stepPowerW(sweep.steps[i], 8) <= maxPower);
        }
        // The figures are those of the steps before it.
        PowerSweep before = sweep;
        before.steps.pop_back();
        before.end = PowerSweepEnd::StopThd;
        QCOMPARE(figures.at1PercentW, powerFigures(before).at1PercentW);
        QCOMPARE(figures.at10PercentW, std::optional<double>());
        if (end == PowerSweepEnd::MaxPowerPassed) {
            // Past the maximum by the one step that showed it, not on to 199 W.
            const double watts = *stepPowerW(last, 8);
            QVERIFY(watts > maxPower);
            QVERIFY2(watts < maxPower * 1.5, qPrintable(QString::number(watts)));
        }
    }
};

QTEST_MAIN(TestPowerSweep)
#include "test_power_sweep.moc"
