// The process-wide bench state.
#include "core/bench_state.h"

BenchState benchState;

void clearSweepTable(SweepTable& table)
{
    table.fill(SweepPoint{});
}
