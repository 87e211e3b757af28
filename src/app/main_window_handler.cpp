// What the main window does with its events: the initialisation, activation
// changes, commands from the controls, the two deferred requests and the close
// command. An action runs to its end before the window takes the next command;
// each of its tests runs as a procedure on the measuring thread, and the next
// step runs when the procedure's result comes back.
#include "app/main_window_handler.h"

#include "app/main_window.h"
#include "core/control_ids.h"
#include "core/number_text.h"
#include "dut/settings_file.h"
#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "graph/plot_render.h"
#include "verdict/live_masks.h"
#include "verdict/mask_band.h"
#include "graph/power_graph.h"
#include "history/history_recorder.h"
#include "history/run_identity.h"
#include "link/gpib_link.h"
#include "measure/inputs.h"
#include "measure/measurements.h"
#include "measure/procedures.h"
#include "output/data_file.h"
#include "output/power_file.h"
#include "output/report.h"
#include "output/result_file_set.h"
#include "platform/drawing.h"
#include "platform/file_identity.h"
#include "platform/graph_canvas.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "results/figure_text.h"

#include <QDir>
#include <QKeySequence>
#include <QShortcut>

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

using platform::DialogWindow;

MainWindowHandler::MainWindowHandler(DialogWindow& window, std::unique_ptr<Transport> transport,
                                     std::chrono::milliseconds readLimit, std::optional<WindowRecording> recording,
                                     StationOverrides overrides)
    : QObject(&window), window_(window), recording_(std::move(recording)), overrides_(std::move(overrides)),
      measuring_(std::make_unique<Analyzer>(std::move(transport), readLimit))
{
    // A wait for the analyzer that lasts is told on the status line while it
    // lasts, so a silent analyzer is seen at once, not after the time limit.
    measuring_.run(
        [this](Analyzer& analyzer) {
            analyzer.setWaitObserver([this](const WaitProgress& progress) {
                const std::string text = waitProgressText(progress);
                QMetaObject::invokeMethod(
                    this, [this, text] { setStatus(text.empty() ? phaseStatus_ : text); }, Qt::QueuedConnection);
            });
            return true;
        },
        [](bool) {});
    if (recording_)
        recorder_ = std::make_unique<RecordingThread>();
}

bool MainWindowHandler::recording() const
{
    return (recorder_ && recorder_->recordingsUnderWay() > 0) || !recordedNotices_.empty();
}

MainWindowHandler::~MainWindowHandler() = default;

void MainWindowHandler::showNotices(const Notices& notices)
{
    for (const Notice& notice : notices) {
        // A stop is the operator's own doing, not a failure to report.
        if (notice.id == NoticeId::Stopped)
            continue;
        const NoticeText shown = noticeText(notice);
        platform::showMessage(shown.text, shown.caption, shown.exclamation);
    }
}

void MainWindowHandler::readInputs()
{
    readWindowInputs(window_, record_.settings);
}

void MainWindowHandler::prepare(Preparation preparation)
{
    readInputs();
    if (preparation == Preparation::Full) {
        updateThdScaleLabels(window_, record_.settings, windowThdUnit(window_));
        updateResponseScaleLabels(window_, record_.settings);
    }
}

GraphAxes MainWindowHandler::graphAxesNow() const
{
    return graphAxes(record_.settings, windowThdUnit(window_));
}

void MainWindowHandler::redrawGraph()
{
    drawGraphFrame(window_);
    drawGraph(graphAxesNow(), shownCurves_);
    drawLiveMasks(graphAxesNow(), shownCurves_, shownMasks_, judgedMasks());
    describeGraph();
}

std::vector<JudgedMask> MainWindowHandler::judgedMasks() const
{
    return lastRun_ ? lastRun_->masks : std::vector<JudgedMask>{};
}

void MainWindowHandler::readShownMasks()
{
    const LimitsLoad limits = loadLimits(station_.limitsPath);
    shownMasks_ = limits.error.isEmpty() ? limits.loaded.masks : std::vector<LimitMask>{};
}

void MainWindowHandler::redrawGraphs()
{
    drawPowerGraphNow();
    redrawGraph();
}

void MainWindowHandler::describeGraph()
{
    window_.nameControl(control::graphArea, "Graph",
                        std::string(graphDescriptionHead) + "\n"
                            + curvesDescription(shownCurves_, windowThdUnit(window_)));
}

// The window's side of a procedure, on the measuring thread: each change to
// the record goes to the window's thread, where it is applied and shown;
// what is told or asked waits for the operator there, and only the
// measuring thread waits.
class MainWindowHandler::WindowHost : public ProcedureHost {
public:
    explicit WindowHost(MainWindowHandler& handler) : handler_(handler) {}

    void recorded(const RecordEvent& event) override
    {
        handler_.measuring_.post([handler = &handler_, event] { handler->recordedHere(event); });
    }

    void tell(const Notices& notices) override
    {
        handler_.measuring_.await([handler = &handler_, notices] { handler->tellInChain(notices); });
    }

    std::optional<int> ask(const Question& question) override
    {
        return handler_.measuring_
            .await([handler = &handler_, question] { return handler->askOperator(question); })
            .value_or(std::nullopt);
    }

private:
    MainWindowHandler& handler_;
};

std::optional<int> MainWindowHandler::askOperator(const Question& question)
{
    platform::Prompt prompt;
    prompt.kind = platform::Prompt::Kind::Question;
    prompt.text = QString::fromStdString(question.text);
    prompt.caption = QString::fromStdString(question.caption);
    for (const std::string& choice : question.choices)
        prompt.choices << QString::fromStdString(choice);
    prompt.owner = &window_;
    const QString answer = platform::ask(prompt);
    const qsizetype index = answer.isEmpty() ? -1 : prompt.choices.indexOf(answer);
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

// A change the procedure made: into the window's record, then onto the
// readouts and graphs.
void MainWindowHandler::recordedHere(const RecordEvent& event)
{
    using namespace record_event;
    applyRecordEvent(record_, event);
    std::visit(
        [this](const auto& what) {
            using What = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<What, GainTaken>) {
                window_.setText(control::gainReadout, what.gain ? gainText(*what.gain) : "");
            } else if constexpr (std::is_same_v<What, TestRefused>) {
                if (chain_)
                    chain_->ended = true;
                if (what.lowGain && shown_.repaintGainAfterRefusal)
                    window_.repaintNow(control::gainReadout);
            } else if constexpr (std::is_same_v<What, SignalToNoiseTaken>) {
                window_.setText(control::snrReadout, record_.snrText);
                if (shown_.repaintSnr)
                    window_.repaintNow(control::snrReadout);
            } else if constexpr (std::is_same_v<What, SweepStarted>) {
                // The graph drawn again on the sweep's own inputs, with the
                // new curve, empty, in the legend.
                std::string serial = window_.text(control::unitSerialBox);
                if (serial.empty())
                    serial = dut_.text.serial;
                shownCurves_.push_back(newCurve(what.kind, planOf(what.planned), shownCurves_.size(), serial,
                                                platform::localDateTime().toString(QStringLiteral("hh:mm"))
                                                    .toStdString()));
                redrawGraph();
            } else if constexpr (std::is_same_v<What, SweepPointTaken>) {
                if (!shownCurves_.empty() && what.index >= 0) {
                    ShownCurve& curve = shownCurves_.back();
                    const auto i = std::size_t(what.index);
                    if (i < curve.values.size() && std::size_t(what.index) < record_.sweepTable.size()) {
                        curve.values[i] = record_.sweepTable[i].value(what.kind);
                        plotPoint(curve, i, graphAxesNow());
                        platform::DrawingSurface* surface = platform::drawingTarget();
                        if (surface)
                            surface->setLinePattern(platform::solidPattern);
                    }
                }
            } else if constexpr (std::is_same_v<What, SweepCompleted>) {
                describeGraph();
            } else if constexpr (std::is_same_v<What, PowerSweepStarted>) {
                drawPowerGraphNow();
            } else if constexpr (std::is_same_v<What, PowerStepTaken>) {
                showPowerStep();
            } else if constexpr (std::is_same_v<What, PowerSweepEnded>) {
                showPowerFigures();
            }
        },
        event);
}

// The procedure as one job on the measuring thread, from a copy of the
// record, which it changes as the window's own changes; done with whether it
// measured what it set out to.
void MainWindowHandler::runProcedure(ProcedureKind kind, ProcedureInputs inputs, Next next)
{
    shown_.repaintGainAfterRefusal = kind != ProcedureKind::SignalToNoise;
    measuring_.run(
        [this, kind, inputs = std::move(inputs), working = record_](Analyzer& analyzer) mutable {
            WindowHost host(*this);
            ProcedureRun run(analyzer, working, host);
            return procedureOf(kind).run(run, inputs);
        },
        [this, next = std::move(next)](bool measured) {
            lastTestMeasured_ = measured;
            next();
        });
}

// One test with its preparation, the buttons disabled meanwhile.
void MainWindowHandler::testAction(ProcedureKind kind, Preparation preparation, bool repaintSnr, Next next)
{
    enableSet(busySet, false);
    window_.setEnabled(control::stopButton, true);
    prepare(preparation);
    lastTestMeasured_ = false;
    if (!record_.anythingMeasured())
        measuredSince_ = platform::localDateTime();
    shown_.repaintSnr = repaintSnr;
    runProcedure(kind, ProcedureInputs{windowInputTexts(window_), std::nullopt},
                 [this, next = std::move(next)] {
                     window_.setEnabled(control::stopButton, false);
                     enableSet(busySet, true);
                     next();
                 });
}

// SWEEP POWER: the inputs checked before anything is sent, then the
// procedure.
void MainWindowHandler::powerAction(Next next)
{
    enableSet(busySet, false);
    window_.setEnabled(control::stopButton, true);
    prepare(Preparation::Short);
    Next finish = [this, next = std::move(next)] {
        window_.setEnabled(control::stopButton, false);
        enableSet(busySet, true);
        next();
    };
    const Measured<PowerSweepSettings> settings =
        readPowerSweepInputs(readPowerSweepTexts(window_), window_.text(control::loadCombo));
    showNotices(settings.notices);
    if (!settings.value) {
        finish();
        return;
    }
    shown_.repaintSnr = false;
    runProcedure(ProcedureKind::PowerSweep, ProcedureInputs{windowInputTexts(window_), *settings.value},
                 std::move(finish));
}

// A step stored in the record: plotted, the readouts worked out again.
void MainWindowHandler::showPowerStep()
{
    if (!record_.powerSweep)
        return;
    PowerSweep& sweep = *record_.powerSweep;
    // A step beyond the drawn decades widens them, and the graph is drawn again.
    if (powerAxisFor(sweep) != powerAxis_) {
        drawPowerGraphNow();
        return;
    }
    if (auto* surface = qobject_cast<platform::GraphCanvas*>(window_.control(control::powerGraphArea))) {
        plotPowerStep(*surface, sweep, sweep.steps.size() - 1);
        drawPowerMarks(*surface, sweep);
    }
    showPowerFigures();
}

void MainWindowHandler::drawPowerGraphNow()
{
    static const PowerSweep noSweep;
    const PowerSweep& sweep = record_.powerSweep ? *record_.powerSweep : noSweep;
    powerAxis_ = powerAxisFor(sweep);
    if (auto* surface = qobject_cast<platform::GraphCanvas*>(window_.control(control::powerGraphArea))) {
        drawPowerGraph(*surface, sweep, powerAxis_);
        drawPowerMask(*surface, powerAxis_, shownMasks_, judgedMasks());
    }
    window_.setText(control::powerAxisLeftLabel, powerDecadeText(powerAxis_.firstDecade));
    window_.setText(control::powerAxisRightLabel, powerDecadeText(powerAxis_.lastDecade));
    showPowerFigures();
}

void MainWindowHandler::showPowerFigures()
{
    const PowerFigures figures = record_.powerSweep ? powerFigures(*record_.powerSweep) : PowerFigures{};
    window_.setText(control::power1PercentReadout, powerFigureText(figures.at1PercentW));
    window_.setText(control::power10PercentReadout, powerFigureText(figures.at10PercentW));
}

void MainWindowHandler::tellInChain(const Notices& notices)
{
    if (!chain_) {
        showNotices(notices);
        return;
    }
    Notices fresh;
    for (const Notice& notice : notices) {
        if (notice.id == NoticeId::CommunicationError)
            chain_->ended = true;
        if (std::find(chain_->told.begin(), chain_->told.end(), notice) != chain_->told.end())
            continue;
        chain_->told.push_back(notice);
        fresh.push_back(notice);
    }
    showNotices(fresh);
}

void MainWindowHandler::runAllTests()
{
    // The procedures in turn; a stop ends the one under way and runs no
    // further one, and so does a failure every further one would meet
    // again. The run is recorded when every one measured.
    takeUnitFields();
    if (const Notices unusable = checkTestInputs(windowInputTexts(window_), InputsUsed::Sweep); !unusable.empty()) {
        showNotices(unusable);
        window_.endAction();
        return;
    }
    chain_ = Chain{};
    const QDateTime started = platform::localDateTime();
    runAllFrom(0, started, true);
}

void MainWindowHandler::runAllFrom(std::size_t index, const QDateTime& started, bool measuredSoFar)
{
    const std::vector<Procedure>& procedures = runAllTestsProcedures();
    if (index == procedures.size()) {
        chain_.reset();
        if (measuredSoFar)
            recordWindowRun(RunOrigin::RunAllTests, started);
        window_.endAction();
        return;
    }
    // The first reads the inputs whole, scale labels too.
    testAction(procedures[index].kind, index == 0 ? Preparation::Full : Preparation::Short, true,
               [this, index, started, measuredSoFar] {
                   if ((stopped_ || chainEnded()) && index + 1 < runAllTestsProcedures().size()) {
                       chain_.reset();
                       window_.endAction();
                   } else {
                       runAllFrom(index + 1, started, measuredSoFar && lastTestMeasured_);
                   }
               });
}

void MainWindowHandler::beginMeasuring()
{
    stopped_ = false;
    lastRun_.reset();
    measuring_.clearStop();
    // What the operator gives meanwhile never starts another test after it.
    window_.beginAction(platform::ActionKind::Measuring);
}

void MainWindowHandler::stop()
{
    if (!window_.isEnabled(control::stopButton))
        return;
    stopped_ = true;
    measuring_.requestStop();
}

void MainWindowHandler::endUnattended()
{
    platform::dismissPrompts();
    window_.dropWaitingInput();
    stop();
    window_.close();
}

RunRecord MainWindowHandler::windowRun(RunOrigin origin, const QDateTime& started) const
{
    const HistorySetup history =
        historySetup(recording_ ? recording_->history : HistoryChoice{}, dut_.settingsPath);
    RunRecord run = beginRun(origin, history, started);
    run.link = runLinkOf(measuring_.transportName(), address_.gpibAddress);
    run.dut = dut_.text;
    run.operatorName = station_.operatorName;
    run.record = record_;
    endRun(run, platform::localDateTime());
    return run;
}

void MainWindowHandler::recordRun(RunRecord run)
{
    if (!recording_ || !recorder_)
        return;
    HistorySetup history = historySetup(recording_->history, dut_.settingsPath);
    recorder_->record(std::move(history), std::move(run), [this](Notices notices) { recorded(std::move(notices)); });
}

void MainWindowHandler::recordWindowRun(RunOrigin origin, const QDateTime& started)
{
    if (!recording_ || !recorder_)
        return;
    RunRecord run = windowRun(origin, started);
    // SAVE DATAFILE after a run of the same measurements records another;
    // the report keeps certifying the first, which may have been judged.
    if (!lastRun_)
        lastRun_ = run;
    recordRun(std::move(run));
}

void MainWindowHandler::recorded(Notices notices)
{
    for (Notice& notice : notices)
        recordedNotices_.push_back(std::move(notice));
    if (closing_) {
        closeOnceRecorded();
        return;
    }
    // Shown as a request of the window's own, so that an action begun
    // meanwhile goes on undisturbed and the box comes after it.
    if (!recordedNotices_.empty())
        window_.postMessage(MSG_RECORDED);
}

void MainWindowHandler::showRecordedNotices()
{
    showNotices(std::exchange(recordedNotices_, {}));
}

std::optional<std::string> MainWindowHandler::keptFileProblem(const QString& path) const
{
    const QStringList store = localStoreFiles(localStorePath());
    for (qsizetype i = 0; i < store.size(); ++i)
        if (platform::sameFile(path, store[i]))
            return std::string(i == 0 ? "It is the test history's store" : "It is a file of the test history's store")
                   + ", which keeps the recorded runs: choose another file.";
    if (!dut_.settingsPath.empty() && platform::sameFile(path, QString::fromStdString(dut_.settingsPath)))
        return "It is the settings file, which keeps the DUT texts: choose another file.";
    return std::nullopt;
}

void MainWindowHandler::clearAction()
{
    record_.clearMeasurements();
    measuredSince_.reset();
    lastRun_.reset();
    window_.setText(control::snrReadout, "");
    window_.setText(control::gainReadout, "");
    if (platform::DrawingSurface* target = platform::drawingTarget())
        target->clear();
    shownCurves_.clear();
    drawPowerGraphNow();
    readInputs();
    updateThdScaleLabels(window_, record_.settings, windowThdUnit(window_));
    updateResponseScaleLabels(window_, record_.settings);
    redrawGraph();
}

void MainWindowHandler::connectAction(Next next)
{
    // The override is announced before the controller is opened.
    const LinkAddress address = linkAddressFromTail(platform::commandTail());
    if (address.announcement)
        showNotices({*address.announcement});
    address_ = address;
    measuring_.run(
        [address](Analyzer& analyzer) {
            const std::optional<Notice> failure = analyzer.connect(address);
            return std::pair{failure, analyzer.link().connected()};
        },
        [this, next = std::move(next)](std::pair<std::optional<Notice>, bool> connected) {
            if (connected.first)
                showNotices({*connected.first});
            connected_ = connected.second;
            if (connected_)
                enableSet(onlineSet, true);
            next();
        });
}

void MainWindowHandler::disconnectAction(Next next)
{
    measuring_.run(
        [](Analyzer& analyzer) {
            const std::optional<Notice> failure = analyzer.disconnect();
            return std::pair{failure, analyzer.link().connected()};
        },
        [this, next = std::move(next)](std::pair<std::optional<Notice>, bool> disconnected) {
            if (disconnected.first)
                showNotices({*disconnected.first});
            connected_ = disconnected.second;
            next();
        });
}

void MainWindowHandler::saveAction()
{
    // A file of nothing but empty fields would say nothing.
    if (!record_.anythingMeasured()) {
        showNotices({Notice::of(NoticeId::NothingMeasured)});
        return;
    }
    platform::Prompt prompt;
    prompt.kind = platform::Prompt::Kind::SaveFile;
    prompt.filters = QStringList{QStringLiteral("CSV files (*.CSV)"), QStringLiteral("Text files (*.TXT)"),
                                 QStringLiteral("All files (*.*)")};
    prompt.defaultExtension = QStringLiteral("csv");
    prompt.owner = &window_;
    const QString path = platform::ask(prompt);
    if (path.isEmpty())
        return;
    record_.snrText = window_.text(control::snrReadout);
    takeUnitFields();
    editDutData(window_, dut_);  // its result does not matter: the file is written either way
    showUnitFields();
    // The power sweep's steps go beside the data file, in a file of their own:
    // both take the place of what was there, or neither does.
    std::vector<SavedFile> files{
        {QStringLiteral("the data file"), path, QByteArray::fromStdString(dataFileText(record_, dut_.text))}};
    if (record_.powerSweep && !record_.powerSweep->steps.empty())
        files.push_back({QStringLiteral("the power file"), powerFilePath(path),
                         QByteArray::fromStdString(powerFileText(*record_.powerSweep))});
    std::optional<Notice> failure;
    for (const SavedFile& file : files) {
        if (const std::optional<std::string> problem = keptFileProblem(file.path)) {
            failure = Notice::about(NoticeId::DataFileNotWritten,
                                    QDir::toNativeSeparators(file.path).toStdString(), *problem);
            break;
        }
    }
    if (!failure)
        failure = saveFileSet(files);
    if (failure)
        showNotices({*failure});
    // What was measured is kept whatever became of the files.
    recordWindowRun(RunOrigin::SaveDataFile, measuredSince_.value_or(platform::localDateTime()));
}

void MainWindowHandler::printAction()
{
    readInputs();
    takeUnitFields();
    editDutData(window_, dut_);
    showUnitFields();
    printReport(record_, dut_.text, lastRun_ ? &*lastRun_ : nullptr, [this](const QString& path) -> std::optional<QString> {
        if (const std::optional<std::string> problem = keptFileProblem(path))
            return QString::fromStdString(*problem);
        return std::nullopt;
    });
    platform::setDrawingTarget(qobject_cast<platform::GraphCanvas*>(window_.control(control::graphArea)));
}

// The graphs as a file for a report or a wiki: what was measured, with the
// legend, axis titles and units, and the limits file's masks with the last
// judged run's failing points. SVG or PNG by the name's ending.
void MainWindowHandler::exportGraphsAction()
{
    if (!record_.anythingMeasured()) {
        showNotices({Notice::of(NoticeId::NothingMeasured)});
        return;
    }
    platform::Prompt prompt;
    prompt.kind = platform::Prompt::Kind::SaveFile;
    prompt.filters = QStringList{QStringLiteral("SVG drawings (*.svg)"), QStringLiteral("PNG images (*.png)")};
    prompt.defaultExtension = QStringLiteral("svg");
    prompt.owner = &window_;
    const QString path = platform::ask(prompt);
    if (path.isEmpty())
        return;
    const std::string shownPath = QDir::toNativeSeparators(path).toStdString();
    const std::optional<PlotFormat> format = plotFormatOf(path);
    if (!format) {
        platform::showMessage("The graphs cannot be written to " + shownPath
                                  + ":\nthe file's name must end in .svg or .png.",
                              std::string_view("Export Graphs"), true);
        return;
    }
    if (const std::optional<std::string> problem = keptFileProblem(path)) {
        showNotices({Notice::about(NoticeId::DataFileNotWritten, shownPath, *problem)});
        return;
    }
    readInputs();
    takeUnitFields();
    PlotOptions options;
    options.name = {dut_.text.serial, plotRunTime(platform::localDateTime().toMSecsSinceEpoch(),
                                                  platform::localDateTime().offsetFromUtc())};
    options.thdUnit = windowThdUnit(window_);
    // A limits file that cannot be read draws no masks; TEST AMPLIFIER says why.
    const LimitsLoad limits = loadLimits(station_.limitsPath);
    if (limits.error.isEmpty())
        options.masks = maskBands(limits.loaded.masks);
    if (lastRun_)
        options.judged = lastRun_->masks;
    const QByteArray bytes = plotFileBytes(runPlots(record_, options), *format);
    std::optional<Notice> failure =
        bytes.isEmpty() ? std::optional(Notice::about(NoticeId::DataFileNotWritten, shownPath,
                                                      "The image could not be made."))
                        : saveFileSet({{QStringLiteral("the graph file"), path, bytes}});
    if (failure)
        showNotices({*failure});
    else
        setStatus("Graphs saved to " + shownPath);
}

void MainWindowHandler::wholeAction(const Next& action)
{
    window_.beginAction();
    action();
    window_.endAction();
}

void MainWindowHandler::initialise()
{
    enableSet(offlineSet, false);
    dut_.settingsPath = findSettingsFile();
    if (dut_.settingsPath.empty())
        dut_.settingsPath = createDefaultSettingsFile();
    loadDutText(dut_, dutSection);
    station_ = loadStationSetup(dut_.settingsPath);
    if (overrides_.resultsFolder)
        station_.resultsFolder = *overrides_.resultsFolder;
    if (overrides_.limitsPath)
        station_.limitsPath = *overrides_.limitsPath;
    showUnitFields();
    // A plan in force comes back with the window, its inputs locked where it
    // says so.
    if (!station_.planPath.empty()) {
        if (const std::optional<std::string> problem =
                openPlan(QString::fromStdString(station_.planPath), station_, true)) {
            platform::showMessage("The test plan " + station_.planPath + " cannot be used, so none is in force:\n"
                                      + *problem,
                                  std::string_view("Test plan"), true);
            station_.planPath.clear();
            station_.planLocked = false;
        }
    }
    lockPlanInputs();
    showSetupSummary();
    readShownMasks();
    drawPowerGraphNow();
    for (int id : {control::pointsPerDecadeCombo, control::outputLevelCombo, control::loadCombo,
                   control::thdScaleCombo, control::responseMaxCombo, control::responseMinCombo,
                   control::thdUnitCombo})
        fillComboList(window_, id);
    // The inputs are read by the first action; until then the frame alone.
    redrawGraph();
    window_.postMessage(MSG_UPDATE_POWER);
    window_.setFocusTo(control::gpibConnectButton);
    window_.bringToForeground();
}

void MainWindowHandler::activation(bool becomingActive)
{
    if (!becomingActive) {
        savedFocus_ = window_.focusedControl();
    } else if (savedFocus_ != 0) {
        window_.setFocusTo(savedFocus_);
        savedFocus_ = 0;
    }
}

void MainWindowHandler::command(int id, int code)
{
    // Buttons act on a click or its keyboard equivalent only; inputs on every
    // notification they send.
    const bool pressed = code == platform::notify::buttonClicked || code == platform::notify::buttonKeyboard;
    const auto test = [this](ProcedureKind which, Preparation preparation) {
        beginMeasuring();
        testAction(which, preparation, false, [this] { window_.endAction(); });
    };
    switch (id) {
    case control::sweepResponseButton:
        if (pressed)
            test(ProcedureKind::ResponseSweep, Preparation::Full);
        break;
    case control::sweepThdButton:
        if (pressed)
            test(ProcedureKind::ThdSweep, Preparation::Full);
        break;
    case control::signalToNoiseButton:
        if (pressed)
            test(ProcedureKind::SignalToNoise, Preparation::Short);
        break;
    case control::clearGraphButton:
        if (pressed)
            wholeAction([this] { clearAction(); });
        break;
    case control::gpibConnectButton:
        if (pressed) {
            window_.beginAction();
            connectAction([this] { window_.endAction(); });
        }
        break;
    case control::gpibDisconnectButton:
        if (pressed) {
            window_.beginAction();
            disconnectAction([this] {
                enableSet(offlineSet, false);
                window_.endAction();
            });
        }
        break;
    case control::testAmplifierButton:
        if (pressed)
            testAmplifier();
        break;
    case control::unitSerialBox:
        // A scanner types the serial and Enter: that starts the test. A new
        // serial puts the last unit's verdict away.
        if (code == platform::notify::editEnter)
            testAmplifier();
        else if (code == platform::notify::editChange && !window_.text(control::unitSerialBox).empty())
            clearVerdict();
        break;
    case control::testSetupButton:
        if (pressed)
            wholeAction([this] { setupAction(); });
        break;
    case control::runAllTestsButton:
        if (pressed) {
            beginMeasuring();
            runAllTests();
        }
        break;
    case control::stopButton:
        if (pressed)
            stop();
        break;
    case control::saveDataFileButton:
        if (pressed)
            wholeAction([this] { saveAction(); });
        break;
    case control::printButton:
        if (pressed)
            wholeAction([this] { printAction(); });
        break;
    case control::exportGraphsButton:
        if (pressed)
            wholeAction([this] { exportGraphsAction(); });
        break;
    case control::sweepPowerButton:
        if (pressed) {
            beginMeasuring();
            powerAction([this] { window_.endAction(); });
        }
        break;
    case control::outputLevelCombo:
    case control::loadCombo:
        window_.postMessage(MSG_UPDATE_POWER);
        break;
    case control::startFrequencyBox:
    case control::stopFrequencyBox:
    case control::thdScaleCombo:
    case control::responseMaxCombo:
    case control::responseMinCombo:
    case control::thdUnitCombo:
        window_.postMessage(MSG_UPDATE_INPUTS);
        break;
    default:
        // Points per decade, the power sweep's boxes (read when it starts),
        // the readouts and Enter do nothing; Escape is STOP's (a shortcut of
        // the window).
        break;
    }
}

void MainWindowHandler::message(int message)
{
    switch (message) {
    case MSG_UPDATE_POWER:
        updatePowerReadout(window_, record_.settings);
        break;
    case MSG_UPDATE_INPUTS:
        // The scales and the frequency range change under the curves: every
        // stored curve is drawn again on the new axes, so that it reads true.
        readInputs();
        updateThdScaleLabels(window_, record_.settings, windowThdUnit(window_));
        updateResponseScaleLabels(window_, record_.settings);
        redrawGraph();
        break;
    case MSG_RECORDED:
        showRecordedNotices();
        break;
    default:
        break;
    }
}

void MainWindowHandler::close()
{
    // The window ends once every run recorded is kept on the station and the
    // link has been let go; a shared database gets nothing more, so that a
    // slow one does not hold the close.
    if (!recording() && !connected_)
        return;
    closing_ = true;
    window_.beginAction();
    if (recorder_)
        recorder_->stopSending();
    closeOnceRecorded();
}

void MainWindowHandler::closeOnceRecorded()
{
    // Called again by each recording that ends.
    if (recorder_ && recorder_->recordingsUnderWay() > 0)
        return;
    closing_ = false;
    showRecordedNotices();
    if (connected_)
        disconnectAction([this] { window_.endAction(); });
    else
        window_.endAction();
}

MainWindowHandler& installMainWindowHandler(DialogWindow& window, std::unique_ptr<Transport> transport,
                                            std::chrono::milliseconds readLimit,
                                            std::optional<WindowRecording> recording, StationOverrides overrides)
{
    auto* handler =
        new MainWindowHandler(window, std::move(transport), readLimit, std::move(recording), std::move(overrides));
    window.onCommand = [handler](int id, int code) { handler->command(id, code); };
    window.onMessage = [handler](int message) { handler->message(message); };
    window.onActivation = [handler](bool active) { handler->activation(active); };
    window.onClose = [handler] { handler->close(); };
    // Over the graph: the numbers of the point under the pointer.
    // Over the power graph: the power and THD+N of the step there.
    window.onToolTip = [handler, &window](int id, QPoint at) -> std::optional<std::string> {
        const int width = window.control(id)->width();
        if (id == control::graphArea)
            return pointTip(handler->record(), handler->graphAxesNow(), at.x(), width, 6);
        if (id == control::powerGraphArea && handler->record().powerSweep)
            return powerStepTip(*handler->record().powerSweep, handler->powerAxis(), at.x(), width, 6);
        return std::nullopt;
    };
    // The close command during a measurement stops it, then closes.
    window.onCloseDuringAction = [handler] { handler->stop(); };
    // STOP takes its clicks while the measurement runs, and so does Escape,
    // which the desktop hands to the window's shortcuts before its input.
    window.setLiveDuringAction(control::stopButton);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, handler, [handler] { handler->stop(); });
    handler->initialise();
    return *handler;
}
