// A batch run's side of a procedure: each change to the record (the run's
// own, which the procedure changes directly) told as progress, every notice
// as a line, every question put on standard error and answered on standard
// input, or, with --no-prompts, left unanswered at once.
#pragma once

#include "batch/batch_console.h"
#include "measure/procedures.h"
#include "results/measurement_record.h"

#include <optional>
#include <string>

class BatchHost : public ProcedureHost {
public:
    BatchHost(const MeasurementRecord& record, BatchProgress& progress, const BatchConsole& console, bool noPrompts);

    void recorded(const RecordEvent& event) override;
    void tell(const Notices& notices) override;
    // Asked again after an answer that is neither a choice's number nor its
    // text (case aside); none at the input's end.
    std::optional<int> ask(const Question& question) override;

    // The text of the last question nobody answered, while it stays so.
    const std::optional<std::string>& unanswered() const { return unanswered_; }

private:
    const MeasurementRecord& record_;
    BatchProgress& progress_;
    const BatchConsole& console_;
    bool noPrompts_ = false;
    int sweepPoints_ = 0;  // of the sweep under way
    std::optional<std::string> unanswered_;
};
