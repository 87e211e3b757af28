// Pass/fail limits of a run, the window's and the batch run's alike: the
// limits file (an INI file with a [limits] section, read with the program's
// own settings reader) with its content hash, and the verdict of each limit
// on the figures measured (results/measured_figures.h).
#pragma once

#include "dut/small_file.h"  // plainNumber, which limit values are read with
#include "results/measured_figures.h"
#include "results/measurement_record.h"
#include "results/run_record.h"
#include "verdict/masks.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// characters spelled out ("\x00"). The limits come with the SHA-256 of the
// file's bytes as read, which a run records beside the file's path, so that
// what it was judged by can be told apart from a file of that name edited
// since.
//
// Beside [limits], or instead of it, the file may hold the limit masks
// (verdict/masks.h): [response-mask], [thd-mask] and [power-thd-mask], each
// once. A file with neither limits nor masks is refused as having no [limits]
// section. A mask line is refused naming its section and quoting the line:
// a key that is not a number above 0 (or the number of a key before it), a
// value that is not a number, the wrong count of values, a response corner
// with neither side or a low above its high, a THD+N that is not above 0; and
// a mask of fewer than two corners.
struct LimitsRead {
    std::vector<Limit> limits;
    std::vector<LimitMask> masks;  // response, THD, power THD: those the file gives, corners in increasing x
    QString error;
    std::string sha256;  // 64 lower-case hex digits; empty when the file was refused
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

// The verdicts as a run keeps them, in the same order.
std::vector<JudgedLimit> judgedLimits(const std::vector<LimitVerdict>& verdicts);

// A record judged against limits as a batch run judges its own: the figures
// of measuredFigures, each limit's verdict, as the run keeps them. A limit on
// a figure the record does not hold fails ("not measured").
std::vector<JudgedLimit> judgeRecord(const MeasurementRecord& record, const std::vector<Limit>& limits);
