// The whole bench behind the USB cable: a Prologix GPIB-USB controller with an HP 8903B
// analyzer on its bus, measuring the amplifier under test. Bytes go in, bytes come out,
// and every output byte carries the simulated time it becomes readable; the object never
// sleeps and never looks at a clock, so a driver (a pseudo-terminal, a TCP socket, an
// in-process stand-in for the USB driver, a test) decides how time passes.
#pragma once

#include "sim/analyzer_model.h"
#include "sim/sim_settings.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

// A line longer than this (without its LF) is dropped whole.
inline constexpr std::size_t maxLineBytes = 256;
// Output the host has not read yet; on the ideal bus answers that do not fit are lost,
// as with a full buffer.
inline constexpr std::size_t maxQueuedBytes = 65536;

inline constexpr std::string_view controllerVersion = "Prologix GPIB-USB Controller version 6.107";

class BenchSimulator {
public:
    explicit BenchSimulator(const SimSettings& settings = {});

    // Bytes from the host. Each LF ends a line, which runs at once; a partial line waits
    // for the rest. A line starting with "++" is for the controller; any other goes to
    // the addressed instrument, up to a "++" inside it, which starts a controller command
    // ("CL ++loc"). On the ideal bus every line first cancels the answer bytes not yet
    // ready at `now`; on the realistic one nothing is cancelled, and the line's readings
    // follow those the analyzer is still sending. Returns false, and takes nothing,
    // once the cable is pulled.
    bool write(std::string_view bytes, Clock::time_point now);

    // Bytes readable at `now`, in order; nothing is readable behind a byte not yet ready.
    std::size_t available(Clock::time_point now) const;
    std::string read(std::size_t maxBytes, Clock::time_point now);

    // When the next byte becomes readable (possibly already past); none when nothing is queued.
    std::optional<Clock::time_point> nextReadyTime() const;

    // Discards the output already readable at `now`, as purging the USB receive buffer does;
    // a reading still being measured arrives later all the same.
    void purgeOutput(Clock::time_point now);
    // Discards a line the host has begun but not ended with LF.
    void purgeInput();

    // True from the moment the PullCable fault strikes; a driver fails its calls then.
    bool cablePulled(Clock::time_point now) const;

    // Sets a fault; PullCable counts readings from 0 from this call. Also plugs the cable
    // back in.
    void setFault(Fault fault, int atReading = 0);
    void setAmplifier(const AmplifierModel& amp);
    void setPace(Pace pace);
    const SimSettings& settings() const { return settings_; }

    const AnalyzerSettings& analyzerSettings() const { return analyzer_.settings(); }
    int analyzerAddress() const;
    int controllerAddress() const { return address_; }  // -1 after an address it refused
    bool readAfterWrite() const { return autoRead_; }
    bool analyzerRemote() const { return remote_; }
    std::size_t pendingInputBytes() const { return line_.size(); }

private:
    struct Chunk {
        std::string bytes;
        Clock::time_point readyAt;  // readable at the port
        Clock::time_point sentAt;   // handed to the controller by the analyzer
        bool fromAnalyzer = false;
    };

    void runLine(std::string_view line, Clock::time_point now);
    void runController(std::string_view command, Clock::time_point now);
    void runAnalyzer(std::string_view codes, Clock::time_point now);
    void reply(std::string_view text, Clock::time_point now);
    void queueReading(std::string bytes, Clock::time_point sentAt);
    void queue(std::string bytes, Clock::time_point sentAt, bool fromAnalyzer);
    // When a byte the controller has at `sentAt` is readable at the port.
    Clock::time_point atPort(Clock::time_point sentAt) const;
    void dropWhere(bool ready, Clock::time_point now);
    void recount();
    Clock::time_point after(double instrumentMs, Clock::time_point now) const;
    bool analyzerAddressed() const;

    SimSettings settings_;
    AnalyzerModel analyzer_;

    // Controller state; the starting values are the controller's factory settings.
    bool controllerMode_ = true;
    int address_ = 0;
    bool autoRead_ = false;
    bool remote_ = false;
    std::vector<Chunk> held_;  // the analyzer's answer while read-after-write is off
    // Realistic bus: when the analyzer has sent the last reading it has begun.
    Clock::time_point analyzerBusyUntil_{};

    std::string line_;
    bool lineTooLong_ = false;
    std::deque<Chunk> output_;
    std::size_t outputBytes_ = 0;

    int readingsSinceFault_ = 0;
    std::optional<Clock::time_point> pulledAt_;
};

}  // namespace sim
