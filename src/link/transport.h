// A transport of bytes to the controller: open and set up the connection,
// write, read with a time limit, discard what was received, tell how much
// waits, close. The vendor's USB library and the chip's serial port (through
// the FTDI transport), TCP and the in-process simulator each implement it with
// what they really have; the GPIB link above uses nothing else. Each names
// itself for the record of a run.
#pragma once

#include "link/transport_name.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    virtual ~Transport() = default;

    enum class Opened {
        Yes,
        No,             // nothing was opened
        NotConfigured,  // opened, but the line could not be set up; it is still open
    };
    // Opens the controller with this device index (a transport that reaches
    // one controller only takes any index) and sets up its line, waiting at
    // most the time limit for the far end.
    virtual Opened open(int deviceIndex, std::chrono::milliseconds limit) = 0;
    // After an open that opened nothing: where it looked and why it failed.
    // A transport that cannot tell names where it would go, with no reason.
    virtual OpenFailure openFailure() const { return {name().where, {}}; }
    virtual bool close() = 0;
    virtual bool isOpen() const = 0;

    // Writes all the bytes: 0 when they went, otherwise a status numbered as
    // the vendor's library numbers its failures (4 for an I/O error).
    virtual int write(std::string_view bytes) = 0;
    static constexpr int ioError = 4;
    // Up to count bytes: all of them as soon as they have come, or what came
    // within the time limit. Nothing when the connection failed.
    virtual std::optional<std::string> read(std::size_t count, std::chrono::milliseconds limit) = 0;
    // Discards what has been received and not read.
    virtual bool purge() = 0;
    // How many received bytes wait to be read; nothing when that cannot be told.
    virtual std::optional<std::size_t> bytesWaiting() = 0;

    // Its driver and where it reached the controller at its last open that
    // succeeded (before any, where it would go). Safe from any thread, while
    // another uses the transport: the record is made on the window's thread.
    virtual TransportName name() const = 0;
};
