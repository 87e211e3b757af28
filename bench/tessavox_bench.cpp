// tessavox-bench: the program's speed and memory, printed as medians over
// repeated runs against the instant bench simulator, on the real (offscreen)
// main window. Figures only; nothing here passes or fails on time.
//   tessavox-bench            full run (well under a minute)
//   tessavox-bench --quick    a few repetitions, as a smoke run
#include "core/bench_state.h"
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "graph/graph_frame.h"
#include "link/ft_api.h"
#include "link/gpib_link.h"
#include "link/sim_driver.h"
#include "measure/measurements.h"
#include "measure/test_inputs.h"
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
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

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
};
constexpr Repetitions fullRun{20, 100, 1000, 30, 100, 9};
constexpr Repetitions quickRun{2, 2, 10, 1, 3, 1};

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

std::unique_ptr<platform::DialogWindow> shownMainWindow()
{
    auto window = createMainWindow();
    for (int id : {1043, 1051, 1052, 1053, 1074, 1075})
        fillComboList(*window, id);
    PaintWatch painted;
    window->installEventFilter(&painted);
    window->show();
    serveUntil([&] { return painted.at.has_value(); });
    window->removeEventFilter(&painted);
    return window;
}

// The plan: 20 Hz to 7096.3 Hz at 100 points per decade, pointCount 255; the
// level 2.828 V needs a source the simulated amplifier (gain 20) can be given.
void enterSweepPlan(platform::DialogWindow& window)
{
    window.setText(1013, "20");
    window.setText(1014, "7096.3");
    window.setText(1043, "100");
    window.setText(1051, "2.828");
    readTestInputs(window);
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
        benchState = BenchState{};
        PaintWatch painted;
        const Clock::time_point start = Clock::now();
        auto window = createMainWindow();
        window->installEventFilter(&painted);
        installMainWindowHandler(*window);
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

struct SweepFigures {
    std::vector<double> perPointUs;
    std::vector<double> perReadUs;
    double canvasPaintsPerSweep = 0;
    bool planOk = false;
    int completedSweeps = 0;
};

// (i) Whole response sweeps, each point read, stored, plotted and repainted,
// and the bare driver reads of the same readings.
SweepFigures sweepFigures(platform::DialogWindow& window, const Repetitions& reps)
{
    SweepFigures figures;
    enterSweepPlan(window);
    figures.planOk = benchState.testSettings.pointCount == sweepPoints - 1;
    connectController();
    measureGain(100);

    // Proof that each point really reaches the screen: the canvas's paint events.
    PaintWatch canvasPaints;
    window.control(1044)->installEventFilter(&canvasPaints);
    for (int i = 0; i < reps.sweeps; ++i) {
        drawGraphFrame(window);
        const long paintsBefore = canvasPaints.count;
        const int before = benchState.responseSweepCount;
        const Clock::time_point start = Clock::now();
        runResponseSweep();
        const Clock::duration took = Clock::now() - start;
        figures.canvasPaintsPerSweep += double(canvasPaints.count - paintsBefore) / reps.sweeps;
        if (benchState.responseSweepCount == before + 1) {
            ++figures.completedSweeps;
            figures.perPointUs.push_back(microseconds(took) / sweepPoints);
        }
    }

    window.control(1044)->removeEventFilter(&canvasPaints);

    // The same sweep line, then its readings taken straight from the driver.
    const TestSettings& s = benchState.testSettings;
    const std::string sweepLine = "AP" + benchState.sourceAmplitudeText + "VLFA" + s.startFrequencyText
                                  + "HZFB" + s.stopFrequencyText + "HZ17.7SPM1 L0 W1 T0";
    char buffer[readingBytes];
    for (int i = 0; i < reps.readBatches; ++i) {
        if (!purgeInput() || !sendLine(sweepLine))
            break;
        int whole = 0;
        const Clock::time_point start = Clock::now();
        for (int r = 0; r < sweepPoints; ++r) {
            std::uint32_t got = 0;
            if (ft::FT_Read(benchState.gpibLink.ftHandle, buffer, readingBytes, &got) == ft::FT_OK
                && got == readingBytes)
                ++whole;
        }
        const Clock::duration took = Clock::now() - start;
        if (whole == sweepPoints)
            figures.perReadUs.push_back(microseconds(took) / sweepPoints);
    }
    enterStandby();
    return figures;
}

// (ii) The report drawn to a PDF file at the printer page's 600 dpi.
std::vector<double> reportTimes(const QString& path, int repetitions, qint64& fileBytes)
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
            drawReport(page);
        }
        times.push_back(microseconds(Clock::now() - start) / 1000);
    }
    fileBytes = QFileInfo(path).size();
    return times;
}

// (iii) The CSV data file of the sweeps above.
std::vector<double> dataFileTimes(const QString& path, int repetitions, qint64& fileBytes)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point start = Clock::now();
        writeDataFile(path);
        times.push_back(microseconds(Clock::now() - start) / 1000);
    }
    fileBytes = QFileInfo(path).size();
    return times;
}

// (v) Whole batch runs as child processes, from starting the process to its
// exit, against the instant simulator, writing all three result files.
std::vector<double> batchRunTimes(const QString& folder, int repetitions, bool& allPassed)
{
    const QStringList arguments{"--batch", "--simulate", "--sim-pace", "instant", "--csv", "batch.csv",
                                "--pdf", "batch.pdf", "--json", "batch.json"};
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
    // none; the files written here go to a scratch folder as well.
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir::setCurrent(scratch.path())) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    platform::setPromptHook([](const platform::Prompt&) {
        ++messageCount;
        return QString();
    });
    platform::setSleepHook([](int) {});  // the gain's settling wait is not the program's cost
    platform::setCommandTail({});

    const Clock::time_point runStart = Clock::now();

    const std::vector<double> startUp = startUpTimes(reps.startUp);

    benchState = BenchState{};
    sim::SimSettings simulated;
    simulated.pace = sim::Pace::Instant;
    ft::setDriver(std::make_unique<SimDriver>(simulated));
    auto window = shownMainWindow();
    const SweepFigures sweep = sweepFigures(*window, reps);
    runThdSweep();  // the report shows both curves
    benchState.dutText = {"Test Bench Results", "PA-100", "0042", "Bench run"};
    benchState.snrText = measureSignalToNoise();

    qint64 pdfBytes = 0;
    const std::vector<double> report = reportTimes(scratch.filePath("report.pdf"), reps.reports, pdfBytes);
    qint64 csvBytes = 0;
    const std::vector<double> dataFile = dataFileTimes(scratch.filePath("data.csv"), reps.dataFiles, csvBytes);

    disconnectController();
    window.reset();
    ft::setDriver(nullptr);

    bool batchRunsPassed = false;
    const std::vector<double> batchRuns = batchRunTimes(scratch.path(), reps.batchRuns, batchRunsPassed);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double runSeconds = microseconds(Clock::now() - runStart) / 1e6;

    const double perPoint = median(sweep.perPointUs);
    const double perRead = median(sweep.perReadUs);
    std::vector<Row> rows;
    rows.push_back({"response sweep, cost per point", fixed(perPoint, "us"),
                    std::to_string(sweep.perPointUs.size()) + " sweeps",
                    "read + store + plot + repaint; "
                        + std::to_string(std::lround(sweep.canvasPaintsPerSweep)) + " canvas paints per sweep"});
    rows.push_back({"driver read of one 12-byte reading", fixed(perRead, "us", 3),
                    std::to_string(sweep.perReadUs.size()) + " x 256 reads", "FT_Read on SimDriver"});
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
    rows.push_back({"peak memory of this run", fixed(double(usage.ru_maxrss) / 1024, "MiB", 1), "",
                    "getrusage ru_maxrss, whole run"});

    std::printf("Tessavox bench (%s run, medians, instant bench simulator, %s platform)\n\n",
                quick ? "quick" : "full", qPrintable(QGuiApplication::platformName()));
    printTable(rows);
    std::printf("\nwhole run %.1f s\n", runSeconds);

    bool sound = true;
    if (!sweep.planOk) {
        std::fprintf(stderr, "warning: the sweep plan is not 256 points (pointCount %d)\n",
                     int(benchState.testSettings.pointCount));
        sound = false;
    }
    if (sweep.completedSweeps != reps.sweeps || int(sweep.perReadUs.size()) != reps.readBatches) {
        std::fprintf(stderr, "warning: %d of %d sweeps and %zu of %d read batches completed\n",
                     sweep.completedSweeps, reps.sweeps, sweep.perReadUs.size(), reps.readBatches);
        sound = false;
    }
    if (!batchRunsPassed) {
        std::fprintf(stderr, "warning: a batch run failed or wrote no report\n");
        sound = false;
    }
    if (messageCount != 0) {
        std::fprintf(stderr, "warning: the program showed %d message(s) during the run\n", messageCount);
        sound = false;
    }
    return sound ? 0 : 1;
}
