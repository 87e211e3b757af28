// The hostile bench's timing and its well-behaved answers.
#include "fake_bench.h"

#include "platform/host.h"
#include "scripted_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

// Reads the number right after the first occurrence of code. A missing code gives 0, and strtod
// also gives 0 when no number follows.
double numberAfter(std::string_view line, std::string_view code)
{
    const std::size_t at = line.find(code);
    if (at == std::string_view::npos)
        return 0;
    return std::strtod(std::string(line.substr(at + code.size())).c_str(), nullptr);
}

bool has(std::string_view line, std::string_view code)
{
    return line.find(code) != std::string_view::npos;
}

}  // namespace

double FakeBench::powerStepReading(double sourceVrms, bool distortion)
{
    // At a 100 mV source the output is 2 V, and THD+N is about 0.01 %. From 1.5 V up, the output
    // clips at 30 V, where THD+N reaches 0.01 + 10 = 10.01 %.
    const double output = std::min(20 * sourceVrms, 30.0);
    return distortion ? 0.01 + 10 * std::pow(output / 30, 8) : output;
}

int FakeBench::sweepPoints(std::string_view line)
{
    const double start = numberAfter(line, "FA");
    const double stop = numberAfter(line, "FB");
    const std::size_t special = line.find("SP");
    // The digit just before SP picks the points per decade. Without SP, or with SP at the line's
    // start, suffix 4 gives 10, and a non-digit falls back to 10 as well.
    const int suffix = special != std::string_view::npos && special >= 1 ? line[special - 1] - '0' : 4;
    static constexpr int perDecade[] = {10, 1, 2, 5, 10, 20, 50, 100, 200, 500};
    const int ppd = suffix >= 0 && suffix <= 9 ? perDecade[suffix] : 10;
    // Example: FA20 and FB20000 span three decades, so at 10 per decade that is 30 steps and 31
    // points.
    return int(std::nearbyint(ppd * std::log10(stop / start))) + 1;
}

std::vector<FakeBench::Answer> FakeBench::wellBehaved(std::string_view line)
{
    using std::chrono::milliseconds;
    // This test comes first, so a ++ line gets no answer even when it also holds a code matched
    // below.
    if (has(line, "++"))
        return {};
    if (has(line, "W1")) {
        const std::string point = has(line, "M3") ? "+10000E-06\r\n" : "+20000E-04\r\n";
        std::vector<Answer> points;
        // Point i answers 2 + i ms after the line, so the points arrive one after another in
        // order.
        for (int i = 0; i < sweepPoints(line); ++i)
            points.push_back({point, milliseconds(2 + i)});
        return points;
    }
    // A power sweep step: one reading, at the step's source amplitude.
    if (has(line, " L2 T3"))
        return {{analyzerReading(powerStepReading(numberAfter(line, "AP"), has(line, "M3"))), milliseconds(3)}};
    // A line that matches several codes gets the answer of the first test that matches.
    if (has(line, "S2"))
        return {{"+80000E-03\r\n", milliseconds(3)}};
    if (has(line, "AU FR1KZ"))
        return {{"+20000E-04\r\n", milliseconds(3)}};
    if (has(line, "W0 AP0VL"))
        return {{"+10000E-08\r\n", milliseconds(3)}};
    return {};
}

FakeBench::FakeBench(Rule rule) : rule_(std::move(rule)) {}

void FakeBench::queue(std::string bytes, Clock::time_point at, bool fromAnalyzer)
{
    // upper_bound keeps pending_ sorted by arrival time and places a chunk after any others due at
    // the same moment, so chunks due together come out in the order they were queued.
    const auto later = std::upper_bound(pending_.begin(), pending_.end(), at,
                                        [](Clock::time_point t, const Chunk& c) { return t < c.at; });
    pending_.insert(later, Chunk{std::move(bytes), at, fromAnalyzer});
}

void FakeBench::arrive(std::string bytes, std::chrono::milliseconds after)
{
    const std::lock_guard lock(mutex_);
    // The bytes are marked as from the analyzer, so a device clear written before they are due
    // drops them.
    queue(std::move(bytes), Clock::now() + after, true);
}

std::vector<std::string> FakeBench::lines() const
{
    const std::lock_guard lock(mutex_);
    return lines_;
}

Transport::Opened FakeBench::open(int, std::chrono::milliseconds)
{
    // Opening twice fails; the device index and the limit play no part.
    if (open_)
        return Opened::No;
    open_ = true;
    return Opened::Yes;
}

bool FakeBench::close()
{
    if (!open_)
        return false;
    open_ = false;
    return true;
}

int FakeBench::write(std::string_view bytes)
{
    if (!open_)
        return ioError;
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (const char c : bytes) {
        // Bytes gather until LF. A line is answered only once its LF is written, and a trailing
        // partial line waits for the next write.
        if (c != '\n') {
            partialLine_ += c;
            continue;
        }
        const std::string line = std::exchange(partialLine_, {});
        lines_.push_back(line);
        // The clear drops only chunks not yet due, so bytes that have arrived stay readable. It
        // runs before the rule, so the clear line's own answers are kept.
        if (line.find("++clr") != std::string::npos && clearStops)
            pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                          [&](const Chunk& chunk) { return chunk.fromAnalyzer && chunk.at > now; }),
                           pending_.end());
        for (Answer& answer : rule_(line))
            queue(std::move(answer.bytes), now + answer.after, true);
    }
    return 0;
}

std::size_t FakeBench::arrivedBytes(Clock::time_point now) const
{
    std::size_t count = 0;
    for (const Chunk& chunk : pending_) {
        // pending_ is sorted by time, so the first chunk not yet due ends the count.
        if (chunk.at > now)
            break;
        count += chunk.bytes.size();
    }
    return count;
}

std::optional<std::string> FakeBench::read(std::size_t count, std::chrono::milliseconds limit)
{
    if (!open_)
        return std::nullopt;
    const Clock::time_point until = Clock::now() + limit;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            // The read returns once count bytes have arrived or the limit has passed. On a timeout
            // it returns whatever has arrived, which may be short or empty.
            if (arrivedBytes(now) >= count || now >= until) {
                std::string bytes;
                while (!pending_.empty() && pending_.front().at <= now && bytes.size() < count) {
                    Chunk& chunk = pending_.front();
                    const std::size_t take = std::min(count - bytes.size(), chunk.bytes.size());
                    bytes += chunk.bytes.substr(0, take);
                    // A chunk that is only partly taken keeps its rest at the front for the next
                    // read.
                    chunk.bytes.erase(0, take);
                    if (chunk.bytes.empty())
                        pending_.pop_front();
                }
                return bytes;
            }
        }
        // A stop asked for on this thread ends the wait, as the real transports' do.
        if (platform::stopRequested())
            return std::string();
        // The read polls every millisecond with the lock released, so write and arrive can queue
        // chunks while it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool FakeBench::purge()
{
    if (!open_)
        return false;
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    // Unlike a device clear, the purge drops arrived bytes of any origin.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const Chunk& c) { return c.at <= now; }),
                   pending_.end());
    return true;
}

std::optional<std::size_t> FakeBench::bytesWaiting()
{
    if (!open_)
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    // Only due bytes are counted, so this can be 0 while answers are still queued for later.
    return arrivedBytes(Clock::now());
}
