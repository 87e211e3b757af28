// SIGINT and SIGTERM end tessavox-sim cleanly: through the event loop and the normal
// return from main, so descriptors close and the exit code is 0.
#pragma once

#include <QString>

namespace sim::server {

// Installs the handlers; call once, after the application object exists. On
// failure says why.
bool quitOnSignals(QString* error);

}  // namespace sim::server
