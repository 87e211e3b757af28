// Which driver reaches the controller and where, in the words a run's record
// keeps: "simulator" and "built-in"; "d2xx" or "serial" and "device N" for
// the n-th controller; "port" and the port's name; "tcp" and "host:port".
// And, when an open fails, where it looked and why, in the operator's words.
#pragma once

#include <string>

struct TransportName {
    std::string driver;
    std::string where;

    bool operator==(const TransportName&) const = default;
};

// Why the last open failed: where the controller was sought, as the operator
// would name it ("/dev/ttyUSB0", "127.0.0.1:1234", "D2XX device 0"), and the
// system's reason ("Permission denied"); empty when none is known.
struct OpenFailure {
    std::string where;
    std::string reason;

    bool operator==(const OpenFailure&) const = default;
};
