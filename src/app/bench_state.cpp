// The process-wide bench state.
#include "app/bench_state.h"

BenchState benchState;

void clearSweepTable(SweepTable& table)
{
    table.fill(SweepPoint{});
}
