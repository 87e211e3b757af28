// The record of what was measured: the test settings the measurements ran
// with, the gain and source amplitude, the signal-to-noise ratio, the sweep
// table whose points hold each value only where it was measured, and the last
// power sweep (results/power_sweep.h). The window
// keeps its current record; a batch run builds its own. The data file, the
// report, the JSON and the graph all read it, and what derives from it (the
// level in dB, the points at the files' rounding, flatness) is worked out here
// once; the figures' roundings and texts are results/figure_text.h.
#pragma once

#include "results/curve.h"
#include "results/power_sweep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Texts are UTF-8 byte strings.

// The test conditions, as read from the inputs.
struct TestSettings {
    double outputLevel = 0;             // wanted 1 kHz output level across the load, Vrms
    std::string loadResistanceText;     // load in ohms, exactly as shown in the load combo
    std::string startFrequencyText;     // start frequency, Hz, in the form "####0E+00"
    std::string stopFrequencyText;      // stop frequency, Hz, same form
    std::uint16_t pointsPerDecade = 0;  // sweep points per decade
    std::uint16_t pointCount = 0;       // index of the last sweep point
    double thdScaleMax = 0;             // top of the THD scale, percent
    double responseMaxScale = 0;        // top of the response scale, dB
    double responseMinScale = 0;        // bottom of the response scale, dB
};

// The two sweeps over the frequency plan.
enum class SweepKind { Response, Thd };

// One point of the sweep table. A value is there only once a sweep has
// measured it.
struct SweepPoint {
    double frequencyHz = 0;
    std::optional<double> level;       // volts, linear; dB is worked out where it is shown
    std::optional<double> thdPercent;

    // The value a sweep of this kind stores.
    std::optional<double>& value(SweepKind kind) { return kind == SweepKind::Response ? level : thdPercent; }
    const std::optional<double>& value(SweepKind kind) const
    {
        return kind == SweepKind::Response ? level : thdPercent;
    }
};

// A sweep with pointCount n fills indices 0 to n. A sweep refuses a plan of
// more than sweepTableSize points before it sends its set-up line (after the
// test has measured the gain), and the data file and the report stop at the
// table's last index whatever pointCount holds, so every index they use lies
// inside the table.
constexpr std::size_t sweepTableSize = 256;
using SweepTable = std::array<SweepPoint, sweepTableSize>;

// The texts that describe the device under test.
struct DutText {
    std::string heading;
    std::string model;
    std::string serial;
    std::string comments;
};

// The frequency plan the stored sweeps ran on, and the output level the
// response's levels are measured against. The data file and the report show the
// points on this plan, whatever the inputs say since.
struct SweepPlan {
    std::string startFrequencyText;  // "####0E+00", as sent
    std::string stopFrequencyText;
    std::uint16_t pointsPerDecade = 0;
    std::uint16_t pointCount = 0;    // index of the last point
    double outputLevel = 0;          // Vrms, the response's 0 dB

    // Whether the two sweep the same frequencies.
    bool sameFrequencies(const SweepPlan& other) const;
    // The frequency of point i, in Hz: start x 10^(i / points per decade).
    double frequency(int i) const;
};

// The plan of a sweep run on these settings.
SweepPlan planOf(const TestSettings& settings);

struct MeasurementRecord {
    TestSettings settings;  // the inputs as last read

    std::optional<double> gain;        // DUT gain at 1 kHz, output volts per source volt
    std::string sourceAmplitudeText;   // source amplitude in volts, "####0E+00"
    std::string snrText;               // signal-to-noise ratio in dB, "##0.00"; empty: none
    std::optional<SweepPlan> sweepPlan;  // of the stored sweeps; none: no sweep stored
    SweepTable sweepTable{};
    std::int32_t responseSweepCount = 0;
    std::int32_t thdSweepCount = 0;
    std::optional<PowerSweep> powerSweep;  // the last one; none: none made
    std::vector<Curve> curves;             // every other X-Y result, in the order begun

    std::int32_t& sweepCount(SweepKind kind)
    {
        return kind == SweepKind::Response ? responseSweepCount : thdSweepCount;
    }

    // A sweep of this kind begins on this plan: its column is emptied for the
    // points it is to fill, and a plan of other frequencies than the stored
    // sweep's empties the other column too, so every value stands beside the
    // frequency it was measured at.
    void startSweep(SweepKind kind, const SweepPlan& plan);

    // Whether anything at all was measured: a gain, a ratio, a point, a
    // power sweep's step or a curve's point.
    bool anythingMeasured() const;

    // Forgets every measured value, the gain among them; the settings stay.
    void clearMeasurements();
};

// A level in dB against the wanted output level: 20 log10(level / outputLevel),
// 0 dB where there is no ratio to take (a level or output level of 0).
double levelDb(double levelVolts, double outputLevel);

// The index of the last point of a plan the files show: its pointCount, held
// inside the table.
std::size_t lastStoredPoint(const SweepPlan& plan);

// A point as the data file writes it: frequency to 1 decimal, level in dB to 3,
// THD to 4; a value not measured is none.
struct RoundedPoint {
    double frequencyHz = 0;
    std::optional<double> levelDb;
    std::optional<double> thdPercent;
};
RoundedPoint roundedPoint(const MeasurementRecord& record, std::size_t index);

// The sweeps' figures over the stored plan's points, from the points as the
// data file holds them: the point nearest 1 kHz (on the logarithmic frequency
// axis; the lower one of two as near), the largest deviation in dB of a
// measured level from its level (none when it was not measured), and the
// largest THD measured (none when none was).
struct SweepFigures {
    std::size_t referencePoint = 0;
    std::optional<double> flatnessDb;
    std::optional<double> thdMaxPercent;
};
SweepFigures sweepFigures(const MeasurementRecord& record);
