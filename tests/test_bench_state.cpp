// The bench state starts empty, and clearing the sweep table keeps its size.
#include "core/bench_state.h"

#include <QtTest>

class TestBenchState : public QObject {
    Q_OBJECT
private slots:
    void startsWithEveryNumberZeroAndEveryTextEmpty()
    {
        const BenchState fresh;
        const TestSettings& s = fresh.testSettings;
        QCOMPARE(s.outputLevel, 0.0);
        QVERIFY(s.loadResistanceText.empty() && s.startFrequencyText.empty() && s.stopFrequencyText.empty());
        QCOMPARE(int(s.pointsPerDecade), 0);
        QCOMPARE(int(s.pointCount), 0);
        QCOMPARE(s.thdScaleMax + s.responseMaxScale + s.responseMinScale, 0.0);
        QCOMPARE(fresh.gain, 0.0);
        QVERIFY(fresh.sourceAmplitudeText.empty() && fresh.snrText.empty());
        QCOMPARE(fresh.responseSweepCount + fresh.thdSweepCount, 0);
        QVERIFY(fresh.dutText.heading.empty() && fresh.dutText.model.empty()
                && fresh.dutText.serial.empty() && fresh.dutText.comments.empty());
        QCOMPARE(fresh.gpibLink.connected, 0);
        QVERIFY(fresh.settingsPath.empty());
        QCOMPARE(fresh.mainSavedFocus + fresh.dutSavedFocus, 0);
        for (const SweepPoint& p : fresh.sweepTable)
            QVERIFY(p.frequencyHz == 0 && p.level == 0 && p.thdPercent == 0);
    }

    void tableHoldsTheLargestPlanAndClearsWhole()
    {
        // A plan with pointCount 255 (the largest a sweep accepts) fills the
        // table exactly; the pointCount field can name every index.
        BenchState state;
        QCOMPARE(state.sweepTable.size(), std::size_t(256));
        state.testSettings.pointCount = 255;
        for (std::size_t i = 0; i <= state.testSettings.pointCount; ++i)
            state.sweepTable.at(i) = SweepPoint{double(i) + 1, 2, 3};
        clearSweepTable(state.sweepTable);
        QCOMPARE(state.sweepTable.size(), std::size_t(256));
        for (const SweepPoint& p : state.sweepTable)
            QVERIFY(p.frequencyHz == 0 && p.level == 0 && p.thdPercent == 0);
    }
};

QTEST_APPLESS_MAIN(TestBenchState)
#include "test_bench_state.moc"
