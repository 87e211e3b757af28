// The batch run. Its phases are those of RUN ALL TESTS: each reads the inputs,
// measures the gain and passes the test guard, then measures. A phase fails
// when the guard refuses, when the gain or signal-to-noise measurement gives
// no result, or when a sweep does not complete (its counter does not move);
// the run then stops, since nothing it measures afterwards could be written.
#include "batch/batch_run.h"

#include "batch/batch_files.h"
#include "batch/batch_limits.h"
#include "batch/batch_results.h"
#include "core/bench_state.h"
#include "core/number_text.h"
#include "dut/dut_text.h"
#include "dut/settings_file.h"
#include "link/driver_choice.h"
#include "link/ft_api.h"
#include "link/gpib_link.h"
#include "measure/measurements.h"
#include "measure/test_guard.h"
#include "measure/test_inputs.h"
#include "output/data_file.h"
#include "output/report.h"
#include "platform/drawing.h"
#include "platform/host.h"
#include "platform/prompts.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int phaseCount = 3;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// What the run puts in place of the window for its length: every prompt is
// answered here (messages go to standard error, the printer choice is the PDF
// file being written), the sweeps plot on a counter of their points, and the
// first settling wait before a gain reading does some work of its own.
class RunHooks {
public:
    explicit RunHooks(BatchProgress& progress)
        : counter_([&progress](int index) {
              progress.points(index + 1, int(benchState.testSettings.pointCount) + 1);
          })
    {
        previousPrompt_ = platform::setPromptHook([this, &progress](const platform::Prompt& prompt) {
            switch (prompt.kind) {
            case platform::Prompt::Kind::Message:
                ++messages;
                progress.message(utf8(prompt.text));
                break;
            case platform::Prompt::Kind::PrinterChoice:
                return printerChoice;
            case platform::Prompt::Kind::SaveFile:
                break;  // a batch run names its files itself
            }
            return QString();
        });
        previousSleep_ = platform::setSleepHook([this](int milliseconds) { settle(milliseconds); });
        previousTarget_ = platform::drawingTarget();
        platform::setDrawingTarget(&counter_);
    }

    ~RunHooks()
    {
        platform::setPromptHook(std::move(previousPrompt_));
        platform::setSleepHook(std::move(previousSleep_));
        platform::setDrawingTarget(previousTarget_);
    }

    RunHooks(const RunHooks&) = delete;
    RunHooks& operator=(const RunHooks&) = delete;

    int messages = 0;       // shown so far
    QString printerChoice;  // the answer to the printer choice
    // Done once, inside the first wait, which lasts as long as asked all the same.
    std::function<void()> duringFirstWait;

private:
    void settle(int milliseconds)
    {
        using std::chrono::steady_clock;
        const auto until = steady_clock::now() + std::chrono::milliseconds(milliseconds);
        if (duringFirstWait)
            std::exchange(duringFirstWait, nullptr)();
        if (previousSleep_) {
            previousSleep_(milliseconds);
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady_clock::now());
        if (left > std::chrono::milliseconds::zero())
            platform::waitUntil([] { return false; }, left, {});
    }

    PointCounter counter_;
    platform::PromptHook previousPrompt_;
    platform::SleepHook previousSleep_;
    platform::DrawingSurface* previousTarget_ = nullptr;
};

// The report's first page pays the start of the printing support and of the
// font database; paid while the bench settles, it costs the run nothing.
void prepareReportPrinting()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QFontMetricsF(QFont(QStringLiteral("Arial"), 12), &printer).height();
}

// Measures the gain and applies the window's guard with its messages. A gain
// measurement that failed leaves the last gain in place; the window would
// judge that one, a batch run does not measure on it.
bool guardPassed()
{
    const std::string gainText = measureGain(100);
    const GuardVerdict verdict = testGuardVerdict();
    showGuardMessage(verdict);
    return !gainText.empty() && verdict == GuardVerdict::Passed;
}

bool signalToNoisePhase(const TestInputTexts& inputs)
{
    readTestInputs(inputs);
    if (!guardPassed())
        return false;
    benchState.snrText = measureSignalToNoise();
    return !benchState.snrText.empty();
}

bool sweepPhase(const TestInputTexts& inputs, void (*sweep)(), std::int32_t BenchState::*counter)
{
    readTestInputs(inputs);
    if (!guardPassed())
        return false;
    const std::int32_t before = benchState.*counter;
    sweep();
    return benchState.*counter != before;
}

// A plan no sweep could run, said before anything is sent. The sweeps refuse
// the same plans, but only after a gain measurement.
std::optional<QString> planProblem(const TestInputTexts& inputs)
{
    readTestInputs(inputs);
    TestSettings& settings = benchState.testSettings;
    const TestSettings given = settings;
    const double start = numericValue(settings.startFrequencyText);
    const double stop = numericValue(settings.stopFrequencyText);
    if (stop < start)
        return QStringLiteral("the stop frequency (--stop %1) lies below the start frequency (--start %2)")
            .arg(QString::fromStdString(inputs.stopFrequency), QString::fromStdString(inputs.startFrequency));
    // A number the analyzer does not offer becomes 10 when the sweep begins.
    if (!standardPointsPerDecade(settings.pointsPerDecade)) {
        settings.pointsPerDecade = 10;
        computePointCount();
    }
    const std::uint16_t perDecade = settings.pointsPerDecade;
    const std::size_t points = std::size_t(settings.pointCount) + 1;
    settings = given;
    if (points > sweepTableSize)
        return QStringLiteral("from %1 Hz to %2 Hz at %3 points per decade a sweep has %4 points; it can hold "
                              "at most %5")
            .arg(QString::fromStdString(inputs.startFrequency), QString::fromStdString(inputs.stopFrequency))
            .arg(perDecade)
            .arg(points)
            .arg(sweepTableSize);
    return std::nullopt;
}

std::optional<QString> outputProblem(const BatchOptions& options)
{
    const std::pair<const char*, const QString*> files[] = {
        {"--csv", &options.csvPath}, {"--pdf", &options.pdfPath}, {"--json", &options.jsonPath}};
    for (const auto& [name, path] : files) {
        if (path->isEmpty() || *path == standardOutputName)
            continue;
        if (const std::optional<QString> problem = outputPathProblem(*path))
            return QStringLiteral("%1: %2").arg(QString::fromLatin1(name), *problem);
    }
    return std::nullopt;
}

std::size_t wordCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), ' ')) + 1;
}

// The settings file's texts, found by the usual search and never written, with
// the options' texts over them.
std::optional<QString> takeDutTexts(const DutOverrides& overrides)
{
    benchState.settingsPath = findSettingsFile();
    loadDutText(dutSection);
    DutText& dut = benchState.dutText;
    for (const auto& [given, text] : {std::pair{&overrides.heading, &dut.heading},
                                      std::pair{&overrides.model, &dut.model},
                                      std::pair{&overrides.serial, &dut.serial},
                                      std::pair{&overrides.comments, &dut.comments}})
        if (*given)
            *text = **given;
    if (wordCount(dut.comments) > maxCommentWords) {
        const QString source = overrides.comments
            ? QStringLiteral("--comments")
            : QStringLiteral("the comments of %1").arg(QString::fromStdString(benchState.settingsPath));
        return QStringLiteral("%1: %2").arg(source, QString::fromLatin1(wordCountMessage));
    }
    return std::nullopt;
}

// Writes each file asked for under its staging name and, once all are whole,
// moves them into place. The data file and the report say themselves in a
// message when they fail; a writer returns the reason it knows of.
using Writer = std::function<QString(const QString& path)>;

bool writeResultFiles(const BatchOptions& options, const QByteArray& json, RunHooks& hooks,
                      BatchProgress& progress)
{
    std::vector<std::unique_ptr<StagedFile>> files;
    const auto stage = [&](const char* option, const QString& path, const Writer& write) {
        const QString named = QString::fromLatin1(option) + QLatin1Char(' ') + path;
        auto file = std::make_unique<StagedFile>(path);
        QString problem;
        if (file->create(problem)) {
            const int messagesBefore = hooks.messages;
            problem = write(file->path());
            if (problem.isEmpty() && hooks.messages == messagesBefore && file->holdsData()) {
                files.push_back(std::move(file));
                return true;
            }
        }
        progress.message(utf8(QStringLiteral("tessavox: %1 could not be written").arg(named)
                              + (problem.isEmpty() ? QString() : QStringLiteral(": ") + problem)));
        return false;
    };
    const Writer dataFile = [](const QString& path) {
        writeDataFile(path);
        return QString();
    };
    const Writer report = [&hooks](const QString& path) {
        hooks.printerChoice = QUrl::fromLocalFile(path).toString();
        printReport();
        hooks.printerChoice.clear();
        return QString();
    };
    const Writer jsonFile = [&json](const QString& path) {
        QFile file(path);
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                             && file.write(json) == json.size() && file.flush();
        if (written)
            return QString();
        return file.errorString();
    };

    if (!options.csvPath.isEmpty() && !stage("--csv", options.csvPath, dataFile))
        return false;
    if (!options.pdfPath.isEmpty() && !stage("--pdf", options.pdfPath, report))
        return false;
    if (!options.jsonPath.isEmpty() && options.jsonPath != standardOutputName
        && !stage("--json", options.jsonPath, jsonFile))
        return false;
    for (const std::unique_ptr<StagedFile>& file : files) {
        QString problem;
        if (!file->moveIntoPlace(problem)) {
            progress.message(
                utf8(QStringLiteral("tessavox: a result file could not be put in place: %1").arg(problem)));
            return false;
        }
    }
    return true;
}

void disconnectIfConnected()
{
    if (benchState.gpibLink.connected == 1)
        disconnectController();
}

}  // namespace

BatchExit runBatch(const BatchOptions& options, const BatchConsole& console)
{
    benchState = BenchState{};
    BatchProgress progress(console);
    RunHooks hooks(progress);
    if (!options.pdfPath.isEmpty())
        hooks.duringFirstWait = prepareReportPrinting;
    const auto refuse = [&progress](const QString& problem) {
        progress.message(utf8(QStringLiteral("tessavox: ") + problem));
        return BatchExit::BadOptions;
    };

    // Everything that can be refused is refused before the bench is touched.
    LimitsRead limits;
    if (!options.limitsPath.isEmpty()) {
        limits = readLimitsFile(options.limitsPath);
        if (!limits.error.isEmpty())
            return refuse(limits.error);
    }
    if (const std::optional<QString> problem = outputProblem(options))
        return refuse(*problem);
    benchState.testSettings.loadResistanceText = options.load;
    if (const std::optional<QString> problem = planProblem(options.inputs))
        return refuse(*problem);
    if (const std::optional<QString> problem = takeDutTexts(options.dut))
        return refuse(*problem);

    platform::setCommandTail(platform::commandTailFromWords(options.tailWords));
    connectController();
    if (benchState.gpibLink.connected != 1) {
        progress.message("tessavox: the controller could not be reached; nothing was measured");
        return BatchExit::NotMeasured;
    }

    const TestInputTexts& inputs = options.inputs;
    const std::pair<const char*, std::function<bool()>> phases[phaseCount] = {
        {"signal-to-noise", [&inputs] { return signalToNoisePhase(inputs); }},
        {"response sweep",
         [&inputs] { return sweepPhase(inputs, runResponseSweep, &BenchState::responseSweepCount); }},
        {"THD sweep", [&inputs] { return sweepPhase(inputs, runThdSweep, &BenchState::thdSweepCount); }},
    };
    for (int i = 0; i < phaseCount; ++i) {
        progress.phase(i + 1, phaseCount, phases[i].first);
        if (!phases[i].second()) {
            disconnectIfConnected();
            progress.message("tessavox: phase " + std::to_string(i + 1) + " of " + std::to_string(phaseCount)
                             + " (" + phases[i].first + ") could not be measured; no file was written");
            return BatchExit::NotMeasured;
        }
    }
    progress.finish();

    const BatchSummary summary = summariseBench();
    const std::vector<LimitVerdict> verdicts = judgeLimits(limits.limits, summary.figures);
    const bool passed =
        std::all_of(verdicts.begin(), verdicts.end(), [](const LimitVerdict& verdict) { return verdict.passed; });
    const bool jsonToStandardOutput = options.jsonPath == standardOutputName;
    std::string lines = summaryText(summary);
    for (const LimitVerdict& verdict : verdicts)
        lines += verdict.line() + "\n";
    (jsonToStandardOutput ? console.err : console.out)(lines);

    const QByteArray json = options.jsonPath.isEmpty() ? QByteArray() : resultsJson(summary, verdicts);
    const bool written = writeResultFiles(options, json, hooks, progress);
    disconnectIfConnected();
    if (!written) {
        progress.message("tessavox: all was measured, but no result file was written or replaced");
        return BatchExit::NotWritten;
    }
    if (jsonToStandardOutput)
        console.out(std::string_view(json.constData(), std::size_t(json.size())));
    return passed ? BatchExit::Passed : BatchExit::LimitFailed;
}

int batchProcessMain(int argc, char** argv)
{
    // Over ssh, in a service or on a build machine there may be no display at
    // all; a platform the user names explicitly is still taken.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tessavox"));

    // Qt has taken out its own arguments by now; what remains is ours.
    const BatchOptions options = parseBatchOptions(application.arguments().mid(1));
    const BatchConsole console = processConsole();
    if (!options.error.isEmpty()) {
        console.err(utf8(QStringLiteral("tessavox: %1\n").arg(options.error)));
        return int(BatchExit::BadOptions);
    }
    installLink(options.link);
    const BatchExit exit = runBatch(options, console);
    ft::setDriver(nullptr);  // closes what the driver holds while Qt is still there
    return int(exit);
}
