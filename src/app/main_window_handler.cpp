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
#include "output/unit_files.h"
#include "app/test_setup_dialog.h"
#include "history/run_json.h"
#include "results/measured_figures.h"
#include "dut/test_plan.h"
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

template <typename Set>
void MainWindowHandler::enableSet(const Set& set, bool enabled)
{
    for (int id : set)
        window_.setEnabled(id, enabled);
}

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
        updateThdScaleLabels(window_, record_.settings);
        updateResponseScaleLabels(window_, record_.settings);
    }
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
                shown_.colour = curveColour(record_.sweepCount(what.kind));
                drawDecadeGrid(what.planned);
                beginCurve(what.kind, what.planned);
            } else if constexpr (std::is_same_v<What, SweepPointTaken>) {
                plotPoint(what.kind, record_, what.index, shown_.colour);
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
    if (auto* surface = qobject_cast<platform::GraphCanvas*>(window_.control(control::powerGraphArea)))
        plotPowerStep(*surface, sweep, sweep.steps.size() - 1);
    showPowerFigures();
}

void MainWindowHandler::drawPowerGraphNow()
{
    static const PowerSweep noSweep;
    const PowerSweep& sweep = record_.powerSweep ? *record_.powerSweep : noSweep;
    powerAxis_ = powerAxisFor(sweep);
    if (auto* surface = qobject_cast<platform::GraphCanvas*>(window_.control(control::powerGraphArea)))
        drawPowerGraph(*surface, sweep, powerAxis_);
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

// TEST AMPLIFIER ------------------------------------------------------------

void MainWindowHandler::takeUnitFields()
{
    dut_.text.model = window_.text(control::unitModelBox);
    dut_.text.serial = window_.text(control::unitSerialBox);
    dut_.text.comments = window_.text(control::unitCommentsBox);
    if (const std::optional<Notice> failure = storeDutText(dut_, dutSection, unstoredDutKeys(dut_)))
        showNotices({*failure});
    const std::string name = window_.text(control::operatorBox);
    if (name != station_.operatorName) {
        station_.operatorName = name;
        if (!dut_.settingsPath.empty()) {
            const SettingsWrite written =
                writeSettings(dut_.settingsPath, stationSection, {{"Operator", station_.operatorName}});
            if (!written.written)
                showNotices({Notice::about(NoticeId::SettingsNotWritten, dut_.settingsPath, written.problem)});
        }
    }
    showUnitFields();
}

void MainWindowHandler::showUnitFields()
{
    // Set only where they differ, so a field being typed in keeps its cursor.
    const auto show = [this](int id, const std::string& text) {
        if (window_.text(id) != text)
            window_.setText(id, text);
    };
    show(control::unitModelBox, dut_.text.model);
    show(control::unitSerialBox, dut_.text.serial);
    show(control::unitCommentsBox, dut_.text.comments);
    show(control::operatorBox, station_.operatorName);
}

void MainWindowHandler::showVerdict(const std::string& verdict, const std::string& detail, QRgb colour)
{
    window_.setText(control::verdictReadout, verdict);
    window_.setText(control::verdictDetail, detail);
    if (QWidget* shown = window_.control(control::verdictReadout)) {
        QPalette palette = shown->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgb(colour));
        shown->setPalette(palette);
    }
}

void MainWindowHandler::clearVerdict()
{
    showVerdict("", "", qRgb(0, 0, 0));
}

void MainWindowHandler::setStatus(const std::string& text)
{
    window_.setText(control::statusLine, text);
}

void MainWindowHandler::connectThen(Next next)
{
    if (connected_) {
        next();
        return;
    }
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

void MainWindowHandler::testAmplifier()
{
    takeUnitFields();
    const auto refuse = [this](const std::string& text, int focus) {
        platform::showMessage(text, std::string_view("TEST AMPLIFIER"), true);
        window_.setFocusTo(focus);
    };
    if (dut_.text.serial.empty()) {
        refuse("Type or scan the amplifier's serial number first: the run is filed under it.",
               control::unitSerialBox);
        return;
    }
    if (commentWordCount(dut_.text.comments) > maxCommentWords) {
        showNotices({Notice::of(NoticeId::WordCount)});
        window_.setFocusTo(control::unitCommentsBox);
        return;
    }
    const TestPhases& phases = station_.phases;
    if (!(phases.gainGuard || phases.signalToNoise || phases.response || phases.thd || phases.powerSweep)) {
        refuse("No phase of the test is chosen: choose them in TEST SETUP.", control::testSetupButton);
        return;
    }
    // Every input the chosen phases go by, before anything is sent: a bad one
    // is told once, not as the phase that meets it fails halfway through.
    const Notices unusable = checkTestInputs(
        windowInputTexts(window_), phases.response || phases.thd ? InputsUsed::Sweep : InputsUsed::OutputLevel);
    if (!unusable.empty()) {
        showNotices(unusable);
        return;
    }
    UnitRun unit;
    const LimitsLoad limits = loadLimits(station_.limitsPath);
    if (!limits.error.isEmpty()) {
        refuse("The limits file cannot be used, so no verdict could be given:\n" + limits.error.toStdString(),
               control::testSetupButton);
        return;
    }
    unit.limits = limits.loaded;
    // A limit on a figure no chosen phase measures could only fail.
    for (const Limit& limit : unit.limits.limits) {
        const char* phase = nullptr;
        if (limit.name == "snr-min" && !phases.signalToNoise)
            phase = "signal-to-noise";
        else if (limit.name == "flatness-max" && !phases.response)
            phase = "response";
        else if (limit.name == "thd-max" && !phases.thd)
            phase = "THD";
        else if (isPowerLimit(limit.name) && !phases.powerSweep)
            phase = "power sweep";
        if (phase) {
            refuse("The limits file judges " + limit.name + ", which the " + phase
                       + " phase measures, but that phase is not chosen: choose it in TEST SETUP, or use "
                         "limits without it.",
                   control::testSetupButton);
            return;
        }
    }
    if (phases.powerSweep) {
        const Measured<PowerSweepSettings> settings =
            readPowerSweepInputs(readPowerSweepTexts(window_), window_.text(control::loadCombo));
        showNotices(settings.notices);
        if (!settings.value)
            return;
        unit.power = settings.value;
    }
    if (phases.gainGuard)
        unit.phases.push_back(ProcedureKind::GainCheck);
    if (phases.signalToNoise)
        unit.phases.push_back(ProcedureKind::SignalToNoise);
    if (phases.response)
        unit.phases.push_back(ProcedureKind::ResponseSweep);
    if (phases.thd)
        unit.phases.push_back(ProcedureKind::ThdSweep);
    if (phases.powerSweep)
        unit.phases.push_back(ProcedureKind::PowerSweep);

    beginMeasuring();
    clearVerdict();
    setStatus("Testing " + dut_.text.serial + " ...");
    unit_ = std::move(unit);
    connectThen([this] {
        if (!connected_) {
            unit_.reset();
            setStatus("Not tested: the analyzer could not be reached.");
            window_.endAction();
            return;
        }
        // A unit of its own: nothing of the one before stays in its record.
        clearAction();
        unit_->started = platform::localDateTime();
        measuredSince_ = unit_->started;
        chain_ = Chain{};
        unitFrom(0);
    });
}

void MainWindowHandler::unitFrom(std::size_t index)
{
    if (index == unit_->phases.size() || stopped_ || chainEnded()) {
        finishUnit();
        return;
    }
    const ProcedureKind kind = unit_->phases[index];
    phaseStatus_ = std::string("Testing ") + dut_.text.serial + ": " + procedureOf(kind).name + " ...";
    setStatus(phaseStatus_);
    const auto next = [this, index, kind] {
        if (!lastTestMeasured_ && !stopped_)
            unit_->notMeasured.push_back(procedureOf(kind).name);
        unitFrom(index + 1);
    };
    if (kind == ProcedureKind::PowerSweep) {
        enableSet(busySet, false);
        window_.setEnabled(control::stopButton, true);
        prepare(Preparation::Short);
        shown_.repaintSnr = false;
        runProcedure(kind, ProcedureInputs{windowInputTexts(window_), unit_->power}, [this, next] {
            window_.setEnabled(control::stopButton, false);
            enableSet(busySet, true);
            next();
        });
        return;
    }
    testAction(kind, index == 0 ? Preparation::Full : Preparation::Short, true, next);
}

void MainWindowHandler::finishUnit()
{
    UnitRun unit = std::move(*unit_);
    unit_.reset();
    chain_.reset();
    phaseStatus_.clear();
    if (stopped_) {
        showVerdict("STOPPED", "Nothing of this unit is recorded or saved.", qRgb(96, 96, 96));
        setStatus("Stopped.");
        window_.endAction();
        return;
    }
    if (!record_.anythingMeasured()) {
        showVerdict("NOT TESTED", "Nothing could be measured: nothing is recorded or saved.", qRgb(160, 0, 0));
        setStatus("");
        window_.endAction();
        return;
    }
    record_.snrText = window_.text(control::snrReadout);

    // Judged as a batch run judges, recorded once, and saved.
    const std::vector<LimitVerdict> verdicts = judgeLimits(unit.limits.limits, measuredFigures(record_));
    RunRecord run = windowRun(RunOrigin::TestAmplifier, unit.started);
    run.limits = judgedLimits(verdicts);
    run.operatorName = station_.operatorName;
    run.limitsPath = unit.limits.path;
    run.limitsSha256 = unit.limits.sha256;
    run.planName = planName_;
    run.planSha256 = planSha256_;
    recordRun(run);

    std::string detail;
    for (const LimitVerdict& verdict : verdicts)
        if (!verdict.passed)
            detail += (detail.empty() ? "" : "\n") + verdict.line();
    for (const std::string& phase : unit.notMeasured)
        detail += (detail.empty() ? "" : "\n") + phase + ": not measured";
    switch (run.outcome()) {
    case Outcome::Pass:
        showVerdict("PASS", unit.notMeasured.empty() ? "Every limit passed." : detail, qRgb(0, 128, 0));
        break;
    case Outcome::Fail:
        showVerdict("FAIL", detail, qRgb(192, 0, 0));
        break;
    case Outcome::Untested:
        if (unit.notMeasured.empty())
            showVerdict("MEASURED", "No limits are set: the run is recorded untested.", qRgb(0, 0, 0));
        else
            showVerdict("INCOMPLETE", detail, qRgb(192, 96, 0));
        break;
    }

    const QString folder = resultsFolderOf(station_);
    const SavedUnitFiles saved =
        saveUnitFiles(folder, run.dut.serial, unit.started, run.record, run.dut, runJsonText(run));
    window_.endAction();
    if (saved.failure) {
        // The serial stays for SAVE DATAFILE or another try.
        setStatus("The files of " + run.dut.serial + " were not saved.");
        showNotices({*saved.failure});
        return;
    }
    setStatus("Saved " + saved.stem.toStdString() + " in " + QDir::toNativeSeparators(folder).toStdString());
    // The next unit's serial, scanned or typed, goes straight in.
    window_.setText(control::unitSerialBox, "");
    takeUnitFields();
    window_.setFocusTo(control::unitSerialBox);
}

// TEST SETUP and the plan -----------------------------------------------------

namespace {

// The window's inputs a plan sets, with the plan's member for each.
struct PlanInput {
    int id;
    std::optional<std::string> TestPlan::*text;
};

constexpr PlanInput planInputs[] = {
    {control::outputLevelCombo, &TestPlan::outputLevel},
    {control::loadCombo, &TestPlan::load},
    {control::startFrequencyBox, &TestPlan::startFrequency},
    {control::stopFrequencyBox, &TestPlan::stopFrequency},
    {control::pointsPerDecadeCombo, &TestPlan::pointsPerDecade},
    {control::thdScaleCombo, &TestPlan::thdScale},
    {control::responseMaxCombo, &TestPlan::responseMax},
    {control::responseMinCombo, &TestPlan::responseMin},
    {control::powerFrequencyBox, &TestPlan::powerFrequency},
    {control::powerStopThdBox, &TestPlan::powerStopThd},
    {control::powerMaxBox, &TestPlan::powerMax},
};

}  // namespace

std::optional<std::string> MainWindowHandler::openPlan(const QString& path, StationSetup& setup, bool applyNow)
{
    const TestPlanRead read = readTestPlan(path);
    if (!read.error.isEmpty())
        return read.error.toStdString();
    setup.phases = read.plan.phasesOver(setup.phases);
    if (read.plan.limitsPath)
        setup.limitsPath = read.plan.limitsPath->toStdString();
    setup.planPath = path.toStdString();
    if (applyNow)
        applyPlan(read);
    else
        pendingPlan_ = read;
    return std::nullopt;
}

void MainWindowHandler::applyPlan(const TestPlanRead& read)
{
    plan_ = read.plan;
    planName_ = read.plan.name;
    planSha256_ = read.sha256.toStdString();
    for (const PlanInput& input : planInputs)
        if (const std::optional<std::string>& text = read.plan.*input.text)
            window_.setText(input.id, *text);
    window_.postMessage(MSG_UPDATE_INPUTS);
    window_.postMessage(MSG_UPDATE_POWER);
}

void MainWindowHandler::lockPlanInputs()
{
    const bool locked = station_.planLocked && plan_.has_value();
    for (const PlanInput& input : planInputs)
        window_.setEnabled(input.id, !(locked && (*plan_).*input.text));
}

std::optional<std::string> MainWindowHandler::savePlan(const QString& path, const StationSetup& setup)
{
    TestPlan plan;
    plan.name = QFileInfo(path).completeBaseName().toStdString();
    plan.gainGuard = setup.phases.gainGuard;
    plan.signalToNoise = setup.phases.signalToNoise;
    plan.response = setup.phases.response;
    plan.thd = setup.phases.thd;
    plan.powerSweep = setup.phases.powerSweep;
    for (const PlanInput& input : planInputs)
        plan.*input.text = window_.text(input.id);
    plan.limitsPath = QString::fromStdString(setup.limitsPath);
    const TestPlanWrite written = writeTestPlan(path, plan);
    if (!written.error.isEmpty())
        return written.error.toStdString();
    // The plan saved is the plan in force, as if opened.
    TestPlanRead read;
    read.plan = plan;
    read.sha256 = written.sha256;
    pendingPlan_ = read;
    return std::nullopt;
}

void MainWindowHandler::setupAction()
{
    StationSetup setup = station_;
    pendingPlan_.reset();
    PlanActions actions;
    actions.open = [this](const QString& path, StationSetup& shown) { return openPlan(path, shown, false); };
    actions.save = [this](const QString& path, const StationSetup& shown) { return savePlan(path, shown); };
    if (!editTestSetup(window_, setup, actions))
        return;
    if (pendingPlan_)
        applyPlan(*std::exchange(pendingPlan_, std::nullopt));
    station_.phases = setup.phases;
    station_.resultsFolder = setup.resultsFolder;
    station_.limitsPath = setup.limitsPath;
    station_.planPath = setup.planPath;
    station_.planLocked = setup.planLocked;
    // What the command line set stays the command line's: the file keeps its
    // own value unless the operator chose another.
    StationSetup filed = station_;
    const StationSetup before = loadStationSetup(dut_.settingsPath);
    if (overrides_.resultsFolder && filed.resultsFolder == *overrides_.resultsFolder)
        filed.resultsFolder = before.resultsFolder;
    if (overrides_.limitsPath && filed.limitsPath == *overrides_.limitsPath)
        filed.limitsPath = before.limitsPath;
    if (const std::optional<std::string> problem = storeStationSetup(dut_.settingsPath, filed))
        showNotices({Notice::about(NoticeId::SettingsNotWritten, dut_.settingsPath, *problem)});
    lockPlanInputs();
    showSetupSummary();
}

void MainWindowHandler::showSetupSummary()
{
    const auto fileName = [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); };
    std::string summary = "Plan: " + (planName_.empty() ? std::string("none") : planName_);
    if (station_.planLocked && plan_)
        summary += " (locked)";
    summary += "   Limits: " + (station_.limitsPath.empty() ? std::string("none") : fileName(station_.limitsPath));
    summary += "   Results: " + QDir::toNativeSeparators(resultsFolderOf(station_)).toStdString();
    window_.setText(control::setupSummary, summary);
}

void MainWindowHandler::beginMeasuring()
{
    stopped_ = false;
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
    if (recording_ && recorder_)
        recordRun(windowRun(origin, started));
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
    window_.setText(control::snrReadout, "");
    window_.setText(control::gainReadout, "");
    if (platform::DrawingSurface* target = platform::drawingTarget())
        target->clear();
    drawGraphFrame(window_);
    drawPowerGraphNow();
    readInputs();
    updateThdScaleLabels(window_, record_.settings);
    updateResponseScaleLabels(window_, record_.settings);
}

void MainWindowHandler::connectAction()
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
        [this](std::pair<std::optional<Notice>, bool> connected) {
            if (connected.first)
                showNotices({*connected.first});
            connected_ = connected.second;
            if (connected_)
                enableSet(onlineSet, true);
            window_.endAction();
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
    printReport(record_, dut_.text, [this](const QString& path) -> std::optional<QString> {
        if (const std::optional<std::string> problem = keptFileProblem(path))
            return QString::fromStdString(*problem);
        return std::nullopt;
    });
    platform::setDrawingTarget(qobject_cast<platform::GraphCanvas*>(window_.control(control::graphArea)));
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
    drawGraphFrame(window_);
    drawPowerGraphNow();
    for (int id : {control::pointsPerDecadeCombo, control::outputLevelCombo, control::loadCombo,
                   control::thdScaleCombo, control::responseMaxCombo, control::responseMinCombo})
        fillComboList(window_, id);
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
            connectAction();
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
        readInputs();
        updateThdScaleLabels(window_, record_.settings);
        updateResponseScaleLabels(window_, record_.settings);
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
    window.onToolTip = [handler, &window](int id, QPoint at) -> std::optional<std::string> {
        if (id != control::graphArea)
            return std::nullopt;
        return pointTip(handler->record(), at.x(), window.control(id)->width(), 6);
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
