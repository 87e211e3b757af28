// A run without a window: check everything that can be checked before the
// bench is touched, connect, run the three phases of RUN ALL TESTS with the
// window's guard, then report, judge the limits, write the files asked for,
// disconnect and end with an exit code.
#pragma once

#include "batch/batch_console.h"
#include "batch/batch_options.h"
#include "link/transport.h"

#include <memory>

// The run, inside an application object, over the transport that reaches the
// controller. It measures into a record of its own and leaves the prompt and
// sleep hooks as it found them.
BatchExit runBatch(const BatchOptions& options, const BatchConsole& console,
                   std::unique_ptr<Transport> transport);

// The whole process of a batch run, from main's arguments: the application
// object (on Qt's offscreen platform unless QT_QPA_PLATFORM names another, so
// no display is needed), the options, the transport, the run. Returns the exit code.
int batchProcessMain(int argc, char** argv);
