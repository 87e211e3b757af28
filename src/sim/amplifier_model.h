// The amplifier under test as the simulated analyzer sees it: a gain with a band-pass
// response, an output noise floor, a clipping level, and harmonic distortion that rises
// with frequency and steeply towards clipping; and, when told, an amplifier that
// misbehaves as its output grows (one that breaks into oscillation, one whose gain
// expands). Pure functions of the settings.
#pragma once

namespace sim {

struct AmplifierModel {
    double gain = 20.0;              // mid-band voltage gain (26 dB); 0 is a dead amplifier
    double lowCornerHz = 10.0;       // -3 dB corner at the bottom of the band; 0: DC coupled
    int lowOrder = 1;                // high-pass order there, 1 or 2
    double highCornerHz = 80000.0;   // -3 dB corner at the top of the band
    int highOrder = 1;               // low-pass order there, 1 or 2
    double noiseVolts = 100e-6;      // output noise, rms
    double clipVolts = 30.0;         // rms of the largest sine the output gives unclipped
    double thdFloorPercent = 0.003;  // harmonic distortion at low frequency and low level
    double thdCornerHz = 5000.0;     // the floor grows as (1 + f / thdCornerHz)
    double thdAtClipPercent = 10.0;  // extra distortion reached just at clipping ...
    double clipKneeExponent = 8.0;   // ... growing as (output / clipVolts) ^ exponent
    // From an output of jumpVolts on (before clipping; 0: never) the output is
    // jumpTimes what the gain gives, as when the amplifier breaks into oscillation.
    double jumpVolts = 0.0;
    double jumpTimes = 2.0;
    // From an output of expandVolts on (before clipping; 0: never) the gain expands:
    // the output rises by expansionDbPerDb dB for each dB of its input.
    double expandVolts = 0.0;
};

inline constexpr double expansionDbPerDb = 1.25;

struct AmplifierOutput {
    double signalVolts = 0;      // rms of the output signal (the clipped waveform if clipped)
    double noiseVolts = 0;       // rms noise at the output
    double harmonicPercent = 0;  // harmonic residue relative to the output signal
};

// The response at the frequency relative to mid-band, 0..1 (band-edge filters only).
double bandResponse(const AmplifierModel& amp, double hz);

// The output for a sine input of the given rms level and frequency.
AmplifierOutput amplify(const AmplifierModel& amp, double inputVolts, double hz);

// A sine of rms sineVolts hard-clipped where a sine of rms clipVolts would peak:
// the rms of the clipped wave, and its harmonic residue in percent of that rms.
// Below clipping the first is sineVolts and the second 0.
double clippedSineRms(double sineVolts, double clipVolts);
double clippedSineResiduePercent(double sineVolts, double clipVolts);

}  // namespace sim
