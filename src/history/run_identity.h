// What a run is before anything is measured: its ID, the program's version,
// the station and user, what made it, when it began and how the analyzer was
// reached. The edges fill in the rest.
#pragma once

#include "history/history_place.h"
#include "link/driver_choice.h"
#include "results/run_record.h"

#include <QDateTime>

#include <cstdint>

// A new run with a random UUID as its ID, begun at start.
RunRecord beginRun(RunOrigin origin, const HistorySetup& setup, const QDateTime& start);

// Its end, and the station's offset from UTC then.
void endRun(RunRecord& run, const QDateTime& end);

// The link as the options chose it, to the controller of that index and the
// analyzer at that address. With neither --simulate, --port nor --tcp the
// driver is the vendor's library where it loads, as the link takes it,
// and otherwise the chip's serial port.
RunLink runLinkOf(const LinkOptions& options, std::int32_t deviceIndex, std::int32_t gpibAddress);
