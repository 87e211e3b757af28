// What a run is before anything is measured: its ID, the program's version,
// the station and user, what made it, when it began and how the analyzer was
// reached. The edges fill in the rest.
#pragma once

#include "history/history_place.h"
#include "link/transport_name.h"
#include "results/run_record.h"

#include <QDateTime>

#include <cstdint>

// A new run with a random UUID as its ID, begun at start.
RunRecord beginRun(RunOrigin origin, const HistorySetup& setup, const QDateTime& start);

// Its end, and the station's offset from UTC then.
void endRun(RunRecord& run, const QDateTime& end);

// The link as its transport names itself (the driver it took, where it
// reached the controller) and the analyzer's address on the bus; the
// simulator's is a simulated run.
RunLink runLinkOf(const TransportName& transport, std::int32_t gpibAddress);
