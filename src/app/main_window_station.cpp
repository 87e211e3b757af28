// The station's side of the main window's handler: TEST AMPLIFIER, the
// amplifier's fields, the verdict and the status line, and TEST SETUP with the
// test plan in force. A unit is tested as one chain of procedures, judged by
// the shared limits, recorded once and saved as one set of files.
#include "app/main_window_handler.h"

#include "app/main_window.h"
#include "app/test_setup_dialog.h"
#include "core/control_ids.h"
#include "dut/settings_file.h"
#include "dut/test_plan.h"
#include "history/run_json.h"
#include "measure/inputs.h"
#include "output/unit_files.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "results/measured_figures.h"
#include "verdict/limits.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QPalette>

#include <optional>
#include <string>
#include <utility>
#include <vector>

void MainWindowHandler::takeUnitFields()
{
    dut_.text.model = window_.text(control::unitModelBox);
    dut_.text.serial = window_.text(control::unitSerialBox);
    dut_.text.comments = window_.text(control::unitCommentsBox);
    // A failed store is shown as a notice but does not stop the operator name or the redisplay
    // below.
    if (const std::optional<Notice> failure = storeDutText(dut_, dutSection, unstoredDutKeys(dut_)))
        showNotices({*failure});
    const std::string name = window_.text(control::operatorBox);
    // The operator name goes to the settings file only when it changed and a settings path exists.
    // With an empty path the new name is held in station_ alone.
    if (name != station_.operatorName) {
        station_.operatorName = name;
        if (!dut_.settingsPath.empty()) {
            const SettingsWrite written =
                writeSettings(dut_.settingsPath, stationSection, {{"Operator", station_.operatorName}});
            if (!written.written)
                showNotices({Notice::about(NoticeId::SettingsNotWritten, dut_.settingsPath, written.problem)});
        }
    }
    // Writes the held values back into the boxes, so the window shows exactly what dut_ and
    // station_ now hold.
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

// The readout and detail texts are always set, but only the readout is coloured, through its
// palette's WindowText. If the readout control cannot be found, the colour step is skipped.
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

// When not yet connected, next is handed to connectAction. A continuation given here should check
// connected_ itself, as the one in testAmplifier does, rather than assume the link is up.
void MainWindowHandler::connectThen(Next next)
{
    if (connected_)
        next();
    else
        connectAction(std::move(next));
}

// Each check below refuses and returns before anything is sent: serial, comment length, phases
// chosen, inputs, limits file, limits and masks against phases, then power settings. Only after
// all of them pass is the phase list built and the chain started once connected.
void MainWindowHandler::testAmplifier()
{
    takeUnitFields();
    const auto refuse = [this](const std::string& text, int focus) {
        platform::showMessage(text, std::string_view("TEST AMPLIFIER"), true);
        window_.setFocusTo(focus);
    };
    // The serial is required because the saved files and the run record are named by it.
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
    // The inputs checked are the sweep set when response or THD is chosen, and otherwise only the
    // output level.
    if (!unusable.empty()) {
        showNotices(unusable);
        return;
    }
    UnitRun unit;
    // shownMasks_ is updated before the error check, so a file that cannot be read clears the
    // masks from the graphs even though the test is refused.
    const LimitsLoad limits = loadLimits(station_.limitsPath);
    // The graphs show the masks as read now, or none from a file that cannot be read.
    shownMasks_ = limits.error.isEmpty() ? limits.loaded.masks : std::vector<LimitMask>{};
    redrawGraphs();
    if (!limits.error.isEmpty()) {
        refuse("The limits file cannot be used, so no verdict could be given:\n" + limits.error.toStdString(),
               control::testSetupButton);
        return;
    }
    unit.limits = limits.loaded;
    // A limit on a figure no chosen phase measures could only fail.
    for (const Limit& limit : unit.limits.limits) {
        // Maps snr-min to signal-to-noise, flatness-max to response, thd-max to THD and the power
        // limits to the power sweep. Any other limit name never refuses. The first mismatch found
        // refuses and ends the check.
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
    // So would a mask on a curve no chosen phase draws.
    for (const LimitMask& mask : unit.limits.masks) {
        // Masks are paired the same way: response, THD and power THD curves need their phase. The
        // first mask without its phase refuses.
        const char* phase = nullptr;
        if (mask.kind == MaskKind::Response && !phases.response)
            phase = "response";
        else if (mask.kind == MaskKind::Thd && !phases.thd)
            phase = "THD";
        else if (mask.kind == MaskKind::PowerThd && !phases.powerSweep)
            phase = "power sweep";
        if (phase) {
            refuse("The limits file has a " + std::string(maskName(mask.kind)) + ", which the " + phase
                       + " phase measures, but that phase is not chosen: choose it in TEST SETUP, or use "
                         "limits without it.",
                   control::testSetupButton);
            return;
        }
    }
    // The power-sweep notices are shown whether or not settings came back. Only a missing value
    // stops the test, and a value that is present is carried in the unit for the sweep.
    if (phases.powerSweep) {
        const Measured<PowerSweepSettings> settings =
            readPowerSweepInputs(readPowerSweepTexts(window_), window_.text(control::loadCombo));
        showNotices(settings.notices);
        if (!settings.value)
            return;
        unit.power = settings.value;
    }
    // The phases are queued in one fixed order (gain, signal-to-noise, response, THD, power),
    // which unitFrom then follows by index.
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
    // unit_ is set before connectThen, because with a link already up the continuation runs at
    // once and reads unit_.
    unit_ = std::move(unit);
    connectThen([this] {
        // When the link is down, the unit is dropped and the action ends. Nothing is cleared or
        // recorded, so the previous record stays.
        if (!connected_) {
            unit_.reset();
            setStatus("Not tested: the analyzer could not be reached.");
            window_.endAction();
            return;
        }
        // A unit of its own: nothing of the one before stays in its record.
        clearAction();
        // The start time both dates the run and its files, and becomes measuredSince_. A fresh
        // Chain replaces any left from before.
        unit_->started = platform::localDateTime();
        measuredSince_ = unit_->started;
        chain_ = Chain{};
        unitFrom(0);
    });
}

// Walks the phases by continuation: each phase's completion calls unitFrom(index + 1). It ends in
// finishUnit at the last index, on a stop, or when the chain has ended. For example, with phases
// {GainCheck, ThdSweep}, index 0 runs the gain check with full preparation, index 1 runs THD with
// short preparation, and index 2 equals the size, so the unit is finished.
void MainWindowHandler::unitFrom(std::size_t index)
{
    if (index == unit_->phases.size() || stopped_ || chainEnded()) {
        finishUnit();
        return;
    }
    const ProcedureKind kind = unit_->phases[index];
    phaseStatus_ = std::string("Testing ") + dut_.text.serial + ": " + procedureOf(kind).name + " ...";
    setStatus(phaseStatus_);
    // A phase that ended without a measurement, and not by a stop, is listed by name in
    // notMeasured. That list later turns a PASS detail or a verdict into INCOMPLETE.
    const auto next = [this, index, kind] {
        if (!lastTestMeasured_ && !stopped_)
            unit_->notMeasured.push_back(procedureOf(kind).name);
        unitFrom(index + 1);
    };
    // The power sweep runs through runProcedure directly, with the power settings taken in
    // testAmplifier. The busy set is disabled and Stop enabled only for its run, and both are
    // restored before the next phase starts.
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
    // Only the first phase gets the full preparation; every later phase gets the short one.
    testAction(kind, index == 0 ? Preparation::Full : Preparation::Short, true, next);
}

void MainWindowHandler::finishUnit()
{
    // The unit is moved out, and unit_, chain_ and the phase status are cleared first. Every
    // return below then leaves no unit in progress.
    UnitRun unit = std::move(*unit_);
    unit_.reset();
    chain_.reset();
    phaseStatus_.clear();
    // A stopped or empty unit returns before judging, so neither is recorded nor saved.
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
    // The signal-to-noise readout text is copied into the record before the record is judged and
    // recorded.
    record_.snrText = window_.text(control::snrReadout);

    // Judged as a batch run judges, recorded once, and saved.
    const std::vector<LimitVerdict> verdicts = judgeLimits(unit.limits.limits, measuredFigures(record_));
    RunRecord run = windowRun(RunOrigin::TestAmplifier, unit.started);
    run.limits = judgedLimits(verdicts);
    run.masks = judgeMasks(record_, unit.limits.masks);
    run.operatorName = station_.operatorName;
    run.limitsPath = unit.limits.path;
    run.limitsSha256 = unit.limits.sha256;
    run.planName = planName_;
    run.planSha256 = planSha256_;
    // The run is recorded before it becomes lastRun_ and before the graphs are redrawn with its
    // failing points.
    recordRun(run);
    lastRun_ = run;
    // The failing points marked on the graphs.
    redrawGraphs();

    // The detail lists failed limits first, then each failed mask, then unmeasured phases, one per
    // line. A mask with 4 failing points adds its first line plus " (and 3 more)".
    std::string detail;
    for (const LimitVerdict& verdict : verdicts)
        if (!verdict.passed)
            detail += (detail.empty() ? "" : "\n") + verdict.line();
    // A failed mask by its first failing point, and how many more there are.
    for (const JudgedMask& mask : run.masks) {
        if (mask.passed)
            continue;
        detail += (detail.empty() ? "" : "\n") + maskVerdictLines(mask).front();
        if (mask.failures.size() > 1)
            detail += " (and " + std::to_string(mask.failures.size() - 1) + " more)";
    }
    for (const std::string& phase : unit.notMeasured)
        detail += (detail.empty() ? "" : "\n") + phase + ": not measured";
    // Under PASS, a unit with unmeasured phases shows the detail list in place of the summary.
    // Under Untested, MEASURED means every phase was measured with no limits set, and INCOMPLETE
    // means some were not.
    switch (run.outcome()) {
    case Outcome::Pass: {
        const std::string passed = run.masks.empty() ? "Every limit passed." : "Every limit and mask passed.";
        showVerdict("PASS", unit.notMeasured.empty() ? passed : detail, qRgb(0, 128, 0));
        break;
    }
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
    // The files are named from the serial and the start time, and the run's JSON text is saved
    // with them.
    const SavedUnitFiles saved =
        saveUnitFiles(folder, run.dut.serial, unit.started, run.record, run.dut, runJsonText(run), &run);
    // On failure the action is ended before the notices are shown, and the serial box is left as
    // it was.
    if (saved.failure) {
        // The serial stays for SAVE DATAFILE or another try.
        setStatus("The files of " + run.dut.serial + " were not saved.");
        window_.endAction();
        showNotices({*saved.failure});
        return;
    }
    setStatus("Saved " + saved.stem.toStdString() + " in " + QDir::toNativeSeparators(folder).toStdString());
    // Emptied before the action ends, so what was typed meanwhile (the next
    // serial, scanned early) is kept, and puts this verdict away.
    window_.setText(control::unitSerialBox, "");
    // Stores the emptied serial, so the next TEST AMPLIFIER refuses until a new serial is typed or
    // scanned.
    takeUnitFields();
    window_.endAction();
    // The next unit's serial, scanned or typed, goes straight in.
    window_.setFocusTo(control::unitSerialBox);
}

namespace {

// The window's inputs a plan sets, with the plan's member for each.
struct PlanInput {
    // The window control that the plan's member fills.
    int id;
    // An empty optional means the plan leaves that input as the window has it.
    std::optional<std::string> TestPlan::*text;
};

// One table serves applyPlan, lockPlanInputs and savePlan, so an input added here is applied,
// locked and saved alike.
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

// On a read error, the message is returned and neither setup nor the window changes. Otherwise the
// plan's phases are laid over setup's, and the limits path is replaced only when the plan names
// one. With applyNow false, the read is parked in pendingPlan_ until setupAction applies it on OK.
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
    // The plan, its name and its hash are kept so later runs record which plan they were tested
    // under.
    plan_ = read.plan;
    planName_ = read.plan.name;
    planSha256_ = read.sha256.toStdString();
    // Only the inputs the plan sets are written; the others keep their current text.
    for (const PlanInput& input : planInputs)
        if (const std::optional<std::string>& text = read.plan.*input.text)
            window_.setText(input.id, *text);
    // Both update messages are posted only after every input has been written.
    window_.postMessage(MSG_UPDATE_INPUTS);
    window_.postMessage(MSG_UPDATE_POWER);
}

// An input is disabled only when locking is on, a plan is in force and that plan sets the input.
// For example, a locked plan that sets only the load disables the load combo and leaves every
// other input enabled.
void MainWindowHandler::lockPlanInputs()
{
    const bool locked = station_.planLocked && plan_.has_value();
    for (const PlanInput& input : planInputs)
        window_.setEnabled(input.id, !(locked && (*plan_).*input.text));
}

std::optional<std::string> MainWindowHandler::savePlan(const QString& path, const StationSetup& setup)
{
    TestPlan plan;
    // The plan is named by the file name without its last suffix: "amp.v2.plan" becomes "amp.v2".
    plan.name = QFileInfo(path).completeBaseName().toStdString();
    plan.gainGuard = setup.phases.gainGuard;
    plan.signalToNoise = setup.phases.signalToNoise;
    plan.response = setup.phases.response;
    plan.thd = setup.phases.thd;
    plan.powerSweep = setup.phases.powerSweep;
    // Every plan input is saved with the window's current text, so a saved plan sets all of them.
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
    // The dialog edits a copy, and Cancel returns before anything is applied. pendingPlan_ is
    // reset so a plan opened in an earlier cancelled dialog never applies.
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
    // Reads what the settings file holds now, to put back any value the command line overrode. For
    // example, if the command line gave folder X and the operator left X, the file keeps its own
    // folder; if the operator chose Y, Y is stored.
    const StationSetup before = loadStationSetup(dut_.settingsPath);
    if (overrides_.resultsFolder && filed.resultsFolder == *overrides_.resultsFolder)
        filed.resultsFolder = before.resultsFolder;
    if (overrides_.limitsPath && filed.limitsPath == *overrides_.limitsPath)
        filed.limitsPath = before.limitsPath;
    if (const std::optional<std::string> problem = storeStationSetup(dut_.settingsPath, filed))
        showNotices({Notice::about(NoticeId::SettingsNotWritten, dut_.settingsPath, *problem)});
    // The locks, the summary and the masks follow the setup just taken.
    lockPlanInputs();
    showSetupSummary();
    // The masks of the limits file now chosen, on the graphs at once.
    readShownMasks();
    redrawGraphs();
}

void MainWindowHandler::showSetupSummary()
{
    const auto fileName = [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); };
    // For example: "Plan: none   Limits: none   Results: <folder>". The limits file is shown by
    // name only, and "(locked)" appears only when locking is on with a plan in force.
    std::string summary = "Plan: " + (planName_.empty() ? std::string("none") : planName_);
    if (station_.planLocked && plan_)
        summary += " (locked)";
    summary += "   Limits: " + (station_.limitsPath.empty() ? std::string("none") : fileName(station_.limitsPath));
    summary += "   Results: " + QDir::toNativeSeparators(resultsFolderOf(station_)).toStdString();
    window_.setText(control::setupSummary, summary);
}
