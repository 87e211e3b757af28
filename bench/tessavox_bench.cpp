// tessavox-bench: the program's speed and memory, printed as medians over
// repeated runs against the instant bench simulator, on the real (offscreen)
// main window. Figures only; nothing here passes or fails on time.
//   tessavox-bench            full run (well under a minute)
//   tessavox-bench --quick    a few repetitions, as a smoke run
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "core/control_ids.h"
#include "graph/graph_frame.h"
#include "history/history_database.h"
#include "history/history_recorder.h"
#include "history/run_identity.h"
#include "link/analyzer.h"
#include "link/sim_transport.h"
#include "output/data_file.h"
#include "output/report.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "platform/report_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPrinter>
#include <QRegularExpression>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Repetitions {
    int startUp;
    int sweeps;
    int readBatches;
    int reports;
    int dataFiles;
    int batchRuns;
    int responsiveness;
    int setUpLines;
    int powerSweeps;
    int recordings;
    int storedRuns;   // in the history the look-ups search
    int lookUps;
};
constexpr Repetitions fullRun{20, 100, 1000, 30, 100, 9, 50, 50, 10, 100, 100000, 20};
constexpr Repetitions quickRun{2, 2, 10, 1, 3, 1, 5, 5, 1, 5, 1000, 3};

// A batch run waits 500 ms before each of its three gain readings, as the
// measurement requires; what it takes beyond them is the program's own cost.
constexpr double batchSettlingMs = 3 * 500;

// Readings in one analyzer sweep of the plan below: 100 per decade over 2.55 decades.
constexpr int sweepPoints = 256;
constexpr int readingBytes = 12;

int messageCount = 0;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Serves the event loop until the condition holds or the limit passes.
bool serveUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Notes the first paint event a widget receives, and counts them all.
class PaintWatch : public QObject {
public:
    std::optional<Clock::time_point> at;
    long count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            if (!at)
                at = Clock::now();
        }
        return false;
    }
};

// The main window with its handler over the simulated bench, shown and painted.
std::unique_ptr<platform::DialogWindow> shownMainWindow(const sim::SimSettings& bench, MainWindowHandler*& handler)
{
    auto window = createMainWindow();
    handler = &installMainWindowHandler(*window, std::make_unique<SimTransport>(bench));
    PaintWatch painted;
    window->installEventFilter(&painted);
    window->show();
    serveUntil([&] { return painted.at.has_value(); });
    window->removeEventFilter(&painted);
    return window;
}

// An action of the window, from its button to its end.
bool act(MainWindowHandler& handler, int button, int limitMs = 60000)
{
    handler.command(button, 0);
    return serveUntil([&] { return !handler.busy(); }, limitMs);
}

// The plan: 20 Hz to 7096.3 Hz at 100 points per decade, pointCount 255; the
// level 2.828 V needs a source the simulated amplifier (gain 20) can be given.
void enterSweepPlan(platform::DialogWindow& window)
{
    window.setText(control::startFrequencyBox, "20");
    window.setText(control::stopFrequencyBox, "7096.3");
    window.setText(control::pointsPerDecadeCombo, "100");
    window.setText(control::outputLevelCombo, "2.828");
}

struct Row {
    std::string what;
    std::string value;
    std::string repetitions;
    std::string note;
};

std::string fixed(double value, const char* unit, int decimals = 2)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

// (iv) From creating the main window, through its handler's initialisation and
// show(), to the first paint event it receives.
std::vector<double> startUpTimes(int repetitions)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        PaintWatch painted;
        const Clock::time_point start = Clock::now();
        auto window = createMainWindow();
        window->installEventFilter(&painted);
        installMainWindowHandler(*window, std::make_unique<SimTransport>());
        window->show();
        if (!serveUntil([&] { return painted.at.has_value(); }))
            std::fprintf(stderr, "warning: the main window was not painted within 5 s\n");
        else
            times.push_back(microseconds(*painted.at - start) / 1000);
        window->removeEventFilter(&painted);
        window.reset();
        QCoreApplication::processEvents();
    }
    return times;
}

struct SweepTimes {
    std::vector<double> perPointUs;
    std::vector<double> perReadUs;
    double canvasPaintsPerSweep = 0;
    bool planOk = false;
    int completedSweeps = 0;
};

// (i) Whole SWEEP RESPONSE actions, each point read on the measuring thread,
// then stored, plotted and repainted on the window's; and the bare transport
// reads of the same readings.
SweepTimes sweepTimes(platform::DialogWindow& window, MainWindowHandler& handler, const Repetitions& reps,
                          const sim::SimSettings& bench)
{
    SweepTimes figures;
    enterSweepPlan(window);
    act(handler, control::gpibConnectButton);

    // Proof that each point really reaches the screen: the canvas's paint events.
    PaintWatch canvasPaints;
    window.control(control::graphArea)->installEventFilter(&canvasPaints);
    for (int i = 0; i < reps.sweeps; ++i) {
        drawGraphFrame(window);
        const long paintsBefore = canvasPaints.count;
        const int before = handler.record().responseSweepCount;
        const Clock::time_point start = Clock::now();
        act(handler, control::sweepResponseButton);
        const Clock::duration took = Clock::now() - start;
        figures.canvasPaintsPerSweep += double(canvasPaints.count - paintsBefore) / reps.sweeps;
        if (handler.record().responseSweepCount == before + 1) {
            ++figures.completedSweeps;
            figures.perPointUs.push_back(microseconds(took) / sweepPoints);
        }
    }
    window.control(control::graphArea)->removeEventFilter(&canvasPaints);
    figures.planOk = handler.record().settings.pointCount == sweepPoints - 1;

    // The same sweep line on a bench of its own, then its readings taken
    // straight from the transport.
    const TestSettings& s = handler.record().settings;
    const std::string sweepLine =
        analyzer::sweepLine(handler.record().sourceAmplitudeText, s.startFrequencyText, s.stopFrequencyText,
                            *analyzer::resolutionCode(100), analyzer::SweepReading::Level);
    GpibLink link(std::make_unique<SimTransport>(bench));
    if (link.connect(LinkAddress{}))
        return figures;
    for (int i = 0; i < reps.readBatches; ++i) {
        if (link.purgeInput() || link.sendLine(sweepLine))
            break;
        int whole = 0;
        const Clock::time_point start = Clock::now();
        for (int r = 0; r < sweepPoints; ++r) {
            if (link.readBytes(readingBytes))
                ++whole;
        }
        const Clock::duration took = Clock::now() - start;
        if (whole == sweepPoints)
            figures.perReadUs.push_back(microseconds(took) / sweepPoints);
    }
    link.writeLine(analyzer::standbyLine);
    return figures;
}

struct SetUpCost {
    std::vector<double> provenMs;  // the proof, then the line
    std::vector<double> bareMs;    // a purge and the line alone
};

// (vii) What it costs to prove that nothing of an earlier line can still
// arrive before a set-up line goes: the standby's own reading taken in, the
// purge and the wait for a quiet line, against a bare purge and write.
SetUpCost setUpCost(const sim::SimSettings& bench, int repetitions)
{
    SetUpCost cost;
    Analyzer analyzer(std::make_unique<SimTransport>(bench));
    if (analyzer.connect(LinkAddress{}))
        return cost;
    const std::string line = analyzer::gainLine(100);
    for (int i = 0; i < repetitions; ++i) {
        if (analyzer.standby())
            break;
        Clock::time_point start = Clock::now();
        if (analyzer.ask(line, 1))
            break;
        cost.provenMs.push_back(microseconds(Clock::now() - start) / 1000);
        if (!analyzer.read(analyzer::Quantity::Level).value)
            break;
        start = Clock::now();
        if (analyzer.link().purgeInput() || analyzer.link().sendLine(line))
            break;
        cost.bareMs.push_back(microseconds(Clock::now() - start) / 1000);
        if (!analyzer.read(analyzer::Quantity::Level).value)
            break;
    }
    return cost;
}

struct PowerSweepTimes {
    std::vector<double> perStepMs;
    std::size_t steps = 0;  // of the last sweep
    bool allEndedByTheirStopValue = true;
};

// (viii) Whole SWEEP POWER actions on the window: the gain, then each step's
// two set-up lines and readings on the measuring thread, each step handed to
// the window's thread, stored, plotted and the readouts worked out again;
// divided by the steps.
PowerSweepTimes powerSweepTimes(MainWindowHandler& handler, int repetitions)
{
    PowerSweepTimes figures;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point start = Clock::now();
        act(handler, control::sweepPowerButton);
        const Clock::duration took = Clock::now() - start;
        const std::optional<PowerSweep>& sweep = handler.record().powerSweep;
        if (!sweep || sweep->end != PowerSweepEnd::StopThd || sweep->steps.empty()) {
            figures.allEndedByTheirStopValue = false;
            continue;
        }
        figures.steps = sweep->steps.size();
        figures.perStepMs.push_back(microseconds(took) / 1000 / double(sweep->steps.size()));
    }
    return figures;
}

struct Responsiveness {
    std::vector<double> paintMs;   // from asking a label to repaint to its paint event
    std::vector<double> clickMs;   // from a click posted to the window to the window taking it
    bool sweepRan = false;
};

// Takes every mouse press the window is given, and when.
class ClickWatch : public QObject {
public:
    std::optional<Clock::time_point> at;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && !at)
            at = Clock::now();
        return false;
    }
};

// (vi) While a sweep waits for the analyzer at its own pace, how soon the
// window paints what it is asked to and takes a click.
Responsiveness responsiveness(int repetitions)
{
    Responsiveness figures;
    sim::SimSettings instrument;  // the analyzer's own pace: 150 ms a point
    MainWindowHandler* handler = nullptr;
    auto window = shownMainWindow(instrument, handler);
    if (!act(*handler, control::gpibConnectButton))
        return figures;
    handler->command(control::sweepResponseButton, 0);
    QWidget* label = window->control(control::startFrequencyAxisLabel);
    for (int i = 0; i < repetitions && handler->busy(); ++i) {
        PaintWatch painted;
        label->installEventFilter(&painted);
        const Clock::time_point asked = Clock::now();
        label->update();
        if (serveUntil([&] { return painted.at.has_value(); }, 2000))
            figures.paintMs.push_back(microseconds(*painted.at - asked) / 1000);
        label->removeEventFilter(&painted);

        ClickWatch clicked;
        window->windowHandle()->installEventFilter(&clicked);
        const QPointF at(5, 5);
        const Clock::time_point posted = Clock::now();
        QCoreApplication::postEvent(window->windowHandle(),
                                    new QMouseEvent(QEvent::MouseButtonPress, at, at, window->mapToGlobal(at),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(window->windowHandle(),
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, at, window->mapToGlobal(at),
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        if (serveUntil([&] { return clicked.at.has_value(); }, 2000))
            figures.clickMs.push_back(microseconds(*clicked.at - posted) / 1000);
        window->windowHandle()->removeEventFilter(&clicked);
        serveUntil([] { return false; }, 20);
    }
    figures.sweepRan = handler->busy();
    window.reset();
    return figures;
}

// (ii) The report drawn to a PDF file at the printer page's 600 dpi.
std::vector<double> reportTimes(const MeasurementRecord& record, const DutText& dut, const QString& path,
                                int repetitions, qint64& fileBytes)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point start = Clock::now();
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(QStringLiteral("Tessavox report"));
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        printer->setResolution(600);
        {
            platform::PrinterPage page(std::move(printer));
            drawReport(page, record, dut);
        }
        times.push_back(microseconds(Clock::now() - start) / 1000);
    }
    fileBytes = QFileInfo(path).size();
    return times;
}

// (iii) The CSV data file of the sweeps above.
std::vector<double> dataFileTimes(const MeasurementRecord& record, const DutText& dut, const QString& path,
                                  int repetitions, qint64& fileBytes)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point start = Clock::now();
        if (writeDataFile(path, record, dut))
            ++messageCount;
        times.push_back(microseconds(Clock::now() - start) / 1000);
    }
    fileBytes = QFileInfo(path).size();
    return times;
}

// (v) Whole batch runs as child processes, from starting the process to its
// exit, against the instant simulator, writing all three result files.
std::vector<double> batchRunTimes(const QString& folder, int repetitions, bool& allPassed,
                                  const QStringList& benchOptions = {})
{
    const QStringList arguments = QStringList{"--batch", "--simulate", "--sim-pace", "instant", "--csv", "batch.csv",
                                              "--pdf", "batch.pdf", "--json", "batch.json", "--results", "local"}
                                  + benchOptions;
    std::vector<double> times;
    allPassed = true;
    for (int i = 0; i < repetitions; ++i) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const Clock::time_point start = Clock::now();
        process.start(QStringLiteral(TESSAVOX_EXECUTABLE), arguments);
        const bool finished = process.waitForFinished(60000);
        const Clock::duration took = Clock::now() - start;
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0
            || !QFileInfo::exists(folder + QStringLiteral("/batch.pdf"))) {
            allPassed = false;
            continue;
        }
        times.push_back(microseconds(took) / 1000);
    }
    return times;
}

// (viii) Recording a run in the station's store, as a batch run does at its
// end: open, check the schema, one transaction with the run, its points and
// limits, synced to the disk, close. The first recording makes the store.
struct RecordingTimes {
    std::vector<double> ms;
    double firstMs = 0;
    bool allRecorded = true;
};
RecordingTimes recordingTimes(const RunRecord& model, const QString& store, int repetitions)
{
    RecordingTimes figures;
    HistorySetup setup;
    setup.kind = HistoryKind::Local;
    setup.localStore = store;
    setup.station = "bench";
    for (int i = 0; i <= repetitions; ++i) {
        RunRecord run = beginRun(RunOrigin::Batch, setup, QDateTime::currentDateTime());
        run.link = model.link;
        run.dut = model.dut;
        run.record = model.record;
        run.limits = model.limits;
        const Clock::time_point start = Clock::now();
        const Notices notices = recordRun(setup, run);
        const double took = microseconds(Clock::now() - start) / 1000;
        figures.allRecorded = figures.allRecorded && notices.empty();
        if (i == 0)
            figures.firstMs = took;
        else
            figures.ms.push_back(took);
    }
    return figures;
}

// A history of count runs, each a copy of the model with its own ID, start
// (ten minutes apart from 2020 on), station (one of 8) and serial (one of
// count / 10, so a serial has ten runs), made by SQLite itself: a line's
// years of runs in seconds.
bool fillHistory(const QString& store, const RunRecord& model, int count)
{
    HistorySetup setup;
    setup.kind = HistoryKind::Local;
    setup.localStore = store;
    if (!recordRun(setup, model).empty())
        return false;
    bool filled = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        database.setDatabaseName(store);
        if (database.open()) {
            QSqlQuery query(database);
            QStringList columns;
            for (int i = 0, n = database.record(QStringLiteral("runs")).count(); i < n; ++i)
                columns << database.record(QStringLiteral("runs")).fieldName(i);
            QStringList made = columns;
            made.replaceInStrings(QRegularExpression(QStringLiteral("^run_id$")),
                                  QStringLiteral("printf('%08x-0000-4000-8000-%012x', n.i, n.i)"));
            made.replaceInStrings(QRegularExpression(QStringLiteral("^started_utc$")),
                                  QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || (n.i * 600) || ' seconds')"));
            made.replaceInStrings(QRegularExpression(QStringLiteral("^ended_utc$")),
                                  QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || (n.i * 600 + 2) || ' seconds')"));
            made.replaceInStrings(QRegularExpression(QStringLiteral("^station$")),
                                  QStringLiteral("'bench-' || (n.i % 8)"));
            made.replaceInStrings(QRegularExpression(QStringLiteral("^serial$")),
                                  QStringLiteral("'SN-' || (n.i % %1)").arg(std::max(1, count / 10)));
            const QString id = QString::fromStdString(model.runId);
            filled = query.exec(QStringLiteral("BEGIN"))
                     && query.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                  "WHERE i < %1) INSERT INTO runs (%2) SELECT %3 FROM n, runs AS t "
                                                  "WHERE t.run_id = '%4'")
                                       .arg(count - 1)
                                       .arg(columns.join(QStringLiteral(", ")), made.join(QStringLiteral(", ")), id))
                     && query.exec(QStringLiteral("INSERT INTO points SELECT r.run_id, p.point_index, p.frequency_hz, "
                                                  "p.level_v, p.level_db, p.thd_percent FROM runs r, points p "
                                                  "WHERE p.run_id = '%1' AND r.run_id <> '%1'")
                                       .arg(id))
                     && query.exec(QStringLiteral("COMMIT"));
            if (!filled)
                std::fprintf(stderr, "warning: the history could not be filled: %s\n",
                             qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return filled;
}

// (ix) Looking a serial up in that history: in process (open, list, close)
// and as tessavox --history --serial, from process start to exit.
struct LookUpTimes {
    std::vector<double> inProcessMs;
    std::vector<double> processMs;
    std::size_t runsFound = 0;
    bool allAnswered = true;
};
LookUpTimes lookUpTimes(const QString& folder, const QString& store, int count, int repetitions)
{
    LookUpTimes figures;
    for (int i = 0; i < repetitions; ++i) {
        const std::string serial = "SN-" + std::to_string((i * 7919) % std::max(1, count / 10));
        RunFilter filter;
        filter.serial = serial;
        const Clock::time_point start = Clock::now();
        std::optional<std::vector<RunSummary>> runs;
        {
            HistoryDatabase database;
            if (database.openLocal(store))
                runs = database.list(filter);
        }
        figures.inProcessMs.push_back(microseconds(Clock::now() - start) / 1000);
        figures.allAnswered = figures.allAnswered && runs && !runs->empty();
        if (runs)
            figures.runsFound = runs->size();

        QProcess process;
        process.setWorkingDirectory(folder);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const Clock::time_point started = Clock::now();
        process.start(QStringLiteral(TESSAVOX_EXECUTABLE),
                      {"--history", "--results", "local", "--serial", QString::fromStdString(serial)});
        const bool finished = process.waitForFinished(60000);
        const Clock::duration took = Clock::now() - started;
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            figures.allAnswered = false;
            continue;
        }
        figures.processMs.push_back(microseconds(took) / 1000);
    }
    return figures;
}

void printTable(const std::vector<Row>& rows)
{
    std::size_t w0 = 7, w1 = 6, w2 = 11;
    for (const Row& r : rows) {
        w0 = std::max(w0, r.what.size());
        w1 = std::max(w1, r.value.size());
        w2 = std::max(w2, r.repetitions.size());
    }
    std::printf("%-*s  %*s  %*s  %s\n", int(w0), "measure", int(w1), "median", int(w2), "repetitions",
                "note");
    std::printf("%s\n", std::string(w0 + w1 + w2 + 6 + 40, '-').c_str());
    for (const Row& r : rows)
        std::printf("%-*s  %*s  %*s  %s\n", int(w0), r.what.c_str(), int(w1), r.value.c_str(), int(w2),
                    r.repetitions.c_str(), r.note.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: tessavox-bench [--quick]\n");
            return 2;
        }
    }
    const Repetitions reps = quick ? quickRun : fullRun;

    // In process and without a display, whatever the environment says.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The start-up makes a settings file in the current folder when it finds
    // none; the files written here go to a scratch folder as well, and so do
    // the test histories the runs are recorded in.
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));
    platform::setPromptHook([](const platform::Prompt&) {
        ++messageCount;
        return QString();
    });
    platform::setSleepHook([](int) {});  // the gain's settling wait is not the program's cost
    platform::setCommandTail({});

    const Clock::time_point runStart = Clock::now();

    const std::vector<double> startUp = startUpTimes(reps.startUp);

    sim::SimSettings simulated;
    simulated.pace = sim::Pace::Instant;
    MainWindowHandler* handler = nullptr;
    auto window = shownMainWindow(simulated, handler);
    const SweepTimes sweep = sweepTimes(*window, *handler, reps, simulated);
    act(*handler, control::sweepThdButton);       // the report shows both curves
    act(*handler, control::signalToNoiseButton);  // and the S/N
    const PowerSweepTimes power = powerSweepTimes(*handler, reps.powerSweeps);
    // The report and data file below are of the sweeps alone, as before.
    handler->record().powerSweep.reset();
    const MeasurementRecord& record = handler->record();
    const DutText dut{"Test Bench Results", "PA-100", "0042", "Bench run"};
    const int planPointCount = int(record.settings.pointCount);

    qint64 pdfBytes = 0;
    const std::vector<double> report =
        reportTimes(record, dut, scratch.filePath("report.pdf"), reps.reports, pdfBytes);
    qint64 csvBytes = 0;
    const std::vector<double> dataFile =
        dataFileTimes(record, dut, scratch.filePath("data.csv"), reps.dataFiles, csvBytes);

    // A batch run's run, but with the 256 points of the sweeps above: more
    // rows than the 31 of a default plan.
    HistorySetup benchSetup;
    benchSetup.station = "bench";
    RunRecord recorded = beginRun(RunOrigin::Batch, benchSetup, QDateTime::currentDateTime());
    recorded.link = {"simulator", "built-in", 28, true};
    recorded.dut = dut;
    recorded.record = record;
    recorded.limits = {{"gain-min", ">=", "19.997", 19.997, "19", 19, true},
                       {"thd-max", "<=", "0.0182", 0.0182, "0.05", 0.05, true}};
    const RecordingTimes recordings =
        recordingTimes(recorded, scratch.filePath(QStringLiteral("recorded.sqlite")), reps.recordings);
    // The look-ups' history holds runs of the default plan's 31 points.
    RunRecord stored = recorded;
    stored.record.sweepPlan->pointCount = 30;
    const QString lookUpStore = scratch.filePath(QStringLiteral("data/tessavox/history.sqlite"));
    const bool historyFilled = fillHistory(lookUpStore, stored, reps.storedRuns);
    const qint64 historyBytes = QFileInfo(lookUpStore).size();
    const LookUpTimes lookUps = lookUpTimes(scratch.path(), lookUpStore, reps.storedRuns, reps.lookUps);
    QFile::remove(lookUpStore);

    act(*handler, control::gpibDisconnectButton);
    window.reset();

    const Responsiveness waiting = responsiveness(reps.responsiveness);
    const SetUpCost setUp = setUpCost(simulated, reps.setUpLines);
    // The same against a bench whose analyzer answers the standby line late, or never.
    sim::SimSettings lateStandby = simulated;
    lateStandby.freeRunAnswer = sim::FreeRunAnswer{true, 300};
    const SetUpCost setUpLate = setUpCost(lateStandby, std::max(1, reps.setUpLines / 10));
    sim::SimSettings silentStandby = simulated;
    silentStandby.freeRunAnswer = sim::FreeRunAnswer{false, 0};
    const SetUpCost setUpSilent = setUpCost(silentStandby, std::max(1, reps.setUpLines / 10));

    bool batchRunsPassed = false;
    const std::vector<double> batchRuns = batchRunTimes(scratch.path(), reps.batchRuns, batchRunsPassed);
    bool silentBatchRunsPassed = false;
    const std::vector<double> silentBatchRuns =
        batchRunTimes(scratch.path(), std::max(1, reps.batchRuns / 3), silentBatchRunsPassed,
                      {"--sim-standby-reply", "never"});

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double runSeconds = microseconds(Clock::now() - runStart) / 1e6;

    const double perPoint = median(sweep.perPointUs);
    const double perRead = median(sweep.perReadUs);
    std::vector<Row> rows;
    rows.push_back({"response sweep, cost per point", fixed(perPoint, "us"),
                    std::to_string(sweep.perPointUs.size()) + " sweeps",
                    "SWEEP RESPONSE / 256: read, hand over, store, plot, repaint; "
                        + std::to_string(std::lround(sweep.canvasPaintsPerSweep)) + " canvas paints per sweep"});
    rows.push_back({"transport read of one 12-byte reading", fixed(perRead, "us", 3),
                    std::to_string(sweep.perReadUs.size()) + " x 256 reads", "read on the simulator transport"});
    rows.push_back({"  ratio point / bare read", fixed(perRead > 0 ? perPoint / perRead : 0, "x", 1), "", ""});
    rows.push_back({"report to PDF (drawReport)", fixed(median(report), "ms"),
                    std::to_string(report.size()) + " reports",
                    "600 dpi, file " + std::to_string((pdfBytes + 512) / 1024) + " KiB"});
    rows.push_back({"CSV data file, 256 points", fixed(median(dataFile), "ms", 3),
                    std::to_string(dataFile.size()) + " files",
                    "writeDataFile, file " + std::to_string((csvBytes + 512) / 1024) + " KiB"});
    rows.push_back({"start-up to first paint", fixed(median(startUp), "ms"),
                    std::to_string(startUp.size()) + " windows",
                    startUp.empty() ? "" : "first (cold) " + fixed(startUp.front(), "ms")});
    const double batchRun = median(batchRuns);
    rows.push_back({"batch run, process start to exit", fixed(batchRun, "ms", 1),
                    std::to_string(batchRuns.size()) + " runs",
                    "tessavox --batch --simulate --sim-pace instant, CSV + PDF + JSON"});
    rows.push_back({"  less the three 500 ms gain waits", fixed(batchRun - batchSettlingMs, "ms", 1), "",
                    "the program's own cost of a batch run"});
    rows.push_back({"  the standby never answered", fixed(median(silentBatchRuns), "ms", 1),
                    std::to_string(silentBatchRuns.size()) + " runs",
                    "--sim-standby-reply never: 3 s per standby line awaited"});
    rows.push_back({"window paint while a sweep waits", fixed(median(waiting.paintMs), "ms", 2),
                    std::to_string(waiting.paintMs.size()) + " paints",
                    "slowest " + fixed(waiting.paintMs.empty() ? 0 : *std::max_element(waiting.paintMs.begin(), waiting.paintMs.end()), "ms", 2)
                        + "; analyzer at its own pace"});
    rows.push_back({"window takes a click while a sweep waits", fixed(median(waiting.clickMs), "ms", 2),
                    std::to_string(waiting.clickMs.size()) + " clicks",
                    "slowest " + fixed(waiting.clickMs.empty() ? 0 : *std::max_element(waiting.clickMs.begin(), waiting.clickMs.end()), "ms", 2)});
    rows.push_back({"set-up line with its proof", fixed(median(setUp.provenMs), "ms", 2),
                    std::to_string(setUp.provenMs.size()) + " lines",
                    "owed reading taken, purge, quiet line, write; bare purge + write "
                        + fixed(median(setUp.bareMs), "ms", 3)});
    rows.push_back({"  added per set-up line", fixed(median(setUp.provenMs) - median(setUp.bareMs), "ms", 2), "",
                    "what proving the answers costs"});
    rows.push_back({"  standby answered 300 ms late", fixed(median(setUpLate.provenMs), "ms", 1),
                    std::to_string(setUpLate.provenMs.size()) + " lines", "the late answer awaited, then as above"});
    rows.push_back({"  standby never answered", fixed(median(setUpSilent.provenMs), "ms", 1),
                    std::to_string(setUpSilent.provenMs.size()) + " lines",
                    "the controller's 3 s wait for a talker, then as above; no device clear"});
    const double perStep = median(power.perStepMs);
    rows.push_back({"power sweep, cost per step", fixed(perStep, "ms", 2),
                    std::to_string(power.perStepMs.size()) + " sweeps",
                    "SWEEP POWER / " + std::to_string(power.steps)
                        + " steps: two set-up lines and readings, hand over, store, plot"});
    rows.push_back({"  less its two set-up lines' proof", fixed(perStep - 2 * median(setUp.provenMs), "ms", 3), "",
                    "the program's own cost per power step"});
    rows.push_back({"recording a run in the station's store", fixed(median(recordings.ms), "ms", 2),
                    std::to_string(recordings.ms.size()) + " runs",
                    "open, one synced transaction (run, 256 points, 2 limits), close; the first, making the store, "
                        + fixed(recordings.firstMs, "ms", 1)});
    rows.push_back({"--history --serial, in process", fixed(median(lookUps.inProcessMs), "ms", 2),
                    std::to_string(lookUps.inProcessMs.size()) + " look-ups",
                    "open, list " + std::to_string(lookUps.runsFound) + " runs of one serial among "
                        + std::to_string(reps.storedRuns) + " (" + std::to_string((historyBytes + (1 << 19)) >> 20)
                        + " MiB), close"});
    rows.push_back({"tessavox --history --serial", fixed(median(lookUps.processMs), "ms", 1),
                    std::to_string(lookUps.processMs.size()) + " processes",
                    "the same from process start to exit, as a table"});
    rows.push_back({"peak memory of this run", fixed(double(usage.ru_maxrss) / 1024, "MiB", 1), "",
                    "getrusage ru_maxrss, whole run"});

    std::printf("Tessavox bench (%s run, medians, instant bench simulator, %s platform)\n\n",
                quick ? "quick" : "full", qPrintable(QGuiApplication::platformName()));
    printTable(rows);
    std::printf("\nwhole run %.1f s\n", runSeconds);

    bool sound = true;
    if (!sweep.planOk) {
        std::fprintf(stderr, "warning: the sweep plan is not 256 points (pointCount %d)\n", planPointCount);
        sound = false;
    }
    if (!silentBatchRunsPassed)
        std::fprintf(stderr, "warning: a batch run against a bench that never answers standby did not pass\n");
    if (int(setUp.provenMs.size()) != reps.setUpLines) {
        std::fprintf(stderr, "warning: %zu of %d set-up lines were measured\n", setUp.provenMs.size(),
                     reps.setUpLines);
        sound = false;
    }
    if (!waiting.sweepRan || waiting.clickMs.size() != std::size_t(reps.responsiveness)) {
        std::fprintf(stderr, "warning: the window's latency was not measured throughout a running sweep\n");
        sound = false;
    }
    if (sweep.completedSweeps != reps.sweeps || int(sweep.perReadUs.size()) != reps.readBatches) {
        std::fprintf(stderr, "warning: %d of %d sweeps and %zu of %d read batches completed\n",
                     sweep.completedSweeps, reps.sweeps, sweep.perReadUs.size(), reps.readBatches);
        sound = false;
    }
    if (!power.allEndedByTheirStopValue || int(power.perStepMs.size()) != reps.powerSweeps) {
        std::fprintf(stderr, "warning: %zu of %d power sweeps ended at their stop value\n", power.perStepMs.size(),
                     reps.powerSweeps);
        sound = false;
    }
    if (!batchRunsPassed) {
        std::fprintf(stderr, "warning: a batch run failed or wrote no report\n");
        sound = false;
    }
    if (!recordings.allRecorded || !historyFilled || !lookUps.allAnswered) {
        std::fprintf(stderr, "warning: a run was not recorded, or a look-up found nothing\n");
        sound = false;
    }
    if (messageCount != 0) {
        std::fprintf(stderr, "warning: the program showed %d message(s) during the run\n", messageCount);
        sound = false;
    }
    return sound ? 0 : 1;
}
