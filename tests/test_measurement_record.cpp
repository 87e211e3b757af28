// The record of what was measured: it starts with nothing measured, a sweep's
// values stand only where they were measured, clearing forgets the
// measurements, and what derives from it (dB, the files' rounding, the point
// nearest 1 kHz, flatness, the largest THD) comes out as the files show it.
#include "results/measurement_record.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A response and THD sweep of n + 1 points from 20 Hz at 10 points per decade.
MeasurementRecord sweptRecord(int n, double outputLevel)
{
    MeasurementRecord record;
    record.settings.outputLevel = outputLevel;
    record.settings.pointCount = std::uint16_t(n);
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

    void clearingForgetsTheMeasurementsButNotTheGain()
    {
        // The largest plan a sweep accepts fills the table exactly.
        MeasurementRecord record = sweptRecord(255, 2);
        record.gain = 20;
        record.sourceAmplitudeText = "10000E-5";
        record.snrText = "89.21";
        record.responseSweepCount = 3;
        record.thdSweepCount = 2;
        record.settings.startFrequencyText = "20000E-3";
        record.clearMeasurements();
        QCOMPARE(record.settings.pointCount, std::uint16_t(0));
        QCOMPARE(record.responseSweepCount + record.thdSweepCount, 0);
        QVERIFY(record.snrText.empty());
        for (const SweepPoint& p : record.sweepTable)
            QVERIFY(p.frequencyHz == 0 && !p.level && !p.thdPercent);
        // What the next test measures afresh anyway, and the inputs, stay.
        QCOMPARE(record.gain, std::optional<double>(20));
        QCOMPARE(record.sourceAmplitudeText, std::string("10000E-5"));
        QCOMPARE(record.settings.startFrequencyText, std::string("20000E-3"));
        QCOMPARE(record.settings.outputLevel, 2.0);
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

    void roundedPointCountsAnUnmeasuredValueAsZero()
    {
        MeasurementRecord record;
        record.settings.outputLevel = 2;
        SweepPoint& point = record.sweepTable[3];
        point.frequencyHz = 50.238;
        point.thdPercent = 0.012345;
        const RoundedPoint rounded = roundedPoint(record, 3);
        QCOMPARE(rounded.frequencyHz, 50.2);
        QCOMPARE(rounded.levelDb, 0.0);
        QCOMPARE(rounded.thdPercent, 0.0123);
        point.level = 1;
        QCOMPARE(roundedPoint(record, 3).levelDb, -6.021);
    }

    void lastStoredPointStaysInsideTheTable()
    {
        TestSettings settings;
        settings.pointCount = 30;
        QCOMPARE(lastStoredPoint(settings), std::size_t(30));
        settings.pointCount = 255;
        QCOMPARE(lastStoredPoint(settings), std::size_t(255));
        settings.pointCount = 300;  // a refused plan's count
        QCOMPARE(lastStoredPoint(settings), std::size_t(255));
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
        QCOMPARE(figures.flatnessDb, 3.5);
        QCOMPARE(figures.thdMaxPercent, 0.0182);
    }

    void sweepFiguresOfTwoPointsAsNearTakeTheLower()
    {
        MeasurementRecord record;
        record.settings.outputLevel = 1;
        record.settings.pointCount = 1;
        record.sweepTable[0] = {500, 1.0, 0.0};
        record.sweepTable[1] = {2000, 2.0, 0.0};
        QCOMPARE(sweepFigures(record).referencePoint, std::size_t(0));
    }

    void sweepFiguresOfNothingMeasured()
    {
        const SweepFigures figures = sweepFigures(MeasurementRecord{});
        QCOMPARE(figures.referencePoint, std::size_t(0));
        QCOMPARE(figures.flatnessDb, 0.0);
        QCOMPARE(figures.thdMaxPercent, 0.0);
    }
};

QTEST_APPLESS_MAIN(TestMeasurementRecord)
#include "test_measurement_record.moc"
