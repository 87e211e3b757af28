// What derives from the record.
#include "results/measurement_record.h"

#include "core/number_text.h"
#include "results/figure_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool SweepPlan::sameFrequencies(const SweepPlan& other) const
{
    // The start and stop are compared as texts, as sent, not as values. The output level is left
    // out, so a response sweep at another level still counts as the same frequencies.
    return startFrequencyText == other.startFrequencyText && stopFrequencyText == other.stopFrequencyText
           && pointsPerDecade == other.pointsPerDecade && pointCount == other.pointCount;
}

double SweepPlan::frequency(int i) const
{
    // A pointsPerDecade of 0 gives every point the start frequency and avoids a division by zero.
    // With 10 per decade from "20", point 17 is 20 x 10^1.7, about 1002.4 Hz; the stop text is
    // never used here.
    const double start = numericValue(startFrequencyText);
    if (pointsPerDecade == 0)
        return start;
    return std::pow(10.0, double(i) / pointsPerDecade) * start;
}

SweepPlan planOf(const TestSettings& settings)
{
    return {settings.startFrequencyText, settings.stopFrequencyText, settings.pointsPerDecade,
            settings.pointCount, settings.outputLevel};
}

void MeasurementRecord::startSweep(SweepKind kind, const SweepPlan& plan)
{
    const bool samePlan = sweepPlan && sweepPlan->sameFrequencies(plan);
    // A new plan, or none stored, empties both columns and every point's frequency. The same
    // frequencies empty only this kind's column, so the other sweep's values stay beside the
    // frequencies they were measured at.
    if (!samePlan) {
        sweepTable.fill(SweepPoint{});
        sweepPlan = plan;
    } else {
        // Only this kind's values are reset; each point keeps its frequency.
        for (SweepPoint& point : sweepTable)
            point.value(kind).reset();
        // The levels are measured against the response's own output level.
        if (kind == SweepKind::Response)
            sweepPlan->outputLevel = plan.outputLevel;
    }
}

bool MeasurementRecord::anythingMeasured() const
{
    if (gain || !snrText.empty() || (powerSweep && !powerSweep->steps.empty()))
        return true;
    if (std::any_of(curves.begin(), curves.end(), [](const Curve& curve) { return !curve.points.empty(); }))
        return true;
    return std::any_of(sweepTable.begin(), sweepTable.end(),
                       [](const SweepPoint& point) { return point.level || point.thdPercent; });
}

void MeasurementRecord::clearMeasurements()
{
    // Of the settings, only pointCount is reset here; the rest stay.
    sweepTable.fill(SweepPoint{});
    sweepPlan.reset();
    settings.pointCount = 0;
    responseSweepCount = 0;
    thdSweepCount = 0;
    snrText.clear();
    gain.reset();
    sourceAmplitudeText.clear();
    powerSweep.reset();
    curves.clear();
}

double levelDb(double levelVolts, double outputLevel)
{
    // A ratio with no output level (or no level) is no positive finite number;
    // log10OrZero makes that 0 dB.
    return 20 * log10OrZero(levelVolts / outputLevel);
}

std::size_t lastStoredPoint(const SweepPlan& plan)
{
    // pointCount is the last index, not a count: 10 gives indices 0 to 10, and 300 is held to 255.
    return std::min<std::size_t>(plan.pointCount, sweepTableSize - 1);
}

RoundedPoint roundedPoint(const MeasurementRecord& record, std::size_t index)
{
    const SweepPoint& point = record.sweepTable[index];
    RoundedPoint rounded;
    // A point stands at the frequency it was measured at; one not measured at
    // all at the frequency of its place in the plan.
    const bool measured = point.level || point.thdPercent;
    // A never-measured point with no stored plan keeps its own frequencyHz, which is 0 after the
    // table was filled.
    rounded.frequencyHz = roundedFrequencyHz(
        measured || !record.sweepPlan ? point.frequencyHz : record.sweepPlan->frequency(int(index)));
    // Without a stored plan, levels are taken against the settings' output level.
    const double outputLevel = record.sweepPlan ? record.sweepPlan->outputLevel : record.settings.outputLevel;
    if (point.level)
        rounded.levelDb = roundedLevelDb(levelDb(*point.level, outputLevel));
    if (point.thdPercent)
        rounded.thdPercent = roundedThdPercent(*point.thdPercent);
    return rounded;
}

SweepFigures sweepFigures(const MeasurementRecord& record)
{
    SweepFigures figures;
    if (!record.sweepPlan)
        return figures;
    const std::size_t last = lastStoredPoint(*record.sweepPlan);
    double distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i <= last; ++i) {
        const double frequency = record.sweepPlan->frequency(int(i));
        // Distance is |log10(f / 1000)|. Because the comparison below is strict, a tie keeps the
        // earlier, lower point. A frequency that is not positive gets the current best distance,
        // so it is never chosen.
        const double away = frequency > 0 ? std::fabs(std::log10(frequency / 1000)) : distance;
        if (away < distance) {
            distance = away;
            figures.referencePoint = i;
        }
    }
    // If the reference point has no level, flatness stays none however many other levels were
    // measured.
    const std::optional<double> reference = roundedPoint(record, figures.referencePoint).levelDb;
    for (std::size_t i = 0; i <= last; ++i) {
        const RoundedPoint point = roundedPoint(record, i);
        // Both levels are already rounded as the data file holds them, so flatness matches the
        // file's rows. With a reference of -0.012 dB and a point at -0.093 dB, the deviation is
        // 0.081.
        if (reference && point.levelDb)
            figures.flatnessDb = std::max(figures.flatnessDb.value_or(0), std::fabs(*point.levelDb - *reference));
        if (point.thdPercent)
            figures.thdMaxPercent = std::max(figures.thdMaxPercent.value_or(0), *point.thdPercent);
    }
    return figures;
}
