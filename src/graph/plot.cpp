// The plots of a run, built from its record: axes that hold every curve,
// legend texts that name each curve, masks and marked points.
#include "graph/plot.h"

#include "core/number_text.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The curves' styles, from graph/palette.h on a light background: the
// current run's response black and its THD+N orange, each reference's two
// after them, so that no two curves of a plot share a colour until the
// palette goes round.
constexpr std::size_t currentResponseStyle = 0;
constexpr std::size_t currentThdStyle = 1;
constexpr std::size_t firstReferenceStyle = 2;

// Two palette slots per reference, after the current run's two: reference i's response takes 2 +
// 2i and its THD+N 3 + 2i. Reference 3's response lands on 8, which curveStyle wraps back to slot
// 0, the current response's black.
CurveStyle referenceStyle(std::size_t reference, std::size_t curve)
{
    return curveStyle(firstReferenceStyle + 2 * reference + curve, false);
}

// A value as a label shows it: at most three significant digits, "-6.2", "0.0123".
std::string shortNumber(double value)
{
    char buffer[32];
    // "%.3g" keeps three significant digits and drops trailing zeros: -6.234 gives "-6.23" and
    // 0.012345 gives "0.0123". Large or tiny values switch to exponent form, so 1234 gives
    // "1.23e+03".
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
}

// A frequency with its unit, as a title or label says it: "20 Hz", "1 kHz".
std::string frequencyText(double hz)
{
    std::string label = frequencyLabel(hz);
    // A label ending in a 'k' or 'M' prefix has the prefix moved onto the unit, so "1.5k" becomes
    // "1.5 kHz". Any other label just gets " Hz" appended.
    if (!label.empty() && (label.back() == 'k' || label.back() == 'M')) {
        const char prefix = label.back();
        label.pop_back();
        return label + " " + prefix + "Hz";
    }
    return label + " Hz";
}

// The values a range must hold, with the smallest and largest found.
class Extent {
public:
    // Non-finite values, NaN included, are skipped. This is how the NaN x of a power step without
    // its power stays out of every range.
    void add(double value)
    {
        if (!std::isfinite(value))
            return;
        low_ = std::min(low_, value);
        high_ = std::max(high_, value);
    }
    void add(const std::optional<double>& value)
    {
        if (value)
            add(*value);
    }
    // Only the y of each point counts. Missing y values, the curve breaks, are left out.
    void add(const std::vector<PlotPoint>& points)
    {
        for (const PlotPoint& point : points)
            add(point.y);
    }
    // The extent starts inverted, +inf to -inf, so it reads as empty until the first finite value
    // lands.
    bool empty() const { return low_ > high_; }
    double low() const { return low_; }
    double high() const { return high_; }

private:
    double low_ = std::numeric_limits<double>::infinity();
    double high_ = -std::numeric_limits<double>::infinity();
};

// Whole decades that hold the extent's values above 0, at least minDecades
// of them, from the default ones when it holds none; given as powers of ten.
std::pair<double, double> decadeRange(const Extent& extent, int minDecades, int defaultLow, int defaultHigh)
{
    // Expects only values above 0 in the extent, since their logarithms are taken. For example,
    // 0.003 to 0.08 with minDecades 3 gives floor(-2.52) = -3 and ceil(-1.10) = -1. That is two
    // decades, so low becomes -4 and the range is 1e-4 to 1e-1. The 1e-9 nudges keep an exact
    // power such as 0.01 in its own decade despite rounding in log10.
    int low = defaultLow;
    int high = defaultHigh;
    if (!extent.empty()) {
        low = int(std::floor(std::log10(extent.low()) + 1e-9));
        high = int(std::ceil(std::log10(extent.high()) - 1e-9));
    }
    if (high - low < minDecades)
        low = high - minDecades;
    return {std::pow(10.0, low), std::pow(10.0, high)};
}

// Only the positive values a logarithmic axis can show.
Extent positive(const Extent& extent, const std::vector<double>& values)
{
    // An Extent keeps only its two ends, so only those ends that are above 0 are carried over,
    // plus the given positive values.
    Extent result;
    if (!extent.empty()) {
        if (extent.low() > 0)
            result.add(extent.low());
        if (extent.high() > 0)
            result.add(extent.high());
    }
    for (double value : values)
        if (value > 0)
            result.add(value);
    return result;
}

PlotAxis logAxis(std::string title, std::pair<double, double> range)
{
    PlotAxis axis;
    axis.title = std::move(title);
    axis.scale = AxisScale::Log;
    axis.low = range.first;
    axis.high = range.second;
    axis.ticks = decadeTicks(range.first, range.second);
    return axis;
}

PlotAxis linearAxis(std::string title, double low, double high, int wanted)
{
    // Scale keeps its Linear default.
    PlotAxis axis;
    axis.title = std::move(title);
    axis.low = low;
    axis.high = high;
    axis.ticks = linearTicks(low, high, wanted);
    return axis;
}

// The frequencies the stored sweeps ran over, or else those the settings give.
std::pair<double, double> frequencySpan(const MeasurementRecord& record)
{
    // The stored plan is preferred because it is what was actually swept. The settings are used
    // only when no plan was stored. An unreadable span, or one whose stop is not above its start,
    // falls back to 20 Hz to 20 kHz.
    const SweepPlan plan = record.sweepPlan ? *record.sweepPlan : planOf(record.settings);
    const double start = numericValue(plan.startFrequencyText);
    const double stop = numericValue(plan.stopFrequencyText);
    if (std::isfinite(start) && std::isfinite(stop) && start > 0 && stop > start)
        return {start, stop};
    return {20, 20000};
}

std::vector<PlotPoint> thdPoints(const MeasurementRecord& record, ThdUnit unit)
{
    std::vector<PlotPoint> points;
    if (!record.sweepPlan)
        return points;
    // The bound is inclusive, up to the last stored point. A missing THD+N, or one at or below 0
    // on a dB axis, becomes a missing y and breaks the curve.
    for (std::size_t i = 0; i <= lastStoredPoint(*record.sweepPlan); ++i) {
        const RoundedPoint point = roundedPoint(record, i);
        points.push_back({point.frequencyHz, point.thdPercent ? thdInUnit(*point.thdPercent, unit) : std::nullopt});
    }
    return points;
}

bool anyValue(const std::vector<PlotPoint>& points)
{
    return std::any_of(points.begin(), points.end(), [](const PlotPoint& point) { return point.y.has_value(); });
}

// A mask band with its bounds in the unit of the axis it is drawn on.
MaskBand bandInUnit(MaskBand band, YAxis axis, std::optional<ThdUnit> thdUnit)
{
    // Only THD+N bands are converted; response bands are already in dB. A bound of 0 % on a dB
    // axis has no value, so the band line breaks there.
    band.axis = axis;
    if (thdUnit)
        for (std::vector<PlotPoint>* bound : {&band.lower, &band.upper})
            for (PlotPoint& point : *bound)
                if (point.y)
                    point.y = thdInUnit(*point.y, *thdUnit);
    return band;
}

std::string thdText(double percent, ThdUnit unit)
{
    if (unit == ThdUnit::Decibel)
        return percent > 0 ? shortNumber(*thdInUnit(percent, unit)) + " dB" : "-inf dB";
    return shortNumber(percent) + " %";
}

// The failing points of the masks of that name, each marked where it was
// measured, in the axis's unit.
void markFailures(Plot& plot, const std::vector<JudgedMask>& judged, const std::string& name, YAxis axis,
                  const std::string& xUnit, std::optional<ThdUnit> thdUnit)
{
    for (const JudgedMask& mask : judged) {
        if (mask.name != name)
            continue;
        for (const MaskFailure& failure : mask.failures) {
            // The y is converted to the axis's unit. The label's value is written from the
            // unconverted measured value.
            const std::optional<double> y = thdUnit ? thdInUnit(failure.value, *thdUnit) : failure.value;
            // A failure with no place on the axis, such as 0 % on a dB axis, gets no mark.
            if (!y)
                continue;
            // The result reads like "response-mask fails at 5 kHz: -6.2 dB". Power-sweep failures
            // give the x in W instead.
            const std::string x = xUnit == "Hz" ? frequencyText(failure.x) : shortNumber(failure.x) + " " + xUnit;
            const std::string value = thdUnit ? thdText(failure.value, *thdUnit) : shortNumber(failure.value) + " dB";
            plot.marks.push_back({failure.x, *y, axis, MarkKind::Failure, name + " fails at " + x + ": " + value});
        }
    }
}

std::vector<PlotPoint> powerPoints(const PowerSweep& sweep)
{
    std::vector<PlotPoint> points;
    for (const PowerStep& step : sweep.steps) {
        const std::optional<double> watts = stepPowerW(step, sweep.loadOhms);
        // A step without its power has no place on the axis, and breaks the curve.
        points.push_back({watts.value_or(std::numeric_limits<double>::quiet_NaN()),
                          watts ? step.thdPercent : std::nullopt});
    }
    return points;
}

}  // namespace

std::string legendText(const PlotRunName& run, const std::string& measurement)
{
    std::string text;
    // Parts are joined in the order serial, measurement, time, with single spaces, and empty parts
    // are skipped. A run with no serial gives "response 2026-12-15 10:42".
    for (const std::string* part : {&run.serial, &measurement, &run.time}) {
        if (part->empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += *part;
    }
    return text;
}

std::string plotRunTime(std::int64_t utcMs, std::int32_t utcOffsetSeconds)
{
    // The offset is added to the instant and the result is then formatted as UTC. This prints the
    // station's local wall-clock time whatever zone this machine is in.
    return QDateTime::fromMSecsSinceEpoch(utcMs + std::int64_t(utcOffsetSeconds) * 1000, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        .toStdString();
}

std::optional<double> thdInUnit(double percent, ThdUnit unit)
{
    // Percent values pass through unchanged, even 0 or negative ones. Only the dB unit needs a
    // positive value.
    if (unit == ThdUnit::Percent)
        return percent;
    if (!(percent > 0))
        return std::nullopt;
    return thdDecibels(percent);
}

std::vector<PlotPoint> responsePoints(const MeasurementRecord& record)
{
    std::vector<PlotPoint> points;
    if (!record.sweepPlan)
        return points;
    // Every point is made relative to the level at the reference point. If that level is missing,
    // every y is missing too.
    const std::optional<double> reference = roundedPoint(record, sweepFigures(record).referencePoint).levelDb;
    for (std::size_t i = 0; i <= lastStoredPoint(*record.sweepPlan); ++i) {
        const RoundedPoint point = roundedPoint(record, i);
        std::optional<double> db;
        if (reference && point.levelDb)
            db = *point.levelDb - *reference;
        points.push_back({point.frequencyHz, db});
    }
    return points;
}

Plot frequencyPlot(const MeasurementRecord& record, const PlotOptions& options)
{
    Plot plot;
    plot.title = "Response and THD+N against frequency";
    const auto [start, stop] = frequencySpan(record);
    plot.x.title = "Frequency (Hz)";
    plot.x.scale = AxisScale::Log;
    plot.x.low = start;
    plot.x.high = stop;
    plot.x.ticks = frequencyTicks(start, stop);

    // References first: they lie under the current curves.
    for (std::size_t i = 0; i < options.references.size(); ++i) {
        const PlotReference& reference = options.references[i];
        const std::string name = " (reference)";
        // A reference curve with no value at all is left out of the series and the legend. The
        // current run's two curves are always added.
        if (std::vector<PlotPoint> points = responsePoints(reference.record); anyValue(points))
            plot.series.push_back({legendText(reference.name, "response") + name, referenceStyle(i, 0),
                                   std::move(points), YAxis::Left, true});
        if (std::vector<PlotPoint> points = thdPoints(reference.record, options.thdUnit); anyValue(points))
            plot.series.push_back({legendText(reference.name, "THD+N") + name, referenceStyle(i, 1),
                                   std::move(points), YAxis::Right, true});
    }
    plot.series.push_back({legendText(options.name, "response"), curveStyle(currentResponseStyle, false),
                           responsePoints(record), YAxis::Left, false});
    plot.series.push_back({legendText(options.name, "THD+N"), curveStyle(currentThdStyle, false),
                           thdPoints(record, options.thdUnit), YAxis::Right, false});

    // Masks with any other name are ignored on this plot.
    for (const MaskBand& band : options.masks) {
        if (band.name == "response-mask")
            plot.masks.push_back(bandInUnit(band, YAxis::Left, std::nullopt));
        else if (band.name == "thd-mask")
            plot.masks.push_back(bandInUnit(band, YAxis::Right, options.thdUnit));
    }
    markFailures(plot, options.judged, "response-mask", YAxis::Left, "Hz", std::nullopt);
    markFailures(plot, options.judged, "thd-mask", YAxis::Right, "Hz", options.thdUnit);

    // Each axis holds every curve, band and mark that goes on it.
    Extent response;
    Extent thd;
    for (const PlotSeries& series : plot.series)
        (series.axis == YAxis::Left ? response : thd).add(series.points);
    for (const MaskBand& band : plot.masks) {
        (band.axis == YAxis::Left ? response : thd).add(band.lower);
        (band.axis == YAxis::Left ? response : thd).add(band.upper);
    }
    for (const PlotMark& mark : plot.marks)
        (mark.axis == YAxis::Left ? response : thd).add(mark.y);

    // A given range is used as it is, even if curves or masks fall outside it.
    if (options.responseRange) {
        plot.left = linearAxis("Response (dB re 1 kHz)", options.responseRange->first, options.responseRange->second, 6);
    } else {
        double low = record.settings.responseMinScale;
        double high = record.settings.responseMaxScale;
        if (!(std::isfinite(low) && std::isfinite(high) && high > low)) {
            low = -40;
            high = 10;
        }
        if (!response.empty()) {
            // Widening goes outward to multiples of 5 dB. For example, a -40 to 10 scale with
            // curves from -43.2 to 3 becomes -45 to 10.
            low = std::min(low, std::floor(response.low() / 5) * 5);
            high = std::max(high, std::ceil(response.high() / 5) * 5);
        }
        plot.left = linearAxis("Response (dB re 1 kHz)", low, high, 6);
    }

    // The THD scale's top always goes into the range, so the right axis reaches it even with no
    // curve. It defaults to 0.1 % when unset.
    const double thdTop = record.settings.thdScaleMax > 0 ? record.settings.thdScaleMax : 0.1;
    if (options.thdUnit == ThdUnit::Percent) {
        Extent held = positive(thd, {thdTop});
        // At least three decades are shown. For example, a top of 0.1 % with curves down to 0.002
        // % gives 1e-4 to 1e-1.
        plot.right = logAxis("THD+N (%)", decadeRange(held, 3, -3, -1));
    } else {
        Extent held = thd;
        held.add(thdInUnit(thdTop, ThdUnit::Decibel));
        // Rounds outward to 10 dB steps and keeps at least 60 dB. For example, values from -72 to
        // -58 give -80 to -50, and the low end is then pushed to -110.
        double low = std::floor(held.low() / 10) * 10;
        const double high = std::ceil(held.high() / 10) * 10;
        low = std::min(low, high - 60);
        plot.right = linearAxis("THD+N (dB)", low, high, 6);
    }
    return plot;
}

Plot powerPlot(const PowerSweep& sweep, const PlotOptions& options)
{
    Plot plot;
    plot.title = "THD+N against output power at " + frequencyText(sweep.frequencyHz) + " into "
                 + shortNumber(sweep.loadOhms) + " ohm";
    for (std::size_t i = 0; i < options.references.size(); ++i) {
        const PlotReference& reference = options.references[i];
        // References without a power sweep are skipped. Unlike on the frequency plot, a reference
        // with no values is still added. Each reference takes its first style slot, 2 + 2i.
        if (!reference.record.powerSweep)
            continue;
        plot.series.push_back({legendText(reference.name, "THD+N") + " (reference)", referenceStyle(i, 0),
                               powerPoints(*reference.record.powerSweep), YAxis::Left, true});
    }
    // The current THD+N takes the palette's first style, black, because this plot has a single
    // curve of its own.
    plot.series.push_back({legendText(options.name, "THD+N"), curveStyle(currentResponseStyle, false),
                           powerPoints(sweep), YAxis::Left, false});
    for (const MaskBand& band : options.masks)
        if (band.name == "power-thd-mask")
            plot.masks.push_back(bandInUnit(band, YAxis::Left, std::nullopt));
    // The power mask and its failures are in percent, so y values stay unchanged.
    markFailures(plot, options.judged, "power-thd-mask", YAxis::Left, "W", ThdUnit::Percent);
    const PowerFigures figures = powerFigures(sweep);
    // A mark is added only for a level the sweep reached, placed at 1 % or 10 % THD+N.
    for (const auto& [watts, percent] : {std::pair{figures.at1PercentW, 1.0}, std::pair{figures.at10PercentW, 10.0}})
        if (watts)
            plot.marks.push_back({*watts, percent, YAxis::Left, MarkKind::Figure,
                                  shortNumber(percent) + " %: " + shortNumber(*watts) + " W"});

    Extent power;
    Extent thd;
    const auto addPoints = [&](const std::vector<PlotPoint>& points) {
        for (const PlotPoint& point : points)
            if (point.y && point.x > 0 && *point.y > 0) {
                power.add(point.x);
                thd.add(point.y);
            }
    };
    for (const PlotSeries& series : plot.series)
        addPoints(series.points);
    for (const MaskBand& band : plot.masks) {
        addPoints(band.lower);
        addPoints(band.upper);
    }
    for (const PlotMark& mark : plot.marks)
        addPoints({{mark.x, mark.y}});
    const PowerAxis sweepAxis = powerAxisFor(sweep);
    // With nothing positive to hold, the decades come from powerAxisFor for this sweep, and at
    // least two are shown.
    plot.x = logAxis("Output power (W)", decadeRange(power, 2, sweepAxis.firstDecade, sweepAxis.lastDecade));
    // The default is 0.001 % to 100 %. This plot sets no right axis, so every series, band and
    // mark is on the left.
    plot.left = logAxis("THD+N (%)", decadeRange(thd, 3, -3, 2));
    return plot;
}

std::vector<Plot> runPlots(const MeasurementRecord& record, const PlotOptions& options)
{
    std::vector<Plot> plots{frequencyPlot(record, options)};
    // The power plot is added only when the record holds a power sweep.
    if (record.powerSweep)
        plots.push_back(powerPlot(*record.powerSweep, options));
    return plots;
}
