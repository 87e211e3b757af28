// Picks and installs the driver.
#include "link/driver_choice.h"

#include "link/d2xx_driver.h"
#include "link/serial_driver.h"
#include "link/sim_driver.h"
#include "link/tcp_driver.h"

std::unique_ptr<ft::Driver> chooseDriver(const LinkOptions& options)
{
    switch (options.reach) {
    case LinkOptions::Reach::Port:
        return std::make_unique<SerialDriver>(options.portName);
    case LinkOptions::Reach::Tcp:
        return std::make_unique<TcpDriver>(options.tcpHost, options.tcpPort);
    case LinkOptions::Reach::Simulator:
        return std::make_unique<SimDriver>(options.simulator);
    case LinkOptions::Reach::Default:
        break;
    }
    auto vendor = std::make_unique<D2xxDriver>();
    if (vendor->loaded())
        return vendor;
    return std::make_unique<SerialDriver>();
}

void installLink(const LinkOptions& options)
{
    ft::setReadTimeout(options.readTimeout);
    ft::setDriver(chooseDriver(options));
}
