// The power graph: its axes from the sweep's powers, the calls that draw its
// grid and curve on logarithmic axes (through a recording surface), and the
// texts of its labels and readouts.
#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "graph/power_graph.h"
#include "results/figure_text.h"
#include "results/power_sweep.h"

#include "recording_surface.h"

#include <QtTest>

#include <cmath>

using Kind = RecordingSurface::Kind;

namespace {

// A sweep into 8 ohms of steps at these output levels and THD+N values; a
// negative value is one not measured.
PowerSweep sweepOf(const QList<double>& outputs, const QList<double>& thds)
{
    PowerSweep sweep;
    sweep.loadOhms = 8;
    for (int i = 0; i < outputs.size(); ++i) {
        PowerStep step;
        step.sourceVrms = 0.01 * (i + 1);
        if (outputs[i] >= 0)
            step.outputVrms = outputs[i];
        if (thds[i] >= 0)
            step.thdPercent = thds[i];
        sweep.steps.push_back(step);
    }
    return sweep;
}

}  // namespace

class TestPowerGraph : public QObject {
    Q_OBJECT

private slots:
    void axis_data()
    {
        QTest::addColumn<QList<double>>("outputs");  // V into 8 ohms
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("no steps: 1 mW to 100 mW") << QList<double>{} << -3 << -1;
        QTest::newRow("only an unmeasured output") << QList<double>{-1} << -3 << -1;
        // 0.1 V is 1.25 mW, 30 V 112.5 W.
        QTest::newRow("the simulated amplifier") << QList<double>{0.1, 1, 30} << -3 << 3;
        QTest::newRow("at least two decades") << QList<double>{0.1} << -3 << -1;
        QTest::newRow("exactly a decade at each end") << QList<double>{std::sqrt(0.08), std::sqrt(800.0)} << -2 << 2;
        QTest::newRow("an output of 0 is no power to place") << QList<double>{0, 1} << -1 << 1;
    }
    void axis()
    {
        QFETCH(QList<double>, outputs);
        QFETCH(int, first);
        QFETCH(int, last);
        const PowerSweep sweep = sweepOf(outputs, QList<double>(outputs.size(), 1.0));
        const PowerAxis axis = powerAxisFor(sweep);
        QCOMPARE(axis.firstDecade, first);
        QCOMPARE(axis.lastDecade, last);
    }

    // The cleared area, a line at each inner THD+N decade and at 2 to 10
    // times each power decade, in the main graph's colours.
    void gridCalls()
    {
        RecordingSurface surface;
        drawPowerGraph(surface, PowerSweep{}, PowerAxis{-3, -1});
        QCOMPARE(surface.log.mid(0, 4), (QStringList{"scale -3 2 -1 -3", "foreground #009600", "background #005a00",
                                                     "clear"}));
        const std::vector<RecordingSurface::Call> lines = surface.only(Kind::Line);
        QCOMPARE(int(lines.size()), 4 + 2 * 9);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(lines[std::size_t(i)].y1, double(-2 + i));
            QCOMPARE(lines[std::size_t(i)].x1, -3.0);
            QCOMPARE(lines[std::size_t(i)].x2, -1.0);
        }
        QCOMPARE(lines[4].x1, -3 + std::log10(2.0));
        QCOMPARE(lines[4].y1, 2.0);
        QCOMPARE(lines[4].y2, -3.0);
        QCOMPARE(lines.back().x1, -1.0);
        QVERIFY(surface.only(Kind::Pixel).empty());
        for (const RecordingSurface::Call& line : lines)
            QCOMPARE(line.colour, graphForeground);
    }

    // Each step at (log10 W, log10 %), joined to the one before in the first
    // curve colour; the first a single pixel. Steps without a value that a
    // logarithm takes are passed over, and the curve joins across them.
    void curveCalls_data()
    {
        QTest::addColumn<QList<double>>("outputs");
        QTest::addColumn<QList<double>>("thds");
        QTest::addColumn<QStringList>("curve");
        // 8.944 V is 10 W, 28.284 V 100 W, 0.2828 V 10 mW.
        const double v10 = std::sqrt(80.0), v100 = std::sqrt(800.0), v001 = std::sqrt(0.08);
        QTest::newRow("three steps") << QList<double>{v001, v10, v100} << QList<double>{0.1, 0.01, 10.0}
                                     << QStringList{"pixel -2 -1 #e69f00", "line -2 -1 1 -2 #e69f00",
                                                    "line 1 -2 2 1 #e69f00"};
        QTest::newRow("a step without THD+N") << QList<double>{v001, v10, v100} << QList<double>{0.1, -1, 10.0}
                                              << QStringList{"pixel -2 -1 #e69f00", "line -2 -1 2 1 #e69f00"};
        QTest::newRow("a THD+N of 0 first") << QList<double>{v001, v10, v100} << QList<double>{0, 0.01, 10.0}
                                            << QStringList{"pixel 1 -2 #e69f00", "line 1 -2 2 1 #e69f00"};
        QTest::newRow("an output of 0") << QList<double>{0, v10} << QList<double>{0.1, 0.01}
                                        << QStringList{"pixel 1 -2 #e69f00"};
    }
    void curveCalls()
    {
        QFETCH(QList<double>, outputs);
        QFETCH(QList<double>, thds);
        QFETCH(QStringList, curve);
        const PowerSweep sweep = sweepOf(outputs, thds);
        RecordingSurface surface;
        drawPowerGraph(surface, sweep, powerAxisFor(sweep));
        QStringList drawn;
        for (int i = 0; i < surface.log.size(); ++i) {
            const QString& call = surface.log[i];
            if (call.startsWith(QLatin1String("pixel")) || call.endsWith(QLatin1String("#e69f00")))
                drawn << call;
        }
        // The recorder writes coordinates to 12 digits: log10 of a square root
        // squared comes out whole there.
        QCOMPARE(drawn, curve);
        QCOMPARE(curveStyle(0, true).colour, qRgb(230, 159, 0));  // the palette's first on a dark graph
    }

    // A step plotted as it comes joins the last drawn step and nothing more.
    void stepByStep()
    {
        PowerSweep sweep = sweepOf({std::sqrt(0.08), std::sqrt(80.0)}, {0.1, 0.01});
        RecordingSurface surface;
        drawPowerGraph(surface, sweep, PowerAxis{-2, 2});
        surface.forget();
        plotPowerStep(surface, sweep, 1);
        QCOMPARE(surface.log, (QStringList{"move -2 -1", "line -2 -1 1 -2 #e69f00"}));
        surface.forget();
        plotPowerStep(surface, sweep, 0);
        QCOMPARE(surface.log, QStringList{"pixel -2 -1 #e69f00"});
        surface.forget();
        plotPowerStep(surface, sweep, 2);  // beyond the steps
        QVERIFY(surface.log.isEmpty());
    }

    void decadeTexts_data()
    {
        QTest::addColumn<int>("decade");
        QTest::addColumn<QString>("text");
        QTest::newRow("1 mW") << -3 << "0.001 W";
        QTest::newRow("100 mW") << -1 << "0.1 W";
        QTest::newRow("1 W") << 0 << "1 W";
        QTest::newRow("1 kW") << 3 << "1000 W";
    }
    void decadeTexts()
    {
        QFETCH(int, decade);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(powerDecadeText(decade)), text);
    }

    void figureTexts_data()
    {
        QTest::addColumn<double>("watts");  // negative: none
        QTest::addColumn<QString>("text");
        QTest::newRow("63.2452 W") << 63.2452 << "63.25";
        QTest::newRow("112.5 W") << 112.5 << "112.50";
        QTest::newRow("1 W") << 1.0 << "1.00";
        QTest::newRow("0.9999 W") << 0.99994 << "0.9999";
        QTest::newRow("4.2 mW") << 0.0042 << "0.0042";
        QTest::newRow("0.1 W") << 0.1 << "0.1";
        // Below a milliwatt, the decimals that keep two significant digits.
        QTest::newRow("1 mW") << 0.001 << "0.001";
        QTest::newRow("0.63245 mW") << 0.00063245 << "0.00063";
        QTest::newRow("0.06 mW") << 0.00006 << "0.00006";
        QTest::newRow("0.0999 mW") << 0.0000999 << "0.0001";
        QTest::newRow("1.2 nW") << 1.2e-9 << "0.0000000012";
        QTest::newRow("0 W") << 0.0 << "0.0";
        QTest::newRow("none") << -1.0 << "";
    }
    void figureTexts()
    {
        QFETCH(double, watts);
        QFETCH(QString, text);
        const std::optional<double> figure = watts >= 0 ? std::optional<double>(watts) : std::nullopt;
        QCOMPARE(QString::fromStdString(powerFigureText(figure)), text);
    }
};

QTEST_MAIN(TestPowerGraph)
#include "test_power_graph.moc"
