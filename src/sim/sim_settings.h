// The simulated bench's own settings and the "--sim-..." command-line options that set
// them, shared by every front end that runs the simulator.
#pragma once

#include "sim/amplifier_model.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// How fast simulated time runs for the instruments: 0 gives every answer at once,
// 1 the instruments' own delays, 0.1 ten times faster than that.
struct Pace {
    double timeScale = 1.0;

    static const Pace Instant;
    static const Pace Instrument;

    bool operator==(const Pace&) const = default;
};
inline constexpr Pace Pace::Instant{0.0};
inline constexpr Pace Pace::Instrument{1.0};

inline constexpr double paceMaxTimeScale = 100.0;

enum class Fault {
    None,
    NoReply,        // the analyzer takes its codes but never answers
    Garbage,        // every reading is 10 bytes of non-numeric junk and CR LF
    ShortReading,   // every reading stops after its first shortReadingBytes bytes
    PullCable,      // reading faultAtReading and everything after it never arrive
    DeadAmplifier,  // the amplifier's gain is 0
    WrongAddress,   // the analyzer sits at the next GPIB address, not at gpibAddress
};

// How the controller and its USB chip pass the analyzer's answers on.
enum class Bus {
    // Each new line cancels the answers not ready yet, so a late answer cannot
    // pose as the next one; what is ready is readable at once. Fast, but it
    // assumes what no manual promises: that the analyzer drops a measurement
    // under way when a new line comes.
    Ideal,
    // As the manuals describe the real ones: nothing is cancelled or dropped (a
    // full controller stalls the analyzer instead); a reading under way is
    // finished and sent, and the next line's readings follow it; every byte
    // reaches the port the chip's latency (16 ms) after the controller has it.
    // Only a device clear ("++clr") stops what the analyzer has not sent yet.
    Realistic,
};

// The USB chip's latency timer: how long it holds a few bytes before it
// passes them on. Real time, whatever the pace.
inline constexpr double realisticLatencyMs = 16.0;

// How the analyzer answers a line that leaves it in free run (T0, no sweep),
// as the program's standby line does: nothing in its manuals says it sends a
// reading then. A delay is in real time, whatever the pace, as the bench
// under test has it.
struct FreeRunAnswer {
    bool sent = true;
    double delayMs = 0;

    bool operator==(const FreeRunAnswer&) const = default;
};
inline constexpr double freeRunMaxDelayMs = 60000.0;

struct SimSettings {
    AmplifierModel amp;
    int gpibAddress = 28;  // the analyzer's address on the bus, 1..30
    Pace pace = Pace::Instrument;
    Bus bus = Bus::Ideal;
    Fault fault = Fault::None;
    int faultAtReading = 0;     // PullCable: counted from 0 from when the fault is set
    int shortReadingBytes = 7;  // ShortReading: 0..11
    FreeRunAnswer freeRunAnswer;
};

struct SimOption {
    std::string_view name;       // "--sim-gain"
    std::string_view valueName;  // "GAIN"
    std::string_view description;
};

// Every option applySimOption knows, in the order the help lists them.
std::span<const SimOption> simOptions();

bool isSimOption(std::string_view name);

// Sets the option's field from its value text. Numbers must be plain decimal numbers,
// finite and within the option's range. Returns a message for the user on a bad name or
// value, and leaves the settings unchanged then.
std::optional<std::string> applySimOption(SimSettings& settings, std::string_view name,
                                          std::string_view value);

// Applies a list of "--sim-name value" or "--sim-name=value" arguments, stopping at the
// first bad one with its message.
std::optional<std::string> applySimArguments(SimSettings& settings,
                                             const std::vector<std::string_view>& arguments);

// The options with their value and what they do, for --help: each on a line of its
// own, its description at one column and wrapped to lines of at most 79 columns.
std::string simOptionsHelp();

}  // namespace sim
