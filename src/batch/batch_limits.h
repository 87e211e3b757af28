// Pass/fail limits of a batch run: the limits file (an INI file with a
// [limits] section, read with the program's own settings reader) and the
// verdict of each limit on the measured figures.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The figures the limits judge: each as the summary prints it and as
// measured, which is what a limit judges. A figure that was not reached (a
// power sweep that stopped before the THD+N of its figure) has no value, and
// fails any limit; so does one with a doubt, the reason no limit may pass on
// it (the power sweep it comes from met an output it could not believe).
struct Figure {
    std::string text;
    double value = 0;
    bool present = true;
    std::string doubt = {};  // "power sweep implausible at step 12"; empty: none
};

struct MeasuredFigures {
    Figure gain;      // times
    Figure snr;       // dB
    Figure flatness;  // dB
    Figure thdMax;    // percent
    Figure powerAt1Percent{"", 0, false};   // W, after a power sweep
    Figure powerAt10Percent{"", 0, false};  // W
};

// One limit from the file: its key, its value and the text it was written as.
struct Limit {
    std::string name;  // gain-min, gain-max, snr-min, flatness-max, thd-max, power-1pct-min or power-10pct-min
    double value = 0;
    std::string text;
};

// The keys a limits file may hold, in the order their verdicts are given.
const std::vector<std::string>& limitNames();

// Whether a key judges a power sweep's figure (power-1pct-min,
// power-10pct-min), which only a run with its power sweep can give; and the
// THD+N in percent that figure is taken at.
bool isPowerLimit(const std::string& name);
double powerLimitThdPercent(const std::string& name);

// The largest limits file read: a few lines are all it needs, and a file
// named by mistake (a recording, a disk image) is refused before it is read.
inline constexpr std::int64_t maxLimitsFileSize = 64 * 1024;

// Reads the limits that the file's [limits] section gives, in the order of
// limitNames. It may begin with a UTF-8 byte-order mark. A file that is not a
// plain file, cannot be read, is larger than maxLimitsFileSize, has no
// [limits] section or two of them, or holds a key that is not a limit, a key
// twice, a value that is not a number, or a minimum gain above the maximum is
// refused with a message; what it quotes from the file has its control
// characters spelled out ("\x00").
struct LimitsRead {
    std::vector<Limit> limits;
    QString error;
};
LimitsRead readLimitsFile(const QString& path);

struct LimitVerdict {
    std::string name;
    const char* relation = ">=";  // what the measured figure must be to the limit
    Figure measured;              // its text given to the digits that tell the verdict
    std::string limitText;
    bool passed = false;

    // "PASS gain-min 19.979 >= 10", "FAIL power-1pct-min 61.02 >= 60 (power
    // sweep implausible at step 27)"
    std::string line() const;
};

// Each limit judged on the measured value, never on its rounded text: where
// the summary's text would read as the other verdict (63.205 W printed 63.21
// against a limit of 63.21), the verdict's text gets as many digits as tell
// the truth, so a line never reads "FAIL ... 63.21 >= 63.21".
std::vector<LimitVerdict> judgeLimits(const std::vector<Limit>& limits, const MeasuredFigures& figures);
