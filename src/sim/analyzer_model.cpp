// The analyzer model. The code reader walks the line once, each step consuming at
// least one byte, so any byte sequence ends in a bounded number of steps.
#include "sim/analyzer_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace sim {

namespace {

// Instrument pace, in milliseconds after the line: one measurement, one sweep point.
constexpr double errorMs = 50.0;

// Time from the line until a single triggered reading is ready: 300 ms for AC and DC level, 1000
// ms for S/N, and 600 ms for SINAD, distortion and distortion level.
double measurementMs(Measurement m)
{
    switch (m) {
    case Measurement::AcLevel:
    case Measurement::DcLevel:
        return 300.0;
    case Measurement::SignalToNoise:
        return 1000.0;
    default:
        return 600.0;
    }
}

// Per-point pace of a sweep, half the single-reading time; sweep multiplies it by the point's
// position, so the third point of an AC-level sweep is ready at 450 ms.
double sweepPointMs(Measurement m)
{
    switch (m) {
    case Measurement::AcLevel:
    case Measurement::DcLevel:
        return 150.0;
    case Measurement::SignalToNoise:
        return 500.0;
    default:
        return 250.0;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A cursor over one code line: peek shows upper-cased characters and NUL past the end, and advance
// stops at the end, so reading a unit at the end of a line cannot overrun.
class CodeReader {
public:
    explicit CodeReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const
    {
        return pos_ + ahead < text_.size() ? upper(text_[pos_ + ahead]) : '\0';
    }
    void advance(std::size_t count) { pos_ = std::min(text_.size(), pos_ + count); }

    void skipBlanks()
    {
        while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Digits with at most one point, then an exponent only when "E" is followed by
    // digits (with an optional sign), so "1E" before a unit stays a plain 1.
    // Empty when no digit is there.
    std::string_view number()
    {
        const std::size_t begin = pos_;
        std::size_t end = begin;
        bool digits = false;
        while (end < text_.size() && isDigit(text_[end])) {
            ++end;
            digits = true;
        }
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            while (end < text_.size() && isDigit(text_[end])) {
                ++end;
                digits = true;
            }
        }
        // A lone point has no digits, so "." returns empty without moving the cursor; each caller
        // then ends the line with an error.
        if (!digits)
            return {};
        if (end < text_.size() && upper(text_[end]) == 'E') {
            std::size_t e = end + 1;
            if (e < text_.size() && (text_[e] == '+' || text_[e] == '-'))
                ++e;
            if (e < text_.size() && isDigit(text_[e])) {
                while (e < text_.size() && isDigit(text_[e]))
                    ++e;
                end = e;
            }
        }
        pos_ = end;
        return text_.substr(begin, end - begin);
    }

    // The two-letter unit after a number, blanks allowed before it.
    std::string unit()
    {
        skipBlanks();
        // Two characters are taken even when they are not letters; past the end they are NULs,
        // which match no unit, so "FR1" at the end of a line is an invalid code.
        std::string u{peek(0), peek(1)};
        advance(2);
        return u;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The value of a number text as strtod would read it (correctly rounded), or NaN.
double numberValue(std::string_view text)
{
    // The reader's text has no sign and at least one digit, so from_chars fails here only on
    // overflow: "1E999" comes back as NaN, which then fails the range test.
    double value = NAN;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return NAN;
    return value;
}

// "FR1KZ", "FA20000E-3HZ": the number and its unit, in hertz.
AnalyzerError readFrequency(CodeReader& in, double& target)
{
    in.skipBlanks();
    const std::string_view text = in.number();
    if (text.empty())
        return AnalyzerError::InvalidCode;
    const std::string unit = in.unit();
    // The unit is checked before the range, so an unknown unit is an invalid code even for an
    // out-of-range number. Example: "FA20000E-3HZ" is 20 Hz; "FR1KZ" is 1 × 1000 = 1000 Hz.
    double hz = numberValue(text);
    if (unit == "KZ")
        hz *= 1000.0;
    else if (unit != "HZ")
        return AnalyzerError::InvalidCode;
    // The negated test sends NaN to out of range as well; on any error the target keeps its old
    // value.
    if (!(hz >= sourceMinHz && hz <= sourceMaxHz))
        return AnalyzerError::ValueOutOfRange;
    target = hz;
    return AnalyzerError::None;
}

// "AP 100MV", "AP14140E-5VL": the source level in volts.
AnalyzerError readLevel(CodeReader& in, double& target)
{
    in.skipBlanks();
    const std::string_view text = in.number();
    if (text.empty())
        return AnalyzerError::InvalidCode;
    const std::string unit = in.unit();
    double volts = numberValue(text);
    // "AP 100MV" gives 0.1 V; "AP 7VL" is above 6 V, so it is refused and the old level stays.
    if (unit == "MV")
        volts /= 1000.0;
    else if (unit != "VL")
        return AnalyzerError::InvalidCode;
    if (!(volts >= 0.0 && volts <= sourceMaxVolts))
        return AnalyzerError::ValueOutOfRange;
    target = volts;
    return AnalyzerError::None;
}

}  // namespace

int sweepPointsPerDecade(int resolution)
{
    // Index 0 (17.0, or 17 with no suffix) and index 4 both give 10 points per decade.
    static constexpr int perDecade[10] = {10, 1, 2, 5, 10, 20, 50, 100, 200, 500};
    return (resolution >= 0 && resolution <= 9) ? perDecade[resolution] : 10;
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    // Halfway values go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2; infinities
    // and NaN pass through unchanged.
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

double sweepSteps(double startHz, double stopHz, int pointsPerDecade)
{
    // Example: 20 Hz to 20 kHz at 10 per decade is 10 × 3 = 30 steps, so 31 readings.
    return roundHalfEven(pointsPerDecade * std::log10(stopHz / startHz));
}

void AnalyzerModel::clear() { settings_ = AnalyzerSettings{}; }

std::vector<Reading> AnalyzerModel::runLine(std::string_view codes, const AmplifierModel& amp)
{
    CodeReader in(codes);
    // These flags only choose what the line answers with once it has been read through; the last T
    // or W code wins, and CL resets both.
    bool trigger = false;
    bool startSweep = false;
    AnalyzerError error = AnalyzerError::None;

    while (error == AnalyzerError::None) {
        in.skipBlanks();
        if (in.atEnd())
            break;
        const char first = in.peek(0);

        // "17.3SP" sets resolution 3 (5 per decade) and "17SP" sets 0; "17.35SP" is error 23;
        // "1E2SP" and "123SP" are error 22; other prefixes such as "5SP" are read and ignored.
        if (isDigit(first) || first == '.') {
            // Special function "nn.nSP"; only 17 (sweep resolution) does anything here.
            const std::string_view text = in.number();
            if (text.empty() || in.unit() != "SP") {
                error = AnalyzerError::InvalidCode;
                break;
            }
            if (text.find_first_of("eE") != std::string_view::npos) {
                error = AnalyzerError::SpecialPrefix;
                break;
            }
            const std::size_t point = text.find('.');
            const std::string_view prefix = text.substr(0, point);
            const std::string_view suffix =
                point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
            if (prefix.empty() || prefix.size() > 2) {
                error = AnalyzerError::SpecialPrefix;
                break;
            }
            if (prefix == "17") {
                if (suffix.size() > 1) {
                    error = AnalyzerError::SpecialSuffix;
                    break;
                }
                // The suffix holds only digits because number() read it, so this is 0..9.
                settings_.sweepResolution = suffix.empty() ? 0 : suffix[0] - '0';
            }
            continue;
        }

        const char second = in.peek(1);
        // The first character is already upper-cased, so "m3" is read as "M3"; the second is the
        // next character, upper-cased, or NUL at the end.
        if (!isLetter(first)) {
            error = AnalyzerError::InvalidCode;
            break;
        }
        in.advance(2);

        if (isDigit(second)) {
            const int n = second - '0';
            switch (first) {
            case 'M':
                if (n == 1)
                    settings_.measurement = Measurement::AcLevel;
                else if (n == 2)
                    settings_.measurement = Measurement::Sinad;
                else if (n == 3)
                    settings_.measurement = Measurement::Distortion;
                else
                    error = AnalyzerError::InvalidCode;
                break;
            case 'S':
                if (n == 1)
                    settings_.measurement = Measurement::DcLevel;
                else if (n == 2)
                    settings_.measurement = Measurement::SignalToNoise;
                else if (n == 3)
                    settings_.measurement = Measurement::DistortionLevel;
                else
                    error = AnalyzerError::InvalidCode;
                break;
            case 'L':
                if (n <= 2)
                    settings_.lowPassFilter = n;
                else
                    error = AnalyzerError::InvalidCode;
                break;
            case 'H':
                if (n <= 2)
                    settings_.highPassFilter = n;
                else
                    error = AnalyzerError::InvalidCode;
                break;
            case 'T':
                if (n <= 3) {
                    settings_.trigger = n;
                    trigger = n != 1;  // T1 is hold
                } else {
                    error = AnalyzerError::InvalidCode;
                }
                break;
            case 'W':
                if (n <= 1)
                    startSweep = n == 1;
                else
                    error = AnalyzerError::InvalidCode;
                break;
            default:
                error = AnalyzerError::InvalidCode;
                break;
            }
            continue;
        }

        const std::string code{first, second};
        if (code == "AU") {
            // Automatic operation: ranges are always automatic here.
        } else if (code == "CL") {
            // CL also drops a trigger or sweep start seen earlier in the same line, so "T2CL"
            // reads nothing.
            clear();
            trigger = false;
            startSweep = false;
        } else if (code == "FR") {
            error = readFrequency(in, settings_.sourceHz);
        } else if (code == "FA") {
            error = readFrequency(in, settings_.sweepStartHz);
        } else if (code == "FB") {
            error = readFrequency(in, settings_.sweepStopHz);
        } else if (code == "AP") {
            error = readLevel(in, settings_.sourceVolts);
        } else {
            error = AnalyzerError::InvalidCode;
        }
    }

    // An error answers with one error reading at the 50 ms pace, in place of any measurement the
    // line asked for.
    if (error != AnalyzerError::None)
        return {Reading{0.0, error, errorMs}};
    // A sweep start wins over a trigger in the same line: "T2W1" answers with the sweep readings
    // only.
    if (startSweep)
        return sweep(amp);
    if (trigger) {
        Reading reading = measure(amp, settings_.sourceHz);
        reading.freeRun = settings_.trigger == 0;
        return {reading};
    }
    return {};
}

std::vector<Reading> AnalyzerModel::sweep(const AmplifierModel& amp) const
{
    const double start = settings_.sweepStartHz;
    const double stop = settings_.sweepStopHz;
    // Start and stop were each range-checked when they were set, but only here are they checked
    // against each other; stop below start is error 20.
    if (stop < start)
        return {Reading{0.0, AnalyzerError::ValueOutOfRange, errorMs}};
    const int perDecade = sweepPointsPerDecade(settings_.sweepResolution);
    const double steps = sweepSteps(start, stop, perDecade);
    // The negated test also catches a NaN step count. Example: 20 Hz to 100 kHz at 50 per decade
    // is round(184.95) = 185 steps and is accepted; at 100 per decade it is 370 steps, error 32.
    if (!(steps >= 0.0 && steps + 1.0 <= sweepMaxReadings))
        return {Reading{0.0, AnalyzerError::TooManySweepPoints, errorMs}};

    const int count = static_cast<int>(steps) + 1;
    const double pointMs = sweepPointMs(settings_.measurement);
    std::vector<Reading> readings;
    readings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Points are evenly spaced on a log scale, and the last lands exactly on stop only when
        // the step count needed no rounding: 20 Hz to 100 kHz at 10 per decade ends near 100237
        // Hz.
        const double hz = start * std::pow(10.0, static_cast<double>(i) / perDecade);
        Reading reading = measure(amp, hz);
        reading.readyAfterMs = (i + 1) * pointMs;
        readings.push_back(reading);
    }
    return readings;
}

Reading AnalyzerModel::measure(const AmplifierModel& amp, double hz) const
{
    const AmplifierOutput out = amplify(amp, settings_.sourceVolts, hz);
    // Noise adds in power: the analyzer's own 1 µV joins the amplifier's noise, and the level is
    // signal and noise together, so an idle amplifier still reads its noise.
    const double noise = std::hypot(out.noiseVolts, analyzerNoiseVolts);
    const double level = std::hypot(out.signalVolts, noise);
    const Measurement m = settings_.measurement;
    Reading reading{0.0, AnalyzerError::None, measurementMs(m)};

    switch (m) {
    case Measurement::AcLevel:
        reading.value = level;
        return reading;
    case Measurement::DcLevel:
        reading.value = 0.0;  // the amplifier has no offset in this model
        return reading;
    default:
        break;
    }

    // Under 50 mV in all, S/N, SINAD and distortion give error 96 at the measurement's usual pace;
    // AC and DC level were answered above.
    if (!(level >= minSignalVolts)) {
        reading.error = AnalyzerError::NoSignal;
        return reading;
    }
    // The analyzer measures distortion as THD+N: everything but the fundamental,
    // relative to the whole input.
    const double residue =
        std::min(level, std::hypot(out.signalVolts * out.harmonicPercent / 100.0, noise));
    switch (m) {
    case Measurement::SignalToNoise:
        // S/N sets the whole level against noise alone: the same 10 V over about 100 µV of noise
        // gives about 100 dB.
        reading.value = 20.0 * std::log10(level / noise);
        break;
    case Measurement::Sinad:
        reading.value = 20.0 * std::log10(level / residue);
        break;
    case Measurement::DistortionLevel:
        reading.value = residue;
        break;
    default:
        // Reached only for distortion (M3): the residue as a percentage of the whole level.
        reading.value = 100.0 * residue / level;
        break;
    }
    return reading;
}

}  // namespace sim
