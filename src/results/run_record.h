// A run as the test history keeps it: who measured what, where, when and
// over which link, the record of what was measured with the DUT texts, the
// limits with their verdicts and the outcome they come to, and the files the
// run was set by (the limits file, the test plan) with their content hashes.
// A batch run makes one when all its phases were measured; the window makes
// one at every completed RUN ALL TESTS, TEST AMPLIFIER and SAVE DATAFILE. Every measurement travels
// inside `record` (the power sweep too, where made); the history stores and
// reads each in tables of its own.
#pragma once

#include "results/measurement_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the limits came to: every one passed, one failed, or none was given.
enum class Outcome { Pass, Fail, Untested };

// "pass", "fail", "untested": the words of the JSON, the history's tables and
// its --outcome filter.
std::string_view outcomeName(Outcome outcome);
std::optional<Outcome> outcomeNamed(std::string_view name);

// What made the run.
enum class RunOrigin { Batch, RunAllTests, SaveDataFile, TestAmplifier };

// "batch", "run-all-tests", "save-datafile", "test-amplifier".
std::string_view originName(RunOrigin origin);
std::optional<RunOrigin> originNamed(std::string_view name);

// How the analyzer was reached.
struct RunLink {
    std::string driver;  // "simulator", "d2xx", "serial", "port" (a named port) or "tcp"
    std::string where;   // the port's name, "host:port", or "device N" for the n-th controller
    std::int32_t gpibAddress = 28;
    bool simulated = false;  // the built-in bench simulator (--simulate)

    bool operator==(const RunLink&) const = default;
};

// One limit with its verdict, as the run was judged (verdict/limits.h).
struct JudgedLimit {
    std::string name;          // gain-min, gain-max, snr-min, flatness-max, thd-max, power-1pct-min, ...
    std::string relation;      // ">=" or "<=": what the measured figure must be to the limit
    std::string measuredText;  // the figure as the verdict's line printed it ("not reached" for a power)
    std::optional<double> measured;  // the value judged, as measured; none for a power the sweep did not reach
    std::string limitText;     // the limit as the file wrote it
    double limit = 0;
    bool passed = false;

    bool operator==(const JudgedLimit&) const = default;
};

// A point a limit mask failed at: where (Hz or W), the value measured there
// (dB relative to the 1 kHz point, or THD+N in percent) and the mask's bounds
// there; a bound the mask does not set there is none.
struct MaskFailure {
    double x = 0;
    double value = 0;
    std::optional<double> low;
    std::optional<double> high;

    bool operator==(const MaskFailure&) const = default;
};

// A limit mask's verdict on a run: its name ("response-mask", "thd-mask" or
// "power-thd-mask"), whether it passed, how many measured points lay within
// its span, and the points that failed it. A mask with no measured point
// within its span fails: nothing it asks for was shown.
struct JudgedMask {
    std::string name;
    bool passed = false;
    std::size_t pointsJudged = 0;
    std::vector<MaskFailure> failures;

    bool operator==(const JudgedMask&) const = default;
};

// Untested without a limit or mask; otherwise pass when every limit and
// every mask passed.
Outcome outcomeOf(const std::vector<JudgedLimit>& limits, const std::vector<JudgedMask>& masks = {});

struct RunRecord {
    std::string runId;               // a random UUID, lower case, without braces
    std::int64_t startUtcMs = 0;     // milliseconds since 1970-01-01 UTC
    std::int64_t endUtcMs = 0;
    std::int32_t utcOffsetSeconds = 0;  // the station's offset from UTC at the end: its local time
    std::string version;             // the program's
    std::string station;
    std::string user;                // the operating-system user
    std::string operatorName;        // as the operator typed it in the window; empty: not given
    RunOrigin origin = RunOrigin::Batch;
    RunLink link;
    DutText dut;
    MeasurementRecord record;
    std::vector<JudgedLimit> limits;  // in the order they were judged
    std::vector<JudgedMask> masks;    // the limits file's masks: response, THD, power THD, those it gives
    // The limits file the run was judged by, its path as an absolute one,
    // and the SHA-256 of its bytes as read (64 lower-case hex digits);
    // both empty when none was given.
    std::string limitsPath;
    std::string limitsSha256;
    // The test plan the run was set by, its name and the SHA-256 of its
    // bytes; both empty when none was.
    std::string planName;
    std::string planSha256;

    Outcome outcome() const { return outcomeOf(limits, masks); }
};
