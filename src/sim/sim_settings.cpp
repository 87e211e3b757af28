// The simulator's command-line options. Values are read strictly: a typo must not
// quietly give a different bench than the one asked for.
#include "sim/sim_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace sim {

namespace {

constexpr std::array<SimOption, 15> options{{
    {"--sim-gain", "GAIN", "voltage gain of the amplifier, 0..10000 (default 20; 0 is a dead amplifier)"},
    {"--sim-low-corner", "HZ", "-3 dB corner at the bottom of the band, 0..1000 Hz (default 10; 0: DC coupled)"},
    {"--sim-low-order", "1|2", "order of the high-pass at the bottom of the band (default 1)"},
    {"--sim-high-corner", "HZ", "-3 dB corner at the top of the band, 1000..10000000 Hz (default 80000)"},
    {"--sim-high-order", "1|2", "order of the low-pass at the top of the band (default 1)"},
    {"--sim-noise", "VOLTS", "output noise, 0..1 V rms (default 0.0001)"},
    {"--sim-clip", "VOLTS", "output level where clipping starts, 0.01..1000 V rms (default 30)"},
    {"--sim-thd", "PERCENT", "harmonic distortion floor at low frequency, 0..10 % (default 0.003)"},
    {"--sim-jump", "VOLTS[:TIMES]",
     "output level where the amplifier breaks into oscillation, 0..1000 V rms (default 0: never); "
     "from there on its output is TIMES, 0.01..100 (default 2), what the gain gives"},
    {"--sim-expand", "VOLTS",
     "output level from which the gain expands, the output rising 1.25 dB per dB of input, "
     "0..1000 V rms (default 0: never)"},
    {"--sim-address", "N", "GPIB address of the analyzer, 1..30 (default 28)"},
    {"--sim-pace", "PACE", "instant, instrument (default) or a factor 0..100 on the instrument's delays"},
    {"--sim-bus", "BUS", "ideal (default: a new line cancels late answers) or realistic"},
    {"--sim-fault", "FAULT",
     "none (default), no-reply, garbage, short[:BYTES], pull-cable:K (reading K from 0 and all "
     "after it are lost), dead, wrong-address"},
    {"--sim-standby-reply", "WHEN",
     "how the analyzer answers a line that leaves it in free run, as the standby line does: "
     "at-once (default, at its pace), a delay in ms of real time 0..60000, or never"},
}};

std::string quoted(std::string_view text)
{
    // Built by appending: g++ 12 at -O2 warns falsely on "\"" + std::string(...).
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

// The shortest plain text of a limit, "0.01" or "10000000".
std::string numberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::optional<double> strictNumber(std::string_view text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> strictInteger(std::string_view text)
{
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> setNumber(std::string_view name, std::string_view value, double min,
                                     double max, double& target)
{
    const std::optional<double> number = strictNumber(value);
    if (!number || *number < min || *number > max)
        return std::string(name) + ": " + quoted(value) + " is not a number from " +
               numberText(min) + " to " + numberText(max);
    target = *number;
    return std::nullopt;
}

std::optional<std::string> setInteger(std::string_view name, std::string_view value, int min,
                                      int max, int& target)
{
    const std::optional<int> number = strictInteger(value);
    if (!number || *number < min || *number > max)
        return std::string(name) + ": " + quoted(value) + " is not a whole number from " +
               std::to_string(min) + " to " + std::to_string(max);
    target = *number;
    return std::nullopt;
}

// "VOLTS" or "VOLTS:TIMES".
std::optional<std::string> setJump(std::string_view value, AmplifierModel& amp)
{
    const std::size_t colon = value.find(':');
    const std::optional<double> volts = strictNumber(value.substr(0, colon));
    const std::optional<double> times =
        colon == std::string_view::npos ? std::optional<double>(2.0) : strictNumber(value.substr(colon + 1));
    if (!volts || *volts < 0.0 || *volts > 1000.0 || !times || *times < 0.01 || *times > 100.0)
        return "--sim-jump: " + quoted(value) +
               " is not VOLTS from 0 to 1000, nor VOLTS:TIMES with TIMES from 0.01 to 100";
    amp.jumpVolts = *volts;
    amp.jumpTimes = *times;
    return std::nullopt;
}

std::optional<std::string> setPace(std::string_view value, Pace& pace)
{
    if (value == "instant") {
        pace = Pace::Instant;
        return std::nullopt;
    }
    if (value == "instrument") {
        pace = Pace::Instrument;
        return std::nullopt;
    }
    const std::optional<double> factor = strictNumber(value);
    if (!factor || *factor < 0.0 || *factor > paceMaxTimeScale)
        return "--sim-pace: " + quoted(value) +
               " is neither instant, instrument nor a factor from 0 to 100";
    pace = Pace{*factor};
    return std::nullopt;
}

std::optional<std::string> setBus(std::string_view value, Bus& bus)
{
    if (value == "ideal")
        bus = Bus::Ideal;
    else if (value == "realistic")
        bus = Bus::Realistic;
    else
        return "--sim-bus: " + quoted(value) + " is neither ideal nor realistic";
    return std::nullopt;
}

std::optional<std::string> setFreeRunAnswer(std::string_view value, FreeRunAnswer& answer)
{
    if (value == "at-once") {
        answer = FreeRunAnswer{};
        return std::nullopt;
    }
    if (value == "never") {
        answer = FreeRunAnswer{false, 0};
        return std::nullopt;
    }
    const std::optional<double> delay = strictNumber(value);
    if (!delay || *delay < 0.0 || *delay > freeRunMaxDelayMs)
        return "--sim-standby-reply: " + quoted(value) +
               " is neither at-once, never nor a delay from 0 to 60000 ms";
    answer = FreeRunAnswer{true, *delay};
    return std::nullopt;
}

std::optional<std::string> setFault(std::string_view value, SimSettings& settings)
{
    const std::size_t colon = value.find(':');
    const std::string_view kind = value.substr(0, colon);
    const bool hasArgument = colon != std::string_view::npos;
    const std::string_view argument = hasArgument ? value.substr(colon + 1) : std::string_view{};

    static constexpr std::pair<std::string_view, Fault> plain[] = {
        {"none", Fault::None}, {"no-reply", Fault::NoReply}, {"garbage", Fault::Garbage},
        {"dead", Fault::DeadAmplifier}, {"wrong-address", Fault::WrongAddress}};
    for (const auto& [text, fault] : plain) {
        if (kind == text) {
            if (hasArgument)
                return "--sim-fault: " + quoted(value) + ": " + std::string(text) +
                       " takes no value";
            settings.fault = fault;
            return std::nullopt;
        }
    }
    if (kind == "short") {
        int bytes = 7;
        if (hasArgument) {
            const std::optional<int> n = strictInteger(argument);
            if (!n || *n < 0 || *n > 11)
                return "--sim-fault: " + quoted(value) +
                       ": the length of a short reading is a whole number from 0 to 11";
            bytes = *n;
        }
        settings.fault = Fault::ShortReading;
        settings.shortReadingBytes = bytes;
        return std::nullopt;
    }
    if (kind == "pull-cable") {
        const std::optional<int> k = hasArgument ? strictInteger(argument) : std::nullopt;
        if (!k || *k < 0 || *k > 1000000)
            return "--sim-fault: " + quoted(value) +
                   ": pull-cable needs the reading it happens at, as in pull-cable:3 (0..1000000)";
        settings.fault = Fault::PullCable;
        settings.faultAtReading = *k;
        return std::nullopt;
    }
    return "--sim-fault: " + quoted(value) +
           " is none of none, no-reply, garbage, short, pull-cable:K, dead, wrong-address";
}

}  // namespace

std::span<const SimOption> simOptions() { return options; }

bool isSimOption(std::string_view name)
{
    for (const SimOption& option : options)
        if (option.name == name)
            return true;
    return false;
}

std::optional<std::string> applySimOption(SimSettings& settings, std::string_view name,
                                          std::string_view value)
{
    // Work on a copy so a bad value leaves the settings as they were.
    SimSettings next = settings;
    std::optional<std::string> error;
    AmplifierModel& amp = next.amp;
    if (name == "--sim-gain")
        error = setNumber(name, value, 0.0, 10000.0, amp.gain);
    else if (name == "--sim-low-corner")
        error = setNumber(name, value, 0.0, 1000.0, amp.lowCornerHz);
    else if (name == "--sim-low-order")
        error = setInteger(name, value, 1, 2, amp.lowOrder);
    else if (name == "--sim-high-corner")
        error = setNumber(name, value, 1000.0, 10000000.0, amp.highCornerHz);
    else if (name == "--sim-high-order")
        error = setInteger(name, value, 1, 2, amp.highOrder);
    else if (name == "--sim-noise")
        error = setNumber(name, value, 0.0, 1.0, amp.noiseVolts);
    else if (name == "--sim-clip")
        error = setNumber(name, value, 0.01, 1000.0, amp.clipVolts);
    else if (name == "--sim-thd")
        error = setNumber(name, value, 0.0, 10.0, amp.thdFloorPercent);
    else if (name == "--sim-jump")
        error = setJump(value, amp);
    else if (name == "--sim-expand")
        error = setNumber(name, value, 0.0, 1000.0, amp.expandVolts);
    else if (name == "--sim-address")
        error = setInteger(name, value, 1, 30, next.gpibAddress);
    else if (name == "--sim-pace")
        error = setPace(value, next.pace);
    else if (name == "--sim-bus")
        error = setBus(value, next.bus);
    else if (name == "--sim-fault")
        error = setFault(value, next);
    else if (name == "--sim-standby-reply")
        error = setFreeRunAnswer(value, next.freeRunAnswer);
    else
        error = quoted(name) + " is not a simulator option (see --help)";
    if (!error)
        settings = next;
    return error;
}

std::optional<std::string> applySimArguments(SimSettings& settings,
                                             const std::vector<std::string_view>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        std::string_view value;
        const std::size_t equals = name.find('=');
        if (equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        } else if (!isSimOption(name)) {
            return quoted(name) + " is not a simulator option (see --help)";
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return std::string(name) + " needs a value";
        }
        if (std::optional<std::string> error = applySimOption(settings, name, value))
            return error;
    }
    return std::nullopt;
}

std::string simOptionsHelp()
{
    constexpr std::size_t column = 28;  // where the descriptions start
    constexpr std::size_t width = 79;   // the longest line, as in the program's other help texts
    std::string help;
    for (const SimOption& option : options) {
        std::string line = "  " + std::string(option.name) + " " + std::string(option.valueName);
        line.resize(std::max(line.size() + 2, column), ' ');
        bool lineHasWord = false;
        std::string_view rest = option.description;
        while (!rest.empty()) {
            const std::size_t blank = std::min(rest.find(' '), rest.size());
            const std::string_view word = rest.substr(0, blank);
            rest.remove_prefix(std::min(blank + 1, rest.size()));
            if (word.empty())
                continue;
            if (lineHasWord && line.size() + 1 + word.size() > width) {
                help += line + "\n";
                line.assign(column, ' ');
                lineHasWord = false;
            }
            if (lineHasWord)
                line += ' ';
            line += word;
            lineHasWord = true;
        }
        help += line + "\n";
    }
    return help;
}

}  // namespace sim
