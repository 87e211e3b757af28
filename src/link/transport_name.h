// Which driver reaches the controller and where, in the words a run's record
// keeps: "simulator" and "built-in"; "d2xx" or "serial" and "device N" for
// the n-th controller; "port" and the port's name; "tcp" and "host:port".
#pragma once

#include <string>

struct TransportName {
    std::string driver;
    std::string where;

    bool operator==(const TransportName&) const = default;
};
