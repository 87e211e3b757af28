// The analyzer's codes and reading forms. An error reading is matched by its
// bytes, not by its size as a number, so no real reading is ever taken for one.
#include "link/analyzer.h"

#include "core/number_text.h"
#include "platform/host.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace analyzer {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 9> resolutionCodes = {{
    {1, "17.1SP"}, {2, "17.2SP"}, {5, "17.3SP"}, {10, "17.4SP"}, {20, "17.5SP"},
    {50, "17.6SP"}, {100, "17.7SP"}, {200, "17.8SP"}, {500, "17.9SP"},
}};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::string gainLine(double sourceMillivolts)
{
    return "AU FR1KZ AP" + plainNumberText(sourceMillivolts) + "MV M1 L1 T3";
}

std::string signalToNoiseLine(std::string_view sourceAmplitudeText)
{
    return "AP" + std::string(sourceAmplitudeText) + "VL FR1KZ S2 L1 T3";
}

std::optional<std::string> resolutionCode(int pointsPerDecade)
{
    for (const auto& [perDecade, code] : resolutionCodes)
        if (pointsPerDecade == perDecade)
            return std::string(code);
    return std::nullopt;
}

std::string sweepLine(std::string_view sourceAmplitudeText, std::string_view startText,
                      std::string_view stopText, std::string_view resolution, SweepReading reading)
{
    // "M1" reads the level, "M3" the distortion; "W1" starts the sweep.
    const std::string_view readingCodes = reading == SweepReading::Level ? "M1 L0 W1 T0" : "M3 L2 W1 T0";
    std::string line = "AP";
    line += sourceAmplitudeText;
    line += "VLFA";
    line += startText;
    line += "HZFB";
    line += stopText;
    line += "HZ";
    line += resolution;
    line += readingCodes;
    return line;
}

std::string powerStepLine(std::string_view frequencyText, std::string_view amplitudeText, SweepReading reading)
{
    std::string line = "FR";
    line += frequencyText;
    line += "HZ AP";
    line += amplitudeText;
    line += reading == SweepReading::Level ? "VL M1 L2 T3" : "VL M3 L2 T3";
    return line;
}

std::optional<int> errorCode(std::string_view bytes)
{
    if (bytes.size() != readingBytes || bytes.substr(0, 4) != "+900" || !isDigit(bytes[4])
        || !isDigit(bytes[5]) || bytes.substr(6) != "E+05\r\n")
        return std::nullopt;
    return (bytes[4] - '0') * 10 + (bytes[5] - '0');
}

std::optional<double> readingValue(std::string_view bytes)
{
    // "+20000E-04" CR LF
    if (bytes.size() != readingBytes || (bytes[0] != '+' && bytes[0] != '-') || bytes[6] != 'E'
        || (bytes[7] != '+' && bytes[7] != '-') || bytes.substr(10) != "\r\n")
        return std::nullopt;
    for (const std::size_t i : {1, 2, 3, 4, 5, 8, 9})
        if (!isDigit(bytes[i]))
            return std::nullopt;
    // Read correctly rounded, as any number text is: 28280E-04 is the double nearest 2.828.
    const std::string_view number = bytes.substr(bytes[0] == '+' ? 1 : 0, bytes[0] == '+' ? 9 : 10);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

bool possible(Quantity quantity, double value)
{
    if (!std::isfinite(value))
        return false;
    switch (quantity) {
    case Quantity::Level:
        return value >= 0;
    case Quantity::PositiveLevel:
        return value > 0;
    case Quantity::Distortion:
        return value >= 0 && value <= 100;
    case Quantity::Ratio:
        return true;
    }
    return false;
}

const char* quantityName(Quantity quantity)
{
    switch (quantity) {
    case Quantity::Level:
    case Quantity::PositiveLevel:
        return "level";
    case Quantity::Distortion:
        return "distortion";
    case Quantity::Ratio:
        return "ratio";
    }
    return "";
}

}  // namespace analyzer

// One wait of the measuring thread, told to the observer while it lasts.
// Every wait for the analyzer goes through the platform's waits, which tick
// at each slice; the watch takes those ticks for as long as it lives.
class Analyzer::WaitWatch {
public:
    WaitWatch(const Analyzer& analyzer, std::string step, std::chrono::milliseconds limit)
        : step_(std::move(step)), limit_(limit)
    {
        {
            const std::lock_guard lock(analyzer.observing_);
            observer_ = analyzer.observer_;
            reporting_ = analyzer.reporting_;
        }
        if (observer_)
            previous_ = platform::setWaitTick([this] { tick(); });
    }
    ~WaitWatch()
    {
        if (!observer_)
            return;
        platform::setWaitTick(std::move(previous_));
        if (told_)
            observer_(progress(WaitProgress::State::Done));
    }
    WaitWatch(const WaitWatch&) = delete;
    WaitWatch& operator=(const WaitWatch&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    WaitProgress progress(WaitProgress::State state) const
    {
        return {state, step_, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_),
                limit_};
    }

    void tick()
    {
        // An observer's own waits are not told again.
        if (telling_)
            return;
        const Clock::time_point now = Clock::now();
        if (now - start_ < reporting_.after || (told_ && now - lastTold_ < reporting_.every))
            return;
        telling_ = true;
        observer_(progress(WaitProgress::State::Waiting));
        telling_ = false;
        told_ = true;
        lastTold_ = now;
    }

    WaitObserver observer_;
    WaitReporting reporting_;
    std::string step_;
    std::chrono::milliseconds limit_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastTold_;
    bool told_ = false;
    bool telling_ = false;
    platform::WaitTick previous_;
};

Analyzer::Analyzer(std::unique_ptr<Transport> transport, std::chrono::milliseconds readLimit)
    : link_(std::move(transport), readLimit)
{
}

void Analyzer::setWaitObserver(WaitObserver observer)
{
    const std::lock_guard lock(observing_);
    observer_ = std::move(observer);
}

void Analyzer::setWaitReporting(WaitReporting reporting)
{
    const std::lock_guard lock(observing_);
    reporting_ = reporting;
}

std::optional<Notice> Analyzer::connect(const LinkAddress& address)
{
    owed_ = 0;
    standbyAnswerOwed_ = false;
    doubtful_ = false;
    return link_.connect(address);
}

void Analyzer::doubt()
{
    doubtful_ = true;
    owed_ = 0;
    standbyAnswerOwed_ = false;
}

std::chrono::milliseconds Analyzer::owedLimit() const
{
    // An answer the controller fetches comes within its own longest wait for a
    // talker, or never: past that it has given up asking.
    return std::min(link_.readLimit(), controller::longestTalkerWait);
}

bool Analyzer::takeStandbyAnswer()
{
    // The standby's free-run answer: nothing says the analyzer sends it. None
    // at all within the controller's wait is an answer that never comes, and
    // no doubt; part of one is. A stop while it is awaited leaves it owed.
    const std::optional<std::string> bytes = link_.transport().read(analyzer::readingBytes, owedLimit());
    if (bytes && bytes->empty() && platform::stopRequested())
        return false;
    if (bytes && (bytes->empty() || bytes->size() == analyzer::readingBytes)) {
        standbyAnswerOwed_ = false;
        return true;
    }
    doubt();
    return false;
}

std::optional<Notice> Analyzer::clearDoubt()
{
    // Stop whatever the analyzer still measures, and let what it had sent
    // arrive and go.
    if (link_.writeLine("++clr") != 0)
        return Notice::communication(errorWriteFailed);
    const GpibLink::Drained drained = link_.drainUntilQuiet(quiet_.afterDoubt, 10 * quiet_.afterDoubt);
    if (drained == GpibLink::Drained::Quiet) {
        doubtful_ = false;
        owed_ = 0;
    }
    // A device clear leaves the analyzer as it is at power-on, its source
    // driving the amplifier: the standby line follows it, whatever came of the
    // wait, before any other line and before the operation ends.
    std::optional<Notice> failure = standby();
    switch (drained) {
    case GpibLink::Drained::Quiet:
        return failure;
    case GpibLink::Drained::Stopped:
        return Notice::of(NoticeId::Stopped);
    case GpibLink::Drained::Failed:
        return Notice::communication(errorReadFailed);
    case GpibLink::Drained::KeptTalking:
        return Notice::of(NoticeId::UnaskedBytes);
    }
    return failure;
}

std::optional<Notice> Analyzer::settle()
{
    // Each wait here has its own limit; together they have none.
    const WaitWatch watch(*this, "the end of its earlier answers", std::chrono::milliseconds::zero());
    // What earlier lines are owed comes first: the readings of a measurement
    // not all taken, then the standby's answer, if it gives one.
    while (!doubtful_ && owed_ > 0) {
        if (!link_.readBytes(analyzer::readingBytes, owedLimit())) {
            doubt();
            if (platform::stopRequested())
                return Notice::of(NoticeId::Stopped);
        } else {
            --owed_;
        }
    }
    if (!doubtful_ && standbyAnswerOwed_ && !takeStandbyAnswer() && platform::stopRequested())
        return Notice::of(NoticeId::Stopped);
    if (doubtful_) {
        if (std::optional<Notice> failed = clearDoubt())
            return failed;
        // The standby line just sent owes its answer in turn.
        if (standbyAnswerOwed_ && !takeStandbyAnswer())
            return platform::stopRequested() ? Notice::of(NoticeId::Stopped) : Notice::of(NoticeId::UnaskedBytes);
    }
    if (std::optional<Notice> failed = link_.purgeInput())
        return failed;
    // Bytes on their way at the purge arrive within the chip's latency.
    switch (link_.drainUntilQuiet(quiet_.beforeLine, 40 * quiet_.beforeLine)) {
    case GpibLink::Drained::Quiet:
        return std::nullopt;
    case GpibLink::Drained::KeptTalking:
        doubt();
        return Notice::of(NoticeId::UnaskedBytes);
    case GpibLink::Drained::Failed:
        doubt();
        return Notice::communication(errorReadFailed);
    case GpibLink::Drained::Stopped:
        return Notice::of(NoticeId::Stopped);
    }
    return std::nullopt;
}

std::optional<Notice> Analyzer::ask(std::string_view line, int readings)
{
    // Stopped before it began: nothing goes out.
    if (platform::stopRequested())
        return Notice::of(NoticeId::Stopped);
    if (std::optional<Notice> failed = settle())
        return failed;
    lastLine_ = line;
    if (std::optional<Notice> failed = link_.sendLine(line)) {
        // A line cut short may still have reached the analyzer.
        doubt();
        return failed;
    }
    owed_ = readings;
    return std::nullopt;
}

Reading Analyzer::read(analyzer::Quantity quantity, std::string_view step)
{
    const std::string stepText =
        step.empty() ? "the " + std::string(analyzer::quantityName(quantity)) + " reading" : std::string(step);
    Reading reading;
    const auto stopped = [&] {
        // What the analyzer still measures may come yet; it is left in standby.
        doubt();
        if (std::optional<Notice> failed = standby())
            reading.notices.push_back(std::move(*failed));
        reading.notices.push_back(Notice::of(NoticeId::Stopped));
        return reading;
    };
    if (platform::stopRequested())
        return stopped();
    std::optional<std::string> bytes;
    {
        const WaitWatch watch(*this, stepText, link_.readLimit());
        bytes = link_.transport().read(analyzer::readingBytes, link_.readLimit());
    }
    const bool complete = bytes && bytes->size() == analyzer::readingBytes;
    if (!complete && platform::stopRequested())
        return stopped();
    // A reading that failed leaves the analyzer where the line put it, its
    // source maybe driving the amplifier hard: standby goes first. Over a link
    // that failed it fails too, which the read's own message covers.
    const auto failedRead = [&](Notice notice) {
        doubt();
        standby();
        reading.notices.push_back(std::move(notice));
        return reading;
    };
    if (!complete) {
        // It may come yet, late: too few bytes came within the limit. No
        // bytes at all, not even none, means the link itself failed.
        using Seconds = std::chrono::duration<double>;
        const double waited = bytes ? Seconds(link_.readLimit()).count() : 0;
        return failedRead(Notice::readFailed(stepText, lastLine_, waited));
    }
    const auto refuse = [&](Notice notice) {
        // The rest of a longer answer may still follow.
        owed_ = std::max(owed_ - 1, 0);
        if (owed_ > 0)
            doubt();
        // The analyzer is left quiet while the operator reads the message.
        if (std::optional<Notice> failed = standby())
            reading.notices.push_back(std::move(*failed));
        reading.notices.push_back(std::move(notice));
        return reading;
    };
    if (const std::optional<int> code = analyzer::errorCode(*bytes))
        return refuse(Notice::analyzer(*code));
    const std::optional<double> value = analyzer::readingValue(*bytes);
    if (!value)  // out of step with the readings: where the next one begins is unknown
        return failedRead(Notice::communication(errorReadFailed));
    if (!analyzer::possible(quantity, *value))
        return refuse(Notice::about(NoticeId::ImpossibleReading, bytes->substr(0, 10),
                                    analyzer::quantityName(quantity)));
    owed_ = std::max(owed_ - 1, 0);
    reading.value = value;
    return reading;
}

std::optional<Notice> Analyzer::standby()
{
    if (const int status = link_.writeLine(analyzer::standbyLine); status != 0)
        return Notice::standbyFailed(status);
    // Its trigger, T0, may give one free-run reading.
    standbyAnswerOwed_ = !doubtful_;
    return std::nullopt;
}
