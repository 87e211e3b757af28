// A controller and analyzer played by a test, in real time, to try the program
// against a hostile bench: each line written is answered as the test's rule
// says, and answers may come late, cut short, twice, out of form, or unasked.
// Nothing is cancelled by a new line. The purge and the queue status see only
// what has arrived by then, as on a real port; what is still on its way
// arrives after a purge all the same.
#pragma once

#include "link/transport.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class FakeBench final : public Transport {
public:
    using Clock = std::chrono::steady_clock;

    struct Answer {
        std::string bytes;
        std::chrono::milliseconds after{0};  // from the line
    };
    using Rule = std::function<std::vector<Answer>(std::string_view line)>;

    // A well-behaved bench unless told otherwise: an amplifier of gain 20 at a
    // 100 mV source (2 V), S/N 80 dB, every response point 2 V and every THD
    // point 0.01 %, the standby's free-run reading the noise; each answer a few
    // milliseconds after its line, sweep points one after another. A power
    // sweep's step gets the level and THD+N of powerStepReading.
    static std::vector<Answer> wellBehaved(std::string_view line);
    // The well-behaved amplifier at a power sweep's step, its source at
    // `sourceVrms`: the output level (gain 20, clipping at 30 V) or THD+N in
    // percent (0.01 % plus 10 % x (output / 30 V)^8).
    static double powerStepReading(double sourceVrms, bool distortion);
    // The number of points a sweep line asks for ("FA...HZFB...HZ17.nSP").
    static int sweepPoints(std::string_view line);

    explicit FakeBench(Rule rule = wellBehaved);

    // Bytes that arrive unasked, this long from now.
    void arrive(std::string bytes, std::chrono::milliseconds after);
    // Whether a device clear ("++clr") stops what the analyzer has not sent yet.
    bool clearStops = true;

    // Every line written, without its LF.
    std::vector<std::string> lines() const;

    Opened open(int deviceIndex, std::chrono::milliseconds limit) override;
    bool close() override;
    bool isOpen() const override { return open_; }
    int write(std::string_view bytes) override;
    std::optional<std::string> read(std::size_t count, std::chrono::milliseconds limit) override;
    bool purge() override;
    std::optional<std::size_t> bytesWaiting() override;
    TransportName name() const override { return {"fake bench", "built-in"}; }

private:
    struct Chunk {
        std::string bytes;
        Clock::time_point at;
        bool fromAnalyzer = true;
    };
    void queue(std::string bytes, Clock::time_point at, bool fromAnalyzer);
    std::size_t arrivedBytes(Clock::time_point now) const;

    Rule rule_;
    mutable std::mutex mutex_;
    std::deque<Chunk> pending_;  // in the order they arrive
    std::string partialLine_;
    std::vector<std::string> lines_;
    bool open_ = false;
};
