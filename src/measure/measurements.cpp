// Command sequences for the analyzer: purge, one set-up line, the readings,
// standby. A link failure ends a sequence at its step, after the link's message;
// so does an analyzer error reading, after which the link has sent standby itself.
// Nothing of a reading that failed is stored, drawn or counted. No line carries a
// number that is not finite: such an input is refused before anything is sent.
#include "measure/measurements.h"

#include "core/bench_state.h"
#include "core/leading_number.h"
#include "core/number_text.h"
#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "link/gpib_link.h"
#include "measure/test_inputs.h"
#include "platform/host.h"
#include "platform/prompts.h"

#include <cmath>
#include <optional>

namespace {

struct SweepKind {
    const char* measurementCodes;
    double SweepPoint::*field;
    std::int32_t BenchState::*counter;
    void (*beginCurve)();
    void (*plotPoint)(int, QRgb);
};

const SweepKind responseSweep{"M1 L0 W1 T0", &SweepPoint::level, &BenchState::responseSweepCount,
                              beginResponseCurve, plotResponsePoint};
const SweepKind thdSweep{"M3 L2 W1 T0", &SweepPoint::thdPercent, &BenchState::thdSweepCount,
                         beginThdCurve, plotThdPoint};

// A plan with a frequency that is not a finite number ("inf" would go on the
// wire), a plan the table cannot hold, or one that runs backwards, is refused
// before anything is sent, stored, drawn or counted.
bool planRefused()
{
    const TestSettings& settings = benchState.testSettings;
    const std::optional<double> start = finiteLeadingNumber(settings.startFrequencyText);
    const std::optional<double> stop = finiteLeadingNumber(settings.stopFrequencyText);
    if (!start || !stop) {
        platform::showMessage(start ? stopNotFiniteMessage : startNotFiniteMessage, std::nullopt);
        return true;
    }
    if (*stop < *start) {
        platform::showMessage(reversedPlanMessage, std::nullopt);
        return true;
    }
    return false;
}

bool planTooLarge()
{
    if (benchState.testSettings.pointCount >= sweepTableSize) {
        platform::showMessage(oversizedPlanMessage, std::nullopt);
        return true;
    }
    return false;
}

void runSweep(const SweepKind& kind)
{
    const TestSettings& settings = benchState.testSettings;
    const QRgb colour = curveColour(benchState.*kind.counter);
    if (planRefused())
        return;
    const std::string code = sweepResolutionCode();
    if (planTooLarge())
        return;

    if (!purgeInput())
        return;
    if (!sendLine("AP" + benchState.sourceAmplitudeText + "VL" + "FA" + settings.startFrequencyText + "HZ"
                  + "FB" + settings.stopFrequencyText + "HZ" + code + kind.measurementCodes))
        return;

    drawDecadeGrid();
    kind.beginCurve();
    for (int i = 0; i <= settings.pointCount; ++i) {
        const std::optional<double> reading = readReading();
        if (!reading)
            return;
        SweepPoint& point = benchState.sweepTable[std::size_t(i)];
        point.*kind.field = *reading;
        point.frequencyHz = pointFrequency(i);
        kind.plotPoint(i, colour);
    }
    ++(benchState.*kind.counter);
    enterStandby();
}

}  // namespace

std::string measureGain(double sourceMillivolts)
{
    // No source amplitude reaches such a level; the test guard says so.
    if (!std::isfinite(benchState.testSettings.outputLevel))
        return {};
    if (!purgeInput())
        return {};
    if (!sendLine("AU FR1KZ AP" + plainNumberText(sourceMillivolts) + "MV M1 L1 T3"))
        return {};
    platform::sleepMilliseconds(500);
    const std::optional<double> level = readReading();
    if (!level)
        return {};
    const double gain = *level / (sourceMillivolts / 1000);
    benchState.sourceAmplitudeText = scientificText(benchState.testSettings.outputLevel / gain);
    enterStandby();
    benchState.gain = gain;
    return formatNumber(gain, "#0.000");
}

std::string measureSignalToNoise()
{
    if (!purgeInput())
        return {};
    if (!sendLine("AP" + benchState.sourceAmplitudeText + "VL FR1KZ S2 L1 T3"))
        return {};
    const std::optional<double> ratio = readReading();
    if (!ratio)
        return {};
    enterStandby();
    return formatNumber(*ratio, "##0.00");
}

void runResponseSweep()
{
    runSweep(responseSweep);
}

void runThdSweep()
{
    runSweep(thdSweep);
}
