// The batch run. Its phases are those of RUN ALL TESTS, and with --power-sweep
// the power sweep as a fourth: each reads the inputs, measures the gain and
// passes the test guard, then measures. A phase fails when the guard refuses,
// when the gain or signal-to-noise measurement gives no result, when a sweep
// does not complete, or when a power sweep ends on a failed line or reading
// (its stop rules end it as measured); the run then stops, since nothing it
// measures afterwards could be written. A run that measured every phase is
// recorded in the test history once its files are written (or not) and the
// analyzer is let go.
#include "batch/batch_run.h"

#include "batch/batch_files.h"
#include "batch/batch_host.h"
#include "batch/batch_results.h"
#include "core/notice.h"
#include "core/number_text.h"
#include "core/one_line.h"
#include "dut/dut_text.h"
#include "dut/settings_file.h"
#include "graph/plot.h"
#include "graph/plot_render.h"
#include "history/history_recorder.h"
#include "history/run_identity.h"
#include "history/run_json.h"
#include "history/stored_runs.h"
#include "link/analyzer.h"
#include "link/driver_choice.h"
#include "measure/inputs.h"
#include "measure/power_sweep.h"
#include "measure/procedures.h"
#include "output/data_file.h"
#include "output/power_file.h"
#include "output/report.h"
#include "output/result_file_set.h"
#include "output/unit_files.h"
#include "platform/end_signals.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "results/measurement_record.h"
#include "verdict/limits.h"
#include "verdict/mask_band.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPrinter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>


namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// What the run puts in place of the window for its length: every prompt is
// answered here (messages go to standard error; no file or printer is ever
// chosen), and the first settling wait before a gain reading does some work
// of its own.
class RunHooks {
public:
    explicit RunHooks(BatchProgress& progress)
    {
        previousPrompt_ = platform::setPromptHook([this, &progress](const platform::Prompt& prompt) {
            switch (prompt.kind) {
            case platform::Prompt::Kind::Message:
                ++messages;
                progress.message(utf8(prompt.text));
                break;
            case platform::Prompt::Kind::PrinterChoice:
            case platform::Prompt::Kind::SaveFile:
            case platform::Prompt::Kind::OpenFile:
            case platform::Prompt::Kind::Folder:
                break;  // a batch run names its files and makes them itself
            case platform::Prompt::Kind::Question:
                break;  // the tests' questions are asked by the run's host
            }
            return QString();
        });
        previousSleep_ = platform::setSleepHook([this](int milliseconds) { settle(milliseconds); });
    }

    ~RunHooks()
    {
        platform::setPromptHook(std::move(previousPrompt_));
        platform::setSleepHook(std::move(previousSleep_));
    }

    RunHooks(const RunHooks&) = delete;
    RunHooks& operator=(const RunHooks&) = delete;

    int messages = 0;  // shown so far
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
            platform::waitUntil([] { return false; }, left, {}, platform::Stoppable::Yes);
    }

    platform::PromptHook previousPrompt_;
    platform::SleepHook previousSleep_;
};

// The report's first page pays the start of the printing support and of the
// font database; paid while the bench settles, it costs the run nothing.
void prepareReportPrinting()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QFontMetricsF(QFont(QStringLiteral("Arial"), 12), &printer).height();
}

// The run's bench: the analyzer it measures with, the record of what it
// measured, the DUT texts, and where it says what happens.
struct BatchBench {
    Analyzer& analyzer;
    MeasurementRecord& record;
    BatchProgress& progress;

    void tell(const Notices& notices) const
    {
        for (const Notice& notice : notices)
            progress.message(noticeText(notice).text);
    }
};

// A limit of a power figure the run cannot give: without its power sweep, or
// with a stop THD+N below the figure's, where the sweep ends before it.
std::optional<QString> powerLimitProblem(const BatchOptions& options, const std::vector<Limit>& limits,
                                         const std::vector<LimitMask>& masks,
                                         const std::optional<PowerSweepSettings>& power)
{
    for (const Limit& limit : limits) {
        if (!isPowerLimit(limit.name))
            continue;
        const QString name = QString::fromStdString(limit.name);
        const QString file = QString::fromStdString(visibleControls(options.limitsPath.toStdString()));
        if (!options.powerSweep)
            return QStringLiteral("limits file %1: %2 needs --power-sweep").arg(file, name);
        const double thd = powerLimitThdPercent(limit.name);
        if (power && power->stopThdPercent < thd)
            return QStringLiteral("limits file %1: %2 needs a power sweep that goes on to %3 % THD+N, but "
                                  "--power-stop-thd %4 stops it before")
                .arg(file, name)
                .arg(thd)
                .arg(QString::fromStdString(options.power.stopThd));
    }
    // A power mask would judge nothing without the sweep, and so only fail.
    for (const LimitMask& mask : masks)
        if (mask.kind == MaskKind::PowerThd && !options.powerSweep)
            return QStringLiteral("limits file %1: %2 needs --power-sweep")
                .arg(QString::fromStdString(visibleControls(options.limitsPath.toStdString())),
                     QString::fromLatin1(maskName(mask.kind)));
    return std::nullopt;
}

// A plan no sweep could run, said before anything is sent. The sweeps refuse
// the same plans, but only after a gain measurement.
std::optional<QString> planProblem(const TestInputTexts& inputs)
{
    // What the analyzer cannot be asked for is refused before it is reached,
    // as the window refuses it.
    if (const Notices unusable = checkTestInputs(inputs, InputsUsed::Sweep); !unusable.empty()) {
        const std::string text = noticeText(unusable.front()).text;
        return QString::fromStdString(text.substr(0, text.find('\n')));
    }
    TestSettings settings;
    readTestInputs(inputs, settings);
    const double start = numericValue(settings.startFrequencyText);
    const double stop = numericValue(settings.stopFrequencyText);
    if (stop < start)
        return QStringLiteral("the stop frequency (--stop %1) lies below the start frequency (--start %2)")
            .arg(QString::fromStdString(inputs.stopFrequency), QString::fromStdString(inputs.startFrequency));
    // A number the analyzer does not offer becomes 10 when the sweep begins.
    if (!standardPointsPerDecade(settings.pointsPerDecade)) {
        settings.pointsPerDecade = 10;
        computePointCount(settings);
    }
    const std::uint16_t perDecade = settings.pointsPerDecade;
    const std::size_t points = std::size_t(settings.pointCount) + 1;
    if (points > sweepTableSize)
        return QStringLiteral("from %1 Hz to %2 Hz at %3 points per decade a sweep has %4 points; it can hold "
                              "at most %5")
            .arg(QString::fromStdString(inputs.startFrequency), QString::fromStdString(inputs.stopFrequency))
            .arg(perDecade)
            .arg(points)
            .arg(sweepTableSize);
    return std::nullopt;
}

// What a result file is made from, once every phase is measured.
struct ResultSources {
    const MeasurementRecord& record;
    const DutText& dut;
    const QByteArray& json;
    const PlotOptions& plot;  // what the plot file draws beside the run's curves
    const RunRecord& run;     // as the history and the JSON keep it
};

// A result file a run may be asked for.
struct ResultFile {
    const char* option;  // "--csv"
    QString BatchOptions::*path;  // empty: not asked for
    bool mayGoToStandardOutput;   // "-" sends it there instead of to a file
    // Whether the record holds what it tells; a file asked for is made only then.
    bool (*applies)(const MeasurementRecord& record);
    // Its bytes; empty when it cannot be made (a message has then said why).
    QByteArray (*make)(const ResultSources& from, const QString& path);
    // Its path among a unit's files, where --save-to puts it when its own
    // option does not name it, and whether the record holds what it tells;
    // nullptr for a file --save-to does not make.
    QString UnitFilePaths::*inFolder;
    bool (*appliesInFolder)(const MeasurementRecord& record);
};

bool always(const MeasurementRecord&)
{
    return true;
}

bool never(const MeasurementRecord&)
{
    return false;
}

// A power file made into a folder of units only when there are steps to tell,
// as SAVE DATAFILE makes it.
bool powerSteps(const MeasurementRecord& record)
{
    return record.powerSweep && !record.powerSweep->steps.empty();
}

// The result files, in the order they are checked, made, put in place and named.
const ResultFile resultFiles[] = {
    {"--csv", &BatchOptions::csvPath, false, always,
     [](const ResultSources& from, const QString&) {
         return QByteArray::fromStdString(dataFileText(from.record, from.dut));
     },
     &UnitFilePaths::dataFile, always},
    // A page that cannot be drawn says so in a message of its own and comes out empty.
    {"--pdf", &BatchOptions::pdfPath, false, always,
     [](const ResultSources& from, const QString& path) { return reportPdf(from.record, from.dut, path, &from.run); },
     &UnitFilePaths::reportFile, always},
    {"--json", &BatchOptions::jsonPath, true, always,
     [](const ResultSources& from, const QString&) { return from.json; }, &UnitFilePaths::jsonFile, always},
    {"--power-csv", &BatchOptions::powerCsvPath, false,
     [](const MeasurementRecord& record) { return record.powerSweep.has_value(); },
     [](const ResultSources& from, const QString&) {
         return QByteArray::fromStdString(powerFileText(*from.record.powerSweep));
     },
     &UnitFilePaths::powerFile, powerSteps},
    // The frequency plot, and the power plot below it after a power sweep.
    {"--plot", &BatchOptions::plotPath, false, always,
     [](const ResultSources& from, const QString& path) {
         return plotFileBytes(runPlots(from.record, from.plot), plotFormatOf(path).value_or(PlotFormat::Svg));
     },
     nullptr, never},
};

const QString saveToOption = QStringLiteral("--save-to");

// A path inside a message, its control characters spelled out.
QString shown(const QString& path)
{
    return QString::fromStdString(visibleControls(utf8(path)));
}

// Where the file goes on the disk; empty when it is not asked for, or goes
// to standard output.
QString diskPath(const ResultFile& file, const BatchOptions& options)
{
    const QString& path = options.*file.path;
    return file.mayGoToStandardOutput && path == standardOutputName ? QString() : path;
}

// Whether --save-to puts the file into its folder: the option names none
// (standard output counts as a name).
bool inFolder(const ResultFile& file, const BatchOptions& options)
{
    return !options.saveTo.isEmpty() && (options.*file.path).isEmpty();
}

std::optional<QString> outputProblem(const BatchOptions& options)
{
    for (const ResultFile& file : resultFiles) {
        const QString path = diskPath(file, options);
        if (path.isEmpty())
            continue;
        if (const std::optional<QString> problem = outputPathProblem(path))
            return QStringLiteral("%1: %2").arg(QString::fromLatin1(file.option), *problem);
    }
    // Made now, so that a folder that cannot be is told before the bench is touched.
    if (!options.saveTo.isEmpty()) {
        if (const std::optional<QString> problem = resultsFolderProblem(options.saveTo))
            return QStringLiteral("%1: %2").arg(saveToOption, *problem);
        if (!QFileInfo(options.saveTo).isWritable())
            return QStringLiteral("%1: no new file can be made in %2").arg(saveToOption, shown(options.saveTo));
    }
    return std::nullopt;
}

// One file under two names among the results, standard output, the files
// the run reads and the station's test-history store, which a result would
// otherwise overwrite.
std::optional<QString> aliasProblem(const BatchOptions& options, const std::string& settingsPath,
                                    const BatchConsole& console)
{
    RunFiles files;
    for (const ResultFile& file : resultFiles)
        files.results.emplace_back(QString::fromLatin1(file.option), options.*file.path);
    files.limitsPath = options.limitsPath;
    files.settingsPath = QString::fromStdString(settingsPath);
    files.historyStore = localStorePath();
    files.standardOutput = console.outDescriptor;
    return runFilesProblem(files);
}

// The settings file's texts, found by the usual search and never written, with
// the options' texts over them.
std::optional<QString> takeDutTexts(const DutOverrides& overrides, DutStore& store)
{
    store.settingsPath = findSettingsFile();
    loadDutText(store, dutSection);
    DutText& dut = store.text;
    for (const auto& [given, text] : {std::pair{&overrides.heading, &dut.heading},
                                      std::pair{&overrides.model, &dut.model},
                                      std::pair{&overrides.serial, &dut.serial},
                                      std::pair{&overrides.comments, &dut.comments}})
        if (*given)
            *text = **given;
    // Counted as the dialog counts them, line breaks as blanks.
    if (commentWordCount(dut.comments) > maxCommentWords) {
        const QString source = overrides.comments
            ? QStringLiteral("--comments")
            : QStringLiteral("the comments of %1").arg(QString::fromStdString(store.settingsPath));
        return QStringLiteral("%1: %2").arg(
            source, QString::fromStdString(noticeText(Notice::of(NoticeId::WordCount)).text));
    }
    return std::nullopt;
}

// How the result files came out.
enum class FilesOutcome {
    Placed,     // every file asked for is in place
    Unchanged,  // none is, and every path is as it was
    Mixed,      // not all are, nor could all be put back; what each path holds has been said
};

// A result file the run writes: what it is, the option it is told by
// ("--csv", or "--save-to" for one in the folder of units) and its path.
struct Asked {
    const ResultFile& file;
    QString option;
    QString path;
};

// The files the run writes, in the order of resultFiles: each its own option
// names on the disk, and with --save-to each of the others in that folder
// under the unit's stem (none while the stem is empty).
std::vector<Asked> askedFiles(const BatchOptions& options, const MeasurementRecord& record, const QString& unitStem)
{
    std::vector<Asked> asked;
    const UnitFilePaths unit = unitFilePaths(options.saveTo, unitStem);
    for (const ResultFile& file : resultFiles) {
        if (const QString path = diskPath(file, options); !path.isEmpty() && file.applies(record))
            asked.push_back({file, QString::fromLatin1(file.option), path});
        else if (!unitStem.isEmpty() && inFolder(file, options) && file.appliesInFolder(record))
            asked.push_back({file, saveToOption, unit.*file.inFolder});
    }
    return asked;
}

// Whether --save-to has a file of the run to take.
bool anyInFolder(const BatchOptions& options, const MeasurementRecord& record)
{
    return std::any_of(std::begin(resultFiles), std::end(resultFiles), [&](const ResultFile& file) {
        return inFolder(file, options) && file.appliesInFolder(record);
    });
}

// The files asked for: each made in memory, then all staged beside their
// final names and put in place as a set. The leftovers of earlier runs that
// never finished are cleared from beside them first. Says what failed.
FilesOutcome writeResultFiles(const std::vector<Asked>& asked, const RunRecord& run, const QByteArray& json,
                              const PlotOptions& plot, BatchProgress& progress)
{
    const auto say = [&progress](const QString& line) { progress.message(utf8(QStringLiteral("tessavox: ") + line)); };
    const ResultSources sources{run.record, run.dut, json, plot, run};

    ResultFileSet files;
    const long long now = platform::localDateTime().toSecsSinceEpoch();
    for (const Asked& file : asked)
        for (const QString& line : files.removeLeftovers(file.path, now))
            say(line);
    for (const Asked& file : asked) {
        const QByteArray bytes = file.file.make(sources, file.path);
        const QString& option = file.option;
        QString reason;
        if (bytes.isEmpty() || !files.stage(option, file.path, bytes, reason)) {
            say(QStringLiteral("%1 %2 could not be written").arg(option, shown(file.path))
                + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
            return FilesOutcome::Unchanged;
        }
    }
    // Stopped while they were being made: none takes its place.
    if (platform::stopRequested())
        return FilesOutcome::Unchanged;
    const ResultFileSet::Outcome outcome = files.putInPlace();
    for (const QString& line : outcome.lines)
        say(line);
    if (outcome.placed)
        return FilesOutcome::Placed;
    return outcome.unchanged ? FilesOutcome::Unchanged : FilesOutcome::Mixed;
}

// "--csv run.csv, --pdf run.pdf": the result files written on the disk.
QString writtenFiles(const std::vector<Asked>& asked)
{
    QStringList names;
    for (const Asked& file : asked)
        names << file.option + QLatin1Char(' ') + shown(file.path);
    return names.join(QStringLiteral(", "));
}

void disconnectIfConnected(const BatchBench& bench)
{
    if (!bench.analyzer.link().connected())
        return;
    if (const std::optional<Notice> failure = bench.analyzer.disconnect())
        bench.tell({*failure});
}

// A stop asked for (a signal): the analyzer, already in standby, goes back to
// local, and the run ends without writing anything.
BatchExit interrupted(const BatchBench& bench)
{
    disconnectIfConnected(bench);
    bench.progress.message("tessavox: the run was interrupted; the analyzer was left in standby; no file was "
                           "written or replaced");
    return BatchExit::Interrupted;
}

// What the plot file draws: the run's curves named by its serial and start,
// the stored runs under them, and the masks' failing points.
PlotOptions plotOptions(const RunRecord& run, const std::vector<RunRecord>& references,
                        const std::vector<LimitMask>& masks)
{
    const auto nameOf = [](const RunRecord& stored) {
        return PlotRunName{stored.dut.serial, plotRunTime(stored.startUtcMs, stored.utcOffsetSeconds)};
    };
    PlotOptions options;
    options.name = nameOf(run);
    for (const RunRecord& reference : references)
        options.references.push_back({reference.record, nameOf(reference)});
    options.masks = maskBands(masks);
    options.judged = run.masks;
    return options;
}

// Asked by the signals that stop a run as STOP stops the window's.
std::atomic<bool> stopAsked{false};

}  // namespace

BatchExit runBatch(const BatchOptions& options, const BatchConsole& console,
                   std::unique_ptr<Transport> transport)
{
    Analyzer analyzer(std::move(transport), options.link.readTimeout);
    MeasurementRecord record;
    DutStore dut;
    BatchProgress progress(console);
    RunHooks hooks(progress);
    const BatchBench bench{analyzer, record, progress};
    if (!options.pdfPath.isEmpty() || !options.saveTo.isEmpty())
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
    record.settings.loadResistanceText = options.load;
    std::optional<PowerSweepSettings> power;
    if (options.powerSweep) {
        // The options were checked as they were read; the window's own rules
        // decide all the same.
        Measured<PowerSweepSettings> read = readPowerSweepInputs(options.power, options.load);
        if (!read.value)
            return refuse(QString::fromStdString(oneLine(noticeText(read.notices.front()).text)));
        power = *read.value;
    }
    if (const std::optional<QString> problem = powerLimitProblem(options, limits.limits, limits.masks, power))
        return refuse(*problem);
    if (const std::optional<QString> problem = planProblem(options.inputs))
        return refuse(*problem);
    if (const std::optional<QString> problem = takeDutTexts(options.dut, dut))
        return refuse(*problem);
    if (const std::optional<QString> problem = aliasProblem(options, dut.settingsPath, console))
        return refuse(*problem);

    const HistorySetup history = historySetup(options.history, dut.settingsPath);
    // The runs the plot draws beside this one, read before the bench is touched.
    const StoredRunsRead references = readStoredRuns(history, options.referenceIds);
    if (!references.problem.isEmpty())
        return refuse(references.problem);
    const QDateTime started = platform::localDateTime();
    const LinkAddress address =
        linkAddressFromTail(platform::commandTailFromWords(options.tailWords));
    if (address.announcement)
        bench.tell({*address.announcement});
    if (const std::optional<Notice> failure = analyzer.connect(address)) {
        bench.tell({*failure});
        progress.message("tessavox: the controller could not be reached; nothing was measured");
        return BatchExit::NotMeasured;
    }

    std::vector<Procedure> phases = runAllTestsProcedures();
    if (power)
        phases.push_back(procedureOf(ProcedureKind::PowerSweep));
    const ProcedureInputs inputs{options.inputs, power};
    BatchHost host(record, progress, console, options.noPrompts);
    ProcedureRun procedureRun(analyzer, record, host);
    const int phaseCount = int(phases.size());
    for (int i = 0; i < phaseCount; ++i) {
        progress.phase(i + 1, phaseCount, phases[i].name);
        const bool measured = phases[i].run(procedureRun, inputs);
        if (platform::stopRequested())
            return interrupted(bench);
        if (!measured) {
            disconnectIfConnected(bench);
            const std::string phase = "phase " + std::to_string(i + 1) + " of " + std::to_string(phaseCount) + " ("
                                      + phases[i].name + ")";
            if (host.unanswered()) {
                progress.message("tessavox: " + phase + " asked \"" + *host.unanswered() + "\", and "
                                 + (options.noPrompts ? "--no-prompts lets nobody answer"
                                                      : "standard input ended before an answer")
                                 + "; no file was written");
                return BatchExit::Unanswered;
            }
            progress.message("tessavox: " + phase + " could not be measured; no file was written");
            return BatchExit::NotMeasured;
        }
    }
    progress.finish();

    const BatchSummary summary = summariseRecord(record);
    const std::vector<LimitVerdict> verdicts = judgeLimits(limits.limits, summary.figures);
    const std::vector<JudgedMask> masks = judgeMasks(record, limits.masks);
    const bool passed =
        std::all_of(verdicts.begin(), verdicts.end(), [](const LimitVerdict& verdict) { return verdict.passed; })
        && std::all_of(masks.begin(), masks.end(), [](const JudgedMask& mask) { return mask.passed; });
    const bool jsonToStandardOutput = options.jsonPath == standardOutputName;
    std::string lines = summaryText(summary);
    for (const LimitVerdict& verdict : verdicts)
        lines += verdict.line() + "\n";
    for (const JudgedMask& mask : masks)
        for (const std::string& line : maskVerdictLines(mask))
            lines += line + "\n";
    (jsonToStandardOutput ? console.err : console.out)(lines);

    RunRecord run = beginRun(RunOrigin::Batch, history, started);
    run.link = runLinkOf(analyzer.link().transport().name(), address.gpibAddress);
    run.dut = dut.text;
    run.record = record;
    run.limits = judgedLimits(verdicts);
    run.masks = masks;
    if (!options.limitsPath.isEmpty()) {
        // The file as this run found it, wherever it was named from.
        run.limitsPath = QFileInfo(options.limitsPath).absoluteFilePath().toStdString();
        run.limitsSha256 = limits.sha256;
    }
    endRun(run, platform::localDateTime());

    const bool jsonInFolder = !options.saveTo.isEmpty() && options.jsonPath.isEmpty();
    const QByteArray json = options.jsonPath.isEmpty() && !jsonInFolder ? QByteArray() : runJsonText(run);
    // The unit's stem in the folder of units, claimed so that no other unit's
    // files are replaced: named from the serial and the start the run records.
    QString unitStem;
    FilesOutcome files = FilesOutcome::Placed;
    if (anyInFolder(options, record)) {
        QStringList named;
        for (const Asked& file : askedFiles(options, record, {}))
            named << file.path;
        const ClaimedStem claimed = claimUnitStem(options.saveTo, unitFileStem(dut.text.serial, started), named);
        if (claimed.stem.isEmpty()) {
            progress.message(utf8(QStringLiteral("tessavox: %1: %2").arg(saveToOption, claimed.problem)));
            files = FilesOutcome::Unchanged;
        }
        unitStem = claimed.stem;
    }
    const std::vector<Asked> asked = askedFiles(options, record, unitStem);
    if (files == FilesOutcome::Placed)
        files = writeResultFiles(asked, run, json, plotOptions(run, references.runs, limits.masks), progress);
    // The claim's empty data file goes again where no data file took its place.
    if (!unitStem.isEmpty())
        releaseUnitStem(options.saveTo, unitStem);
    if (platform::stopRequested() && files != FilesOutcome::Placed)
        return interrupted(bench);
    disconnectIfConnected(bench);
    // What was measured is kept whatever became of the files. A stop cuts
    // short only the sending to a shared database, and the run waits in the
    // station's outbox, which it reached first.
    const Notices recorded = recordRun(history, run, platform::currentStopFlag());
    bench.tell(recorded);
    if (files == FilesOutcome::Unchanged)
        progress.message("tessavox: all was measured, but no result file was written or replaced");
    if (platform::stopRequested()) {
        const bool kept = history.kind != HistoryKind::None
                          && std::none_of(recorded.begin(), recorded.end(), [](const Notice& notice) {
                                 return notice.id == NoticeId::HistoryNotRecorded;
                             });
        const QString written = files == FilesOutcome::Placed ? writtenFiles(asked) : QString();
        progress.message(utf8(
            QStringLiteral("tessavox: the run was interrupted after it was measured%1%2%3")
                .arg(kept ? QStringLiteral("; it is kept on this station") : QString(),
                     written.isEmpty() ? QString() : QStringLiteral("; the files were written: %1").arg(written),
                     jsonToStandardOutput ? QStringLiteral("; the JSON was not written to standard output")
                                          : QString())));
        return BatchExit::Interrupted;
    }
    if (files != FilesOutcome::Placed)
        return BatchExit::NotWritten;
    // A closed or full standard output costs the JSON, which the exit code
    // then says; the files on the disk are written all the same.
    if (jsonToStandardOutput) {
        if (const int error = console.out(std::string_view(json.constData(), std::size_t(json.size())));
            error != 0) {
            const QString others = writtenFiles(asked);
            progress.message(utf8(QStringLiteral("tessavox: the JSON could not be written to standard output: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(error)))
                                  + (others.isEmpty() ? QString()
                                                      : QStringLiteral(" (the files were written: %1)").arg(others))));
            return BatchExit::NotWritten;
        }
    }
    return passed ? BatchExit::Passed : BatchExit::LimitFailed;
}

int batchProcessMain(int argc, char** argv)
{
    // Before anything is opened, so that no file can take a closed stream's number.
    guardStandardStreams();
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
    // SIGINT, SIGTERM and SIGHUP: the first asks the measurement to stop, a
    // second ends the process at once.
    const platform::EndSignals endSignals({}, &stopAsked);
    platform::setStopFlag(&stopAsked);
    // The transport and what it holds close at the run's end, while Qt is still there.
    const BatchExit exit = runBatch(options, console, makeTransport(options.link));
    if (exit == BatchExit::Interrupted)
        return 128 + endSignals.taken();
    return int(exit);
}
