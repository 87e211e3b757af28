// The record of what was measured: it starts with nothing measured, a sweep's
// values stand only where and at the frequencies they were measured, clearing
// forgets the measurements, and what derives from it (dB, the files' rounding,
// the point nearest 1 kHz, flatness, the largest THD, a power sweep's powers
// and the power at 1 % and 10 % THD+N) comes out as the files show it,
// leaving out what was not measured.
#include "results/figure_text.h"
#include "results/measurement_record.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

SweepPlan planFrom20Hz(int n, double outputLevel, int perDecade = 10)
{
    SweepPlan plan;
    plan.startFrequencyText = "20000E-3";
    plan.stopFrequencyText = "20000E+0";
    plan.pointsPerDecade = std::uint16_t(perDecade);
    plan.pointCount = std::uint16_t(n);
    plan.outputLevel = outputLevel;
    return plan;
}

// A response and THD sweep of n + 1 points from 20 Hz at 10 points per decade.
MeasurementRecord sweptRecord(int n, double outputLevel)
{
    MeasurementRecord record;
    record.settings.outputLevel = outputLevel;
    record.settings.pointCount = std::uint16_t(n);
    record.sweepPlan = planFrom20Hz(n, outputLevel);
    for (int i = 0; i <= n; ++i) {
        SweepPoint& point = record.sweepTable[std::size_t(i)];
        point.frequencyHz = 20 * std::pow(10.0, i / 10.0);
        point.level = outputLevel;
        point.thdPercent = 0.001;
    }
    return record;
}

}  // namespace

class TestMeasurementRecord : public QObject {
    Q_OBJECT
private slots:
    void startsWithNothingMeasured()
    {
        const MeasurementRecord fresh;
        const TestSettings& s = fresh.settings;
        QCOMPARE(s.outputLevel, 0.0);
        QVERIFY(s.loadResistanceText.empty() && s.startFrequencyText.empty() && s.stopFrequencyText.empty());
        QCOMPARE(int(s.pointsPerDecade) + int(s.pointCount), 0);
        QVERIFY(!fresh.gain);
        QVERIFY(fresh.sourceAmplitudeText.empty() && fresh.snrText.empty());
        QCOMPARE(fresh.responseSweepCount + fresh.thdSweepCount, 0);
        QCOMPARE(fresh.sweepTable.size(), std::size_t(256));
        for (const SweepPoint& p : fresh.sweepTable)
            QVERIFY(p.frequencyHz == 0 && !p.level && !p.thdPercent);
        QVERIFY(!fresh.sweepPlan);
        QVERIFY(!fresh.anythingMeasured());
    }

    void anythingMeasured_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("a gain") << 0;
        QTest::newRow("a ratio") << 1;
        QTest::newRow("one response point") << 2;
        QTest::newRow("one THD point") << 3;
        QTest::newRow("one power step") << 4;
    }
    void anythingMeasured()
    {
        QFETCH(int, what);
        MeasurementRecord record;
        record.sweepPlan = planFrom20Hz(30, 1);  // a plan alone is no measurement
        QVERIFY(!record.anythingMeasured());
        switch (what) {
        case 0: record.gain = 0.001; break;
        case 1: record.snrText = "12.00"; break;
        case 2: record.sweepTable[30].level = 1; break;
        case 3: record.sweepTable[7].thdPercent = 0.01; break;
        default:
            // A power sweep begun is no measurement until a step is in.
            record.powerSweep.emplace();
            QVERIFY(!record.anythingMeasured());
            record.powerSweep->steps.push_back(PowerStep{0.005, 0.1, std::nullopt});
            break;
        }
        QVERIFY(record.anythingMeasured());
        record.clearMeasurements();
        QVERIFY(!record.anythingMeasured());
    }

    // A sweep empties its own column for what it measures; one on other
    // frequencies empties the other column too, so no value stands beside a
    // frequency it was not measured at.
    void startingASweep_data()
    {
        QTest::addColumn<int>("startSecond");  // Hz of the second sweep's plan
        QTest::addColumn<int>("perDecadeSecond");
        QTest::addColumn<bool>("responseKept");
        QTest::newRow("same plan") << 20 << 10 << true;
        QTest::newRow("other points per decade") << 20 << 5 << false;
        QTest::newRow("other start") << 25 << 10 << false;
    }
    void startingASweep()
    {
        QFETCH(int, startSecond);
        QFETCH(int, perDecadeSecond);
        QFETCH(bool, responseKept);
        MeasurementRecord record;
        record.startSweep(SweepKind::Response, planFrom20Hz(30, 2));
        for (int i = 0; i <= 30; ++i)
            record.sweepTable[std::size_t(i)].level = 1.0;
        SweepPlan second = planFrom20Hz(perDecadeSecond * 3, 5, perDecadeSecond);
        second.startFrequencyText = startSecond == 20 ? "20000E-3" : "25000E-3";
        record.sweepTable[3].thdPercent = 0.5;  // an earlier THD sweep's
        record.startSweep(SweepKind::Thd, second);
        QCOMPARE(record.sweepTable[3].level.has_value(), responseKept);
        QVERIFY(!record.sweepTable[3].thdPercent);
        QCOMPARE(record.sweepPlan->pointsPerDecade, std::uint16_t(perDecadeSecond));
        // The levels stay measured against the response's own output level.
        QCOMPARE(record.sweepPlan->outputLevel, responseKept ? 2.0 : 5.0);

        // A new response sweep on the same plan empties its own column only.
        record.sweepTable[3].thdPercent = 0.01;
        SweepPlan third = *record.sweepPlan;
        third.outputLevel = 3;
        record.startSweep(SweepKind::Response, third);
        QVERIFY(!record.sweepTable[3].level);
        QCOMPARE(record.sweepTable[3].thdPercent, std::optional<double>(0.01));
        QCOMPARE(record.sweepPlan->outputLevel, 3.0);
    }

    void eachSweepHoldsItsOwnValue()
    {
        SweepPoint point;
        point.value(SweepKind::Response) = 1.5;
        QCOMPARE(point.level, std::optional<double>(1.5));
        QVERIFY(!point.thdPercent);
        point.value(SweepKind::Thd) = 0.01;
        QCOMPARE(point.thdPercent, std::optional<double>(0.01));
        QCOMPARE(point.level, std::optional<double>(1.5));

        MeasurementRecord record;
        ++record.sweepCount(SweepKind::Thd);
        QCOMPARE(record.thdSweepCount, 1);
        QCOMPARE(record.responseSweepCount, 0);
    }

    void clearingForgetsEveryMeasurement()
    {
        // The largest plan a sweep accepts fills the table exactly.
        MeasurementRecord record = sweptRecord(255, 2);
        record.gain = 20;
        record.sourceAmplitudeText = "10000E-5";
        record.snrText = "89.21";
        record.responseSweepCount = 3;
        record.thdSweepCount = 2;
        record.settings.startFrequencyText = "20000E-3";
        record.powerSweep.emplace().steps.push_back(PowerStep{0.005, 0.1, 0.1});
        record.clearMeasurements();
        QVERIFY(!record.powerSweep);
        QCOMPARE(record.settings.pointCount, std::uint16_t(0));
        QCOMPARE(record.responseSweepCount + record.thdSweepCount, 0);
        QVERIFY(record.snrText.empty());
        for (const SweepPoint& p : record.sweepTable)
            QVERIFY(p.frequencyHz == 0 && !p.level && !p.thdPercent);
        QVERIFY(!record.sweepPlan);
        // The gain too: a data file after clearing holds no gain of before.
        QVERIFY(!record.gain);
        QVERIFY(record.sourceAmplitudeText.empty());
        // The inputs stay.
        QCOMPARE(record.settings.startFrequencyText, std::string("20000E-3"));
        QCOMPARE(record.settings.outputLevel, 2.0);
    }

    void stepPower_data()
    {
        QTest::addColumn<double>("output");  // V; negative: not measured
        QTest::addColumn<double>("load");
        QTest::addColumn<double>("watts");   // negative: none
        QTest::newRow("20 V into 8 ohms") << 20.0 << 8.0 << 50.0;
        QTest::newRow("1 V into 600 ohms") << 1.0 << 600.0 << 1.0 / 600;
        QTest::newRow("0 V") << 0.0 << 8.0 << 0.0;
        QTest::newRow("not measured") << -1.0 << 8.0 << -1.0;
        QTest::newRow("load 0") << 20.0 << 0.0 << -1.0;
        QTest::newRow("load below 0") << 20.0 << -8.0 << -1.0;
        QTest::newRow("past the doubles") << 1e200 << 1e-200 << -1.0;
    }
    void stepPower()
    {
        QFETCH(double, output);
        QFETCH(double, load);
        QFETCH(double, watts);
        PowerStep step;
        if (output >= 0)
            step.outputVrms = output;
        const std::optional<double> power = stepPowerW(step, load);
        QCOMPARE(power.has_value(), watts >= 0);
        if (power)
            QCOMPARE(*power, watts);
    }

    // The power at a THD+N value lies between the two steps around it, on
    // logarithmic axes: a THD+N that rises as a power of the power (the
    // knee's 10 % x (P / P10)^4) is placed exactly, wherever the steps fall.
    void powerAtThdBetweenSteps_data()
    {
        QTest::addColumn<QList<double>>("outputs");  // V, into 8 ohms; negative: not measured
        QTest::addColumn<QList<double>>("thds");     // %; negative: not measured
        QTest::addColumn<double>("thd");
        QTest::addColumn<double>("watts");           // negative: none
        // 8 V, 16 V, 32 V into 8 ohms are 8 W, 32 W, 128 W.
        QTest::newRow("midway on both axes") << QList<double>{8, 16, 32} << QList<double>{0.1, 1, 10} << 3.1622776601683795 << 64.0;
        QTest::newRow("at a step's own value") << QList<double>{8, 16, 32} << QList<double>{0.1, 1, 10} << 1.0 << 32.0;
        QTest::newRow("a power law, 1 %") << QList<double>{20, 24, 28} << QList<double>{10 * std::pow(20.0 / 30, 8), 10 * std::pow(24.0 / 30, 8), 10 * std::pow(28.0 / 30, 8)} << 1.0 << 900 * std::pow(0.1, 0.25) / 8;
        QTest::newRow("a quarter of the way") << QList<double>{10, 20} << QList<double>{1, 16} << 2.0 << 12.5 * std::pow(4.0, 0.25);
        QTest::newRow("not reached") << QList<double>{8, 16, 32} << QList<double>{0.1, 0.5, 0.9} << 1.0 << -1.0;
        QTest::newRow("no step below it") << QList<double>{8, 16} << QList<double>{2, 20} << 1.0 << -1.0;
        QTest::newRow("one step") << QList<double>{8} << QList<double>{20} << 10.0 << -1.0;
        QTest::newRow("no steps") << QList<double>{} << QList<double>{} << 1.0 << -1.0;
        // Noise lifts THD+N at the lowest levels: only a rising crossing counts,
        // and of those the first.
        QTest::newRow("falling from noise, then rising") << QList<double>{1, 2, 8, 16, 32} << QList<double>{2, 0.5, 0.1, 1, 10} << 1.0 << 32.0;
        QTest::newRow("the first of two crossings") << QList<double>{8, 16, 20, 32} << QList<double>{0.5, 2, 0.9, 10} << 1.0 << 8 * std::pow(4.0, std::log10(2.0) / std::log10(4.0));
        // A step without its THD+N reading is passed over.
        QTest::newRow("a step without THD+N") << QList<double>{8, 12, 32} << QList<double>{0.1, -1, 10} << 1.0 << 32.0;
        QTest::newRow("a step without output") << QList<double>{8, -1, 32} << QList<double>{0.1, 0.5, 10} << 1.0 << 32.0;
        // No logarithm of 0: the upper step, where the value was reached.
        QTest::newRow("a THD+N of 0 below") << QList<double>{8, 16} << QList<double>{0, 5} << 1.0 << 32.0;
        QTest::newRow("an output of 0 below") << QList<double>{0, 16} << QList<double>{0.1, 5} << 1.0 << 32.0;
        QTest::newRow("no THD+N value to reach") << QList<double>{8, 16} << QList<double>{0.1, 5} << 0.0 << -1.0;
    }
    void powerAtThdBetweenSteps()
    {
        QFETCH(QList<double>, outputs);
        QFETCH(QList<double>, thds);
        QFETCH(double, thd);
        QFETCH(double, watts);
        PowerSweep sweep;
        sweep.loadOhms = 8;
        for (int i = 0; i < outputs.size(); ++i) {
            PowerStep step;
            step.sourceVrms = 0.1 * (i + 1);
            if (outputs[i] >= 0)
                step.outputVrms = outputs[i];
            if (thds[i] >= 0)
                step.thdPercent = thds[i];
            sweep.steps.push_back(step);
        }
        const std::optional<double> power = powerAtThd(sweep, thd);
        QCOMPARE(power.has_value(), watts >= 0);
        if (power)
            QVERIFY2(std::fabs(*power / watts - 1) < 1e-12, qPrintable(QString::number(*power, 'g', 17)));
        // The two rated figures are those at 1 % and 10 %.
        const PowerFigures figures = powerFigures(sweep);
        QCOMPARE(figures.at1PercentW.has_value(), powerAtThd(sweep, 1).has_value());
        QCOMPARE(figures.at10PercentW.has_value(), powerAtThd(sweep, 10).has_value());
    }

    void powerSweepEndNames()
    {
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::StopThd)), QStringLiteral("thd"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::MaxPower)), QStringLiteral("max-power"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::SourceLimit)), QStringLiteral("source-limit"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::OutputNotRising)),
                 QStringLiteral("output-not-rising"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::StepLimit)), QStringLiteral("step-limit"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::Stopped)), QStringLiteral("stopped"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::Unfinished)), QStringLiteral("unfinished"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::ImplausibleOutput)),
                 QStringLiteral("implausible-output"));
        QCOMPARE(QString::fromLatin1(powerSweepEndName(PowerSweepEnd::MaxPowerPassed)),
                 QStringLiteral("max-power-passed"));
        // The history reads each back as the end it was.
        for (PowerSweepEnd end : {PowerSweepEnd::ImplausibleOutput, PowerSweepEnd::MaxPowerPassed,
                                  PowerSweepEnd::OutputNotRising, PowerSweepEnd::Unfinished})
            QCOMPARE(powerSweepEndNamed(powerSweepEndName(end)), std::optional<PowerSweepEnd>(end));
    }

    // No figure comes from the step a sweep ended at as implausible, however
    // it was kept (here with a THD+N reading, as a stored run might hold it).
    void noFigureFromAnImplausibleStep()
    {
        PowerSweep sweep;
        for (const auto& [output, thd] : {std::pair{8.0, 0.1}, std::pair{16.0, 0.5}, std::pair{40.0, 20.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        sweep.end = PowerSweepEnd::StopThd;
        QVERIFY(powerFigures(sweep).at1PercentW && powerFigures(sweep).at10PercentW);
        sweep.end = PowerSweepEnd::ImplausibleOutput;
        QCOMPARE(powerFigures(sweep).at1PercentW, std::optional<double>());
        QCOMPARE(powerFigures(sweep).at10PercentW, std::optional<double>());
    }

    void levelInDecibels_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("outputLevel");
        QTest::addColumn<double>("dB");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("at the output level") << 2.0 << 2.0 << 0.0;
        QTest::newRow("ten times") << 20.0 << 2.0 << 20.0;
        QTest::newRow("half") << 1.0 << 2.0 << 20 * std::log10(0.5);
        QTest::newRow("no level") << 0.0 << 2.0 << 0.0;
        QTest::newRow("no output level") << 1.0 << 0.0 << 0.0;
        QTest::newRow("neither") << 0.0 << 0.0 << 0.0;
        QTest::newRow("negative level") << -1.0 << 2.0 << 0.0;
        QTest::newRow("infinite output level") << 1.0 << inf << 0.0;
    }
    void levelInDecibels()
    {
        QFETCH(double, level);
        QFETCH(double, outputLevel);
        QFETCH(double, dB);
        QCOMPARE(levelDb(level, outputLevel), dB);
    }

    void roundingAsTheFilesRound_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("rounded");
        QTest::newRow("half to even, down") << 20.25 << 1 << 20.2;
        QTest::newRow("half to even, up") << 20.35 << 1 << 20.4;
        QTest::newRow("dB to 3") << -6.0206 << 3 << -6.021;
        QTest::newRow("THD to 4") << 0.00456 << 4 << 0.0046;
        QTest::newRow("whole") << 31.7 << 0 << 32.0;
    }
    void roundingAsTheFilesRound()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, rounded);
        QCOMPARE(roundedTo(value, decimals), rounded);
    }

    void roundedPointLeavesAnUnmeasuredValueOut()
    {
        MeasurementRecord record;
        record.settings.outputLevel = 7;  // an input edited since: not the sweep's
        record.sweepPlan = planFrom20Hz(30, 2);
        // Not measured at all: at its place in the plan, point 3.
        QCOMPARE(roundedPoint(record, 3).frequencyHz, 39.9);
        QVERIFY(!roundedPoint(record, 3).levelDb && !roundedPoint(record, 3).thdPercent);
        // Measured: at the frequency it was measured at.
        SweepPoint& point = record.sweepTable[3];
        point.frequencyHz = 39.91;
        point.thdPercent = 0.012345;
        const RoundedPoint rounded = roundedPoint(record, 3);
        QCOMPARE(rounded.frequencyHz, 39.9);
        QVERIFY(!rounded.levelDb);
        QCOMPARE(rounded.thdPercent, std::optional<double>(0.0123));
        point.level = 1;
        QCOMPARE(roundedPoint(record, 3).levelDb, std::optional<double>(-6.021));
    }

    void lastStoredPointStaysInsideTheTable()
    {
        SweepPlan plan;
        plan.pointCount = 30;
        QCOMPARE(lastStoredPoint(plan), std::size_t(30));
        plan.pointCount = 255;
        QCOMPARE(lastStoredPoint(plan), std::size_t(255));
        plan.pointCount = 300;  // a refused plan's count
        QCOMPARE(lastStoredPoint(plan), std::size_t(255));
    }

    void sweepFiguresFromTheRoundedPoints()
    {
        MeasurementRecord record = sweptRecord(30, 2);
        // Point 17 is 1002.4 Hz, the nearest to 1 kHz; it sits 0.5 dB up.
        record.sweepTable[17].level = 2 * std::pow(10.0, 0.5 / 20);
        record.sweepTable[0].level = 2 * std::pow(10.0, -3.0 / 20);
        record.sweepTable[30].thdPercent = 0.01824;
        const SweepFigures figures = sweepFigures(record);
        QCOMPARE(figures.referencePoint, std::size_t(17));
        // 20 Hz lies 3.5 dB below the reference.
        QCOMPARE(figures.flatnessDb, std::optional<double>(3.5));
        QCOMPARE(figures.thdMaxPercent, std::optional<double>(0.0182));

        // Points not measured count for nothing; without the reference's level
        // there is no flatness.
        record.sweepTable[0].level.reset();
        record.sweepTable[30].thdPercent.reset();
        QCOMPARE(sweepFigures(record).flatnessDb, std::optional<double>(0.5));
        QCOMPARE(sweepFigures(record).thdMaxPercent, std::optional<double>(0.001));
        record.sweepTable[17].level.reset();
        QVERIFY(!sweepFigures(record).flatnessDb);
    }

    void sweepFiguresOfTwoPointsAsNearTakeTheLower()
    {
        MeasurementRecord record;
        record.sweepPlan = planFrom20Hz(1, 1, 1);
        record.sweepPlan->startFrequencyText = "50000E-2";  // 500 Hz, then 5000 Hz: 1 kHz is nearer 500
        record.sweepTable[0] = {500, 1.0, 0.0};
        record.sweepTable[1] = {5000, 2.0, 0.0};
        QCOMPARE(sweepFigures(record).referencePoint, std::size_t(0));
    }

    void sweepFiguresOfNothingMeasured()
    {
        const SweepFigures figures = sweepFigures(MeasurementRecord{});
        QCOMPARE(figures.referencePoint, std::size_t(0));
        QVERIFY(!figures.flatnessDb);
        QVERIFY(!figures.thdMaxPercent);
    }
};

QTEST_APPLESS_MAIN(TestMeasurementRecord)
#include "test_measurement_record.moc"
