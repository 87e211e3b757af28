// Which transport reaches the controller, decided once at start-up from the
// command line.
#pragma once

#include "link/transport.h"
#include "sim/sim_settings.h"

#include <QString>

#include <chrono>
#include <memory>

struct LinkOptions {
    enum class Reach {
        Default,    // the vendor library when it loads, else the n-th FTDI serial port
        Port,       // a named serial port or pseudo-terminal (--port)
        Tcp,        // the Ethernet controller (--tcp)
        Simulator,  // the bench simulator (--simulate)
    };
    Reach reach = Reach::Default;
    QString portName;
    QString tcpHost;
    quint16 tcpPort = 1234;
    sim::SimSettings simulator;
    std::chrono::milliseconds readTimeout{30000};
};

std::unique_ptr<Transport> makeTransport(const LinkOptions& options);
