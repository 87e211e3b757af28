// The simulated bench: the controller's line handling, its output queue with ready
// times, and the faults, which act where the real ones would: on the bytes in flight.
#include "sim/bench_simulator.h"

#include "sim/reading_format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>

namespace sim {

namespace {

// Instrument pace for a controller reply such as the version line.
constexpr double controllerReplyMs = 5.0;

// Includes CR, so a line the host ends with CR LF trims to the same command as one ended with LF
// alone.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Accepts only text that is wholly a decimal int: "12" gives 12, while "", "12a", "+5" or a value
// beyond int range give none.
std::optional<int> integerWord(std::string_view text)
{
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A scale that is zero, negative or NaN (the negated test catches NaN) becomes 0, so every
// instrument delay vanishes; larger scales are capped at paceMaxTimeScale.
double clampedScale(Pace pace)
{
    const double scale = pace.timeScale;
    if (!(scale > 0.0))
        return 0.0;
    return std::min(scale, paceMaxTimeScale);
}

// Ten bytes no number starts with, then CR LF, so a line reader gets a whole junk line.
std::string junkReading(int seed)
{
    static constexpr char junk[] = "#%&*!?@~^|<>{}[]$\x7f\x80\xa5\xfe\xff";
    // Seeded from the reading index, so the same reading position always yields the same ten junk
    // bytes.
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 12345u;
    std::string bytes;
    for (int i = 0; i < 10; ++i) {
        state = state * 1664525u + 1013904223u;
        // The high bits of the state pick a byte; sizeof minus one leaves out the array's
        // terminating NUL.
        bytes += junk[(state >> 16) % (sizeof junk - 1)];
    }
    return bytes + "\r\n";
}

std::string readingText(const Reading& reading)
{
    // An analyzer error replaces the value with the error reading of that code; both texts are 12
    // bytes.
    if (reading.error != AnalyzerError::None)
        return errorReading(static_cast<int>(reading.error));
    return formatReading(reading.value);
}

}  // namespace

BenchSimulator::BenchSimulator(const SimSettings& settings) : settings_(settings)
{
    // Clamped once here, so after() can use the stored scale directly.
    settings_.pace.timeScale = clampedScale(settings_.pace);
}

int BenchSimulator::analyzerAddress() const
{
    // Moves the analyzer to another address in 1..30 (5 becomes 6, 30 becomes 1), so a controller
    // addressing the configured one reaches nothing.
    if (settings_.fault == Fault::WrongAddress)
        return settings_.gpibAddress % 30 + 1;
    return settings_.gpibAddress;
}

bool BenchSimulator::analyzerAddressed() const
{
    // The analyzer hears codes only while the controller is in controller mode and addressing it.
    return controllerMode_ && address_ == analyzerAddress();
}

void BenchSimulator::setFault(Fault fault, int atReading)
{
    settings_.fault = fault;
    settings_.faultAtReading = atReading;
    readingsSinceFault_ = 0;
    pulledAt_.reset();
}

void BenchSimulator::setAmplifier(const AmplifierModel& amp) { settings_.amp = amp; }

void BenchSimulator::setPace(Pace pace) { settings_.pace.timeScale = clampedScale(pace); }

bool BenchSimulator::cablePulled(Clock::time_point now) const
{
    // Pulled only from pulledAt_ on, so bytes ready before that moment stay readable.
    return pulledAt_ && now >= *pulledAt_;
}

// Negative delays count as zero and the scale multiplies the rest, so 5 ms at scale 0.5 is 2.5 ms
// after now; a sum past the clock's range saturates at its maximum instead of overflowing.
Clock::time_point BenchSimulator::after(double instrumentMs, Clock::time_point now) const
{
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(std::max(0.0, instrumentMs) *
                                                  settings_.pace.timeScale));
    if (now > Clock::time_point::max() - delay)
        return Clock::time_point::max();
    return now + delay;
}

bool BenchSimulator::write(std::string_view bytes, Clock::time_point now)
{
    if (cablePulled(now))
        return false;
    for (const char c : bytes) {
        if (c == '\n') {
            // Once a line passes maxLineBytes, its remaining bytes are skipped until LF, and that
            // LF only resets the state; a line of exactly 256 bytes still runs, while a 257th byte
            // discards it.
            const bool complete = !lineTooLong_;
            // line_ is emptied before the line runs, so the next byte starts a fresh line.
            const std::string line = std::move(line_);
            line_.clear();
            lineTooLong_ = false;
            if (complete)
                runLine(line, now);
            // Running a line can pull the cable (PullCable in queueReading); the bytes after that
            // line are then not taken.
            if (cablePulled(now))
                return false;
        } else if (lineTooLong_) {
            continue;
        } else if (line_.size() >= maxLineBytes) {
            lineTooLong_ = true;
            line_.clear();
        } else {
            line_ += c;
        }
    }
    return true;
}

void BenchSimulator::runLine(std::string_view line, Clock::time_point now)
{
    // On the ideal bus a new line stops whatever the controller has not passed on
    // yet, so a late answer to the previous line cannot pose as the answer to this one.
    if (settings_.bus == Bus::Ideal)
        dropWhere(false, now);
    // Position 0 sends everything after "++" to the controller, npos sends the whole line to the
    // analyzer, and otherwise "CL ++loc" splits into "CL " for the analyzer and "loc" for the
    // controller.
    const std::size_t escape = line.find("++");
    if (escape != 0)
        runAnalyzer(line.substr(0, escape), now);
    if (escape != std::string_view::npos)
        runController(line.substr(escape + 2), now);
}

void BenchSimulator::runAnalyzer(std::string_view codes, Clock::time_point now)
{
    // Blank codes, such as a bare CR, neither set remote nor reach the analyzer model.
    if (!analyzerAddressed() || trimmed(codes).empty())
        return;
    remote_ = true;
    // A copy, so DeadAmplifier silences only this measurement and leaves the stored model intact.
    AmplifierModel amp = settings_.amp;
    if (settings_.fault == Fault::DeadAmplifier)
        amp.gain = 0.0;
    std::vector<Reading> answer = analyzer_.runLine(codes, amp);
    // An analyzer that leaves free run unanswered, or answers it late.
    const FreeRunAnswer freeRun = settings_.freeRunAnswer;
    std::erase_if(answer, [&](const Reading& reading) { return reading.freeRun && !freeRun.sent; });
    // NoReply still lets the analyzer run the codes and change its settings; it only keeps the
    // answer off the bus.
    if (settings_.fault == Fault::NoReply || answer.empty())
        return;
    // The send time is the reading's scaled readiness after start, plus the free-run delay, which
    // is added unscaled and also saturates.
    const auto sentAtOf = [&](const Reading& reading, Clock::time_point start) {
        Clock::time_point at = after(reading.readyAfterMs, start);
        if (reading.freeRun && freeRun.delayMs > 0) {
            const auto delay = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(freeRun.delayMs));
            at = at > Clock::time_point::max() - delay ? Clock::time_point::max() : at + delay;
        }
        return at;
    };
    // On the realistic bus the analyzer first finishes what it is still measuring.
    const Clock::time_point start =
        settings_.bus == Bus::Realistic ? std::max(now, analyzerBusyUntil_) : now;
    // With read-after-write on, each reading is queued at once and advances analyzerBusyUntil_,
    // where the realistic bus starts the next line's readings.
    if (autoRead_) {
        for (const Reading& reading : answer) {
            const Clock::time_point sentAt = sentAtOf(reading, start);
            analyzerBusyUntil_ = std::max(analyzerBusyUntil_, sentAt);
            queueReading(readingText(reading), sentAt);
        }
        return;
    }
    // Otherwise the answer waits for "++read"; a new answer replaces any answer still held, so
    // only the latest line's readings can be read.
    held_.clear();
    for (const Reading& reading : answer) {
        const Clock::time_point sentAt = sentAtOf(reading, start);
        held_.push_back({readingText(reading), atPort(sentAt), sentAt, true});
    }
}

void BenchSimulator::runController(std::string_view command, Clock::time_point now)
{
    // The command splits at its first blank into a name and a trimmed argument; firstWord stops at
    // the next blank, so "addr 5 0" reads address 5.
    command = trimmed(command);
    const std::size_t blank = command.find_first_of(" \t");
    const std::string_view name = command.substr(0, blank);
    const std::string_view argument =
        blank == std::string_view::npos ? std::string_view{} : trimmed(command.substr(blank));
    const std::string_view firstWord = argument.substr(0, argument.find_first_of(" \t"));

    if (name == "ver") {
        reply(controllerVersion, now);
    } else if (name == "addr") {
        if (argument.empty()) {
            // A refused address (-1) gets no reply at all.
            if (address_ >= 0)
                reply(std::to_string(address_), now);
            return;
        }
        const std::optional<int> address = integerWord(firstWord);
        // An address the bus cannot have reaches no instrument at all.
        address_ = (address && *address >= 0 && *address <= 30) ? *address : -1;
    } else if (name == "mode" || name == "auto") {
        // Both commands share one query-or-set path through a reference to their flag; an argument
        // other than 0 or 1 changes nothing.
        bool& flag = name == "mode" ? controllerMode_ : autoRead_;
        if (argument.empty())
            reply(flag ? "1" : "0", now);
        else if (argument == "0" || argument == "1")
            flag = argument == "1";
    } else if (name == "clr") {
        if (analyzerAddressed()) {
            // A device clear: the analyzer stops what it was measuring and sends
            // nothing more of it; what the controller already has still goes on.
            analyzer_.clear();
            held_.clear();
            // sentAt > now marks chunks still with the analyzer; controller replies and readings
            // already sent stay, even if not yet ready at the port.
            output_.erase(std::remove_if(output_.begin(), output_.end(),
                                         [&](const Chunk& c) { return c.fromAnalyzer && c.sentAt > now; }),
                          output_.end());
            recount();
            // The analyzer is idle from now, so the next readings on the realistic bus start here.
            analyzerBusyUntil_ = now;
        }
    } else if (name == "loc") {
        if (analyzerAddressed())
            remote_ = false;
    } else if (name == "read") {
        if (analyzerAddressed()) {
            // Held readings go out no sooner than a controller reply would and no sooner than the
            // analyzer sent them.
            const Clock::time_point earliest = after(controllerReplyMs, now);
            for (Chunk& chunk : held_)
                queueReading(std::move(chunk.bytes), std::max(chunk.sentAt, earliest));
            held_.clear();
        }
    } else if (name == "rst") {
        // Restores the controller's factory values; the remote flag, the analyzer and queued
        // output are left as they are.
        controllerMode_ = true;
        address_ = 0;
        autoRead_ = false;
        held_.clear();
    }
    // Every other command (eoi, eos, ifc, savecfg, ...) changes nothing the bench models.
}

void BenchSimulator::reply(std::string_view text, Clock::time_point now)
{
    std::string bytes(text);
    bytes += "\r\n";
    const Clock::time_point sentAt = after(controllerReplyMs, now);
    // A reply that would reach the port once the cable is out is never queued.
    if (pulledAt_ && atPort(sentAt) >= *pulledAt_)
        return;
    queue(std::move(bytes), sentAt, false);
}

Clock::time_point BenchSimulator::atPort(Clock::time_point sentAt) const
{
    // The realistic bus adds a fixed realisticLatencyMs, not scaled by the pace, between the
    // controller holding a byte and the port showing it.
    if (settings_.bus == Bus::Ideal)
        return sentAt;
    const auto latency = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(realisticLatencyMs));
    if (sentAt > Clock::time_point::max() - latency)
        return Clock::time_point::max();
    return sentAt + latency;
}

void BenchSimulator::queueReading(std::string bytes, Clock::time_point sentAt)
{
    const Clock::time_point readyAt = atPort(sentAt);
    // The index is taken before any check, so readings lost to a pulled cable still advance the
    // count, which stops at INT_MAX instead of overflowing.
    const int index = readingsSinceFault_;
    if (readingsSinceFault_ < INT_MAX)
        ++readingsSinceFault_;
    if (pulledAt_ && readyAt >= *pulledAt_)
        return;

    switch (settings_.fault) {
    case Fault::PullCable:
        // With faultAtReading 2, readings 0 and 1 pass and the cable comes out at reading 2's
        // ready time.
        if (index == settings_.faultAtReading) {
            // The cable comes out just as this reading would have arrived.
            pulledAt_ = readyAt;
            // Everything due after that moment is dropped, whatever its source, and this reading
            // itself is never queued.
            output_.erase(std::remove_if(output_.begin(), output_.end(),
                                         [&](const Chunk& c) { return c.readyAt > readyAt; }),
                          output_.end());
            recount();
            return;
        }
        break;
    case Fault::Garbage:
        bytes = junkReading(index);
        break;
    case Fault::ShortReading:
        // Keeps at most 11 of the 12 bytes, so the CR LF never arrives whole: 6 turns
        // "+20000E-04\r\n" into "+20000", and 0 leaves nothing, which queue() drops.
        bytes.resize(std::min(bytes.size(),
                              static_cast<std::size_t>(std::clamp(settings_.shortReadingBytes, 0, 11))));
        break;
    default:
        break;
    }
    queue(std::move(bytes), sentAt, true);
}

void BenchSimulator::queue(std::string bytes, Clock::time_point sentAt, bool fromAnalyzer)
{
    // On the realistic bus a full controller stalls the talker instead of losing
    // its bytes, so nothing is dropped there.
    if (bytes.empty()
        || (settings_.bus == Bus::Ideal && outputBytes_ + bytes.size() > maxQueuedBytes))
        return;
    outputBytes_ += bytes.size();
    output_.push_back({std::move(bytes), atPort(sentAt), sentAt, fromAnalyzer});
}

// Needed after every erase, which bypasses the running total that queue and read keep.
void BenchSimulator::recount()
{
    outputBytes_ = 0;
    for (const Chunk& c : output_)
        outputBytes_ += c.bytes.size();
}

void BenchSimulator::dropWhere(bool ready, Clock::time_point now)
{
    // With ready true, this drops the chunks readable at now (a purge); with false, it drops those
    // not yet readable (the ideal bus's cancel in runLine).
    output_.erase(std::remove_if(output_.begin(), output_.end(),
                                 [&](const Chunk& c) { return (c.readyAt <= now) == ready; }),
                  output_.end());
    recount();
}

std::size_t BenchSimulator::available(Clock::time_point now) const
{
    std::size_t count = 0;
    for (const Chunk& chunk : output_) {
        // Chunks are counted in queue order, and the first unready one ends the count even if a
        // later one is ready.
        if (chunk.readyAt > now)
            break;
        count += chunk.bytes.size();
    }
    return count;
}

std::string BenchSimulator::read(std::size_t maxBytes, Clock::time_point now)
{
    std::string bytes;
    while (!output_.empty() && bytes.size() < maxBytes && output_.front().readyAt <= now) {
        Chunk& chunk = output_.front();
        // A read smaller than a chunk takes its head and leaves the rest at the front: reading 5
        // bytes of a 12-byte reading leaves 7.
        const std::size_t take = std::min(maxBytes - bytes.size(), chunk.bytes.size());
        bytes.append(chunk.bytes, 0, take);
        chunk.bytes.erase(0, take);
        outputBytes_ -= take;
        if (chunk.bytes.empty())
            output_.pop_front();
    }
    return bytes;
}

std::optional<Clock::time_point> BenchSimulator::nextReadyTime() const
{
    if (output_.empty())
        return std::nullopt;
    // The front chunk's time, since nothing behind it can be read before it.
    return output_.front().readyAt;
}

void BenchSimulator::purgeOutput(Clock::time_point now) { dropWhere(true, now); }

void BenchSimulator::purgeInput()
{
    line_.clear();
    lineTooLong_ = false;
}

}  // namespace sim
