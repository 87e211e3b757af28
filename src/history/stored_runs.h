// Stored runs read back by their IDs, for a run that draws them beside its
// own (a batch run's --reference): from the test history the station records
// into, the station's own store or the shared database, and in the latter
// case from the station's outbox too, where a run may still wait.
#pragma once

#include "history/history_place.h"
#include "results/run_record.h"

#include <QString>

#include <string>
#include <vector>

struct StoredRunsRead {
    std::vector<RunRecord> runs;  // in the order asked for, when all were found
    QString problem;              // else why not, in one line naming the run
};

StoredRunsRead readStoredRuns(const HistorySetup& setup, const std::vector<std::string>& runIds);
