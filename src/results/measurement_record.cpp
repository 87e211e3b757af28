// What derives from the record.
#include "results/measurement_record.h"

#include "core/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

void MeasurementRecord::clearMeasurements()
{
    sweepTable.fill(SweepPoint{});
    settings.pointCount = 0;
    responseSweepCount = 0;
    thdSweepCount = 0;
    snrText.clear();
}

double levelDb(double levelVolts, double outputLevel)
{
    // A ratio with no output level (or no level) is no positive finite number;
    // log10OrZero makes that 0 dB.
    return 20 * log10OrZero(levelVolts / outputLevel);
}

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return roundToWhole(value * scale) / scale;
}

std::size_t lastStoredPoint(const TestSettings& settings)
{
    return std::min<std::size_t>(settings.pointCount, sweepTableSize - 1);
}

RoundedPoint roundedPoint(const MeasurementRecord& record, std::size_t index)
{
    const SweepPoint& point = record.sweepTable[index];
    RoundedPoint rounded;
    rounded.frequencyHz = roundedTo(point.frequencyHz, 1);
    rounded.levelDb = roundedTo(levelDb(point.level.value_or(0), record.settings.outputLevel), 3);
    rounded.thdPercent = roundedTo(point.thdPercent.value_or(0), 4);
    return rounded;
}

SweepFigures sweepFigures(const MeasurementRecord& record)
{
    const std::size_t last = lastStoredPoint(record.settings);
    SweepFigures figures;
    double distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i <= last; ++i) {
        const double frequency = record.sweepTable[i].frequencyHz;
        const double away = frequency > 0 ? std::fabs(std::log10(frequency / 1000)) : distance;
        if (away < distance) {
            distance = away;
            figures.referencePoint = i;
        }
    }
    const double reference = roundedPoint(record, figures.referencePoint).levelDb;
    for (std::size_t i = 0; i <= last; ++i) {
        const RoundedPoint point = roundedPoint(record, i);
        figures.flatnessDb = std::max(figures.flatnessDb, std::fabs(point.levelDb - reference));
        figures.thdMaxPercent = std::max(figures.thdMaxPercent, point.thdPercent);
    }
    return figures;
}
