// The live graph: the calls that draw the frame, grids and curves (through a
// recording target), whole sweeps of the window drawing their grid and curve in
// order and in the colour their count gives, the scale texts and the power
// readout on the real main window, and the canvas itself: where pixels land,
// how lines are cut at the edges whatever the coordinates, and that each
// primitive paints at once.
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "core/number_text.h"
#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "link/transport.h"
#include "platform/dialog_window.h"
#include "platform/drawing.h"
#include "platform/graph_canvas.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "results/measurement_record.h"
#include "verdict/live_masks.h"

#include "recording_surface.h"
#include "scratch_home.h"
#include "scripted_driver.h"

#include <QColor>
#include <QPaintEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using platform::DialogWindow;
using platform::GraphCanvas;
using Kind = RecordingSurface::Kind;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double largest = std::numeric_limits<double>::max();

constexpr QRgb red = qRgb(255, 0, 0);
constexpr QRgb marker = qRgb(1, 2, 3);

QRgb at(const QImage& image, int x, int y)
{
    return image.pixel(x, y);
}

// The pixels that differ between two pictures of the same size.
QList<QPoint> changedPixels(const QImage& before, const QImage& after)
{
    QList<QPoint> changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed.append(QPoint(x, y));
    return changed;
}

QList<QPoint> pixelsOf(const QRect& rect)
{
    QList<QPoint> pixels;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            pixels.append(QPoint(x, y));
    return pixels;
}

// Row k of the five bands of the frame's scale: +10 dB is row 0, -40 dB the last row.
int frameRow(double dB, int height)
{
    return static_cast<int>(std::lround((10 - dB) / 50 * (height - 1)));
}

// Collects the paint events a widget receives.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(QWidget* widget) { widget->installEventFilter(this); }
    int events = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++events;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// A shown canvas whose area is 101 x 51 pixels, scaled so that user
// coordinates are pixel positions, cleared to black.
std::unique_ptr<GraphCanvas> smallCanvas()
{
    auto canvas = std::make_unique<GraphCanvas>();
    canvas->resize(103, 53);  // a 1-pixel border on each side
    canvas->show();
    QCoreApplication::processEvents();
    canvas->setScale(0, 0, 100, 50);
    canvas->setBackground(qRgb(0, 0, 0));
    canvas->clear();
    return canvas;
}

void setFrequencies(TestSettings& settings, const char* start, const char* stop)
{
    settings.startFrequencyText = start;
    settings.stopFrequencyText = stop;
}

// What happened on the wire and on the graph, in the order it happened,
// though the wire is served on the measuring thread and the graph drawn on the
// window's.
class EventOrder {
public:
    void add(std::string event)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// The scripted controller's transport, with every write ("write <bytes>") and
// every read ("read <count>") noted in the order of events as it happens.
class NotedTransport final : public Transport {
public:
    NotedTransport(std::unique_ptr<Transport> inner, EventOrder& order)
        : inner_(std::move(inner)), order_(order)
    {
    }
    Opened open(int deviceIndex, std::chrono::milliseconds limit) override
    {
        return inner_->open(deviceIndex, limit);
    }
    bool close() override { return inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    int write(std::string_view bytes) override
    {
        order_.add("write " + std::string(bytes));
        return inner_->write(bytes);
    }
    std::optional<std::string> read(std::size_t count, std::chrono::milliseconds limit) override
    {
        order_.add("read " + std::to_string(count));
        return inner_->read(count, limit);
    }
    bool purge() override { return inner_->purge(); }
    std::optional<std::size_t> bytesWaiting() override { return inner_->bytesWaiting(); }
    TransportName name() const override { return inner_->name(); }

private:
    std::unique_ptr<Transport> inner_;
    EventOrder& order_;
};

}  // namespace

class TestGraph : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordingSurface> recorder;
    MeasurementRecord record;
    // Declared before the window, whose analyzer link notes into it, so that
    // it outlasts the window.
    EventOrder wireAndGraph;
    std::unique_ptr<DialogWindow> window;
    GraphCanvas* canvas = nullptr;
    // The folder the window's settings file is looked for and made in.
    QTemporaryDir home;
    QString previousFolder;

    // The real main window, shown (offscreen), with its graph.
    void openWindow()
    {
        window = createMainWindow();
        window->show();
        QCoreApplication::processEvents();
        canvas = qobject_cast<GraphCanvas*>(window->control(1044));
        QVERIFY(canvas);
    }

    // Clicks a button of the window and waits until the action it started has
    // ended.
    void clickAndWait(const MainWindowHandler& handler, int id)
    {
        auto* button = qobject_cast<QPushButton*>(window->control(id));
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!handler.busy(), 10000);
    }

    void useStartUpScales()
    {
        record.settings.responseMaxScale = 10;
        record.settings.responseMinScale = -40;
        record.settings.thdScaleMax = 0.1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // A window with its handler looks for its settings file, and makes
        // one in the current folder: both in folders of this test's own.
        useScratchXdgHome(home.path());
        previousFolder = QDir::currentPath();
        QDir::setCurrent(home.path());
    }
    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void init()
    {
        record = MeasurementRecord{};
        recorder = std::make_unique<RecordingSurface>();
        platform::setDrawingTarget(recorder.get());
    }
    void cleanup()
    {
        window.reset();
        platform::setPromptHook({});
        platform::setSleepHook({});
        platform::setDrawingTarget(nullptr);
        recorder.reset();
        canvas = nullptr;
        wireAndGraph.clear();
    }

    // Drawing calls, through the recorder.
    void frameCalls();
    void frameTargetsTheWindowsGraph();
    void destroyedTargetIsDropped();
    void decadeGrid_data();
    void decadeGrid();
    void curveScales_data();
    void curveScales();
    void curvePointsJoinInTheirColour_data();
    void curvePointsJoinInTheirColour();
    void responseDecibels_data();
    void responseDecibels();
    void curveStyles_data();
    void curveStyles();
    void sweepsDrawInTheirColours_data();
    void sweepsDrawInTheirColours();
    void curvesReadTrueAfterAnInputChange_data();
    void curvesReadTrueAfterAnInputChange();
    void masksWhereTheyBelong_data();
    void masksWhereTheyBelong();

    // Texts on the main window.
    void scaleLabels_data();
    void scaleLabels();
    void powerReadout_data();
    void powerReadout();

    // The canvas.
    void frameOnTheRealGraph();
    void decadeGridOnTheRealGraph();
    void flatCurveLandsOnItsRow();
    void curveAboveTheScaleIsCutAtTheTop();
    void pixelPlacement_data();
    void pixelPlacement();
    void lineClipping_data();
    void lineClipping();
    void farEndKeepsTheSlope_data();
    void farEndKeepsTheSlope();
    void penMovesPastSkippedSegments();
    void degenerateScale_data();
    void degenerateScale();
    void startsInTheWindowColour();
    void primitivesPaintAtOnceOnlyWhatTheyTouch_data();
    void primitivesPaintAtOnceOnlyWhatTheyTouch();
};

// ---- Drawing calls ---------------------------------------------------------

void TestGraph::frameCalls()
{
    drawGraphFrameLines();
    const QStringList expected = {
        "scale 0 10 30 -40",
        "foreground #009600",
        "background #005a00",
        "clear",
        "move 0 -30", "line 0 -30 30 -30 #009600",
        "move 0 -20", "line 0 -20 30 -20 #009600",
        "move 0 -10", "line 0 -10 30 -10 #009600",
        "move 0 0", "line 0 0 30 0 #009600",
    };
    QCOMPARE(recorder->log, expected);
}

void TestGraph::frameTargetsTheWindowsGraph()
{
    openWindow();
    drawGraphFrame(*window);
    QCOMPARE(platform::drawingTarget(), static_cast<platform::DrawingSurface*>(canvas));
    QVERIFY(recorder->calls.empty());

    // A window without a graph leaves no target behind, so nothing lands on
    // whatever was drawn on before.
    platform::setDrawingTarget(recorder.get());
    DialogWindow bare(mainWindowSpec(), {{1001, platform::ControlKind::Button, "OK", 5, 5, 40, 14}});
    drawGraphFrame(bare);
    QCOMPARE(platform::drawingTarget(), nullptr);
    QVERIFY(recorder->calls.empty());
    setFrequencies(record.settings, "20", "20000");
    record.settings.pointCount = 30;
    record.settings.pointsPerDecade = 10;
    ShownCurve curve = newCurve(SweepKind::Thd, planOf(record.settings), 0, "", "");
    curve.values[0] = 0.05;
    const GraphAxes axes = graphAxes(record.settings, ThdUnit::Percent);
    drawDecadeGrid(record.settings);
    beginCurve(SweepKind::Thd, axes);
    plotPoint(curve, 0, axes);
    drawGraph(axes, {curve});
    QVERIFY(recorder->calls.empty());
}

void TestGraph::destroyedTargetIsDropped()
{
    openWindow();
    drawGraphFrame(*window);
    window.reset();
    QCOMPARE(platform::drawingTarget(), nullptr);
    setFrequencies(record.settings, "20", "20000");
    drawDecadeGrid(record.settings);  // must not reach the destroyed canvas
}

void TestGraph::decadeGrid_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("lines");         // calls, including those past the stop frequency
    QTest::addColumn<int>("linesInside");   // at or below the stop frequency
    QTest::addColumn<double>("lastInside");

    QTest::newRow("20 Hz to 20 kHz") << "20" << "20000" << 36 << 27 << 3.0;
    QTest::newRow("as the settings write them") << "20E+00" << "20000E+00" << 36 << 27 << 3.0;
    QTest::newRow("10 Hz to 20 kHz") << "10" << "20000" << 36 << 28 << std::log10(2000.0);
    QTest::newRow("less than a decade") << "20" << "100" << 9 << 4 << std::log10(5.0);
    QTest::newRow("300 decades") << "1E-150" << "1E+150" << 301 * 9 << 300 * 9 << 300.0;
    QTest::newRow("ratio beyond the doubles") << "1E-300" << "1E+300" << 0 << 0 << 0.0;
    QTest::newRow("equal") << "1000" << "1000" << 0 << 0 << 0.0;
    QTest::newRow("reversed") << "20000" << "20" << 0 << 0 << 0.0;
    QTest::newRow("start 0") << "0" << "20000" << 0 << 0 << 0.0;
    QTest::newRow("stop 0") << "20" << "0" << 0 << 0 << 0.0;
    QTest::newRow("both 0") << "0" << "0" << 0 << 0 << 0.0;
    QTest::newRow("unreadable") << "abc" << "" << 0 << 0 << 0.0;
    QTest::newRow("negative start") << "-20" << "20000" << 0 << 0 << 0.0;
}

void TestGraph::decadeGrid()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(int, lines);
    QFETCH(int, linesInside);
    QFETCH(double, lastInside);

    record.settings.startFrequencyText = start.toStdString();
    record.settings.stopFrequencyText = stop.toStdString();
    recorder->setForeground(marker);
    recorder->forget();
    drawDecadeGrid(record.settings);

    if (lines == 0) {
        QVERIFY2(recorder->calls.empty(), qPrintable(recorder->log.join('\n')));
        return;
    }
    const double decades = log10OrZero(numericValue(stop.toStdString()) / numericValue(start.toStdString()));
    QVERIFY(!recorder->calls.empty());
    QCOMPARE(recorder->calls.front().kind, Kind::Scale);
    const RecordingSurface::Call scale = recorder->calls.front();
    QCOMPARE(scale.x1, 0.0);
    QCOMPARE(scale.y1, 10.0);
    QCOMPARE(scale.x2, decades);
    QCOMPARE(scale.y2, -40.0);
    QCOMPARE(recorder->only(Kind::Scale).size(), std::size_t(1));

    const auto drawn = recorder->only(Kind::Line);
    QCOMPARE(int(drawn.size()), lines);
    int inside = 0;
    double last = -1;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const auto& line = drawn[k];
        const double x = int(k / 9) + std::log10(double(k % 9 + 2));
        QCOMPARE(line.x1, x);
        QCOMPARE(line.x2, x);
        QCOMPARE(line.y1, 10.0);
        QCOMPARE(line.y2, -40.0);
        QCOMPARE(line.colour, marker);  // the current foreground
        QVERIFY(x > 0);
        if (x <= decades + 1e-9) {
            ++inside;
            last = x;
        }
    }
    QCOMPARE(inside, linesInside);
    QVERIFY(std::fabs(last - lastInside) < 1e-9);
}

void TestGraph::curveScales_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("thdMax");
    QTest::addColumn<int>("stopHz");
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("thd");

    // Across: decades from the start frequency (20 Hz) to the stop frequency;
    // THD+N up in log10 of percent, five decades under the scale's top.
    QTest::newRow("start-up") << 10.0 << -40.0 << 0.1 << 20000 << "scale 0 10 3 -40" << "scale 0 -1 3 -6";
    QTest::newRow("other scales") << 0.0 << -50.0 << 10.0 << 2000 << "scale 0 0 2 -50" << "scale 0 1 2 -4";
    QTest::newRow("no range") << 10.0 << -40.0 << 1.0 << 20 << "scale 0 10 0 -40" << "scale 0 0 0 -5";
    QTest::newRow("reversed range") << 10.0 << -40.0 << 1.0 << 10 << "scale 0 10 0 -40" << "scale 0 0 0 -5";
}

void TestGraph::curveScales()
{
    QFETCH(double, max);
    QFETCH(double, min);
    QFETCH(double, thdMax);
    QFETCH(int, stopHz);
    QFETCH(QString, response);
    QFETCH(QString, thd);

    record.settings.responseMaxScale = max;
    record.settings.responseMinScale = min;
    record.settings.thdScaleMax = thdMax;
    record.settings.startFrequencyText = "20";
    record.settings.stopFrequencyText = std::to_string(stopHz);
    const GraphAxes axes = graphAxes(record.settings, ThdUnit::Percent);
    beginCurve(SweepKind::Response, axes);
    beginCurve(SweepKind::Thd, axes);
    QCOMPARE(recorder->log, QStringList({response, thd}));
}

void TestGraph::curvePointsJoinInTheirColour_data()
{
    QTest::addColumn<bool>("thd");
    QTest::addColumn<QStringList>("expected");

    // Points 0 to 2 at 1, 1.26 and 1.58 kHz on an axis of 1 to 10 kHz: a
    // tenth of a decade apart. Levels 1, 2, 0.5 V against 1 V wanted; THD
    // 0.01, 0.5, 2 % in log10 of percent. The second curve's style: sky blue,
    // dashed. Each point is drawn on its curve's scale, from the point before.
    const QString response = QStringLiteral("scale 0 10 1 -40");
    const QString thd = QStringLiteral("scale 0 -1 1 -6");
    const QString dashed = QStringLiteral("pattern 0fff");
    QTest::newRow("response") << false << QStringList{
        response, dashed, "pixel 0 0 #56b4e9",
        response, dashed, "move 0 0", "line 0 0 0.1 6.02059991328 #56b4e9",
        response, dashed, "move 0.1 6.02059991328", "line 0.1 6.02059991328 0.2 -6.02059991328 #56b4e9",
    };
    QTest::newRow("THD") << true << QStringList{
        thd, dashed, "pixel 0 -2 #56b4e9",
        thd, dashed, "move 0 -2", "line 0 -2 0.1 -0.301029995664 #56b4e9",
        thd, dashed, "move 0.1 -0.301029995664", "line 0.1 -0.301029995664 0.2 0.301029995664 #56b4e9",
    };
}

void TestGraph::curvePointsJoinInTheirColour()
{
    QFETCH(bool, thd);
    QFETCH(QStringList, expected);

    const SweepKind kind = thd ? SweepKind::Thd : SweepKind::Response;
    const SweepPlan plan{"10000E-1", "10000E+0", 10, 4, 1};
    ShownCurve curve = newCurve(kind, plan, 1, "", "");
    QCOMPARE(curve.values.size(), std::size_t(5));
    const double levels[] = {1, 2, 0.5};
    const double thds[] = {0.01, 0.5, 2};
    for (std::size_t i = 0; i < 3; ++i)
        curve.values[i] = thd ? thds[i] : levels[i];
    // Point 3 holds a THD+N of 0, which no logarithmic axis shows; point 4 none.
    if (thd)
        curve.values[3] = 0.0;
    GraphAxes axes;
    axes.startHz = 1000;
    axes.stopHz = 10000;
    recorder->setForeground(marker);
    recorder->forget();

    for (std::size_t i = 0; i < 3; ++i)
        plotPoint(curve, i, axes);
    // Indices outside the curve draw nothing and read nothing.
    for (std::size_t i : {std::size_t(5), sweepTableSize, std::size_t(100000)})
        plotPoint(curve, i, axes);
    plotPoint(curve, 3, axes);
    plotPoint(curve, 4, axes);
    QCOMPARE(recorder->log, expected);
}

void TestGraph::masksWhereTheyBelong_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("curveShown");
    QTest::addColumn<double>("fromY");  // the one bound given at both corners, across the axis
    QTest::addColumn<double>("toY");
    QTest::addColumn<double>("failureY");  // where the failure at 3162 Hz is marked

    // Corners at 1 and 10 kHz, the ends of a one-decade axis; the response
    // mask's low side is given at the first alone, so only its top is drawn.
    // A response curve at 2 V against 1 V wanted at 1 kHz reads 6.02 dB: the
    // mask, relative to that point, is drawn 6.02 dB up to read against it.
    const double twice = 20 * std::log10(2.0);
    QTest::newRow("response, against the curve's 1 kHz point")
        << int(MaskKind::Response) << true << 1 + twice << 2 + twice << -5 + twice;
    QTest::newRow("response, no curve: against the output level")
        << int(MaskKind::Response) << false << 1.0 << 2.0 << -5.0;
    QTest::newRow("THD+N, log10 of percent whatever the curves")
        << int(MaskKind::Thd) << true << -1.0 << 0.0 << 0.0;
}

void TestGraph::masksWhereTheyBelong()
{
    QFETCH(int, kind);
    QFETCH(bool, curveShown);
    QFETCH(double, fromY);
    QFETCH(double, toY);
    QFETCH(double, failureY);

    const MaskKind maskKind = MaskKind(kind);
    const bool response = maskKind == MaskKind::Response;
    LimitMask mask{maskKind, {}};
    if (response)
        mask.corners = {{1000, -1.0, 1.0}, {10000, std::nullopt, 2.0}};
    else
        mask.corners = {{1000, std::nullopt, 0.1}, {10000, std::nullopt, 1.0}};
    std::vector<ShownCurve> curves;
    if (curveShown) {
        curves.push_back(newCurve(SweepKind::Response, SweepPlan{"10000E-1", "10000E+0", 10, 4, 1}, 0, "", ""));
        curves.back().values[0] = 2.0;
    }
    JudgedMask judged{std::string(maskName(maskKind)), false, 1, {}};
    judged.failures.push_back({std::sqrt(10.0) * 1000, response ? -5.0 : 1.0, std::nullopt, 1.0});
    GraphAxes axes;
    axes.startHz = 1000;
    axes.stopHz = 10000;
    recorder->forget();

    drawLiveMasks(axes, curves, {mask}, {judged});
    std::vector<RecordingSurface::Call> lines;
    for (const RecordingSurface::Call& call : recorder->only(RecordingSurface::Kind::Line))
        if (call.colour == liveMaskColour)
            lines.push_back(call);
    // The bound, then the failure's cross: two strokes through its point.
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0].x1, 0.0);
    QCOMPARE(lines[0].x2, 1.0);
    QVERIFY(std::fabs(lines[0].y1 - fromY) < 1e-9);
    QVERIFY(std::fabs(lines[0].y2 - toY) < 1e-9);
    for (std::size_t k : {std::size_t(1), std::size_t(2)}) {
        QVERIFY(std::fabs((lines[k].x1 + lines[k].x2) / 2 - 0.5) < 1e-9);
        QVERIFY(std::fabs((lines[k].y1 + lines[k].y2) / 2 - failureY) < 1e-9);
        QVERIFY(lines[k].x1 != lines[k].x2);
    }
    // Dashed, and the pattern given back after.
    QVERIFY(recorder->log.contains(QStringLiteral("pattern 0fff")));
    QCOMPARE(recorder->log.filter(QStringLiteral("pattern")).last(), QStringLiteral("pattern ffff"));
}

void TestGraph::responseDecibels_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("outputLevel");
    QTest::addColumn<double>("dB");

    QTest::newRow("at the wanted level") << 2.828 << 2.828 << 0.0;
    QTest::newRow("twice") << 2.0 << 1.0 << 20 * std::log10(2.0);
    QTest::newRow("a tenth") << 0.1 << 1.0 << -20.0;
    QTest::newRow("no reading") << 0.0 << 1.0 << 0.0;
    QTest::newRow("no output level") << 1.0 << 0.0 << 0.0;
    QTest::newRow("neither") << 0.0 << 0.0 << 0.0;
    QTest::newRow("negative level") << -1.0 << 1.0 << 0.0;
    QTest::newRow("infinite level") << infinity << 1.0 << 0.0;
    QTest::newRow("NaN level") << notANumber << 1.0 << 0.0;
}

void TestGraph::responseDecibels()
{
    QFETCH(double, level);
    QFETCH(double, outputLevel);
    QFETCH(double, dB);

    // Against the output level of the curve's own plan, whatever the inputs
    // say since.
    record.settings.outputLevel = 123;
    const SweepPlan plan{"10000E-1", "10000E+0", 10, 10, outputLevel};
    ShownCurve curve = newCurve(SweepKind::Response, plan, 0, "", "");
    curve.values[4] = 1.0;
    curve.values[5] = level;
    GraphAxes axes;
    axes.startHz = 1000;
    axes.stopHz = 10000;
    plotPoint(curve, 5, axes);
    const auto drawn = recorder->only(Kind::Line);
    QCOMPARE(drawn.size(), std::size_t(1));
    QCOMPARE(drawn[0].x2, 0.5);
    QVERIFY2(std::fabs(drawn[0].y2 - dB) < 1e-9, qPrintable(recorder->log.join('\n')));
}

void TestGraph::curveStyles_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("legend");

    // On the dark graph the palette starts after black and goes round.
    QTest::newRow("first: orange, solid") << 0 << qRgb(230, 159, 0) << 0xffff << "SN1" << "SN1 response 14:03";
    QTest::newRow("second: sky blue, dashed") << 1 << qRgb(86, 180, 233) << 0x0fff << "" << "response 14:03";
    QTest::newRow("third: green, dotted") << 2 << qRgb(0, 158, 115) << 0x3333 << "" << "response 14:03";
    QTest::newRow("fourth: yellow, dash-dot") << 3 << qRgb(240, 228, 66) << 0x33ff << "" << "response 14:03";
    QTest::newRow("eighth: round again") << 7 << qRgb(230, 159, 0) << 0xffff << "" << "response 14:03";
}

void TestGraph::curveStyles()
{
    QFETCH(int, n);
    QFETCH(QRgb, colour);
    QFETCH(int, pattern);
    QFETCH(QString, serial);
    QFETCH(QString, legend);
    const ShownCurve curve = newCurve(SweepKind::Response, SweepPlan{}, std::size_t(n), serial.toStdString(), "14:03");
    QCOMPARE(curve.style.colour, colour);
    QCOMPARE(int(linePattern(curve.style.line)), pattern);
    QCOMPARE(QString::fromStdString(curve.legend), legend);
    QCOMPARE(QString::fromStdString(newCurve(SweepKind::Thd, SweepPlan{}, 0, "", "").legend), QStringLiteral("THD+N"));
}

// Whole sweeps of the window through the scripted controller: each is kept
// among the shown curves with every point it read, in the style its place
// among them gives; a failed sweep stays shown, but only a finished one
// counts.
void TestGraph::sweepsDrawInTheirColours_data()
{
    QTest::addColumn<QString>("sweeps");  // R response, T THD; lower case: the link fails at point 5

    QTest::newRow("response, then THD") << "RT";
    QTest::newRow("responses in turn") << "RRR";
    QTest::newRow("each kind in turn") << "RTRT";
    QTest::newRow("a failed sweep is shown too") << "RrR";
    QTest::newRow("failed THD too") << "tTT";
    QTest::newRow("round the palette") << "RRRRRRRRRR";
}

void TestGraph::sweepsDrawInTheirColours()
{
    QFETCH(QString, sweeps);

    ScriptedTransport scripted = scriptedTransport();
    ScriptedDriver& fake = *scripted.fake;
    platform::setPromptHook([](const platform::Prompt&) { return QString(); });
    platform::setSleepHook([](int) {});  // the gain measurement's settling time
    window = createMainWindow();
    MainWindowHandler& handler = installMainWindowHandler(
        *window, std::make_unique<NotedTransport>(std::move(scripted.transport), wireAndGraph),
        std::chrono::seconds(1));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    clickAndWait(handler, 1005);  // GPIB CONNECT
    if (QTest::currentTestFailed())
        return;
    QVERIFY(handler.connected());

    window->setText(1013, "20");
    window->setText(1014, "20000");

    int responses = 0;
    int thds = 0;
    for (int k = 0; k < sweeps.size(); ++k) {
        const QChar sweep = sweeps.at(k);
        const bool fails = sweep.isLower();
        const bool response = sweep.toUpper() == QLatin1Char('R');
        const QString label = QStringLiteral("sweep %1 (%2)").arg(k + 1).arg(sweep);
        const int points = fails ? 5 : 31;
        // The test guard's gain reading (1 V from 100 mV), then the sweep's.
        fake.queueReading("+10000E-04\r\n", 1 + points);
        clickAndWait(handler, response ? 1001 : 1002);  // SWEEP RESPONSE, SWEEP THD
        if (QTest::currentTestFailed())
            return;
        if (!fails)
            ++(response ? responses : thds);
        QCOMPARE(handler.shownCurves().size(), std::size_t(k + 1));
        const ShownCurve& shown = handler.shownCurves().back();
        const QRgb colour = curveStyle(std::size_t(k), true).colour;
        QCOMPARE(shown.style.colour, colour);
        QCOMPARE(shown.kind, response ? SweepKind::Response : SweepKind::Thd);
        for (int i = 0; i < points; ++i)
            QVERIFY2(shown.values[std::size_t(i)].has_value(), qPrintable(label));
        if (fails)
            QVERIFY(!shown.values[std::size_t(points)].has_value());
    }
    QCOMPARE(handler.record().responseSweepCount, responses);
    QCOMPARE(handler.record().thdSweepCount, thds);
}

// A sweep stands at 20 Hz to 20 kHz, 10 points a decade: points 0 to 20 (to
// 2 kHz) read low, 21 to 30 high. After an input changes the scales or the
// frequency range, the curve is drawn again on the new axes: a point low on
// it (200 Hz) and one high (6.3 kHz) stand where the new axes put their
// values, not where the old ones did.
void TestGraph::curvesReadTrueAfterAnInputChange_data()
{
    QTest::addColumn<bool>("thd");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("value");

    QTest::newRow("THD scale max 1.0") << true << 1053 << "1.0";
    QTest::newRow("THD scale max 5.0") << true << 1053 << "5.0";
    QTest::newRow("THD read in dB") << true << 1120 << "dB";
    QTest::newRow("THD, stop frequency 10 kHz") << true << 1014 << "10000";
    QTest::newRow("response max 0") << false << 1074 << "0";
    QTest::newRow("response max 30") << false << 1074 << "30";
    QTest::newRow("response min -10") << false << 1075 << "-10";
    QTest::newRow("response, stop frequency 10 kHz") << false << 1014 << "10000";
    QTest::newRow("response, start frequency 100 Hz") << false << 1013 << "100";
}

void TestGraph::curvesReadTrueAfterAnInputChange()
{
    QFETCH(bool, thd);
    QFETCH(int, input);
    QFETCH(QString, value);

    ScriptedTransport scripted = scriptedTransport();
    ScriptedDriver& fake = *scripted.fake;
    platform::setPromptHook([](const platform::Prompt&) { return QString(); });
    platform::setSleepHook([](int) {});
    window = createMainWindow();
    MainWindowHandler& handler = installMainWindowHandler(*window, std::move(scripted.transport),
                                                          std::chrono::seconds(1));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    canvas = qobject_cast<GraphCanvas*>(window->control(1044));
    QVERIFY(canvas);
    clickAndWait(handler, 1005);
    if (QTest::currentTestFailed())
        return;

    // The gain (1 V from 100 mV), then 0 dB and -6 dB, or 0.01 % and 0.1 %.
    fake.queueReading("+10000E-04\r\n");
    fake.queueReading(thd ? "+10000E-06\r\n" : "+10000E-04\r\n", 21);
    fake.queueReading(thd ? "+10000E-05\r\n" : "+50000E-05\r\n", 10);
    clickAndWait(handler, thd ? 1002 : 1001);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(handler.shownCurves().size(), std::size_t(1));
    const QRgb colour = handler.shownCurves().front().style.colour;

    // Whether the curve passes within a pixel of where the axes of the moment
    // put point i.
    const auto onCurve = [&](std::size_t i) {
        const GraphAxes axes = handler.graphAxesNow();
        const ShownCurve& curve = handler.shownCurves().front();
        const double hz = curve.plan.frequency(int(i));
        const double value = *curve.shownValue(i);
        const QImage& image = canvas->image();
        const double across = std::log10(hz / axes.startHz) / axes.decades();
        double down = 0;
        if (thd) {
            const double top = std::log10(axes.thdMaxPercent);
            down = (top - std::log10(value)) / thdDecades;
        } else {
            down = (axes.responseMax - value) / (axes.responseMax - axes.responseMin);
        }
        const int x = int(std::lround(across * (image.width() - 1)));
        const int y = int(std::lround(down * (image.height() - 1)));
        for (int dy = -1; dy <= 1; ++dy)
            if (y + dy >= 0 && y + dy < image.height() && at(image, x, y + dy) == colour)
                return true;
        return false;
    };
    QVERIFY(onCurve(10));
    QVERIFY(onCurve(25));

    // The operator changes the input as at the keyboard.
    QWidget* control = window->control(input);
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (auto* box = qobject_cast<QComboBox*>(control); box && !box->isEditable()) {
        box->setCurrentIndex(box->findText(value));
    } else {
        if (!edit)
            edit = box->lineEdit();
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, value);
    }
    QTRY_COMPARE(QString::fromStdString(window->text(input)), value);
    QCoreApplication::processEvents();  // the deferred request

    QVERIFY2(onCurve(10), "low point");
    QVERIFY2(onCurve(25), "high point");
    // The graph's description lists the curve and reads its points.
    const QString description = window->control(1044)->accessibleDescription();
    QVERIFY2(description.contains(thd ? QStringLiteral("1 curve: THD+N") : QStringLiteral("1 curve: response")),
             qPrintable(description));
    QVERIFY2(description.contains(QStringLiteral("\n200, ")), qPrintable(description));
}

// ---- Texts -----------------------------------------------------------------

void TestGraph::scaleLabels_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("thdMax");
    QTest::addColumn<QStringList>("response");  // 1034, 1049, 1054, 1055, 1056, 1035
    QTest::addColumn<QStringList>("thd");       // 1032, 1065 to 1068, 1033: a decade apart

    QTest::newRow("start-up")
        << 10.0 << -40.0 << 0.1
        << QStringList{"10.0 dB", "0.0 dB", "-10.0 dB", "-20.0 dB", "-30.0 dB", "-40.0 dB"}
        << QStringList{"0.1%", "0.01%", "0.001%", "1e-4%", "1e-5%", "1e-6%"};
    QTest::newRow("0 to -50, 1 %")
        << 0.0 << -50.0 << 1.0
        << QStringList{"0.0 dB", "-10.0 dB", "-20.0 dB", "-30.0 dB", "-40.0 dB", "-50.0 dB"}
        << QStringList{"1%", "0.1%", "0.01%", "0.001%", "1e-4%", "1e-5%"};
    QTest::newRow("50 to -10, 10 %")
        << 50.0 << -10.0 << 10.0
        << QStringList{"50.0 dB", "38.0 dB", "26.0 dB", "14.0 dB", "2.0 dB", "-10.0 dB"}
        << QStringList{"10%", "1%", "0.1%", "0.01%", "0.001%", "1e-4%"};
    QTest::newRow("0.01 %")
        << 20.0 << -20.0 << 0.01
        << QStringList{"20.0 dB", "12.0 dB", "4.0 dB", "-4.0 dB", "-12.0 dB", "-20.0 dB"}
        << QStringList{"0.01%", "0.001%", "1e-4%", "1e-5%", "1e-6%", "1e-7%"};
    QTest::newRow("0.05 %, in dB")
        << 10.0 << -40.0 << 0.05
        << QStringList{"10.0 dB", "0.0 dB", "-10.0 dB", "-20.0 dB", "-30.0 dB", "-40.0 dB"}
        << QStringList{"-66 dB", "-86 dB", "-106 dB", "-126 dB", "-146 dB", "-166 dB"};
}

void TestGraph::scaleLabels()
{
    QFETCH(double, max);
    QFETCH(double, min);
    QFETCH(double, thdMax);
    QFETCH(QStringList, response);
    QFETCH(QStringList, thd);

    window = createMainWindow();
    record.settings.responseMaxScale = max;
    record.settings.responseMinScale = min;
    record.settings.thdScaleMax = thdMax;
    updateResponseScaleLabels(*window, record.settings);
    updateThdScaleLabels(*window, record.settings,
                         QString(QTest::currentDataTag()).endsWith("dB") ? ThdUnit::Decibel : ThdUnit::Percent);

    QStringList shownResponse;
    for (int id : {1034, 1049, 1054, 1055, 1056, 1035})
        shownResponse << QString::fromStdString(window->text(id));
    QStringList shownThd;
    for (int id : {1032, 1065, 1066, 1067, 1068, 1033})
        shownThd << QString::fromStdString(window->text(id));
    QCOMPARE(shownResponse, response);
    QCOMPARE(shownThd, thd);
}

void TestGraph::powerReadout_data()
{
    QTest::addColumn<QString>("volts");
    QTest::addColumn<QString>("ohms");
    QTest::addColumn<QString>("power");

    QTest::newRow("1 W into 8") << "2.828" << "8" << "1.0";
    QTest::newRow("5 W into 8") << "6.325" << "8" << "5.0";
    QTest::newRow("1 V into 8") << "1.000" << "8" << "0.1";
    QTest::newRow("400 W into 2") << "28.284" << "2" << "400.0";
    QTest::newRow("into 600") << "0.894" << "600" << "0.0";
    QTest::newRow("load with words") << "2.828" << "8 ohms" << "1.0";
    QTest::newRow("load 0") << "2.828" << "0" << "---";
    QTest::newRow("no load") << "2.828" << "" << "---";
    QTest::newRow("beyond the doubles") << "1E200" << "1E-200" << "---";
    QTest::newRow("infinite level") << "1E999" << "8" << "---";
}

void TestGraph::powerReadout()
{
    QFETCH(QString, volts);
    QFETCH(QString, ohms);
    QFETCH(QString, power);

    window = createMainWindow();
    for (int id : {1051, 1052})
        fillComboList(*window, id);
    window->setText(1051, volts.toStdString());
    window->setText(1052, ohms.toStdString());
    TestSettings settings;
    settings.loadResistanceText = "stale";
    updatePowerReadout(*window, settings);
    QCOMPARE(QString::fromStdString(window->text(1041)), power);
    QCOMPARE(QString::fromStdString(settings.loadResistanceText), ohms);
}

// ---- The canvas ------------------------------------------------------------

void TestGraph::frameOnTheRealGraph()
{
    openWindow();
    // Something drawn before must be gone.
    canvas->setScale(0, 0, 1, 1);
    canvas->moveTo(0, 0);
    canvas->lineTo(1, 1, red);
    drawGraphFrame(*window);

    const QImage& image = canvas->image();
    QCOMPARE(image.size(), canvas->areaSize());
    const int h = image.height();
    const std::vector<int> gridRows = {frameRow(-30, h), frameRow(-20, h), frameRow(-10, h), frameRow(0, h)};
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(gridRows[std::size_t(4 - k)], int(std::lround(k / 5.0 * (h - 1))));

    QImage expected(image.size(), image.format());
    expected.fill(graphBackground);
    for (int row : gridRows)
        for (int x = 0; x < image.width(); ++x)
            expected.setPixel(x, row, graphForeground);
    QCOMPARE(changedPixels(expected, image), QList<QPoint>());
    // The middle of each band, spelled out.
    for (double dB : {5.0, -5.0, -15.0, -25.0, -35.0})
        QCOMPARE(at(image, image.width() / 2, frameRow(dB, h)), graphBackground);
}

void TestGraph::decadeGridOnTheRealGraph()
{
    openWindow();
    setFrequencies(record.settings, "20", "20000");
    drawGraphFrame(*window);
    drawDecadeGrid(record.settings);

    const QImage& image = canvas->image();
    const int w = image.width();
    QList<int> expectedColumns;
    for (int i = 0; i < 3; ++i)
        for (int j = 2; j <= 10; ++j)
            expectedColumns << int(std::lround((i + std::log10(double(j))) / 3 * (w - 1)));
    QCOMPARE(expectedColumns.back(), w - 1);  // the 20 kHz line on the last column

    // Across the middle of a band only the grid's columns are lit; the fourth
    // decade lies past 20 kHz and leaves nothing.
    const int row = frameRow(-15, image.height());
    QList<int> lit;
    for (int x = 0; x < w; ++x) {
        const QRgb colour = at(image, x, row);
        QVERIFY(colour == graphForeground || colour == graphBackground);
        if (colour == graphForeground)
            lit << x;
    }
    QCOMPARE(lit, expectedColumns);
    for (int y = 0; y < image.height(); ++y)
        QCOMPARE(at(image, w - 1, y), graphForeground);
}

void TestGraph::flatCurveLandsOnItsRow()
{
    openWindow();
    useStartUpScales();
    setFrequencies(record.settings, "20", "20000");
    ShownCurve curve = newCurve(SweepKind::Response, SweepPlan{"20000E-3", "20000E+0", 10, 30, 2.828}, 0, "", "");
    curve.style.colour = red;
    for (int i = 0; i <= 30; ++i)
        curve.values[std::size_t(i)] = 2.828;
    drawGraphFrame(*window);
    const QImage before = canvas->image().copy();

    const GraphAxes axes = graphAxes(record.settings, ThdUnit::Percent);
    for (std::size_t i = 0; i <= 30; ++i)
        plotPoint(curve, i, axes);

    const QImage& after = canvas->image();
    const int row = int(std::lround(10.0 / 50 * (after.height() - 1)));
    QCOMPARE(changedPixels(before, after), pixelsOf(QRect(0, row, after.width(), 1)));
    for (int x = 0; x < after.width(); ++x)
        QCOMPARE(at(after, x, row), red);
}

void TestGraph::curveAboveTheScaleIsCutAtTheTop()
{
    openWindow();
    useStartUpScales();
    // Ten points a decade apart, on an axis of as many decades.
    setFrequencies(record.settings, "1", "10000000000");
    ShownCurve curve = newCurve(SweepKind::Response, SweepPlan{"10000E-4", "10000E+6", 1, 10, 1}, 0, "", "");
    curve.style.colour = red;
    curve.values[0] = 1;                          // 0 dB
    curve.values[1] = std::pow(10.0, 15 / 20.0);  // +15 dB, above the top
    drawGraphFrame(*window);
    const QImage before = canvas->image().copy();

    const GraphAxes axes = graphAxes(record.settings, ThdUnit::Percent);
    plotPoint(curve, 0, axes);
    plotPoint(curve, 1, axes);

    const QImage& after = canvas->image();
    const int w = after.width();
    const int h = after.height();
    const QList<QPoint> changed = changedPixels(before, after);
    QVERIFY(!changed.isEmpty());
    // The line leaves the area at +10 dB, two thirds of the way to point 1.
    const double exitColumn = (2.0 / 3.0) / 10 * (w - 1);
    bool reachesTop = false;
    for (const QPoint& p : changed) {
        QCOMPARE(at(after, p.x(), p.y()), red);
        QVERIFY(p.y() <= frameRow(0, h));
        QVERIFY2(p.x() <= exitColumn + 2, qPrintable(QString("column %1").arg(p.x())));
        reachesTop = reachesTop || p.y() == 0;
    }
    QVERIFY(reachesTop);
    QVERIFY(changed.contains(QPoint(0, frameRow(0, h))));
}

void TestGraph::pixelPlacement_data()
{
    // On a 101 x 51 area with the frame's scale (0, 10)-(30, -40), or reversed.
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QPoint>("pixel");  // (-1, -1): none

    const QPoint none(-1, -1);
    QTest::newRow("upper-left corner") << false << 0.0 << 10.0 << QPoint(0, 0);
    QTest::newRow("lower-right corner") << false << 30.0 << -40.0 << QPoint(100, 50);
    QTest::newRow("middle") << false << 15.0 << -15.0 << QPoint(50, 25);
    QTest::newRow("rounds to nearest") << false << 0.35 << 9.4 << QPoint(1, 1);
    QTest::newRow("just inside the right") << false << 30.1 << 0.0 << QPoint(100, 10);
    QTest::newRow("past the right") << false << 30.2 << 0.0 << none;
    QTest::newRow("just inside the left") << false << -0.1 << 0.0 << QPoint(0, 10);
    QTest::newRow("past the left") << false << -0.2 << 0.0 << none;
    QTest::newRow("above") << false << 15.0 << 10.6 << none;
    QTest::newRow("below") << false << 15.0 << -40.6 << none;
    QTest::newRow("far away") << false << 1e300 << -1e300 << none;
    QTest::newRow("infinite") << false << infinity << 0.0 << none;
    QTest::newRow("minus infinite") << false << 15.0 << -infinity << none;
    QTest::newRow("NaN") << false << notANumber << 0.0 << none;
    QTest::newRow("reversed x: left end") << true << 30.0 << 10.0 << QPoint(0, 0);
    QTest::newRow("reversed x: right end") << true << 0.0 << -40.0 << QPoint(100, 50);
}

void TestGraph::pixelPlacement()
{
    QFETCH(bool, reversed);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QPoint, pixel);

    auto small = smallCanvas();
    QCOMPARE(small->areaSize(), QSize(101, 51));
    if (reversed)
        small->setScale(30, 10, 0, -40);
    else
        small->setScale(0, 10, 30, -40);
    const QImage before = small->image().copy();
    small->setPixel(x, y, red);
    const QList<QPoint> expected = pixel.x() < 0 ? QList<QPoint>() : QList<QPoint>{pixel};
    QCOMPARE(changedPixels(before, small->image()), expected);
}

void TestGraph::lineClipping_data()
{
    // On a 101 x 51 area whose user coordinates are pixels (y down).
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<bool>("exact");   // false: only "inside, one line's worth, nothing else"
    QTest::addColumn<QRect>("pixels");

    const QRect nothing;
    QTest::newRow("inside") << 10.0 << 25.0 << 20.0 << 25.0 << true << QRect(10, 25, 11, 1);
    QTest::newRow("far right") << 50.0 << 25.0 << 1e300 << 25.0 << true << QRect(50, 25, 51, 1);
    QTest::newRow("far left") << 50.0 << 25.0 << -1e300 << 25.0 << true << QRect(0, 25, 51, 1);
    QTest::newRow("infinitely right") << 50.0 << 25.0 << infinity << 25.0 << true << QRect(50, 25, 51, 1);
    QTest::newRow("infinitely left") << 50.0 << 25.0 << -infinity << 25.0 << true << QRect(0, 25, 51, 1);
    QTest::newRow("infinitely up") << 50.0 << 25.0 << 50.0 << -infinity << true << QRect(50, 0, 1, 26);
    QTest::newRow("far across") << -1e300 << 25.0 << 1e300 << 25.0 << true << QRect(0, 25, 101, 1);
    QTest::newRow("largest doubles") << largest << 25.0 << -largest << 25.0 << true << QRect(0, 25, 101, 1);
    QTest::newRow("steep through the middle") << 0.0 << -1e308 << 100.0 << 1e308 << true << QRect(50, 0, 1, 51);
    QTest::newRow("far into the area") << 1e300 << 1e299 << 100.0 << 10.0 << true << QRect(100, 10, 1, 1);
    QTest::newRow("above the area") << 0.0 << -1e300 << 100.0 << -1e300 << true << nothing;
    QTest::newRow("both far right") << infinity << 25.0 << 1e300 << 0.0 << true << nothing;
    QTest::newRow("past a corner") << 90.0 << -20.0 << 130.0 << 20.0 << true << nothing;
    QTest::newRow("NaN end") << 50.0 << 25.0 << notANumber << 25.0 << true << nothing;
    QTest::newRow("NaN start") << notANumber << 25.0 << 50.0 << 25.0 << true << nothing;
    QTest::newRow("NaN y") << 50.0 << 25.0 << 60.0 << notANumber << true << nothing;
    QTest::newRow("far diagonal") << -1e300 << -1e300 << 1e300 << 1e300 << false << nothing;
    QTest::newRow("infinite diagonal") << -infinity << -infinity << infinity << infinity << false << nothing;
    QTest::newRow("infinite corners") << -infinity << infinity << infinity << -infinity << false << nothing;
}

void TestGraph::lineClipping()
{
    QFETCH(double, x0);
    QFETCH(double, y0);
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(bool, exact);
    QFETCH(QRect, pixels);

    auto small = smallCanvas();
    const QImage before = small->image().copy();
    small->moveTo(x0, y0);
    small->lineTo(x1, y1, red);
    const QList<QPoint> changed = changedPixels(before, small->image());
    if (exact) {
        QCOMPARE(changed, pixels.isNull() ? QList<QPoint>() : pixelsOf(pixels));
    } else {
        // The true line cannot be told apart at this distance in doubles; it
        // must still be one line inside the area.
        QVERIFY(changed.size() <= 101);
    }
    for (const QPoint& p : changed)
        QCOMPARE(at(small->image(), p.x(), p.y()), red);
}

void TestGraph::farEndKeepsTheSlope_data()
{
    // From (50, 10) on the 101 x 51 pixel-scaled area towards a point far
    // outside; where the line leaves the area follows from its slope alone.
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QPoint>("exit");

    QTest::newRow("right, slope 1/2") << 1e300 << 5e299 << QPoint(100, 35);
    QTest::newRow("down, slope 10") << 1e299 << 1e300 << QPoint(54, 50);
    QTest::newRow("left, slope -1/4") << -1e300 << 2.5e299 << QPoint(0, 23);
}

void TestGraph::farEndKeepsTheSlope()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QPoint, exit);

    auto small = smallCanvas();
    const QImage before = small->image().copy();
    small->moveTo(50, 10);
    small->lineTo(x, y, red);
    const QList<QPoint> changed = changedPixels(before, small->image());
    QVERIFY(changed.contains(QPoint(50, 10)));
    QVERIFY2(changed.contains(exit), qPrintable(QString("%1 pixels").arg(changed.size())));
    QVERIFY(changed.size() <= 101);
}

void TestGraph::penMovesPastSkippedSegments()
{
    auto small = smallCanvas();
    const QImage before = small->image().copy();
    small->moveTo(10, 10);
    small->lineTo(notANumber, 10, red);  // skipped; the pen is now at NaN
    small->lineTo(60, 10, red);   // from NaN: skipped too
    QCOMPARE(changedPixels(before, small->image()), QList<QPoint>());
    small->lineTo(70, 10, red);
    QCOMPARE(changedPixels(before, small->image()), pixelsOf(QRect(60, 10, 11, 1)));

    small->setPixel(1e300, 40, red);  // off the area, but the pen goes there
    small->lineTo(90, 40, red);
    QCOMPARE(at(small->image(), 100, 40), red);
    QCOMPARE(at(small->image(), 90, 40), red);
}

void TestGraph::degenerateScale_data()
{
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::addColumn<QRect>("pixels");  // of a line from (5, 10) to (7, 20)

    QTest::newRow("no x range") << 3.0 << 0.0 << 3.0 << 50.0 << QRect(0, 10, 1, 11);
    QTest::newRow("no y range") << 0.0 << 7.0 << 100.0 << 7.0 << QRect(5, 0, 3, 1);
    QTest::newRow("neither") << 1.0 << 1.0 << 1.0 << 1.0 << QRect(0, 0, 1, 1);
    QTest::newRow("infinite x end") << 0.0 << 0.0 << infinity << 50.0 << QRect(0, 10, 1, 11);
    QTest::newRow("NaN y end") << 0.0 << notANumber << 100.0 << 50.0 << QRect(5, 0, 3, 1);
    QTest::newRow("x range overflows") << -largest << 0.0 << largest << 50.0 << QRect(0, 10, 1, 11);
}

void TestGraph::degenerateScale()
{
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    QFETCH(QRect, pixels);

    auto small = smallCanvas();
    const QImage before = small->image().copy();
    small->setScale(x1, y1, x2, y2);
    small->moveTo(5, 10);
    small->lineTo(7, 20, red);
    QCOMPARE(changedPixels(before, small->image()), pixelsOf(pixels));
}

void TestGraph::startsInTheWindowColour()
{
    GraphCanvas fresh;
    fresh.resize(40, 30);
    fresh.show();
    QCoreApplication::processEvents();
    const QImage& image = fresh.image();
    QCOMPARE(image.size(), fresh.areaSize());
    const QRgb window = fresh.palette().color(QPalette::Window).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(at(image, x, y), window);
}

void TestGraph::primitivesPaintAtOnceOnlyWhatTheyTouch_data()
{
    QTest::addColumn<int>("primitive");  // 0 pixel, 1 line, 2 line cut at the top, 3 clear
    QTest::addColumn<QRect>("touched");  // in the area's pixels; null: the whole area

    QTest::newRow("pixel") << 0 << QRect(30, 20, 1, 1);
    QTest::newRow("line") << 1 << QRect(10, 5, 31, 16);
    QTest::newRow("line cut at the top") << 2 << QRect(40, 0, 1, 26);
    QTest::newRow("clear") << 3 << QRect();
}

void TestGraph::primitivesPaintAtOnceOnlyWhatTheyTouch()
{
    QFETCH(int, primitive);
    QFETCH(QRect, touched);

    openWindow();
    const QSize size = canvas->areaSize();
    canvas->setScale(0, 0, size.width() - 1, size.height() - 1);  // user coordinates are pixels
    canvas->clear();
    QCoreApplication::processEvents();

    PaintWatcher watcher(canvas);
    const std::vector<std::function<void()>> primitives = {
        [&] { canvas->setPixel(30, 20, red); },
        [&] { canvas->moveTo(40, 5); canvas->lineTo(10, 20, red); },
        [&] { canvas->moveTo(40, 25); canvas->lineTo(40, -1e300, red); },
        [&] { canvas->clear(); },
    };
    primitives[std::size_t(primitive)]();

    // No event has been processed since the primitive, yet it is on the screen,
    // and only its own rectangle was painted.
    QVERIFY(watcher.events >= 1);
    const QRect area = canvas->contentsRect();
    const QRect expected = touched.isNull() ? area : touched.translated(area.topLeft());
    QCOMPARE(watcher.painted, QRegion(expected));
}

QTEST_MAIN(TestGraph)
#include "test_graph.moc"
