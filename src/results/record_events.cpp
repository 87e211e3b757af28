/*
 * Folds a run's events into a MeasurementRecord, one event at a time, each alternative of the
 * event variant changing only the part of the record it concerns. Sweep points go straight into
 * the table by index, while power steps and curve points are kept only once a PowerSweepStarted or
 * CurveStarted has made their sweep or curve. findCurve shares one search with the event code, for
 * const and non-const records alike.
 */
#include "results/record_events.h"

#include <algorithm>
#include <type_traits>

namespace {

// One template serves both overloads of findCurve, keeping the record's constness in the pointer
// it returns. It finds the first curve with that channel and name, or null.
template <typename Record>
auto* curveOf(Record& record, const std::string& channel, const std::string& name)
{
    const auto found = std::find_if(record.curves.begin(), record.curves.end(), [&](const Curve& curve) {
        return curve.channel == channel && curve.name == name;
    });
    return found == record.curves.end() ? nullptr : &*found;
}

}  // namespace

Curve* findCurve(MeasurementRecord& record, const std::string& channel, const std::string& name)
{
    return curveOf(record, channel, name);
}

const Curve* findCurve(const MeasurementRecord& record, const std::string& channel, const std::string& name)
{
    return curveOf(record, channel, name);
}

void applyRecordEvent(MeasurementRecord& record, const RecordEvent& event)
{
    using namespace record_event;
    std::visit(
        [&record](const auto& what) {
            using What = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<What, SettingsRead>) {
                record.settings = what.settings;
            } else if constexpr (std::is_same_v<What, GainTaken>) {
                // A gain event without a gain leaves the earlier gain and source amplitude text as
                // they were.
                if (what.gain) {
                    record.gain = what.gain;
                    record.sourceAmplitudeText = what.sourceAmplitudeText;
                }
            } else if constexpr (std::is_same_v<What, TestRefused>) {
                // Nothing is measured: the record stays as it was.
            } else if constexpr (std::is_same_v<What, SignalToNoiseTaken>) {
                // An empty text is stored too, and reads as no ratio.
                record.snrText = what.text;
            } else if constexpr (std::is_same_v<What, SweepStarted>) {
                record.startSweep(what.kind, planOf(what.planned));
            } else if constexpr (std::is_same_v<What, SweepPointTaken>) {
                // A point outside the table is dropped without a trace.
                if (what.index < 0 || std::size_t(what.index) >= record.sweepTable.size())
                    return;
                SweepPoint& point = record.sweepTable[std::size_t(what.index)];
                point.value(what.kind) = what.reading;
                // Each sweep kind writing this point sets its frequency, the later write winning.
                point.frequencyHz = what.frequencyHz;
            } else if constexpr (std::is_same_v<What, SweepCompleted>) {
                ++record.sweepCount(what.kind);
            } else if constexpr (std::is_same_v<What, PowerSweepStarted>) {
                // The started sweep's settings are copied and any steps it carried are dropped, so
                // only steps taken afterwards are kept.
                record.powerSweep = what.sweep;
                record.powerSweep->steps.clear();
            } else if constexpr (std::is_same_v<What, PowerStepTaken>) {
                if (record.powerSweep)
                    record.powerSweep->steps.push_back(what.step);
            } else if constexpr (std::is_same_v<What, PowerSweepEnded>) {
                if (record.powerSweep)
                    record.powerSweep->end = what.end;
            } else if constexpr (std::is_same_v<What, CurveStarted>) {
                // A curve with the same channel and name is replaced in place, keeping its
                // position in the order begun and losing its points. Otherwise the curve is
                // appended.
                Curve curve = what.curve;
                curve.points.clear();
                if (Curve* earlier = curveOf(record, curve.channel, curve.name))
                    *earlier = std::move(curve);
                else
                    record.curves.push_back(std::move(curve));
            } else if constexpr (std::is_same_v<What, CurvePointTaken>) {
                // Points for a curve never started are dropped.
                if (Curve* curve = curveOf(record, what.channel, what.name))
                    curve->points.push_back(what.point);
            }
        },
        event);
}
