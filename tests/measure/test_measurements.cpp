// The measurements byte for byte through the scripted controller, with the
// results and notices they return; the sweep plan from the window's inputs;
// and whole sweeps against the simulated bench.
#include "app/main_window.h"
#include "link/analyzer.h"
#include "link/sim_transport.h"
#include "measure/measurements.h"
#include "measure/gain_guard.h"
#include "measure/inputs.h"
#include "platform/host.h"
#include "scripted_driver.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

// Lets GuardVerdict be a column in the guard rows.
Q_DECLARE_METATYPE(GuardVerdict)

namespace {

// The standby line as the scripted driver logs it. It is written after every measurement, whether
// it succeeds or fails.
const std::string standby = "FT_Write \"W0 AP0VL FR1000HZ M1 T0\\n\"";
// The plan's notice for a per-decade count the analyzer does not offer; its lines are separated by
// \r\n, unlike the error notices.
const QString nonStandard =
    QStringLiteral("Non-standard number of points\r\nDefaulting to 10 points per decade");
// The notice for a reading the analyzer sent as its error 96.
const QString noSignal = QStringLiteral("The analyzer reported error 96: no signal at its input- aborting test.");
// The notice for bytes that arrived but were no reading, as opposed to readTimedOut for a reading
// that never fully arrived.
const QString readFailed =
    QStringLiteral("Communication or other error- Error code =  153\nCheck connections and unplug/plug Prologix interface.");
// A reading that did not all come in time names the step that waited, the line it answers and the wait.
QString readTimedOut(const QString& step, const QString& line)
{
    // The 30 s is the wait reported by the analyzer built in init, which is given no limit of its
    // own.
    return QStringLiteral("Communication or other error- Error code =  153\n"
                          "No complete reading came within 30 s for %1, after the line \"%2\".\n"
                          "Check connections and unplug/plug Prologix interface.")
        .arg(step, line);
}

// The full text of each notice in order, so a list of notices can be compared in one QCOMPARE.
QStringList texts(const Notices& notices)
{
    QStringList shown;
    for (const Notice& notice : notices)
        shown << QString::fromStdString(noticeText(notice).text);
    return shown;
}

// The analyzer's form of a value.
const auto reading = &analyzerReading;

}  // namespace

// Each test gets a fresh record, window, scripted driver and analyzer from init, and cleanup drops
// them.
class TestMeasurements : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::DialogWindow> window;
    // The analyzer owns the transport and with it the scripted driver. fake only points into it,
    // and is set to null where the analyzer is replaced by one on the simulator.
    std::unique_ptr<Analyzer> analyzer;
    ScriptedDriver* fake = nullptr;
    // Holds the window's settings, the 256 point sweep table and the source amplitude text a sweep
    // sends.
    MeasurementRecord record;

    // The calls since the last mark, with the waits in their place.
    const std::vector<std::string>& calls() const { return fake->log; }
    // Counts exact matches among the logged calls, e.g. how many times standby was written.
    long long callsOf(const std::string& call) const { return std::count(fake->log.begin(), fake->log.end(), call); }

    void setInputs(const char* start, const char* stop, const char* perDecade, const char* level = "1.000")
    {
        // The controls take the start, stop, per-decade and level texts. readWindowInputs then
        // parses all of them into the settings, including the derived point count.
        window->setText(1013, start);
        window->setText(1014, stop);
        window->setText(1043, perDecade);
        window->setText(1051, level);
        readWindowInputs(*window, record.settings);
    }

    void fillTable(double value)
    {
        // Marks every point of the table, so points a sweep never reaches can be told apart, e.g.
        // as -1 in the failure tests.
        for (SweepPoint& point : record.sweepTable)
            point = SweepPoint{value, value, value};
    }

    Measured<GainMeasurement> gainOf(double level)
    {
        // One 12 byte reading is queued for the one read the gain measurement makes.
        fake->queueReading(reading(level));
        return measureGain(*analyzer, record.settings.outputLevel, 100);
    }

    // A sweep of the record's plan that stores each point as it comes, as the
    // window and the batch run do.
    Measured<bool> sweep(SweepKind kind, const std::string& code = "17.4SP")
    {
        SweepSink sink;
        // Stores each point where runSweep says, under the value for this kind, together with its
        // frequency.
        sink.point = [this, kind](int index, double frequencyHz, double value) {
            SweepPoint& point = record.sweepTable[std::size_t(index)];
            point.value(kind) = value;
            point.frequencyHz = frequencyHz;
        };
        // The default code "17.4SP" is the one resolutionCodes expects for 10 points per decade.
        return runSweep(*analyzer, kind, record.settings, code, record.sourceAmplitudeText, sink);
    }

private slots:
    void init()
    {
        // The record is reset first, so no settings or points carry over from the previous test.
        record = MeasurementRecord{};
        window = createMainWindow();
        // The lists are filled so readWindowInputs finds the start-up selections that testInputs
        // checks.
        for (int id : {1043, 1051, 1052, 1053, 1074, 1075})
            fillComboList(*window, id);
        ScriptedTransport scripted = scriptedTransport();
        fake = scripted.fake;
        analyzer = std::make_unique<Analyzer>(std::move(scripted.transport));
        // Each platform sleep is logged as "sleep N" among the driver calls, so expected call
        // lists show waits in their place. The check on fake stops logging once the scripted
        // driver is gone.
        platform::setSleepHook([this](int ms) {
            if (fake)
                fake->log.push_back("sleep " + std::to_string(ms));
        });
        // The connect's own calls are cleared, so each test sees only what its measurement sends.
        QVERIFY(!analyzer->connect(LinkAddress{}));
        fake->log.clear();
    }
    void cleanup()
    {
        // The hook is dropped before the driver it writes to goes away with the analyzer.
        platform::setSleepHook({});
        fake = nullptr;
        analyzer.reset();
        window.reset();
    }

    void readingFormOfTheFixture()
    {
        // Five digits of mantissa with a two-digit exponent: 85.456 is sent as 85456 times 10 to
        // the -3.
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
        QTest::addColumn<QString>("leftLabel");   // the axis ends under the graph, in Hz
        QTest::addColumn<QString>("rightLabel");
        // The point count is the number of decades times the points per decade, rounded: 20 to
        // 20000 Hz is 3 decades, and 3 × 10 gives 30. For 20 to 15000 Hz, log10(750) × 10 is
        // 28.75, which rounds to 29.
        QTest::newRow("default plan") << "20" << "20000" << "10" << "20000E-3" << "20000E+0" << 10 << 30 << "20 Hz" << "20k Hz";
        QTest::newRow("28.75 rounds to 29") << "20" << "15000" << "10" << "20000E-3" << "15000E+0" << 10 << 29 << "20 Hz" << "15k Hz";
        QTest::newRow("22.5 Hz") << "22.5" << "20000" << "10" << "22500E-3" << "20000E+0" << 10 << 29 << "22.5 Hz" << "20k Hz";
        // The start is kept to five digits, 12346, so log10(20000 / 12346) × 10 is about 2.09,
        // which gives 2 points.
        QTest::newRow("five digits") << "12345.6" << "20000" << "10" << "12346E+0" << "20000E+0" << 10 << 2 << "12.3k Hz" << "20k Hz";
        QTest::newRow("25.1 Hz") << "25.1" << "20000" << "1" << "25100E-3" << "20000E+0" << 1 << 3 << "25.1 Hz" << "20k Hz";
        // A fractional per-decade value is cut to a whole number: 10.9 becomes 10.
        QTest::newRow("10.9 per decade") << "20" << "20000" << "10.9" << "20000E-3" << "20000E+0" << 10 << 30 << "20 Hz" << "20k Hz";
        QTest::newRow("500 over a decade") << "20" << "200" << "500" << "20000E-3" << "20000E-2" << 500 << 500 << "20 Hz" << "200 Hz";
        QTest::newRow("100 per decade") << "20" << "20000" << "100" << "20000E-3" << "20000E+0" << 100 << 300 << "20 Hz" << "20k Hz";
        QTest::newRow("equal") << "1000" << "1000" << "10" << "10000E-1" << "10000E-1" << 10 << 0 << "1k Hz" << "1k Hz";
        // A start that is zero or not a number gives no points and the label "---".
        QTest::newRow("zero start") << "0" << "20000" << "10" << "0E+0" << "20000E+0" << 10 << 0 << "---" << "20k Hz";
        QTest::newRow("text start") << "abc" << "20000" << "10" << "0E+0" << "20000E+0" << 10 << 0 << "---" << "20k Hz";
        QTest::newRow("reversed stores 0") << "20000" << "20" << "10" << "20000E+0" << "20000E-3" << 10 << 0 << "20k Hz" << "20 Hz";
        QTest::newRow("negative per decade") << "20" << "20000" << "-5" << "20000E-3" << "20000E+0" << 0 << 0 << "20 Hz" << "20k Hz";
        // A per-decade value past the field's range is held at 65535, and so is the point count.
        QTest::newRow("huge per decade held") << "20" << "20000" << "1e9" << "20000E-3" << "20000E+0" << 65535 << 65535 << "20 Hz" << "20k Hz";
    }
    void testInputs()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, perDecade);
        window->setText(1013, start.toStdString());
        window->setText(1014, stop.toStdString());
        window->setText(1043, perDecade.toStdString());
        readWindowInputs(*window, record.settings);
        const TestSettings& s = record.settings;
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
        const TestSettings& s = record.settings;
        // Points are spaced logarithmically: point i lies at start × 10^(i / perDecade). So point
        // 1 is 20 × 10^0.1 = 25.179 Hz and point 30 is 20 × 10^3 = 20000 Hz.
        QCOMPARE(pointFrequency(s, 0), 20.0);
        QVERIFY(qAbs(pointFrequency(s, 1) - 25.179) < 0.001);
        QVERIFY(qAbs(pointFrequency(s, 2) - 31.698) < 0.001);
        QVERIFY(qAbs(pointFrequency(s, 30) - 20000) < 1e-9);
        setInputs("20", "15000", "10");
        // Point 29 of the 20 to 15000 Hz plan is 20 × 10^2.9, about 15887 Hz.
        QVERIFY(qAbs(pointFrequency(s, 29) - 15887) < 1);
        setInputs("12345.6", "20000", "10");
        // Point 0 is the start as stored, rounded to five digits.
        QCOMPARE(pointFrequency(s, 0), 12346.0);
    }

    void resolutionCodes_data()
    {
        QTest::addColumn<QString>("perDecade");
        QTest::addColumn<QString>("code");
        // The nine per-decade values the analyzer offers, in order, map to the codes 17.1SP
        // through 17.9SP.
        const char* values[] = {"1", "2", "5", "10", "20", "50", "100", "200", "500"};
        for (int i = 0; i < 9; ++i)
            QTest::newRow(values[i]) << values[i] << QStringLiteral("17.%1SP").arg(i + 1);
    }
    void resolutionCodes()
    {
        QFETCH(QString, perDecade);
        setInputs("20", "20000", perDecade.toLatin1().constData());
        Notices notices;
        QTEST(QString::fromStdString(sweepResolutionCode(record.settings, notices)), "code");
        // An offered value gives its code with no notice.
        QVERIFY(notices.empty());
    }

    void gain_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("gain");
        QTest::addColumn<QString>("amplitude");
        // The gain reading is taken at 100 mV, so the gain is the level over 0.1 V: a level of 2.0
        // gives a gain of 20. The source amplitude is the output level over the gain, 2.828 / 20 =
        // 0.1414, written as "14140E-5".
        QTest::newRow("gain 20") << 2.0 << "2.828" << "20.000" << 20.0 << "14140E-5";
        QTest::newRow("gain 0.04") << 0.004 << "1.000" << "0.040" << 0.04 << "25000E-3";
        QTest::newRow("needs 5.5556 V") << 0.18 << "10" << "1.800" << 1.8 << "55556E-4";
        QTest::newRow("needs 5 V") << 0.2 << "10" << "2.000" << 2.0 << "50000E-4";
        // A dead amplifier gives a gain of 0, so the amplitude text is "inf".
        QTest::newRow("dead") << 0.0 << "1.000" << "0.000" << 0.0 << "inf";
    }
    void gain()
    {
        QFETCH(double, level);
        QFETCH(QString, output);
        setInputs("20", "20000", "10", output.toLatin1().constData());
        const Measured<GainMeasurement> measured = gainOf(level);
        QVERIFY(measured.value);
        QTEST(QString::fromStdString(gainText(measured.value->gain)), "text");
        QTEST(measured.value->gain, "gain");
        QTEST(QString::fromStdString(measured.value->sourceAmplitudeText), "amplitude");
        // Each gain measurement is: purge, send the 1 kHz 100 mV line, wait 500 ms, read one 12
        // byte reading, then standby.
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\"",
                                                     "sleep 500", "FT_Read 12", standby}));
        QVERIFY(measured.notices.empty());
    }

    void gainReadFailureGivesNoGain()
    {
        // Nothing is queued, so the one read times out.
        const Measured<GainMeasurement> measured = measureGain(*analyzer, 1.0, 100);
        QVERIFY(!measured.value);
        // The analyzer is left in standby after the failure, and only that follows it.
        const std::vector<std::string> all = calls();
        // The failed read is followed by standby and nothing else.
        QVERIFY(all.size() >= 2);
        QCOMPARE(all[all.size() - 2], std::string("FT_Read 12"));
        QCOMPARE(all.back(), standby);
        QCOMPARE(texts(measured.notices),
                 QStringList{readTimedOut(QStringLiteral("the gain measurement's level reading at 1 kHz"),
                                          QStringLiteral("AU FR1KZ AP 100MV M1 L1 T3"))});
    }

    void analyzerErrorAtTheGainGivesNoGain()
    {
        setInputs("20", "20000", "10");
        // A reading in this form is how the analyzer reports its error 96, as the notice compared
        // below says.
        fake->queueReading("+90096E+05\r\n");
        const Measured<GainMeasurement> measured = measureGain(*analyzer, record.settings.outputLevel, 100);
        QVERIFY(!measured.value);
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\"",
                                                     "sleep 500", "FT_Read 12", standby}));
        QCOMPARE(texts(measured.notices), QStringList{noSignal});
    }

    void nonFiniteOutputLevelSendsNothing_data()
    {
        QTest::addColumn<QString>("level");
        // 1e999 parses to an infinity, so the level is not finite.
        QTest::newRow("1e999") << "1e999";
        QTest::newRow("-1e999") << "-1e999";
    }
    void nonFiniteOutputLevelSendsNothing()
    {
        QFETCH(QString, level);
        setInputs("20", "20000", "10", level.toLatin1().constData());
        const Measured<GainMeasurement> measured = gainOf(2.0);
        QVERIFY(!measured.value);
        // Nothing at all is sent to the analyzer, not even the purge.
        QVERIFY(calls().empty());
        QVERIFY(measured.notices.empty());  // the guard that follows says why
        QCOMPARE(testGuardVerdict(record.settings.outputLevel, 20.0, "14140E-5"), GuardVerdict::NoAmplitude);
    }

    void guard_data()
    {
        QTest::addColumn<double>("outputLevel");
        QTest::addColumn<std::optional<double>>("gain");
        QTest::addColumn<QString>("amplitude");
        QTest::addColumn<GuardVerdict>("verdict");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        using Gain = std::optional<double>;
        // A gain below 0.05 is refused as low, while exactly 0.05 passes. No gain, an infinite
        // gain or a NaN gain is also refused as low.
        QTest::newRow("passes") << 1.0 << Gain(20.0) << "50000E-5" << GuardVerdict::Passed;
        QTest::newRow("gain exactly 0.05") << 0.25 << Gain(0.05) << "50000E-4" << GuardVerdict::Passed;
        QTest::newRow("gain 0.049") << 1.0 << Gain(0.049) << "20408E-3" << GuardVerdict::LowGain;
        QTest::newRow("no gain measured") << 1.0 << Gain() << "" << GuardVerdict::LowGain;
        QTest::newRow("infinite gain") << 1.0 << Gain(inf) << "0E+0" << GuardVerdict::LowGain;
        QTest::newRow("gain not a number") << 1.0 << Gain(nan) << "nan" << GuardVerdict::LowGain;
        // An amplitude up to 5.5 V passes. Anything above it, or an amplitude that is not finite,
        // is refused as NoAmplitude.
        QTest::newRow("exactly 5.5 V") << 11.0 << Gain(2.0) << "55000E-4" << GuardVerdict::Passed;
        QTest::newRow("5.5001 V") << 11.0002 << Gain(2.0) << "55001E-4" << GuardVerdict::NoAmplitude;
        QTest::newRow("amplitude inf") << 1e308 << Gain(0.05) << "inf" << GuardVerdict::NoAmplitude;
        QTest::newRow("amplitude rounds past a double") << 1.79769e308 << Gain(1.0) << "17977E+304" << GuardVerdict::NoAmplitude;
        // An output level that is not finite is refused as NoAmplitude whatever the gain.
        QTest::newRow("output level inf") << inf << Gain(0.0) << "" << GuardVerdict::NoAmplitude;
        QTest::newRow("output level -inf") << -inf << Gain(20.0) << "14140E-5" << GuardVerdict::NoAmplitude;
    }
    void guard()
    {
        QFETCH(double, outputLevel);
        QFETCH(std::optional<double>, gain);
        QFETCH(QString, amplitude);
        QFETCH(GuardVerdict, verdict);
        QCOMPARE(testGuardVerdict(outputLevel, gain, amplitude.toStdString()), verdict);
        // A refused test says why, with the dispatcher's caption of one blank.
        const std::optional<Notice> notice = guardNotice(verdict);
        // Only a refusal carries a notice.
        QCOMPARE(notice.has_value(), verdict != GuardVerdict::Passed);
        if (notice)
            QCOMPARE(noticeText(*notice).caption, std::optional<std::string>(" "));
    }

    // A number past what the analyzer's five digits and two-digit exponent can
    // write is no reading of it.
    void readingBeyondTheAnalyzersFormGivesNoGain()
    {
        setInputs("20", "20000", "10");
        // The 12 bytes are padded with spaces after "1E308\r\n".
        fake->queueReading("1E308\r\n     ");
        const Measured<GainMeasurement> measured = measureGain(*analyzer, record.settings.outputLevel, 100);
        QVERIFY(!measured.value);
        QCOMPARE(texts(measured.notices), QStringList{readFailed});
        QCOMPARE(calls().back(), standby);  // whatever the analyzer does now, its source is off
    }

    // The largest reading the analyzer can send still gives a finite gain,
    // which the guard judges as any other.
    void largestReadingGivesAFiniteGain()
    {
        setInputs("20", "20000", "10");
        // At 100 mV this gives a gain near 1e105, which is still a finite double.
        fake->queueReading("+99999E+99\r\n");
        const Measured<GainMeasurement> measured = measureGain(*analyzer, record.settings.outputLevel, 100);
        QVERIFY(measured.value);
        QVERIFY(std::isfinite(measured.value->gain));
        QCOMPARE(testGuardVerdict(record.settings.outputLevel, measured.value->gain,
                                  measured.value->sourceAmplitudeText),
                 GuardVerdict::Passed);
    }

    void analyzerErrorAtTheSignalToNoise()
    {
        fake->queueReading("+90096E+05\r\n");
        // The signal-to-noise line carries the given amplitude text. Unlike the gain, it has no
        // 500 ms sleep before the read.
        const Measured<std::string> ratio = measureSignalToNoise(*analyzer, "50000E-4");
        QVERIFY(!ratio.value);
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AP50000E-4VL FR1KZ S2 L1 T3\\n\"",
                                                     "FT_Read 12", standby}));
        QCOMPARE(texts(ratio.notices), QStringList{noSignal});
    }

    void signalToNoise_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        // The ratio is shown with two decimals: 105.999 rounds up to 106.00.
        QTest::newRow("85.456") << 85.456 << "85.46";
        QTest::newRow("92.3") << 92.3 << "92.30";
        QTest::newRow("105.999") << 105.999 << "106.00";
    }
    void signalToNoise()
    {
        QFETCH(double, ratio);
        fake->queueReading(reading(ratio));
        const Measured<std::string> measured = measureSignalToNoise(*analyzer, "50000E-4");
        QVERIFY(measured.value);
        QTEST(QString::fromStdString(*measured.value), "text");
        QVERIFY(measured.notices.empty());
        QCOMPARE(calls(), (std::vector<std::string>{"FT_Purge 1", "FT_Write \"AP50000E-4VL FR1KZ S2 L1 T3\\n\"",
                                                     "FT_Read 12", standby}));
        // A failed read gives no ratio.
        const Measured<std::string> failed = measureSignalToNoise(*analyzer, "50000E-4");
        QVERIFY(!failed.value);
        QCOMPARE(texts(failed.notices), QStringList{readTimedOut(QStringLiteral("the signal-to-noise reading at 1 kHz"),
                                                                 QStringLiteral("AP50000E-4VL FR1KZ S2 L1 T3"))});
    }

    void wholeResponseExchange()
    {
        // Output 2.828 with a level of 2.0 gives a gain of 20 and an amplitude of "14140E-5",
        // which the sweep line then carries.
        setInputs("20", "20000", "10", "2.828");
        const Measured<GainMeasurement> gain = gainOf(2.0);
        QCOMPARE(gainText(gain.value->gain), std::string("20.000"));
        record.sourceAmplitudeText = gain.value->sourceAmplitudeText;
        // 31 readings, one for each of points 0 to 30.
        fake->queueReading(reading(2.828), 31);
        const Measured<std::string> plan = planSweep(record.settings);
        QCOMPARE(plan.value, std::optional<std::string>("17.4SP"));
        const Measured<bool> swept = sweep(SweepKind::Response, *plan.value);
        QVERIFY(*swept.value);
        QVERIFY(swept.notices.empty());

        // The standby's own reading is taken in before the next line.
        std::vector<std::string> expected = {
            "FT_Purge 1", "FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\"", "sleep 500", "FT_Read 12", standby,
            "FT_Read 12", "FT_Purge 1", "FT_Write \"AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM1 L0 W1 T0\\n\""};
        expected.insert(expected.end(), 31, "FT_Read 12");
        expected.push_back(standby);
        QCOMPARE(calls(), expected);
        for (int i = 0; i <= 30; ++i) {
            QCOMPARE(record.sweepTable[i].level, std::optional<double>(2.828));
            QCOMPARE(record.sweepTable[i].frequencyHz, pointFrequency(record.settings, i));
            QVERIFY(!record.sweepTable[i].thdPercent);
        }
        // Point 31 lies past the plan and is never written.
        QCOMPARE(record.sweepTable[31].frequencyHz, 0.0);
        QVERIFY(!record.sweepTable[31].level);
    }

    void thdAfterResponseKeepsLevels()
    {
        setInputs("20", "20000", "10");
        record.sourceAmplitudeText = "14140E-5";
        // The same 31 points are swept twice, first for the level and then for the THD, each into
        // its own field.
        fake->queueReading(reading(1.5), 31);
        QVERIFY(*sweep(SweepKind::Response).value);
        fake->log.clear();
        fake->queueReading(reading(0.0123), 31);
        QVERIFY(*sweep(SweepKind::Thd).value);
        QCOMPARE(calls().at(0), std::string("FT_Read 12"));  // the standby's own reading
        // A THD sweep differs from a response sweep only in M3 L2.
        QCOMPARE(calls().at(2), std::string("FT_Write \"AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM3 L2 W1 T0\\n\""));
        for (int i = 0; i <= 30; ++i) {
            QCOMPARE(record.sweepTable[i].level, std::optional<double>(1.5));
            QCOMPARE(record.sweepTable[i].thdPercent, std::optional<double>(0.0123));
            // The THD sweep does not change the stored levels or frequencies.
            QCOMPARE(record.sweepTable[i].frequencyHz, pointFrequency(record.settings, i));
        }
    }

    void readFailureAtPointFive()
    {
        setInputs("20", "20000", "10");
        fillTable(-1);
        // Only five readings are queued, so the read at index 5 times out.
        fake->queueReading(reading(1.0), 5);
        const Measured<bool> swept = sweep(SweepKind::Response);
        QVERIFY(!*swept.value);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(record.sweepTable[i].level, std::optional<double>(1.0));
        // From the failing point on, the whole table stays as fillTable left it.
        for (int i = 5; i < 256; ++i) {
            QCOMPARE(record.sweepTable[i].level, std::optional<double>(-1.0));
            QCOMPARE(record.sweepTable[i].frequencyHz, -1.0);
        }
        QCOMPARE(texts(swept.notices),
                 QStringList{readTimedOut(QStringLiteral("the response sweep's level reading at point 6 of 31 (63.246 Hz)"),
                                          QStringLiteral("APVLFA20000E-3HZFB20000E+0HZ17.4SPM1 L0 W1 T0"))});
        QCOMPARE(calls().back(), standby);
        // Standby is written once, at the end, after the failure.
        QCOMPARE(callsOf(standby), 1);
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
        // Bytes that do not start a reading, an infinity, or no number at all each give
        // readFailed. A short reading instead waits out the limit and gives readTimedOut.
        QTest::newRow("out of step at point 3") << false << 3 << QByteArray("X+20000E-04\r") << readFailed;
        QTest::newRow("infinite at point 3") << true << 3 << QByteArray("1E999\r\n     ") << readFailed;
        QTest::newRow("no number at point 0") << false << 0 << QByteArray("??????????\r\n") << readFailed;
        QTest::newRow("last point cut short")
            << false << 30 << QByteArray("+2000")
            << readTimedOut(QStringLiteral("the response sweep's level reading at point 31 of 31 (20000 Hz)"),
                            QStringLiteral("AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM1 L0 W1 T0"));
        QTest::newRow("THD point 2 cut short")
            << true << 1 << QByteArray("+2000")
            << readTimedOut(QStringLiteral("the THD sweep's distortion reading at point 2 of 31 (25.178 Hz)"),
                            QStringLiteral("AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM3 L2 W1 T0"));
    }
    void badReadingEndsTheSweep()
    {
        QFETCH(bool, thd);
        QFETCH(int, failing);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        setInputs("20", "20000", "10");
        record.sourceAmplitudeText = "14140E-5";
        fillTable(-1);
        // failing good readings come first, then the bad bytes, then 40 more that the sweep must
        // never reach.
        fake->queueReading(reading(0.5), failing);
        fake->queueReading(bytes.toStdString());
        fake->queueReading(reading(0.5), 40);
        int started = 0;
        int handedOn = 0;
        const SweepKind kind = thd ? SweepKind::Thd : SweepKind::Response;
        SweepSink sink;
        sink.started = [&] { ++started; };
        sink.point = [&](int index, double frequencyHz, double value) {
            QCOMPARE(index, handedOn);
            ++handedOn;
            record.sweepTable[std::size_t(index)].value(kind) = value;
            record.sweepTable[std::size_t(index)].frequencyHz = frequencyHz;
        };
        const Measured<bool> swept =
            runSweep(*analyzer, kind, record.settings, "17.4SP", record.sourceAmplitudeText, sink);
        QVERIFY(!*swept.value);

        QCOMPARE(texts(swept.notices), QStringList{message});
        // Every way a reading fails leaves the analyzer in standby, once.
        QCOMPARE(callsOf("FT_Read 12"), failing + 1);
        QCOMPARE(callsOf(standby), 1);
        QCOMPARE(calls().back(), standby);
        // The points read before the failure are handed on, nothing of the failing one.
        QCOMPARE(started, 1);
        QCOMPARE(handedOn, failing);
        for (int i = 0; i < 256; ++i) {
            const SweepPoint& point = record.sweepTable[std::size_t(i)];
            QCOMPARE(point.value(kind), std::optional<double>(i < failing ? 0.5 : -1.0));
            QCOMPARE(point.frequencyHz, i < failing ? pointFrequency(record.settings, i) : -1.0);
            // The other kind's value is never touched.
            QCOMPARE(point.value(thd ? SweepKind::Response : SweepKind::Thd), std::optional<double>(-1.0));
        }
        // A failed reading does not drop the link.
        QVERIFY(analyzer->link().connected());
    }

    void nonStandardPointsPerDecade()
    {
        // 3 per decade is not one of the offered values.
        setInputs("20", "20000", "3");
        QCOMPARE(int(record.settings.pointsPerDecade), 3);
        record.sourceAmplitudeText = "14140E-5";
        fake->queueReading(reading(1.0), 31);
        // Told before anything is sent.
        const Measured<std::string> plan = planSweep(record.settings);
        // The notice comes before any line is sent.
        QCOMPARE(texts(plan.notices), QStringList{nonStandard});
        QVERIFY(calls().empty());
        QCOMPARE(plan.value, std::optional<std::string>("17.0SP"));
        QVERIFY(*sweep(SweepKind::Response, *plan.value).value);
        QCOMPARE(calls().at(1), std::string("FT_Write \"AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.0SPM1 L0 W1 T0\\n\""));
        // The plan falls back to 10 per decade and recomputes 30 points, so the sweep reads 31
        // times and ends at 20000 Hz.
        QCOMPARE(int(record.settings.pointsPerDecade), 10);
        QCOMPARE(int(record.settings.pointCount), 30);
        QCOMPARE(callsOf("FT_Read 12"), 31);
        QVERIFY(qAbs(record.sweepTable[30].frequencyHz - 20000) < 1e-9);
    }

    void refusedPlans_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("perDecade");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("pointCount");
        // 300 and 500 points are more than the 256 point table holds.
        QTest::newRow("300 points") << "20" << "20000" << "100" << "Sweep plan exceeds 256 points- aborting test." << 300;
        QTest::newRow("501 points") << "20" << "200" << "500" << "Sweep plan exceeds 256 points- aborting test." << 500;
        // 1e9 is held at 65535, which is not offered, so the plan falls back to 10 per decade and
        // recomputes 30 points.
        QTest::newRow("huge plan") << "20" << "20000" << "1e9" << nonStandard << 30;
        QTest::newRow("reversed") << "20000" << "20" << "10" << "Stop frequency is below start frequency- aborting test." << 0;
        const QString startNotFinite = QStringLiteral("Start frequency is not a finite number- aborting test.");
        const QString stopNotFinite = QStringLiteral("Stop frequency is not a finite number- aborting test.");
        QTest::newRow("start 1e999") << "1e999" << "20000" << "10" << startNotFinite << 0;
        QTest::newRow("stop 1e999") << "20" << "1e999" << "10" << stopNotFinite << 0;
        QTest::newRow("stop -1e999") << "20" << "-1e999" << "10" << stopNotFinite << 0;
        // When both are non-finite, the start is checked first.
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
        const Measured<std::string> plan = planSweep(record.settings);
        QCOMPARE(int(record.settings.pointCount), pointCount);
        QVERIFY(calls().empty());
        // Only the fallback case still yields a plan.
        if (message == nonStandard) {
            // A number the analyzer does not offer becomes 10 per decade, which fits.
            QCOMPARE(texts(plan.notices), QStringList{nonStandard});
            QVERIFY(plan.value);
            return;
        }
        QVERIFY(!plan.value);
        QCOMPARE(texts(plan.notices), QStringList{message});
    }

    void simulatedBenchSweeps()
    {
        sim::SimSettings settings;
        settings.pace = sim::Pace::Instant;
        // fake is set to null before the scripted driver is freed with the old analyzer, so the
        // sleep hook stops logging into it.
        fake = nullptr;
        analyzer = std::make_unique<Analyzer>(std::make_unique<SimTransport>(settings));
        QVERIFY(!analyzer->connect(LinkAddress{}));
        setInputs("20", "20000", "10", "2.828");
        const Measured<GainMeasurement> gain = measureGain(*analyzer, record.settings.outputLevel, 100);
        QVERIFY(gain.value);
        // The simulator's model gives a gain close to 20.
        QVERIFY2(qAbs(gain.value->gain - 20) < 0.1, qPrintable(QString::number(gain.value->gain)));
        record.sourceAmplitudeText = gain.value->sourceAmplitudeText;
        for (SweepKind kind : {SweepKind::Response, SweepKind::Thd}) {
            const Measured<bool> swept = sweep(kind);
            QVERIFY(*swept.value);
            QVERIFY(swept.notices.empty());
        }
        const TestSettings& s = record.settings;
        // Point 17 lies at 1002 Hz: in the band, so about 0 dB.
        const double dB = levelDb(*record.sweepTable[17].level, s.outputLevel);
        QVERIFY2(qAbs(dB) < 0.1, qPrintable(QString::number(dB)));
        // The model's band edges pull the ends down a little, never up.
        QVERIFY(*record.sweepTable[0].level < *record.sweepTable[17].level);
        // Every swept point, 0 to 30, has a THD between 0.0005 and 1 percent.
        for (int i = 0; i <= s.pointCount; ++i) {
            QVERIFY(*record.sweepTable[i].thdPercent > 0.0005);
            QVERIFY(*record.sweepTable[i].thdPercent < 1);
        }
        // The THD at 20000 Hz is above that at 20 Hz.
        QVERIFY(*record.sweepTable[30].thdPercent > *record.sweepTable[0].thdPercent);
    }
};

// The full application object is used because the fixture creates the main window.
QTEST_MAIN(TestMeasurements)
#include "test_measurements.moc"
