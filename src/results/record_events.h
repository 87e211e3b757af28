// What a measurement changes in the record, one event at a time, in the
// order it happened. A procedure makes the events; applyRecordEvent is the one
// place that writes them into a record, and whoever shows the record (the
// window's graph and readouts, a batch run's progress, the history) reacts
// to an event once it is applied.
#pragma once

#include "results/curve.h"
#include "results/measurement_record.h"
#include "results/power_sweep.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace record_event {

// The test inputs as read for a measurement, and as its plan left them (a
// number of points per decade the analyzer does not offer becomes 10).
struct SettingsRead {
    TestSettings settings;
};

// A gain measurement ended: its gain and the source amplitude that reaches
// the output level, or none when nothing was measured (an earlier gain then
// stays in the record; the readout shows none).
struct GainTaken {
    std::optional<double> gain;
    std::string sourceAmplitudeText;
};

// The test guard refused the test after the gain; the record keeps what it had.
struct TestRefused {
    bool lowGain = false;  // refused for the gain rather than the source amplitude
};

// The signal-to-noise ratio, "##0.00"; empty: it could not be measured.
struct SignalToNoiseTaken {
    std::string text;
};

// A sweep's set-up line has gone: its column is emptied for the points of
// the plan these settings make.
struct SweepStarted {
    SweepKind kind = SweepKind::Response;
    TestSettings planned;
};

struct SweepPointTaken {
    SweepKind kind = SweepKind::Response;
    int index = 0;
    double frequencyHz = 0;
    double reading = 0;
};

// Every point of the sweep was read: it counts.
struct SweepCompleted {
    SweepKind kind = SweepKind::Response;
};

// A power sweep begins afresh with its settings (and no steps yet).
struct PowerSweepStarted {
    PowerSweep sweep;
};

struct PowerStepTaken {
    PowerStep step;
};

// What ended the power sweep.
struct PowerSweepEnded {
    PowerSweepEnd end = PowerSweepEnd::Unfinished;
};

// A curve begins with its names and units (its points, if any, are dropped):
// it is the record's curve of that channel and name from now on, in place of
// one measured before.
struct CurveStarted {
    Curve curve;
};

// A point of the curve of that channel and name.
struct CurvePointTaken {
    std::string channel;
    std::string name;
    CurvePoint point;
};

}  // namespace record_event

using RecordEvent =
    std::variant<record_event::SettingsRead, record_event::GainTaken, record_event::TestRefused,
                 record_event::SignalToNoiseTaken, record_event::SweepStarted, record_event::SweepPointTaken,
                 record_event::SweepCompleted, record_event::PowerSweepStarted, record_event::PowerStepTaken,
                 record_event::PowerSweepEnded, record_event::CurveStarted, record_event::CurvePointTaken>;

// Writes what the event changes into the record.
void applyRecordEvent(MeasurementRecord& record, const RecordEvent& event);

// The record's curve of that channel and name; none when none began.
Curve* findCurve(MeasurementRecord& record, const std::string& channel, const std::string& name);
const Curve* findCurve(const MeasurementRecord& record, const std::string& channel, const std::string& name);
