// Each test once: the window and a batch run differ only in their hosts.
#include "measure/procedures.h"

#include "measure/gain_guard.h"
#include "measure/measurements.h"
#include "platform/host.h"

#include <cstddef>
#include <utility>

// The record takes the event before the host hears of it, so a host that looks at the run's record
// already finds the event applied.
void ProcedureRun::change(const RecordEvent& event)
{
    applyRecordEvent(record_, event);
    host_.recorded(event);
}

void ProcedureRun::tell(const Notices& notices)
{
    if (!notices.empty())
        host_.tell(notices);
}

// A question with no choices is never put to the host, and an answer outside the choices counts as
// none: with three choices, an answer of 3 or -1 gives nothing.
std::optional<int> ProcedureRun::ask(const Question& question)
{
    if (question.choices.empty())
        return std::nullopt;
    const std::optional<int> answer = host_.ask(question);
    if (answer && (*answer < 0 || std::size_t(*answer) >= question.choices.size()))
        return std::nullopt;
    return answer;
}

namespace {

// The inputs the test goes by are checked first: one that cannot be used is
// told, and the test ends before anything is sent or recorded.
bool readInputs(ProcedureRun& run, const ProcedureInputs& inputs, InputsUsed used)
{
    if (const Notices refused = checkTestInputs(inputs.test, used); !refused.empty()) {
        run.tell(refused);
        return false;
    }
    // The settings are read into a copy and recorded through an event, so the record changes only
    // by way of change.
    TestSettings settings = run.record().settings;
    readTestInputs(inputs.test, settings);
    run.change(record_event::SettingsRead{settings});
    return true;
}

}  // namespace

bool gainAndGuard(ProcedureRun& run)
{
    const double outputLevel = run.record().settings.outputLevel;
    // The source is 100 mV; the gain comes out as output volts per source volt.
    const Measured<GainMeasurement> gain = measureGain(run.analyzer(), outputLevel, 100);
    run.tell(gain.notices);
    record_event::GainTaken taken;
    if (gain.value) {
        taken.gain = gain.value->gain;
        taken.sourceAmplitudeText = gain.value->sourceAmplitudeText;
    }
    // The event is recorded whether or not a gain was taken; without one, its fields stay as they
    // were built.
    run.change(taken);
    // No gain with notices means a line or reading failed. No gain without notices is an output
    // level that is not finite; that case goes on to the guard, which refuses it.
    if (!gain.value && !gain.notices.empty())
        return false;
    const MeasurementRecord& record = run.record();
    // The guard goes by the record as just changed, so it judges the gain recorded above.
    const GuardVerdict verdict = testGuardVerdict(record.settings.outputLevel, record.gain, record.sourceAmplitudeText);
    if (const std::optional<Notice> refused = guardNotice(verdict)) {
        run.tell({*refused});
        run.change(record_event::TestRefused{verdict == GuardVerdict::LowGain});
    }
    // Only a passed verdict goes on; a refusal has been told and recorded by now.
    return verdict == GuardVerdict::Passed;
}

bool gainCheckProcedure(ProcedureRun& run, const ProcedureInputs& inputs)
{
    return readInputs(run, inputs, InputsUsed::OutputLevel) && gainAndGuard(run);
}

bool signalToNoiseProcedure(ProcedureRun& run, const ProcedureInputs& inputs)
{
    if (!readInputs(run, inputs, InputsUsed::OutputLevel) || !gainAndGuard(run))
        return false;
    const Measured<std::string> ratio = measureSignalToNoise(run.analyzer(), run.record().sourceAmplitudeText);
    run.tell(ratio.notices);
    run.change(record_event::SignalToNoiseTaken{ratio.value.value_or(std::string())});
    return ratio.value.has_value();
}

bool sweepProcedure(ProcedureRun& run, const ProcedureInputs& inputs, SweepKind kind)
{
    if (!readInputs(run, inputs, InputsUsed::Sweep) || !gainAndGuard(run))
        return false;
    // The plan may change the settings (points per decade the analyzer does
    // not offer become 10), refused or not.
    TestSettings planned = run.record().settings;
    // planSweep may rewrite the points per decade in this copy, and the copy is what the sweep
    // runs and the sink records.
    const Measured<std::string> plan = planSweep(planned);
    run.change(record_event::SettingsRead{planned});
    run.tell(plan.notices);
    if (!plan.value)
        return false;
    SweepSink sink;
    sink.started = [&] { run.change(record_event::SweepStarted{kind, planned}); };
    sink.point = [&](int index, double frequencyHz, double reading) {
        run.change(record_event::SweepPointTaken{kind, index, frequencyHz, reading});
    };
    const Measured<bool> swept =
        runSweep(run.analyzer(), kind, planned, *plan.value, run.record().sourceAmplitudeText, sink);
    // runSweep sets its value to false before anything is sent, so it is always there to read. A
    // completed sweep is recorded before its notices are told.
    if (*swept.value)
        run.change(record_event::SweepCompleted{kind});
    run.tell(swept.notices);
    return *swept.value;
}

bool powerSweepProcedure(ProcedureRun& run, const ProcedureInputs& inputs)
{
    // The stop is checked after the gain and guard, so a stop asked during the gain measurement
    // ends the test before a power sweep is recorded as started.
    if (!readInputs(run, inputs, InputsUsed::OutputLevel) || !inputs.power || !gainAndGuard(run)
        || platform::stopRequested())
        return false;
    const PowerSweepSettings& settings = *inputs.power;
    PowerSweep begun;
    begun.frequencyHz = settings.frequencyHz;
    begun.loadOhms = settings.loadOhms;
    begun.stopThdPercent = settings.stopThdPercent;
    begun.maxPowerW = settings.maxPowerW;
    run.change(record_event::PowerSweepStarted{begun});
    PowerSweepSink sink;
    sink.step = [&](const PowerStep& step) { run.change(record_event::PowerStepTaken{step}); };
    const MeasurementRecord& record = run.record();
    const Measured<PowerSweep> swept =
        runPowerSweep(run.analyzer(), settings, record.gain.value_or(0), record.settings.outputLevel, sink);
    // What ended it decides which steps its figures may come from.
    if (swept.value)
        run.change(record_event::PowerSweepEnded{swept.value->end});
    run.tell(swept.notices);
    // Only Unfinished, a failed line or reading, counts as failure; every other end counts as
    // done, the operator's stop included.
    return swept.value && swept.value->end != PowerSweepEnd::Unfinished;
}

const Procedure& procedureOf(ProcedureKind kind)
{
    // The entry is picked by int(kind), so the entries must stay in the order of ProcedureKind's
    // values.
    static const Procedure procedures[] = {
        {ProcedureKind::SignalToNoise, "signal-to-noise", signalToNoiseProcedure},
        {ProcedureKind::ResponseSweep, "response sweep",
         [](ProcedureRun& run, const ProcedureInputs& inputs) {
             return sweepProcedure(run, inputs, SweepKind::Response);
         }},
        {ProcedureKind::ThdSweep, "THD sweep",
         [](ProcedureRun& run, const ProcedureInputs& inputs) { return sweepProcedure(run, inputs, SweepKind::Thd); }},
        {ProcedureKind::PowerSweep, "power sweep", powerSweepProcedure},
        {ProcedureKind::GainCheck, "gain guard", gainCheckProcedure},
    };
    return procedures[int(kind)];
}

const std::vector<Procedure>& runAllTestsProcedures()
{
    // The list is built once, from copies of three entries; the power sweep and the gain guard are
    // left out of it.
    static const std::vector<Procedure> all = {procedureOf(ProcedureKind::SignalToNoise),
                                               procedureOf(ProcedureKind::ResponseSweep),
                                               procedureOf(ProcedureKind::ThdSweep)};
    return all;
}
