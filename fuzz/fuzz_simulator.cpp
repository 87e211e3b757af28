// Fuzz target: the bench simulator's line handling at instant pace, and the
// analyzer's code reader on its own. The controller is first set up as the
// program's connect leaves it, so the bytes reach the analyzer; they may undo
// that themselves.
#include "sim/analyzer_model.h"
#include "sim/bench_simulator.h"
#include "sim/reading_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view connectLines = "++mode 1\n++addr 28\n++auto 1\n++clr\n";

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Everything the bench answers to the bytes, written in pieces of `piece` bytes
// and read once at the end, so the output buffer's limit acts the same either way.
std::string answer(std::string_view bytes, std::size_t piece, sim::Clock::time_point now)
{
    sim::SimSettings settings;
    settings.pace = sim::Pace::Instant;
    sim::BenchSimulator bench(settings);
    bench.write(connectLines, now);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        bench.write(bytes.substr(at, piece), now);
    const std::size_t ready = bench.available(now);
    if (ready > sim::maxQueuedBytes)
        fail("more queued than the output buffer holds");
    const std::string out = bench.read(ready, now);
    if (out.size() != ready)
        fail("read gave other than what was available");
    if (bench.available(now) != 0 || bench.nextReadyTime())
        fail("output left at instant pace");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const sim::Clock::time_point now{};

    // Line handling must not depend on how the bytes are split up.
    const std::string whole = answer(bytes, bytes.size() + 1, now);
    const std::string pieces = answer(bytes, 7, now);
    if (whole != pieces)
        fail("answer depends on how the bytes were split");

    sim::AnalyzerModel analyzer;
    const sim::AmplifierModel amp;
    const std::vector<sim::Reading> readings = analyzer.runLine(bytes, amp);
    if (readings.size() > std::size_t(sim::sweepMaxReadings))
        fail("more readings than a sweep may send");
    for (const sim::Reading& reading : readings) {
        const std::string text = reading.error == sim::AnalyzerError::None
                                     ? sim::formatReading(reading.value)
                                     : sim::errorReading(int(reading.error));
        if (text.size() != sim::readingBytes)
            fail("a reading that is not 12 bytes");
    }
    return 0;
}
