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

#include "recording_surface.h"
#include "scratch_home.h"
#include "scripted_driver.h"

#include <QColor>
#include <QPaintEvent>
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
    void curveColours_data();
    void curveColours();
    void sweepsDrawInTheirColours_data();
    void sweepsDrawInTheirColours();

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
    record.sweepTable[0].thdPercent = 0.05;
    drawDecadeGrid(record.settings);
    beginCurve(SweepKind::Thd, record.settings);
    plotPoint(SweepKind::Thd, record, 0, red);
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
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("thd");

    QTest::newRow("start-up") << 10.0 << -40.0 << 0.1 << 30 << "scale 0 10 30 -40" << "scale 0 0.1 30 0";
    QTest::newRow("other scales") << 0.0 << -50.0 << 5.0 << 61 << "scale 0 0 61 -50" << "scale 0 5 61 0";
    QTest::newRow("no points") << 10.0 << -40.0 << 1.0 << 0 << "scale 0 10 0 -40" << "scale 0 1 0 0";
}

void TestGraph::curveScales()
{
    QFETCH(double, max);
    QFETCH(double, min);
    QFETCH(double, thdMax);
    QFETCH(int, pointCount);
    QFETCH(QString, response);
    QFETCH(QString, thd);

    record.settings.responseMaxScale = max;
    record.settings.responseMinScale = min;
    record.settings.thdScaleMax = thdMax;
    record.settings.pointCount = std::uint16_t(pointCount);
    beginCurve(SweepKind::Response, record.settings);
    beginCurve(SweepKind::Thd, record.settings);
    QCOMPARE(recorder->log, QStringList({response, thd}));
}

void TestGraph::curvePointsJoinInTheirColour_data()
{
    QTest::addColumn<bool>("thd");
    QTest::addColumn<QStringList>("expected");

    // Levels 1, 2, 0.5 V against 1 V wanted; THD 0.01, 0.5, 2 %.
    QTest::newRow("response") << false << QStringList{
        "pixel 0 0 #ff0000",
        "line 0 0 1 6.02059991328 #ff0000",
        "line 1 6.02059991328 2 -6.02059991328 #ff0000",
    };
    QTest::newRow("THD") << true << QStringList{
        "pixel 0 0.01 #ff0000",
        "line 0 0.01 1 0.5 #ff0000",
        "line 1 0.5 2 2 #ff0000",
    };
}

void TestGraph::curvePointsJoinInTheirColour()
{
    QFETCH(bool, thd);
    QFETCH(QStringList, expected);

    record.settings.outputLevel = 1;
    const double levels[] = {1, 2, 0.5};
    const double thds[] = {0.01, 0.5, 2};
    for (int i = 0; i < 3; ++i)
        record.sweepTable[std::size_t(i)] = {1000.0 * (i + 1), levels[i], thds[i]};
    // Point 3 holds only the other sweep's value, point 4 none.
    const SweepKind kind = thd ? SweepKind::Thd : SweepKind::Response;
    record.sweepTable[3].frequencyHz = 4000;
    record.sweepTable[3].value(thd ? SweepKind::Response : SweepKind::Thd) = 1;
    record.sweepTable[4].frequencyHz = 5000;
    // A different foreground shows that the curve uses its own colour.
    recorder->setForeground(marker);
    recorder->forget();

    const auto plot = [&](int i, QRgb colour) { plotPoint(kind, record, i, colour); };
    for (int i = 0; i < 3; ++i)
        plot(i, red);
    // Indices outside the table draw nothing and read nothing.
    for (int i : {-1, int(sweepTableSize), 100000, std::numeric_limits<int>::min()})
        plot(i, red);
    // Neither does a value this sweep has not measured.
    plot(3, red);
    plot(4, red);
    QCOMPARE(recorder->log, expected);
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

    record.settings.outputLevel = outputLevel;
    record.sweepTable[5].level = level;
    plotPoint(SweepKind::Response, record, 5, red);
    const auto drawn = recorder->only(Kind::Line);
    QCOMPARE(drawn.size(), std::size_t(1));
    QCOMPARE(drawn[0].x2, 5.0);
    QVERIFY2(std::fabs(drawn[0].y2 - dB) < 1e-9, qPrintable(recorder->log.join('\n')));
}

void TestGraph::curveColours_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QRgb>("colour");

    const QRgb white = qRgb(255, 255, 255);
    QTest::newRow("first, amber") << 0 << qRgb(207, 144, 0);
    QTest::newRow("1") << 1 << qRgb(255, 0, 0);
    QTest::newRow("2") << 2 << qRgb(255, 129, 0);
    QTest::newRow("3") << 3 << qRgb(255, 255, 0);
    QTest::newRow("4") << 4 << qRgb(0, 255, 0);
    QTest::newRow("5") << 5 << qRgb(0, 0, 255);
    QTest::newRow("6") << 6 << qRgb(180, 0, 255);
    QTest::newRow("7") << 7 << qRgb(128, 128, 128);
    QTest::newRow("8") << 8 << white;
    QTest::newRow("9") << 9 << white;
    QTest::newRow("100") << 100 << white;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << white;
    QTest::newRow("-1") << -1 << qRgb(207, 144, 0);
    QTest::newRow("smallest int") << std::numeric_limits<int>::min() << qRgb(207, 144, 0);
}

void TestGraph::curveColours()
{
    QFETCH(int, count);
    QFETCH(QRgb, colour);
    QCOMPARE(curveColour(count), colour);
}

// Whole sweeps of the window through the scripted controller: each draws its
// decade grid once its set-up line has gone out, then its curve point by point
// in the colour its count gives, each point once its reading has come; only a
// finished sweep counts.
void TestGraph::sweepsDrawInTheirColours_data()
{
    QTest::addColumn<QString>("sweeps");  // R response, T THD; lower case: the link fails at point 5
    QTest::addColumn<QStringList>("colours");

    const QString amber = QStringLiteral("#cf9000"), red = QStringLiteral("#ff0000"),
                  orange = QStringLiteral("#ff8100"), white = QStringLiteral("#ffffff");
    QTest::newRow("response, then THD: both amber") << "RT" << QStringList{amber, amber};
    QTest::newRow("responses in turn") << "RRR" << QStringList{amber, red, orange};
    QTest::newRow("each kind counts its own") << "RTRT" << QStringList{amber, amber, red, red};
    QTest::newRow("a failed sweep leaves the colour") << "RrR" << QStringList{amber, red, red};
    QTest::newRow("failed THD too") << "tTT" << QStringList{amber, amber, red};
    QTest::newRow("ninth and tenth white") << "RRRRRRRRRR"
        << QStringList{amber, red, orange, QStringLiteral("#ffff00"), QStringLiteral("#00ff00"),
                       QStringLiteral("#0000ff"), QStringLiteral("#b400ff"), QStringLiteral("#808080"),
                       white, white};
}

void TestGraph::sweepsDrawInTheirColours()
{
    QFETCH(QString, sweeps);
    QFETCH(QStringList, colours);

    // The drawing is noted in the order of events too, so that wire and graph
    // can be put in order.
    class NotedDrawing : public RecordingSurface {
    public:
        EventOrder* order = nullptr;
        void setScale(double x1, double y1, double x2, double y2) override
        {
            order->add("scale");
            RecordingSurface::setScale(x1, y1, x2, y2);
        }
        // A line in the foreground colour is the grid's, which the recorder
        // draws through the coloured line.
        void lineTo(double x, double y) override
        {
            inForeground = true;
            RecordingSurface::lineTo(x, y);
            inForeground = false;
        }
        void lineTo(double x, double y, QRgb colour) override
        {
            if (!inForeground)
                order->add("point");
            RecordingSurface::lineTo(x, y, colour);
        }
        void setPixel(double x, double y, QRgb colour) override
        {
            order->add("point");
            RecordingSurface::setPixel(x, y, colour);
        }

    private:
        bool inForeground = false;
    };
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

    NotedDrawing drawing;
    drawing.order = &wireAndGraph;
    platform::setDrawingTarget(&drawing);
    drawing.setForeground(graphForeground);  // as the frame leaves it

    // 20 Hz to 20 kHz; the start-up inputs give the rest: 10 points per
    // decade, 1.000 V wanted, THD scale 0.1 %, response scale 10 to -40 dB.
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
        wireAndGraph.clear();
        drawing.forget();
        // The test guard's gain reading (1 V from 100 mV), then the sweep's.
        fake.queueReading("+10000E-04\r\n", 1 + points);
        clickAndWait(handler, response ? 1001 : 1002);  // SWEEP RESPONSE, SWEEP THD
        if (QTest::currentTestFailed())
            return;
        if (!fails)
            ++(response ? responses : thds);

        // The set-up line goes out before the grid is drawn, and every point
        // is drawn after its reading has come, the grid before the first.
        const std::vector<std::string> events = wireAndGraph.events();
        const auto setUp = std::find_if(events.begin(), events.end(), [](const std::string& event) {
            return event.rfind("write ", 0) == 0 && event.find("W1 T0") != std::string::npos;
        });
        QVERIFY2(setUp != events.end(), qPrintable(label));
        const auto grid = std::find(events.begin(), events.end(), "scale");
        const auto firstPoint = std::find(events.begin(), events.end(), "point");
        QVERIFY2(setUp < grid && grid < firstPoint, qPrintable(label));
        int readings = 0;
        int drawn = 0;
        for (auto event = setUp; event != events.end(); ++event) {
            if (*event == "read 12")
                ++readings;
            if (*event == "point")
                QVERIFY2(++drawn <= readings,
                         qPrintable(label + QStringLiteral(": point %1 before its reading").arg(drawn)));
        }
        QCOMPARE(drawn, points);

        // On the graph: the grid in its own colour, the curve's scale, then every
        // point read in the sweep's colour.
        const QRgb colour = QColor(colours.at(k)).rgb();
        const auto& calls = drawing.calls;
        const std::size_t gridCalls = 1 + 2 * 36;  // its scale, then a move and a line for each
        QCOMPARE(calls.size(), gridCalls + 1 + std::size_t(points));
        QCOMPARE(drawing.log.first(), QStringLiteral("scale 0 10 3 -40"));
        for (std::size_t i = 1; i < gridCalls; ++i) {
            const Kind kind = i % 2 == 1 ? Kind::Move : Kind::Line;
            QVERIFY2(calls[i].kind == kind && (kind == Kind::Move || calls[i].colour == graphForeground),
                     qPrintable(label + ": " + drawing.log.at(int(i))));
        }
        QCOMPARE(drawing.log.at(int(gridCalls)), response ? QStringLiteral("scale 0 10 30 -40")
                                                          : QStringLiteral("scale 0 0.1 30 0"));
        QCOMPARE(calls[gridCalls + 1].kind, Kind::Pixel);
        for (std::size_t i = gridCalls + 1; i < calls.size(); ++i)
            QVERIFY2(calls[i].colour == colour, qPrintable(label + ": " + drawing.log.at(int(i))));
    }
    QCOMPARE(handler.record().responseSweepCount, responses);
    QCOMPARE(handler.record().thdSweepCount, thds);
}

// ---- Texts -----------------------------------------------------------------

void TestGraph::scaleLabels_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("thdMax");
    QTest::addColumn<QStringList>("response");  // 1034, 1049, 1054, 1055, 1056, 1035
    QTest::addColumn<QStringList>("thd");       // 1032, 1065 to 1068

    QTest::newRow("start-up")
        << 10.0 << -40.0 << 0.1
        << QStringList{"10.0 dB", "0.0 dB", "-10.0 dB", "-20.0 dB", "-30.0 dB", "-40.0 dB"}
        << QStringList{"0.1%", "0.08%", "0.06%", "0.04%", "0.02%"};
    QTest::newRow("0 to -50, 1 %")
        << 0.0 << -50.0 << 1.0
        << QStringList{"0.0 dB", "-10.0 dB", "-20.0 dB", "-30.0 dB", "-40.0 dB", "-50.0 dB"}
        << QStringList{"1.0%", "0.8%", "0.6%", "0.4%", "0.2%"};
    QTest::newRow("50 to -10, 10 %")
        << 50.0 << -10.0 << 10.0
        << QStringList{"50.0 dB", "38.0 dB", "26.0 dB", "14.0 dB", "2.0 dB", "-10.0 dB"}
        << QStringList{"10.0%", "8.0%", "6.0%", "4.0%", "2.0%"};
    QTest::newRow("0.01 %")
        << 20.0 << -20.0 << 0.01
        << QStringList{"20.0 dB", "12.0 dB", "4.0 dB", "-4.0 dB", "-12.0 dB", "-20.0 dB"}
        << QStringList{"0.01%", "0.008%", "0.006%", "0.004%", "0.002%"};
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
    updateThdScaleLabels(*window, record.settings);

    QStringList shownResponse;
    for (int id : {1034, 1049, 1054, 1055, 1056, 1035})
        shownResponse << QString::fromStdString(window->text(id));
    QStringList shownThd;
    for (int id : {1032, 1065, 1066, 1067, 1068})
        shownThd << QString::fromStdString(window->text(id));
    QCOMPARE(shownResponse, response);
    QCOMPARE(shownThd, thd);
    QCOMPARE(window->text(1033), std::string("0"));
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
    record.settings.outputLevel = 2.828;
    record.settings.pointCount = 30;
    for (int i = 0; i <= 30; ++i)
        record.sweepTable[std::size_t(i)].level = 2.828;
    drawGraphFrame(*window);
    const QImage before = canvas->image().copy();

    beginCurve(SweepKind::Response, record.settings);
    for (int i = 0; i <= 30; ++i)
        plotPoint(SweepKind::Response, record, i, red);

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
    record.settings.outputLevel = 1;
    record.settings.pointCount = 10;
    record.sweepTable[0].level = 1;                          // 0 dB
    record.sweepTable[1].level = std::pow(10.0, 15 / 20.0);  // +15 dB, above the top
    drawGraphFrame(*window);
    const QImage before = canvas->image().copy();

    beginCurve(SweepKind::Response, record.settings);
    plotPoint(SweepKind::Response, record, 0, red);
    plotPoint(SweepKind::Response, record, 1, red);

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
