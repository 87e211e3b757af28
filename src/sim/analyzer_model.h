// The HP 8903B audio analyzer as the bench simulator plays it: it reads the HP-IB code
// lines the program sends, keeps its settings, drives the amplifier model from its
// source and answers with readings, each stamped with when it would be ready.
#pragma once

#include "sim/amplifier_model.h"

#include <string_view>
#include <vector>

namespace sim {

// The analyzer's own error numbers, sent as error readings.
enum class AnalyzerError {
    None = 0,
    ValueOutOfRange = 20,     // source level above 6 V, frequency outside 20 Hz..100 kHz, stop below start
    SpecialPrefix = 22,       // a special function that is not a number 0..99
    SpecialSuffix = 23,       // special function 17 with a suffix other than .0 .. .9
    InvalidCode = 24,         // any code or character the analyzer cannot read
    TooManySweepPoints = 32,  // a sweep of more than 256 readings
    NoSignal = 96,            // too little signal for S/N or distortion
};

enum class Measurement { AcLevel, Sinad, Distortion, DcLevel, SignalToNoise, DistortionLevel };

// The settings a line changes; the defaults are the power-on state "CL" and device clear return to.
struct AnalyzerSettings {
    double sourceHz = 1000.0;
    double sourceVolts = 0.5;
    Measurement measurement = Measurement::AcLevel;
    int lowPassFilter = 0;   // L0..L2, kept but not modelled
    int highPassFilter = 0;  // H0..H2, kept but not modelled
    int trigger = 0;         // T0 free run, T1 hold, T2 immediate, T3 with settling
    double sweepStartHz = 20.0;
    double sweepStopHz = 20000.0;
    int sweepResolution = 0;  // suffix n of special function 17.n
};

struct Reading {
    double value = 0;  // volts, dB or percent, as the measurement gives
    AnalyzerError error = AnalyzerError::None;
    double readyAfterMs = 0;  // at the instrument's own pace, counted from the line
    bool freeRun = false;     // the one reading of a line that leaves it in free run (T0)
};

inline constexpr double sourceMaxVolts = 6.0;
inline constexpr double sourceMinHz = 20.0;
inline constexpr double sourceMaxHz = 100000.0;
inline constexpr int sweepMaxReadings = 256;
// Below this input level the analyzer reports no signal for S/N and distortion.
inline constexpr double minSignalVolts = 0.05;
// The analyzer's own input noise, added to whatever the amplifier puts out.
inline constexpr double analyzerNoiseVolts = 1e-6;

// Points per decade for special function 17.n: 17.0 gives 10, 17.1..17.9 give
// 1, 2, 5, 10, 20, 50, 100, 200, 500; anything else 10.
int sweepPointsPerDecade(int resolution);

// The number of steps of a sweep, round(pointsPerDecade * log10(stop / start)) with halves
// to even; the sweep sends one reading more than this. Not finite for bad frequencies.
double sweepSteps(double startHz, double stopHz, int pointsPerDecade);

// The nearest whole number, halfway cases to the even one.
double roundHalfEven(double value);

class AnalyzerModel {
public:
    // Runs one line of codes (packed or blank-separated) against the amplifier and returns
    // what the analyzer sends for it: nothing, one reading, one reading per sweep point, or
    // one error reading when a code is bad (the codes before it keep their effect).
    // A line reads only when it holds a trigger (T0, T2, T3) or starts a sweep (W1).
    std::vector<Reading> runLine(std::string_view codes, const AmplifierModel& amp);

    // Back to the power-on settings (the "CL" code and a device clear).
    void clear();

    // What the analyzer reads at the given source frequency with its present settings.
    Reading measure(const AmplifierModel& amp, double hz) const;

    const AnalyzerSettings& settings() const { return settings_; }

private:
    std::vector<Reading> sweep(const AmplifierModel& amp) const;

    AnalyzerSettings settings_;
};

}  // namespace sim
