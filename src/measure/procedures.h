// The procedures: each test as the window and a batch run both make it, its
// guard, its measurement and the changes it makes to the record, written
// once. A procedure works through a ProcedureRun: the analyzer, a record it
// reads what it needs from, and the host it works for (the window, or a
// batch run), to whom it hands each change to the record as a record event,
// tells what there is to tell, and puts a question when the operator must
// do something at the bench. The window runs a procedure as one job on its
// measuring thread; a batch run calls it directly. RUN ALL TESTS is one list
// of procedures.
#pragma once

#include "core/notice.h"
#include "link/analyzer.h"
#include "measure/inputs.h"
#include "measure/power_sweep.h"
#include "results/measurement_record.h"
#include "results/record_events.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A question for the operator: a step at the bench only they can take
// ("switch the load off"), and the answers they may give.
struct Question {
    std::string text;
    std::string caption;
    std::vector<std::string> choices;  // at least one; the first is the default
};

// Whom a procedure works for.
class ProcedureHost {
public:
    virtual ~ProcedureHost() = default;
    // The record changed: the event, already applied to the procedure's own
    // record, is the host's to apply to the one it shows and keeps.
    virtual void recorded(const RecordEvent& event) = 0;
    // Tells the notices, in order, and returns once they are told (the window
    // waits for its boxes to close).
    virtual void tell(const Notices& notices) = 0;
    // The index of the choice the operator made; none when nobody answers
    // (the box closed, prompts refused, the input ended, a stop).
    virtual std::optional<int> ask(const Question& question) = 0;
};

// A procedure's means: the analyzer, the record as it stands (changed
// through events alone), the host.
class ProcedureRun {
public:
    ProcedureRun(Analyzer& analyzer, MeasurementRecord& record, ProcedureHost& host)
        : analyzer_(analyzer), record_(record), host_(host)
    {
    }

    Analyzer& analyzer() { return analyzer_; }
    const MeasurementRecord& record() const { return record_; }

    // Applies the event to the record, then hands it to the host.
    void change(const RecordEvent& event);
    // Tells what there is to tell; nothing to tell costs nothing.
    void tell(const Notices& notices);
    // A question without choices can have no answer.
    std::optional<int> ask(const Question& question);

private:
    Analyzer& analyzer_;
    MeasurementRecord& record_;
    ProcedureHost& host_;
};

// The inputs every test reads at its start.
struct ProcedureInputs {
    TestInputTexts test;
    std::optional<PowerSweepSettings> power;  // for the power sweep
};

// A test: true when it measured what it set out to.
using ProcedureStep = std::function<bool(ProcedureRun& run, const ProcedureInputs& inputs)>;

enum class ProcedureKind { SignalToNoise, ResponseSweep, ThdSweep, PowerSweep, GainCheck };

struct Procedure {
    ProcedureKind kind;
    const char* name;  // "signal-to-noise", "response sweep", "THD sweep", "power sweep", "gain guard"
    ProcedureStep run;
};

// Measures the gain and applies the test guard: true when the test may run.
// A gain that could not be measured stops the test (its failure told; an
// earlier gain is no guide); otherwise the guard judges the gain the record
// holds now.
bool gainAndGuard(ProcedureRun& run);

// The inputs read, then the gain and guard alone: a first step that finds a
// dead or wrongly wired amplifier before any longer test.
bool gainCheckProcedure(ProcedureRun& run, const ProcedureInputs& inputs);
// The inputs read, the gain and guard, then the measurement.
bool signalToNoiseProcedure(ProcedureRun& run, const ProcedureInputs& inputs);
bool sweepProcedure(ProcedureRun& run, const ProcedureInputs& inputs, SweepKind kind);
// Needs inputs.power: the power sweep's settings, read and checked before
// anything is sent. A stop after the guard ends it before its first step.
bool powerSweepProcedure(ProcedureRun& run, const ProcedureInputs& inputs);

const Procedure& procedureOf(ProcedureKind kind);

// RUN ALL TESTS: signal-to-noise, the response sweep, the THD sweep.
const std::vector<Procedure>& runAllTestsProcedures();
