// The amplifier model. Clipping is worked out exactly for a hard-clipped sine, so the
// level saturates smoothly towards the square wave and the distortion keeps rising.
#include "sim/amplifier_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// |H| of a Butterworth high-pass (first or second order) at x = f / corner.
double highPass(double x, int order)
{
    if (order >= 2) {
        const double x2 = x * x;
        return x2 / std::sqrt(1.0 + x2 * x2);
    }
    return x / std::sqrt(1.0 + x * x);
}

double lowPass(double x, int order)
{
    if (order >= 2)
        return 1.0 / std::sqrt(1.0 + x * x * x * x);
    return 1.0 / std::sqrt(1.0 + x * x);
}

// Mean square and fundamental amplitude of a unit-peak sine clipped at sin(alpha),
// over a quarter period (the clipped wave keeps quarter-wave symmetry).
struct ClippedWave {
    double meanSquare;
    double fundamentalPeak;
};

ClippedWave clippedWave(double overdrive)
{
    const double alpha = std::asin(1.0 / overdrive);
    const double level = std::sin(alpha);
    const double pi = std::numbers::pi;
    const double meanSquare =
        (2.0 / pi) * ((alpha / 2.0 - std::sin(2.0 * alpha) / 4.0) + (pi / 2.0 - alpha) * level * level);
    const double fundamentalPeak = (2.0 / pi) * (alpha + std::sin(alpha) * std::cos(alpha));
    return {meanSquare, fundamentalPeak};
}

}  // namespace

double bandResponse(const AmplifierModel& amp, double hz)
{
    if (!(hz > 0.0))
        return amp.lowCornerHz > 0.0 ? 0.0 : 1.0;
    double response = 1.0;
    if (amp.lowCornerHz > 0.0)
        response *= highPass(hz / amp.lowCornerHz, amp.lowOrder);
    if (amp.highCornerHz > 0.0)
        response *= lowPass(hz / amp.highCornerHz, amp.highOrder);
    return response;
}

double clippedSineRms(double sineVolts, double clipVolts)
{
    if (!(clipVolts > 0.0) || !(sineVolts > clipVolts))
        return sineVolts;
    const double overdrive = sineVolts / clipVolts;
    // Unit-peak wave scaled back to the sine's peak (sqrt 2 * rms).
    return std::sqrt(2.0 * clippedWave(overdrive).meanSquare) * sineVolts;
}

double clippedSineResiduePercent(double sineVolts, double clipVolts)
{
    if (!(clipVolts > 0.0) || !(sineVolts > clipVolts))
        return 0.0;
    const ClippedWave wave = clippedWave(sineVolts / clipVolts);
    const double fundamentalMeanSquare = wave.fundamentalPeak * wave.fundamentalPeak / 2.0;
    const double residue = std::sqrt(std::max(0.0, wave.meanSquare - fundamentalMeanSquare));
    return 100.0 * residue / std::sqrt(wave.meanSquare);
}

AmplifierOutput amplify(const AmplifierModel& amp, double inputVolts, double hz)
{
    AmplifierOutput out;
    out.noiseVolts = std::max(0.0, amp.noiseVolts);
    double unclipped = std::fabs(amp.gain * inputVolts) * bandResponse(amp, hz);
    if (amp.expandVolts > 0.0 && unclipped > amp.expandVolts)
        unclipped = amp.expandVolts * std::pow(unclipped / amp.expandVolts, expansionDbPerDb);
    if (amp.jumpVolts > 0.0 && unclipped >= amp.jumpVolts)
        unclipped *= amp.jumpTimes;
    out.signalVolts = clippedSineRms(unclipped, amp.clipVolts);
    if (!(out.signalVolts > 0.0))
        return out;

    const double floor = amp.thdFloorPercent *
                         (1.0 + (amp.thdCornerHz > 0.0 ? hz / amp.thdCornerHz : 0.0));
    double knee = 0.0;
    if (amp.clipVolts > 0.0)
        knee = amp.thdAtClipPercent * std::pow(std::min(unclipped / amp.clipVolts, 1.0),
                                               amp.clipKneeExponent);
    out.harmonicPercent = floor + knee + clippedSineResiduePercent(unclipped, amp.clipVolts);
    return out;
}

}  // namespace sim
