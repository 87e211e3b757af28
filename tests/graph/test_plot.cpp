// The plots of the plot files and the report: the builders (axes, ticks and
// ranges, the response in dB relative to the point nearest 1 kHz, THD+N in %
// or dB, legend texts, references, masks and marked points), a limit mask's
// band, the cutting of curves at the plot's edge, the SVG text as an XML
// reader reads it, and the PNG image.
#include "graph/plot.h"
#include "graph/plot_render.h"
#include "verdict/mask_band.h"

#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

namespace {

// A record of a sweep from 20 Hz to 20 kHz at 10 points per decade (point
// 17, 1002 Hz, is the one nearest 1 kHz), the level 2 V and THD+N 0.01 % at
// every point unless given.
MeasurementRecord sweptRecord(const std::map<int, double>& levels = {}, const std::map<int, double>& thds = {},
                              const std::string& start = "20", const std::string& stop = "20000")
{
    MeasurementRecord record;
    record.settings.thdScaleMax = 0.1;
    record.settings.responseMaxScale = 10;
    record.settings.responseMinScale = -40;
    SweepPlan plan;
    plan.startFrequencyText = start;
    plan.stopFrequencyText = stop;
    plan.pointsPerDecade = 10;
    plan.pointCount =
        std::uint16_t(std::lround(10 * std::log10(std::stod(stop) / std::stod(start))));
    plan.outputLevel = 2;
    record.sweepPlan = plan;
    for (int i = 0; i <= plan.pointCount; ++i) {
        SweepPoint& point = record.sweepTable[std::size_t(i)];
        point.frequencyHz = plan.frequency(i);
        point.level = levels.count(i) ? levels.at(i) : 2.0;
        point.thdPercent = thds.count(i) ? thds.at(i) : 0.01;
    }
    return record;
}

QStringList labels(const std::vector<AxisTick>& ticks)
{
    QStringList texts;
    for (const AxisTick& tick : ticks)
        texts << QString::fromStdString(tick.label);
    return texts;
}

QStringList legends(const Plot& plot)
{
    QStringList texts;
    for (const PlotSeries& series : plot.series)
        texts << QString::fromStdString(series.legend);
    return texts;
}

// A power sweep into 8 ohms from 0.125 W to 8 W: THD+N reaches 1 % halfway
// between 1 W and 2 W on the logarithmic axes (1.41 W), and 10 % halfway
// between 4 W and 8 W (5.66 W).
PowerSweep risingSweep()
{
    PowerSweep sweep;
    sweep.loadOhms = 8;
    const std::pair<double, double> steps[] = {{0.125, 0.01}, {0.5, 0.1}, {1, 0.5}, {2, 2}, {4, 5}, {8, 20}};
    for (const auto& [watts, thd] : steps) {
        PowerStep step;
        step.outputVrms = std::sqrt(watts * 8);
        step.sourceVrms = *step.outputVrms / 10;
        step.thdPercent = thd;
        sweep.steps.push_back(step);
    }
    return sweep;
}

// The texts and the shapes of an SVG document, as an XML reader finds them.
struct SvgRead {
    QStringList texts;
    QStringList titles;               // the markers' tips
    QList<QList<QPointF>> polylines;  // in the order drawn
    QStringList strokes;              // each one's colour and width, "#000000 2.2"
    QList<QRectF> frames;             // rectangles drawn without a fill
    QString error;
};

SvgRead readSvg(const QByteArray& svg)
{
    SvgRead read;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("text")) {
            read.texts << xml.readElementText();
        } else if (xml.name() == QLatin1String("title")) {
            read.titles << xml.readElementText();
        } else if (xml.name() == QLatin1String("polyline")) {
            QList<QPointF> points;
            for (const QString& pair : attributes.value("points").toString().split(QLatin1Char(' '))) {
                const QStringList xy = pair.split(QLatin1Char(','));
                points << QPointF(xy.value(0).toDouble(), xy.value(1).toDouble());
            }
            read.polylines << points;
            read.strokes << attributes.value("stroke").toString() + QLatin1Char(' ')
                                + attributes.value("stroke-width").toString();
        } else if (xml.name() == QLatin1String("rect") && attributes.value("fill") == QLatin1String("none")) {
            read.frames << QRectF(attributes.value("x").toDouble(), attributes.value("y").toDouble(),
                                  attributes.value("width").toDouble(), attributes.value("height").toDouble());
        }
    }
    if (xml.hasError())
        read.error = xml.errorString();
    return read;
}

using Points = QList<std::optional<QPointF>>;
using Lines = QList<QList<QPointF>>;

}  // namespace

class TestPlot : public QObject {
    Q_OBJECT

private slots:
    void frequencyAxis_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("the audio band") << "20" << "20000"
                                        << QStringList{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
        QTest::newRow("within the range only") << "100" << "10000"
                                               << QStringList{"100", "200", "500", "1k", "2k", "5k", "10k"};
        QTest::newRow("to 100 kHz") << "10" << "100000"
                                    << QStringList{"10", "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k",
                                                   "20k", "50k", "100k"};
    }
    // The x axis runs from the plan's start to its stop, logarithmic, in Hz.
    void frequencyAxis()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QStringList, ticks);
        const Plot plot = frequencyPlot(sweptRecord({}, {}, start.toStdString(), stop.toStdString()));
        QCOMPARE(plot.x.title, std::string("Frequency (Hz)"));
        QCOMPARE(plot.x.scale, AxisScale::Log);
        QCOMPARE(plot.x.low, start.toDouble());
        QCOMPARE(plot.x.high, stop.toDouble());
        QCOMPARE(labels(plot.x.ticks), ticks);
    }

    // The response in dB relative to the point nearest 1 kHz, as the data
    // file rounds it; a point not measured breaks the curve.
    void responseRelativeTo1kHz()
    {
        MeasurementRecord record = sweptRecord({{17, 1.0}, {25, 0.5}, {3, 4.0}});
        record.sweepTable[5].level.reset();
        const std::vector<PlotPoint> points = responsePoints(record);
        QCOMPARE(points.size(), std::size_t(31));
        QCOMPARE(*points[17].y, 0.0);
        QCOMPARE(*points[0].y, 6.021);  // 2 V against 1 V at the 1 kHz point
        QCOMPARE(*points[3].y, 12.042);
        QCOMPARE(*points[25].y, -6.02);  // -12.041 dB against -6.021 dB
        QVERIFY(!points[5].y);
        QCOMPARE(points[20].x, 2000.0);

        // Without the 1 kHz point's level there is nothing to be relative to.
        record.sweepTable[17].level.reset();
        for (const PlotPoint& point : responsePoints(record))
            QVERIFY(!point.y);
    }

    void responseRange_data()
    {
        QTest::addColumn<double>("highest");  // dB relative to 1 kHz, at 5 kHz
        QTest::addColumn<double>("lowest");   // at 20 kHz
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("within the record's scale") << 0.5 << -3.0 << -40.0 << 10.0;
        QTest::newRow("above it: widened to 5 dB steps") << 12.3 << -3.0 << -40.0 << 15.0;
        QTest::newRow("below it") << 0.0 << -47.0 << -50.0 << 10.0;
    }
    // The response axis holds at least the record's response scale, and
    // every value: a curve is never cut where the file could show it.
    void responseRange()
    {
        QFETCH(double, highest);
        QFETCH(double, lowest);
        QFETCH(double, low);
        QFETCH(double, high);
        const double reference = 2;
        const Plot plot = frequencyPlot(sweptRecord(
            {{24, reference * std::pow(10.0, highest / 20)}, {30, reference * std::pow(10.0, lowest / 20)}}));
        QCOMPARE(plot.left.scale, AxisScale::Linear);
        QCOMPARE(plot.left.title, std::string("Response (dB re 1 kHz)"));
        QCOMPARE(plot.left.low, low);
        QCOMPARE(plot.left.high, high);
        QVERIFY(!plot.left.ticks.empty());
        QCOMPARE(plot.left.ticks.front().value >= low, true);
        QCOMPARE(plot.left.ticks.back().value <= high, true);
    }

    void thdAxis_data()
    {
        QTest::addColumn<bool>("inDb");
        QTest::addColumn<double>("largest");  // THD+N %, at one point
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<double>("shown");  // the largest as the axis shows it
        QTest::newRow("percent, within the scale")
            << false << 0.05 << "THD+N (%)" << QStringList{"0.0001", "0.001", "0.01", "0.1"} << 0.05;
        QTest::newRow("percent, above it") << false << 3.0 << "THD+N (%)"
                                           << QStringList{"0.01", "0.1", "1", "10"} << 3.0;
        QTest::newRow("dB") << true << 1.0 << "THD+N (dB)"
                            << QStringList{"-100", "-90", "-80", "-70", "-60", "-50", "-40"} << -40.0;
    }
    // THD+N on the right: logarithmic in % by default, or in dB, 20 log10(% / 100).
    void thdAxis()
    {
        QFETCH(bool, inDb);
        QFETCH(double, largest);
        QFETCH(QString, title);
        QFETCH(QStringList, ticks);
        QFETCH(double, shown);
        PlotOptions options;
        options.thdUnit = inDb ? ThdUnit::Decibel : ThdUnit::Percent;
        const Plot plot = frequencyPlot(sweptRecord({}, {{12, largest}}), options);
        QVERIFY(plot.right);
        QCOMPARE(QString::fromStdString(plot.right->title), title);
        QCOMPARE(plot.right->scale, inDb ? AxisScale::Linear : AxisScale::Log);
        QCOMPARE(labels(plot.right->ticks), ticks);
        const PlotSeries& thd = plot.series.back();
        QCOMPARE(thd.axis, YAxis::Right);
        QCOMPARE(*thd.points[12].y, shown);
        QVERIFY(plot.right->low <= *thd.points[0].y && *thd.points[12].y <= plot.right->high);
    }

    void legendTexts_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QStringList>("legends");
        QTest::newRow("serial and time") << "SN1234" << "2026-12-15 10:42"
                                         << QStringList{"SN1234 response 2026-12-15 10:42",
                                                        "SN1234 THD+N 2026-12-15 10:42"};
        QTest::newRow("no serial") << "" << "2026-12-15 10:42"
                                   << QStringList{"response 2026-12-15 10:42", "THD+N 2026-12-15 10:42"};
        QTest::newRow("neither") << "" << "" << QStringList{"response", "THD+N"};
    }
    // Each curve named by serial, measurement and run time, as known; the
    // response and THD+N of one run in different colours.
    void legendTexts()
    {
        QFETCH(QString, serial);
        QFETCH(QString, time);
        QFETCH(QStringList, legends);
        PlotOptions options;
        options.name = {serial.toStdString(), time.toStdString()};
        const Plot plot = frequencyPlot(sweptRecord(), options);
        QCOMPARE(::legends(plot), legends);
        QVERIFY(plot.series[0].style.colour != plot.series[1].style.colour);
        QCOMPARE(plot.series[0].axis, YAxis::Left);
        QCOMPARE(plot.series[1].axis, YAxis::Right);
    }

    // The station's local time of a run.
    void runTime()
    {
        // 2026-12-15 09:42:30 UTC.
        const std::int64_t utcMs = 1797327750000;
        QCOMPARE(plotRunTime(utcMs, 0), std::string("2026-12-15 09:42"));
        QCOMPARE(plotRunTime(utcMs, 3600), std::string("2026-12-15 10:42"));
        QCOMPARE(plotRunTime(utcMs, -10 * 3600), std::string("2026-12-14 23:42"));
    }

    // A reference run lies under the current curves, lighter, in colours of
    // its own, with its own legend entries; the axes hold it too.
    void references()
    {
        PlotOptions options;
        options.name = {"SN1234", "2026-12-15 10:42"};
        options.references.push_back({sweptRecord({{30, 0.1}}, {{30, 2.0}}), {"SN0041", "2026-12-14 16:05"}});
        const Plot plot = frequencyPlot(sweptRecord(), options);
        QCOMPARE(legends(plot), (QStringList{"SN0041 response 2026-12-14 16:05 (reference)",
                                             "SN0041 THD+N 2026-12-14 16:05 (reference)",
                                             "SN1234 response 2026-12-15 10:42", "SN1234 THD+N 2026-12-15 10:42"}));
        QVERIFY(plot.series[0].reference && plot.series[1].reference);
        QVERIFY(!plot.series[2].reference && !plot.series[3].reference);
        QSet<QRgb> colours;
        for (const PlotSeries& series : plot.series)
            colours.insert(series.style.colour);
        QCOMPARE(colours.size(), 4);
        // -26 dB at 20 kHz and 2 % lie within the axes.
        QCOMPARE(plot.left.low, -40.0);
        QCOMPARE(plot.right->high, 10.0);

        // A reference without a power sweep is not on the power plot.
        const Plot power = powerPlot(risingSweep(), options);
        QCOMPARE(legends(power), QStringList{"SN1234 THD+N 2026-12-15 10:42"});
    }

    // Masks go on the axis of what they bound, in its unit; the failing
    // points are marked where they were measured, with what failed.
    void masksAndFailures()
    {
        PlotOptions options;
        options.thdUnit = ThdUnit::Decibel;
        options.masks = {{"response-mask", {{20, -1}, {20000, -1}}, {{20, 1}, {20000, 1}}},
                         {"thd-mask", {}, {{20, 1.0}, {20000, 0.1}}},
                         {"power-thd-mask", {}, {{0.01, 1}, {100, 1}}}};
        options.judged = {{"response-mask", false, 31, {{5000, -6.2, -1, 1}}},
                          {"thd-mask", true, 31, {}},
                          {"power-thd-mask", false, 12, {{3, 2.5, std::nullopt, 1}}}};
        const Plot plot = frequencyPlot(sweptRecord(), options);
        QCOMPARE(plot.masks.size(), std::size_t(2));
        QCOMPARE(plot.masks[0].axis, YAxis::Left);
        QCOMPARE(plot.masks[1].axis, YAxis::Right);
        QCOMPARE(*plot.masks[1].upper[0].y, -40.0);  // 1 % in dB
        QCOMPARE(plot.marks.size(), std::size_t(1));
        QCOMPARE(plot.marks[0].kind, MarkKind::Failure);
        QCOMPARE(plot.marks[0].x, 5000.0);
        QCOMPARE(plot.marks[0].y, -6.2);
        QCOMPARE(plot.marks[0].label, std::string("response-mask fails at 5 kHz: -6.2 dB"));

        const Plot power = powerPlot(risingSweep(), options);
        QCOMPARE(power.masks.size(), std::size_t(1));
        QCOMPARE(power.masks[0].name, std::string("power-thd-mask"));
        const auto failure = std::find_if(power.marks.begin(), power.marks.end(),
                                          [](const PlotMark& mark) { return mark.kind == MarkKind::Failure; });
        QVERIFY(failure != power.marks.end());
        QCOMPARE(failure->label, std::string("power-thd-mask fails at 3 W: 2.5 %"));
    }

    // THD+N against power, both logarithmic and labelled at every decade,
    // the 1 % and 10 % points marked.
    void powerAxesAndFigures()
    {
        const Plot plot = powerPlot(risingSweep());
        QCOMPARE(plot.title, std::string("THD+N against output power at 1 kHz into 8 ohm"));
        QCOMPARE(plot.x.title, std::string("Output power (W)"));
        QCOMPARE(plot.x.scale, AxisScale::Log);
        QCOMPARE(labels(plot.x.ticks), (QStringList{"0.1", "1", "10"}));
        QCOMPARE(plot.left.title, std::string("THD+N (%)"));
        QCOMPARE(labels(plot.left.ticks), (QStringList{"0.01", "0.1", "1", "10", "100"}));
        QVERIFY(!plot.right);
        QCOMPARE(plot.marks.size(), std::size_t(2));
        QCOMPARE(plot.marks[0].kind, MarkKind::Figure);
        QCOMPARE(plot.marks[0].y, 1.0);
        QVERIFY(std::fabs(plot.marks[0].x - std::sqrt(2.0)) < 1e-9);
        QCOMPARE(plot.marks[0].label, std::string("1 %: 1.41 W"));
        QCOMPARE(plot.marks[1].y, 10.0);
        QCOMPARE(plot.marks[1].label, std::string("10 %: 5.66 W"));

        // A sweep that reached neither marks nothing.
        PowerSweep low = risingSweep();
        low.steps.resize(2);
        QVERIFY(powerPlot(low).marks.empty());

        // One plot without a power sweep, two with one.
        MeasurementRecord record = sweptRecord();
        QCOMPARE(runPlots(record).size(), std::size_t(1));
        record.powerSweep = risingSweep();
        QCOMPARE(runPlots(record).size(), std::size_t(2));
    }

    // A mask's bounds through its corners, broken where a corner leaves a side out.
    void maskBandFromCorners()
    {
        LimitMask mask;
        mask.kind = MaskKind::Response;
        mask.corners = {{20, -3, 1}, {100, -1, 1}, {5000, std::nullopt, 1}, {10000, -1, 1}, {20000, -3, 1}};
        const MaskBand band = maskBand(mask);
        QCOMPARE(band.name, std::string("response-mask"));
        QCOMPARE(band.lower.size(), std::size_t(5));
        QCOMPARE(*band.lower[1].y, -1.0);
        QVERIFY(!band.lower[2].y);
        QCOMPARE(band.lower[2].x, 5000.0);
        QCOMPARE(*band.lower[3].y, -1.0);
        for (const PlotPoint& point : band.upper)
            QCOMPARE(*point.y, 1.0);

        // A bound at one corner alone spans nothing.
        mask.corners = {{20, std::nullopt, 1}, {1000, -1, 1}, {20000, std::nullopt, 1}};
        QVERIFY(!maskBand(mask).lower[1].y);

        LimitMask power;
        power.kind = MaskKind::PowerThd;
        power.corners = {{0.1, std::nullopt, 0.1}, {100, std::nullopt, 1}};
        QCOMPARE(maskBands({mask, power})[1].name, std::string("power-thd-mask"));
    }

    void clipping_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<Lines>("lines");
        const Points inside{QPointF(10, 10), QPointF(50, 50), QPointF(90, 20)};
        QTest::newRow("all inside") << inside << Lines{{QPointF(10, 10), QPointF(50, 50), QPointF(90, 20)}};
        QTest::newRow("above the top: cut at the edge and taken up again")
            << Points{QPointF(0, 50), QPointF(50, -50), QPointF(100, 50)}
            << Lines{{QPointF(0, 50), QPointF(25, 0)}, {QPointF(75, 0), QPointF(100, 50)}};
        QTest::newRow("a missing value breaks the line")
            << Points{QPointF(10, 10), QPointF(20, 20), std::nullopt, QPointF(40, 40), QPointF(50, 50)}
            << Lines{{QPointF(10, 10), QPointF(20, 20)}, {QPointF(40, 40), QPointF(50, 50)}};
        QTest::newRow("a point alone") << Points{std::nullopt, QPointF(30, 30), std::nullopt}
                                       << Lines{{QPointF(30, 30)}};
        QTest::newRow("through the box from outside to outside")
            << Points{QPointF(-100, 50), QPointF(200, 50)} << Lines{{QPointF(0, 50), QPointF(100, 50)}};
        QTest::newRow("wholly outside") << Points{QPointF(-10, 200), QPointF(200, 200), QPointF(300, -40)} << Lines{};
        QTest::newRow("on the edge counts as inside") << Points{QPointF(0, 0), QPointF(100, 100)}
                                                      << Lines{{QPointF(0, 0), QPointF(100, 100)}};
    }
    // A curve off the axes' range is cut at the plot's edge, never drawn outside it.
    void clipping()
    {
        QFETCH(Points, points);
        QFETCH(Lines, lines);
        const QRectF box(0, 0, 100, 100);
        const std::vector<std::vector<QPointF>> clipped =
            clippedLines(std::vector<std::optional<QPointF>>(points.begin(), points.end()), box);
        Lines got;
        for (const std::vector<QPointF>& line : clipped)
            got << QList<QPointF>(line.begin(), line.end());
        QCOMPARE(got, lines);
    }

    // The SVG text read by an XML reader: the axis title with Hz, the tick
    // labels, the legend's entries, the mask and its failing point; each
    // polyline inside the frame even where the curve leaves the axes' range.
    void svgText()
    {
        PlotOptions options;
        options.name = {"SN<1&2>", "2026-12-15 10:42"};
        options.masks = {{"response-mask", {{20, -1}, {20000, -1}}, {{20, 1}, {20000, 1}}}};
        options.judged = {{"response-mask", false, 31, {{20000, -6.021, -1, 1}}}};
        options.responseRange = std::pair{-3.0, 3.0};
        options.references.push_back({sweptRecord(), {"SN0041", ""}});
        MeasurementRecord record = sweptRecord({{30, 1.0}});
        record.powerSweep = risingSweep();
        const QByteArray svg = QByteArray::fromStdString(plotSvg(runPlots(record, options)));
        const SvgRead read = readSvg(svg);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        for (const char* text : {"Frequency (Hz)", "1k", "10k", "20", "20k", "Response (dB re 1 kHz)", "THD+N (%)",
                                    "SN<1&2> response 2026-12-15 10:42", "SN<1&2> THD+N 2026-12-15 10:42",
                                    "SN0041 response (reference)", "response-mask", "1 failing point",
                                    "Output power (W)", "1 %: 1.41 W", "10 %: 5.66 W", "0.1", "10"})
            QVERIFY2(read.texts.contains(QString::fromUtf8(text)), text);
        QVERIFY(read.titles.contains(QStringLiteral("response-mask fails at 20 kHz: -6.02 dB")));
        // Two plots, each in its frame; every line inside one of them.
        QCOMPARE(read.frames.size(), 2);
        QVERIFY(read.frames[0].bottom() < read.frames[1].top());
        // A line is inside a frame or wholly outside every frame (the legend's
        // samples): none crosses a frame's edge.
        const auto inFrame = [](const QRectF& frame, const QPointF& point) {
            return point.x() >= frame.left() - 0.01 && point.x() <= frame.right() + 0.01
                   && point.y() >= frame.top() - 0.01 && point.y() <= frame.bottom() + 0.01;
        };
        int cut = 0;
        for (qsizetype i = 0; i < read.polylines.size(); ++i) {
            const QList<QPointF>& line = read.polylines[i];
            const bool within = std::any_of(read.frames.begin(), read.frames.end(), [&](const QRectF& frame) {
                return std::all_of(line.begin(), line.end(), [&](const QPointF& point) { return inFrame(frame, point); });
            });
            const bool outside = std::none_of(line.begin(), line.end(), [&](const QPointF& point) {
                return std::any_of(read.frames.begin(), read.frames.end(),
                                   [&](const QRectF& frame) { return inFrame(frame, point); });
            });
            QVERIFY(within || outside);
            // The current response (black) falls 6 dB at 20 kHz, and leaves the
            // +/-3 dB axis at its bottom edge.
            if (read.strokes[i] == QLatin1String("#000000 2.2") && std::fabs(line.last().y() - read.frames[0].bottom()) < 0.01
                && line.last().x() < read.frames[0].right() - 1)
                ++cut;
        }
        QVERIFY(cut >= 1);
    }

    void xmlEscaping_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("markup") << QByteArray("a<b>&\"c'") << QByteArray("a&lt;b&gt;&amp;&quot;c&apos;");
        QTest::newRow("a control character") << QByteArray("a\x01z") << QByteArray("a\xef\xbf\xbdz");
        QTest::newRow("broken UTF-8") << QByteArray("a\xffz") << QByteArray("a\xef\xbf\xbdz");
        QTest::newRow("UTF-8 kept") << QByteArray("\xc2\xb5V") << QByteArray("\xc2\xb5V");
    }
    void xmlEscaping()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, escaped);
        QCOMPARE(QByteArray::fromStdString(xmlEscaped(text.toStdString())), escaped);
    }

    void formats_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");  // -1: none
        QTest::newRow("svg") << "out.svg" << int(PlotFormat::Svg);
        QTest::newRow("PNG in capitals") << "dir/OUT.PNG" << int(PlotFormat::Png);
        QTest::newRow("Svg") << "out.Svg" << int(PlotFormat::Svg);
        QTest::newRow("pdf") << "out.pdf" << -1;
        QTest::newRow("no ending") << "svg" << -1;
        QTest::newRow("svg inside the name") << "out.svg.txt" << -1;
    }
    void formats()
    {
        QFETCH(QString, path);
        QFETCH(int, format);
        const std::optional<PlotFormat> found = plotFormatOf(path);
        QCOMPARE(found ? int(*found) : -1, format);
    }

    // The PNG: one image with both plots, drawn by the painter the report uses.
    void png()
    {
        MeasurementRecord record = sweptRecord();
        record.powerSweep = risingSweep();
        const QByteArray bytes = plotFileBytes(runPlots(record), PlotFormat::Png);
        QImage image;
        QVERIFY(image.loadFromData(bytes, "PNG"));
        QCOMPARE(image.size(), QSize(1200, 1500));

        // The painter draws inside its area only.
        QImage page(400, 600, QImage::Format_RGB32);
        page.fill(qRgb(10, 20, 30));
        {
            QPainter painter(&page);
            paintPlot(painter, QRectF(0, 0, 400, 300), frequencyPlot(record));
        }
        QCOMPARE(page.pixel(200, 450), qRgb(10, 20, 30));
        QCOMPARE(page.pixel(2, 2), qRgb(255, 255, 255));
        // The current response, black, runs flat at 0 dB across the middle.
        bool black = false;
        for (int y = 40; y < 220 && !black; ++y)
            black = qGray(page.pixel(200, y)) < 60;
        QVERIFY(black);
    }
};

QTEST_MAIN(TestPlot)
#include "test_plot.moc"
