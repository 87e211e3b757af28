// tessavox-sim's command line: how to serve the bench, and the bench's own
// "--sim-..." options.
#pragma once

#include "sim/sim_settings.h"

#include <QHostAddress>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::server {

struct ServerOptions {
    enum class Serve { Pty, Tcp };
    Serve serve = Serve::Pty;
    QHostAddress listenAddress{QHostAddress::LocalHost};
    quint16 tcpPort = 0;  // 0: any free port
    SimSettings settings;
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program's name. Each option takes its value as the
// next word or after "=". Returns a message for the user when they cannot be used.
std::optional<std::string> parseServerOptions(const std::vector<std::string_view>& arguments,
                                              ServerOptions& options);

// The text --help prints.
std::string serverHelp();

}  // namespace sim::server
