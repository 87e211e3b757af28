// A plot as the plot files and the report draw it: a title, an x axis, a left
// and perhaps a right y axis, each with its title, unit, scale, range and
// labelled ticks; curves with their legend texts and styles; limit-mask bands;
// and marked points (failing points, the power sweep's 1 % and 10 % points).
// Built here from a record of what was measured, so that every reader draws
// the same plot; graph/plot_render.h draws it as SVG or with a QPainter.
#pragma once

#include "graph/axis_ticks.h"
#include "graph/palette.h"
#include "graph/thd_unit.h"
#include "results/measurement_record.h"
#include "results/power_sweep.h"
#include "results/run_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class AxisScale { Linear, Log };

struct PlotAxis {
    std::string title;  // with its unit: "Frequency (Hz)"
    AxisScale scale = AxisScale::Linear;
    double low = 0;
    double high = 1;
    std::vector<AxisTick> ticks;
};

enum class YAxis { Left, Right };

// A point of a curve; a missing y breaks the curve there.
struct PlotPoint {
    double x = 0;
    std::optional<double> y;
};

struct PlotSeries {
    std::string legend;
    CurveStyle style;
    std::vector<PlotPoint> points;
    YAxis axis = YAxis::Left;
    // An earlier or golden run, drawn under the current curves and lighter.
    bool reference = false;
};

// A limit mask as drawn: its bounds as polylines through its corners, each
// broken where the mask sets no bound (a missing y), in the units of the
// measured values (dB relative to the 1 kHz point, or THD+N in percent).
struct MaskBand {
    std::string name;  // "response-mask"
    std::vector<PlotPoint> lower;
    std::vector<PlotPoint> upper;
    YAxis axis = YAxis::Left;
};

enum class MarkKind { Failure, Figure };

// A point the plot points out, with its label ("5000 Hz: -6.2 dB", "1 %: 63.2 W").
struct PlotMark {
    double x = 0;
    double y = 0;
    YAxis axis = YAxis::Left;
    MarkKind kind = MarkKind::Failure;
    std::string label;
};

struct Plot {
    std::string title;
    PlotAxis x;
    PlotAxis left;
    std::optional<PlotAxis> right;
    std::vector<PlotSeries> series;  // references first, so that they lie under the current curves
    std::vector<MaskBand> masks;
    std::vector<PlotMark> marks;

    const PlotAxis& yAxis(YAxis axis) const { return axis == YAxis::Right && right ? *right : left; }
};

// How a run is named in the legend: "SN1234 response 2026-12-15 10:42"; a
// part not known is left out.
struct PlotRunName {
    std::string serial;
    std::string time;  // "2026-12-15 10:42", the station's local time
};
std::string legendText(const PlotRunName& run, const std::string& measurement);

// The local time of a run as the legend gives it, "2026-12-15 10:42".
std::string plotRunTime(std::int64_t utcMs, std::int32_t utcOffsetSeconds);

// A stored run drawn under the current curves, with its own legend entries.
struct PlotReference {
    MeasurementRecord record;
    PlotRunName name;
};


// THD+N as the axis of that unit shows it; none for a value no such axis has
// (0 or below).
std::optional<double> thdInUnit(double percent, ThdUnit unit);

// What a run's plots show besides its own curves. Masks are told apart by
// their names: "response-mask" and "thd-mask" go on the frequency plot,
// "power-thd-mask" on the power plot.
struct PlotOptions {
    PlotRunName name;
    ThdUnit thdUnit = ThdUnit::Percent;
    std::vector<PlotReference> references;
    std::vector<MaskBand> masks;     // drawn
    std::vector<JudgedMask> judged;  // their failing points marked
    // The response axis's range in dB, low then high; none: one that holds
    // every curve and mask, and at least the record's response scale.
    std::optional<std::pair<double, double>> responseRange;
};

// The response in dB relative to the point nearest 1 kHz (sweepFigures) on
// the left axis, THD+N on the right; x logarithmic in Hz over the plan's
// start to stop frequency.
Plot frequencyPlot(const MeasurementRecord& record, const PlotOptions& options = {});

// The response's points in dB relative to the point nearest 1 kHz, at the data
// file's rounding; none where not measured. All none when that point's level
// was not measured.
std::vector<PlotPoint> responsePoints(const MeasurementRecord& record);

// THD+N in percent against output power in W, both logarithmic and labelled
// at every decade, with the 1 % and 10 % points marked where reached. The
// references with a power sweep are drawn under it.
Plot powerPlot(const PowerSweep& sweep, const PlotOptions& options = {});

// The plots of a run: the frequency plot, and the power plot after a power sweep.
std::vector<Plot> runPlots(const MeasurementRecord& record, const PlotOptions& options = {});
