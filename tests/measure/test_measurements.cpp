// The measurements byte for byte through the scripted controller, the sweep
// plan from the window's inputs, and whole sweeps against the simulated bench.
#include "core/bench_state.h"
#include "app/main_window.h"
#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "link/ft_api.h"
#include "link/gpib_link.h"
#include "link/sim_driver.h"
#include "measure/measurements.h"
#include "measure/test_guard.h"
#include "measure/test_inputs.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "recording_surface.h"
#include "scripted_driver.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

Q_DECLARE_METATYPE(GuardVerdict)

namespace {

const std::string standby = "FT_Write \"W0 AP0VL FR1000HZ M1 T0\\n\"";
const QString nonStandard =
    QStringLiteral("Non-standard number of points\r\nDefaulting to 10 points per decade");
const QString noSignal = QStringLiteral("The analyzer reported error 96: no signal at its input- aborting test.");
const QString readFailed =
    QStringLiteral("Communication or other error- Error code =  153\nCheck connections and unplug/plug Prologix interface.");

std::string reading(double value)
{
    char text[32];
    // The analyzer's form: sign, five digits, E, signed two-digit exponent, CR LF.
    const double exponent = value == 0 ? 0 : std::floor(std::log10(std::fabs(value))) - 4;
    const double mantissa = std::round(value / std::pow(10.0, exponent));
    std::snprintf(text, sizeof text, "%+06.0fE%+03d\r\n", mantissa, int(exponent));
    return text;
}

}  // namespace

class TestMeasurements : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::DialogWindow> window;
    ScriptedDriver* fake = nullptr;
    std::unique_ptr<RecordingSurface> recorder;
    QStringList messages;

    // The calls since the last mark, with the waits and messages in their place.
    const std::vector<std::string>& calls() const { return fake->log; }
    long long callsOf(const std::string& call) const { return std::count(fake->log.begin(), fake->log.end(), call); }

    void setInputs(const char* start, const char* stop, const char* perDecade, const char* level = "1.000")
    {
        window->setText(1013, start);
        window->setText(1014, stop);
        window->setText(1043, perDecade);
        window->setText(1051, level);
        readTestInputs(*window);
    }

    void fillTable(double value)
    {
        for (SweepPoint& point : benchState.sweepTable)
            point = SweepPoint{value, value, value};
    }

private slots:
    void init()
    {
        benchState = BenchState{};
        window = createMainWindow();
        for (int id : {1043, 1051, 1052, 1053, 1074, 1075})
            fillComboList(*window, id);
        drawGraphFrame(*window);
        auto driver = std::make_unique<ScriptedDriver>();
        fake = driver.get();
        ft::setDriver(std::move(driver));
        platform::setCommandTail({});
        messages.clear();
        platform::setPromptHook([this](const platform::Prompt& prompt) {
            messages << prompt.text;
            if (fake)
                fake->log.push_back("message");
            return QString();
        });
        platform::setSleepHook([this](int ms) {
            if (fake)
                fake->log.push_back("sleep " + std::to_string(ms));
        });
        connectController();
        QCOMPARE(benchState.gpibLink.connected, 1);
        fake->log.clear();
    }
    void cleanup()
    {
        platform::setPromptHook({});
        platform::setSleepHook({});
        ft::setDriver(nullptr);
        fake = nullptr;
        recorder.reset();
        window.reset();
    }

    void readingFormOfTheFixture()
    {
        QCOMPARE(reading(2.0), std::string("+20000E-04\r\n"));
        QCOMPARE(reading(85.456), std::string("+85456E-03\r\n"));
    }

    void testInputs_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("perDecade");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<QString>("stopText");
        QTest::addColumn<int>("pointsPerDecade");
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<QString>("leftLabel");
        QTest::addColumn<QString>("rightLabel");
        QTest::newRow("default plan") << "20" << "20000" << "10" << "20000E-3" << "20000E+0" << 10 << 30 << "20" << "20000";
        QTest::newRow("28.75 rounds to 29") << "20" << "15000" << "10" << "20000E-3" << "15000E+0" << 10 << 29 << "20" << "15000";
        QTest::newRow("22.5 Hz") << "22.5" << "20000" << "10" << "22500E-3" << "20000E+0" << 10 << 29 << "22" << "20000";
        QTest::newRow("five digits") << "12345.6" << "20000" << "10" << "12346E+0" << "20000E+0" << 10 << 2 << "12346" << "20000";
        QTest::newRow("25.1 Hz") << "25.1" << "20000" << "1" << "25100E-3" << "20000E+0" << 1 << 3 << "25" << "20000";
        QTest::newRow("10.9 per decade") << "20" << "20000" << "10.9" << "20000E-3" << "20000E+0" << 10 << 30 << "20" << "20000";
        QTest::newRow("500 over a decade") << "20" << "200" << "500" << "20000E-3" << "20000E-2" << 500 << 500 << "20" << "200";
        QTest::newRow("100 per decade") << "20" << "20000" << "100" << "20000E-3" << "20000E+0" << 100 << 300 << "20" << "20000";
        QTest::newRow("equal") << "1000" << "1000" << "10" << "10000E-1" << "10000E-1" << 10 << 0 << "1000" << "1000";
        QTest::newRow("zero start") << "0" << "20000" << "10" << "0E+0" << "20000E+0" << 10 << 0 << "0" << "20000";
        QTest::newRow("text start") << "abc" << "20000" << "10" << "0E+0" << "20000E+0" << 10 << 0 << "0" << "20000";
        QTest::newRow("reversed stores 0") << "20000" << "20" << "10" << "20000E+0" << "20000E-3" << 10 << 0 << "20000" << "20";
        QTest::newRow("negative per decade") << "20" << "20000" << "-5" << "20000E-3" << "20000E+0" << 0 << 0 << "20" << "20000";
        QTest::newRow("huge per decade held") << "20" << "20000" << "1e9" << "20000E-3" << "20000E+0" << 65535 << 65535 << "20" << "20000";
    }
    void testInputs()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, perDecade);
        window->setText(1013, start.toStdString());
        window->setText(1014, stop.toStdString());
        window->setText(1043, perDecade.toStdString());
        readTestInputs(*window);
        const TestSettings& s = benchState.testSettings;
        QTEST(QString::fromStdString(s.startFrequencyText), "startText");
        QTEST(QString::fromStdString(s.stopFrequencyText), "stopText");
        QTEST(int(s.pointsPerDecade), "pointsPerDecade");
        QTEST(int(s.pointCount), "pointCount");
        QTEST(QString::fromStdString(window->text(1028)), "leftLabel");
        QTEST(QString::fromStdString(window->text(1031)), "rightLabel");
        // The other inputs, with their start-up selections.
        QCOMPARE(s.outputLevel, 1.0);
        QCOMPARE(s.thdScaleMax, 0.1);
        QCOMPARE(s.responseMaxScale, 10.0);
        QCOMPARE(s.responseMinScale, -40.0);
    }

    void pointFrequencies()
    {
        setInputs("20", "20000", "10");
        QCOMPARE(pointFrequency(0), 20.0);
        QVERIFY(qAbs(pointFrequency(1) - 25.179) < 0.001);
        QVERIFY(qAbs(pointFrequency(2) - 31.698) < 0.001);
        QVERIFY(qAbs(pointFrequency(30) - 20000) < 1e-9);
        setInputs("20", "15000", "10");
        QVERIFY(qAbs(pointFrequency(29) - 15887) < 1);
        setInputs("12345.6", "20000", "10");
        QCOMPARE(pointFrequency(0), 12346.0);
    }

    void resolutionCodes_data()
    {
        QTest::addColumn<QString>("perDecade");
        QTest::addColumn<QString>("code");
        const char* values[] = {"1", "2", "5", "10", "20", "50", "100", "200", "500"};
        for (int i = 0; i < 9; ++i)
            QTest::newRow(values[i]) << values[i] << QStringLiteral("17.%1SP").arg(i + 1);
    }
    void resolutionCodes()
    {
        QFETCH(QString, perDecade);
        setInputs("20", "20000", perDecade.toLatin1().constData());
        QTEST(QString::fromStdString(sweepResolutionCode()), "code");
        QVERIFY(messages.isEmpty());
    }

    void gain_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("gain");
        QTest::addColumn<QString>("amplitude");
        QTest::newRow("gain 20") << 2.0 << "2.828" << "20.000" << 20.0 << "14140E-5";
        QTest::newRow("gain 0.04") << 0.004 << "1.000" << "0.040" << 0.04 << "25000E-3";
        QTest::newRow("needs 5.5556 V") << 0.18 << "10" << "1.800" << 1.8 << "55556E-4";
        QTest::newRow("needs 5 V") << 0.2 << "10" << "2.000" << 2.0 << "50000E-4";
        QTest::newRow("dead") << 0.0 << "1.000" << "0.000" << 0.0 << "inf";
    }
    void gain()
    {
        QFETCH(double, level);
        QFETCH(QString, output);
        setInputs("20", "20000", "10", output.toLatin1().constData());
        fake->queueReading(reading(level));
        QTEST(QString::fromStdString(measureGain(100)), "text");
        QTEST(benchState.gain, "gain");
        QTEST(QString::fromStdString(benchState.sourceAmplitudeText), "amplitude");
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\"",
                                                     "sleep 500", "FT_Read 12", standby}));
        QVERIFY(messages.isEmpty());
    }

    void gainReadFailureKeepsEarlierValues()
    {
        benchState.gain = 3;
        benchState.sourceAmplitudeText = "33333E-5";
        QCOMPARE(measureGain(100), std::string());
        QCOMPARE(benchState.gain, 3.0);
        QCOMPARE(benchState.sourceAmplitudeText, std::string("33333E-5"));
        QCOMPARE(calls().back(), std::string("message"));  // no standby after the failure
        QVERIFY(messages.last().contains(QStringLiteral("=  153")));
    }

    void analyzerErrorAtTheGainKeepsEarlierValues()
    {
        setInputs("20", "20000", "10");
        benchState.gain = 3;
        benchState.sourceAmplitudeText = "33333E-5";
        fake->queueReading("+90096E+05\r\n");
        QCOMPARE(measureGain(100), std::string());
        QCOMPARE(benchState.gain, 3.0);
        QCOMPARE(benchState.sourceAmplitudeText, std::string("33333E-5"));
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\"",
                                                     "sleep 500", "FT_Read 12", standby, "message"}));
        QCOMPARE(messages, QStringList{noSignal});
    }

    void nonFiniteOutputLevelSendsNothing_data()
    {
        QTest::addColumn<QString>("level");
        QTest::newRow("1e999") << "1e999";
        QTest::newRow("-1e999") << "-1e999";
    }
    void nonFiniteOutputLevelSendsNothing()
    {
        QFETCH(QString, level);
        setInputs("20", "20000", "10", level.toLatin1().constData());
        benchState.gain = 20;
        benchState.sourceAmplitudeText = "14140E-5";
        fake->queueReading(reading(2.0));
        QCOMPARE(measureGain(100), std::string());
        QVERIFY(calls().empty());
        QVERIFY(messages.isEmpty());  // the guard that follows says why
        QCOMPARE(benchState.gain, 20.0);
        QCOMPARE(benchState.sourceAmplitudeText, std::string("14140E-5"));
        QCOMPARE(testGuardVerdict(), GuardVerdict::NoAmplitude);
    }

    void guard_data()
    {
        QTest::addColumn<double>("outputLevel");
        QTest::addColumn<double>("gain");
        QTest::addColumn<QString>("amplitude");
        QTest::addColumn<GuardVerdict>("verdict");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("passes") << 1.0 << 20.0 << "50000E-5" << GuardVerdict::Passed;
        QTest::newRow("gain exactly 0.05") << 0.25 << 0.05 << "50000E-4" << GuardVerdict::Passed;
        QTest::newRow("gain 0.049") << 1.0 << 0.049 << "20408E-3" << GuardVerdict::LowGain;
        QTest::newRow("infinite gain") << 1.0 << inf << "0E+0" << GuardVerdict::LowGain;
        QTest::newRow("gain not a number") << 1.0 << nan << "nan" << GuardVerdict::LowGain;
        QTest::newRow("exactly 5.5 V") << 11.0 << 2.0 << "55000E-4" << GuardVerdict::Passed;
        QTest::newRow("5.5001 V") << 11.0002 << 2.0 << "55001E-4" << GuardVerdict::NoAmplitude;
        QTest::newRow("amplitude inf") << 1e308 << 0.05 << "inf" << GuardVerdict::NoAmplitude;
        QTest::newRow("amplitude rounds past a double") << 1.79769e308 << 1.0 << "17977E+304" << GuardVerdict::NoAmplitude;
        QTest::newRow("output level inf") << inf << 0.0 << "" << GuardVerdict::NoAmplitude;
        QTest::newRow("output level -inf") << -inf << 20.0 << "14140E-5" << GuardVerdict::NoAmplitude;
    }
    void guard()
    {
        QFETCH(double, outputLevel);
        QFETCH(double, gain);
        QFETCH(QString, amplitude);
        benchState.testSettings.outputLevel = outputLevel;
        benchState.gain = gain;
        benchState.sourceAmplitudeText = amplitude.toStdString();
        QTEST(testGuardVerdict(), "verdict");
    }

    void infiniteGainIsRefused()
    {
        setInputs("20", "20000", "10");
        // The largest reading a double holds, over the 100 mV source.
        fake->queueReading("1E308\r\n     ");
        QCOMPARE(measureGain(100), std::string("inf"));
        QVERIFY(std::isinf(benchState.gain));
        QCOMPARE(testGuardVerdict(), GuardVerdict::LowGain);
    }

    void analyzerErrorAtTheSignalToNoise()
    {
        benchState.sourceAmplitudeText = "50000E-4";
        fake->queueReading("+90096E+05\r\n");
        QCOMPARE(measureSignalToNoise(), std::string());
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AP50000E-4VL FR1KZ S2 L1 T3\\n\"",
                                                     "FT_Read 12", standby, "message"}));
        QCOMPARE(messages, QStringList{noSignal});
    }

    void signalToNoise_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("85.456") << 85.456 << "85.46";
        QTest::newRow("92.3") << 92.3 << "92.30";
        QTest::newRow("105.999") << 105.999 << "106.00";
    }
    void signalToNoise()
    {
        QFETCH(double, ratio);
        benchState.sourceAmplitudeText = "50000E-4";
        fake->queueReading(reading(ratio));
        QTEST(QString::fromStdString(measureSignalToNoise()), "text");
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AP50000E-4VL FR1KZ S2 L1 T3\\n\"",
                                                     "FT_Read 12", standby}));
        // A failed read leaves the text empty.
        QCOMPARE(measureSignalToNoise(), std::string());
    }

    void wholeResponseExchange()
    {
        setInputs("20", "20000", "10", "2.828");
        fake->queueReading(reading(2.0));
        fake->queueReading(reading(2.828), 31);
        QCOMPARE(measureGain(100), std::string("20.000"));
        runResponseSweep();

        std::vector<std::string> expected = {
            "FT_Purge 1", "FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\"", "sleep 500", "FT_Read 12", standby,
            "FT_Purge 1", "FT_Write \"AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM1 L0 W1 T0\\n\""};
        expected.insert(expected.end(), 31, "FT_Read 12");
        expected.push_back(standby);
        QCOMPARE(calls(), expected);
        QVERIFY(messages.isEmpty());
        for (int i = 0; i <= 30; ++i) {
            QCOMPARE(benchState.sweepTable[i].level, 2.828);
            QCOMPARE(benchState.sweepTable[i].frequencyHz, pointFrequency(i));
            QCOMPARE(benchState.sweepTable[i].thdPercent, 0.0);
        }
        QCOMPARE(benchState.sweepTable[31].frequencyHz, 0.0);
        QCOMPARE(benchState.responseSweepCount, 1);
        QCOMPARE(benchState.thdSweepCount, 0);
    }

    void thdAfterResponseKeepsLevels()
    {
        setInputs("20", "20000", "10");
        benchState.sourceAmplitudeText = "14140E-5";
        fake->queueReading(reading(1.5), 31);
        runResponseSweep();
        fake->log.clear();
        fake->queueReading(reading(0.0123), 31);
        runThdSweep();
        QCOMPARE(calls().at(1), std::string("FT_Write \"AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM3 L2 W1 T0\\n\""));
        for (int i = 0; i <= 30; ++i) {
            QCOMPARE(benchState.sweepTable[i].level, 1.5);
            QCOMPARE(benchState.sweepTable[i].thdPercent, 0.0123);
            QCOMPARE(benchState.sweepTable[i].frequencyHz, pointFrequency(i));
        }
        QCOMPARE(benchState.responseSweepCount, 1);
        QCOMPARE(benchState.thdSweepCount, 1);
    }

    void readFailureAtPointFive()
    {
        setInputs("20", "20000", "10");
        fillTable(-1);
        benchState.responseSweepCount = 2;
        fake->queueReading(reading(1.0), 5);
        runResponseSweep();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(benchState.sweepTable[i].level, 1.0);
        for (int i = 5; i < 256; ++i) {
            QCOMPARE(benchState.sweepTable[i].level, -1.0);
            QCOMPARE(benchState.sweepTable[i].frequencyHz, -1.0);
        }
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().contains(QStringLiteral("Error code =  153")));
        QCOMPARE(benchState.responseSweepCount, 2);
        QCOMPARE(calls().back(), std::string("message"));
        QCOMPARE(callsOf(standby), 0);
    }

    void badReadingEndsTheSweep_data()
    {
        QTest::addColumn<bool>("thd");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("error 96 at point 0") << false << 0 << QByteArray("+90096E+05\r\n") << noSignal;
        QTest::newRow("error 96 at point 7, THD") << true << 7 << QByteArray("+90096E+05\r\n") << noSignal;
        QTest::newRow("unknown error at point 7")
            << false << 7 << QByteArray("+90050E+05\r\n")
            << QStringLiteral("The analyzer reported error 50- aborting test.");
        QTest::newRow("out of step at point 3") << false << 3 << QByteArray("X+20000E-04\r") << readFailed;
        QTest::newRow("infinite at point 3") << true << 3 << QByteArray("1E999\r\n     ") << readFailed;
        QTest::newRow("no number at point 0") << false << 0 << QByteArray("??????????\r\n") << readFailed;
        QTest::newRow("last point cut short") << false << 30 << QByteArray("+2000") << readFailed;
    }
    void badReadingEndsTheSweep()
    {
        QFETCH(bool, thd);
        QFETCH(int, failing);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        setInputs("20", "20000", "10");
        benchState.sourceAmplitudeText = "14140E-5";
        fillTable(-1);
        benchState.responseSweepCount = 2;
        benchState.thdSweepCount = 3;
        recorder = std::make_unique<RecordingSurface>();
        platform::setDrawingTarget(recorder.get());
        fake->queueReading(reading(0.5), failing);
        fake->queueReading(bytes.toStdString());
        fake->queueReading(reading(0.5), 40);
        (thd ? runThdSweep : runResponseSweep)();

        QCOMPARE(messages, QStringList{message});
        // Only an analyzer error leaves the analyzer in standby, before its message.
        const bool analyzerError = message.startsWith(QLatin1String("The analyzer"));
        QCOMPARE(callsOf("FT_Read 12"), failing + 1);
        QCOMPARE(callsOf(standby), analyzerError ? 1 : 0);
        QCOMPARE(calls().back(), std::string("message"));
        // The points read before the failure are stored, nothing of the failing one.
        for (int i = 0; i < 256; ++i) {
            const SweepPoint& point = benchState.sweepTable[std::size_t(i)];
            const double stored = thd ? point.thdPercent : point.level;
            QCOMPARE(stored, i < failing ? 0.5 : -1.0);
            QCOMPARE(point.frequencyHz, i < failing ? pointFrequency(i) : -1.0);
            QCOMPARE(thd ? point.level : point.thdPercent, -1.0);
        }
        // Drawn up to the last good point, and not counted.
        const QRgb colour = curveColour(thd ? 3 : 2);
        int drawn = 0;
        for (const RecordingSurface::Call& call : recorder->calls)
            if ((call.kind == RecordingSurface::Kind::Pixel || call.kind == RecordingSurface::Kind::Line)
                && call.colour == colour)
                ++drawn;
        QCOMPARE(drawn, failing);
        QCOMPARE(benchState.responseSweepCount, 2);
        QCOMPARE(benchState.thdSweepCount, 3);
        QCOMPARE(benchState.gpibLink.connected, 1);
    }

    void nonStandardPointsPerDecade()
    {
        setInputs("20", "20000", "3");
        QCOMPARE(int(benchState.testSettings.pointsPerDecade), 3);
        benchState.sourceAmplitudeText = "14140E-5";
        fake->queueReading(reading(1.0), 31);
        runResponseSweep();
        QCOMPARE(messages, QStringList{nonStandard});
        QCOMPARE(calls().at(0), std::string("message"));  // before anything is sent
        QCOMPARE(calls().at(2), std::string("FT_Write \"AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.0SPM1 L0 W1 T0\\n\""));
        QCOMPARE(int(benchState.testSettings.pointsPerDecade), 10);
        QCOMPARE(int(benchState.testSettings.pointCount), 30);
        QCOMPARE(callsOf("FT_Read 12"), 31);
        QVERIFY(qAbs(benchState.sweepTable[30].frequencyHz - 20000) < 1e-9);
    }

    void refusedPlans_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("perDecade");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("pointCount");
        QTest::newRow("300 points") << "20" << "20000" << "100" << "Sweep plan exceeds 256 points- aborting test." << 300;
        QTest::newRow("501 points") << "20" << "200" << "500" << "Sweep plan exceeds 256 points- aborting test." << 500;
        QTest::newRow("huge plan") << "20" << "20000" << "1e9" << nonStandard << 30;
        QTest::newRow("reversed") << "20000" << "20" << "10" << "Stop frequency is below start frequency- aborting test." << 0;
        const QString startNotFinite = QStringLiteral("Start frequency is not a finite number- aborting test.");
        const QString stopNotFinite = QStringLiteral("Stop frequency is not a finite number- aborting test.");
        QTest::newRow("start 1e999") << "1e999" << "20000" << "10" << startNotFinite << 0;
        QTest::newRow("stop 1e999") << "20" << "1e999" << "10" << stopNotFinite << 0;
        QTest::newRow("stop -1e999") << "20" << "-1e999" << "10" << stopNotFinite << 0;
        QTest::newRow("both 1e999") << "1e999" << "1e999" << "10" << startNotFinite << 0;
    }
    void refusedPlans()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, perDecade);
        QFETCH(QString, message);
        QFETCH(int, pointCount);
        setInputs(start.toLatin1().constData(), stop.toLatin1().constData(), perDecade.toLatin1().constData());
        fillTable(-1);
        benchState.sourceAmplitudeText = "14140E-5";
        fake->queueReading(reading(1.0), 31);
        for (auto sweep : {runResponseSweep, runThdSweep})
            sweep();
        if (message == nonStandard) {
            // A number the analyzer does not offer becomes 10 per decade, which fits.
            QCOMPARE(messages.first(), nonStandard);
            QCOMPARE(int(benchState.testSettings.pointCount), pointCount);
            return;
        }
        QCOMPARE(messages, QStringList({message, message}));
        QCOMPARE(calls(), (std::vector<std::string>{"message", "message"}));
        QCOMPARE(int(benchState.testSettings.pointCount), pointCount);
        for (const SweepPoint& point : benchState.sweepTable)
            QVERIFY(point.level == -1 && point.thdPercent == -1 && point.frequencyHz == -1);
        QCOMPARE(benchState.responseSweepCount + benchState.thdSweepCount, 0);
    }

    void simulatedBenchSweeps()
    {
        sim::SimSettings settings;
        settings.pace = sim::Pace::Instant;
        ft::setDriver(std::make_unique<SimDriver>(settings));
        fake = nullptr;
        connectController();
        setInputs("20", "20000", "10", "2.828");
        measureGain(100);
        QVERIFY2(qAbs(benchState.gain - 20) < 0.1, qPrintable(QString::number(benchState.gain)));
        runResponseSweep();
        runThdSweep();
        QVERIFY(messages.isEmpty());
        const TestSettings& s = benchState.testSettings;
        // Point 17 lies at 1002 Hz: in the band, so about 0 dB.
        const double dB = 20 * std::log10(benchState.sweepTable[17].level / s.outputLevel);
        QVERIFY2(qAbs(dB) < 0.1, qPrintable(QString::number(dB)));
        // The model's band edges pull the ends down a little, never up.
        QVERIFY(benchState.sweepTable[0].level < benchState.sweepTable[17].level);
        for (int i = 0; i <= s.pointCount; ++i) {
            QVERIFY(benchState.sweepTable[i].thdPercent > 0.0005);
            QVERIFY(benchState.sweepTable[i].thdPercent < 1);
        }
        QVERIFY(benchState.sweepTable[30].thdPercent > benchState.sweepTable[0].thdPercent);
        QCOMPARE(benchState.responseSweepCount, 1);
        QCOMPARE(benchState.thdSweepCount, 1);
    }
};

QTEST_MAIN(TestMeasurements)
#include "test_measurements.moc"
