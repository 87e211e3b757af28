// Recording a run where the setup says, and sending the runs that wait in
// the station's outbox to the shared database. With a shared database every
// run goes into the station's own store first, queued, and then to the
// shared database with whatever else waits there; so a run is on the disk
// before the network is tried, a run that cannot be sent waits, and the next
// recording (or tessavox --history --sync) sends it. The run's ID keeps a run
// sent twice from being stored twice.
#pragma once

#include "core/notice.h"
#include "history/history_place.h"
#include "results/run_record.h"

#include <QString>

#include <atomic>

// What the operator is to be told; nothing when the run went where it should.
// Once stop is set (a signal, the window closing), nothing more is sent to
// the shared database and a statement under way there ends at once; the run
// is kept in the station's outbox all the same, since that comes first.
Notices recordRun(const HistorySetup& setup, const RunRecord& run, const std::atomic<bool>* stop = nullptr);

struct SendReport {
    bool reached = false;  // the shared database was reached
    int sent = 0;          // runs sent now
    int waiting = 0;       // runs still in the outbox
    QString problem;       // why the database was not reached or a run not sent; empty: all went
};

// Sends every run of the outbox, oldest first, each in a transaction of its
// own; a run leaves the outbox once the shared database holds it. A setup
// without a shared database, or one whose address was refused, sends nothing.
// A database that does not answer within its time limit gets no further run.
SendReport sendQueuedRuns(const HistorySetup& setup);
