// The command-line options that say how the controller is reached: one of
// --simulate, --port and --tcp, the read time limit, and the simulator's own
// --sim-... options. Both the window and the batch run read them here.
#pragma once

#include "link/driver_choice.h"
#include "platform/command_options.h"

#include <QString>

// The options, to be read along with the caller's own; they are taken into
// link in the order they were given (a later value of an option wins), with
// a message for the user when they cannot be used together or a value is bad.
platform::OptionGroup linkOptionGroup(LinkOptions& link);

// The help of --simulate, --port, --tcp and --read-timeout.
QString linkOptionsHelp();

// The help of the --sim-... options.
QString simulatorOptionsHelp();
