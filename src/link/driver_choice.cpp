// Picks the transport.
#include "link/driver_choice.h"

#include "link/d2xx_driver.h"
#include "link/ftdi_transport.h"
#include "link/serial_driver.h"
#include "link/sim_transport.h"
#include "link/tcp_transport.h"

// Port and Tcp carry the names parsed from the command line; Simulator passes its settings object.
// Default breaks out of the switch to the vendor-library attempt below, so every Reach value
// yields a transport.
std::unique_ptr<Transport> makeTransport(const LinkOptions& options)
{
    switch (options.reach) {
    case LinkOptions::Reach::Port:
        return std::make_unique<FtdiTransport>(std::make_unique<SerialDriver>(options.portName));
    case LinkOptions::Reach::Tcp:
        return std::make_unique<TcpTransport>(options.tcpHost, options.tcpPort);
    case LinkOptions::Reach::Simulator:
        return std::make_unique<SimTransport>(options.simulator);
    case LinkOptions::Reach::Default:
        break;
    }
    // If the library fails to load or lacks a function, this driver is dropped and a
    // default-constructed serial-port driver is used instead. Either way, Default yields an
    // FtdiTransport.
    auto vendor = std::make_unique<D2xxDriver>();
    if (vendor->loaded())
        return std::make_unique<FtdiTransport>(std::move(vendor));
    return std::make_unique<FtdiTransport>(std::make_unique<SerialDriver>());
}
