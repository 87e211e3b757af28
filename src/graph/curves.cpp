// The stored curves, their scales, their drawing, legend and description.
#include "graph/curves.h"

#include "core/number_text.h"
#include "graph/axis_ticks.h"
#include "graph/graph_frame.h"
#include "platform/drawing.h"
#include "results/figure_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The legend's place and spacing, in pixels of the drawing area.
constexpr int legendRowHeight = 12;
constexpr int legendSampleLength = 28;
constexpr int legendMargin = 6;
constexpr std::size_t legendRowsMost = 6;

const char* kindName(SweepKind kind)
{
    // Any kind other than Response is named "THD+N".
    return kind == SweepKind::Response ? "response" : "THD+N";
}

// A number with up to `digits` significant digits, without exponent or
// trailing zeros: "0.0001", "12.5".
std::string plain(double value, int digits)
{
    // Zero and non-finite values give "0", since their log10 is not usable below.
    if (!std::isfinite(value) || value == 0)
        return "0";
    // Decimals are chosen from the magnitude: 0.000123 with two digits has magnitude -4 and five
    // decimals, "0.00012"; 1234 clamps to 0 decimals and keeps every integer digit; at most 12
    // decimals are printed.
    const int magnitude = int(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(digits - 1 - magnitude, 0, 12);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        // A '.' is present here, so the trimming stops at it and never empties the text.
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

}  // namespace

double GraphAxes::decades() const
{
    // Written with negations so NaN start or stop also gives 0; an infinite stop is refused too.
    if (!(startHz > 0) || !(stopHz > startHz) || !std::isfinite(stopHz))
        return 0;
    const double decades = std::log10(stopHz / startHz);
    // For 20 to 20000 Hz this gives 3; more than 1000 decades counts as no range.
    return std::isfinite(decades) && decades <= 1000 ? decades : 0;
}

GraphAxes graphAxes(const TestSettings& settings, ThdUnit unit)
{
    GraphAxes axes;
    axes.startHz = numericValue(settings.startFrequencyText);
    axes.stopHz = numericValue(settings.stopFrequencyText);
    axes.responseMax = settings.responseMaxScale;
    axes.responseMin = settings.responseMinScale;
    axes.thdMaxPercent = settings.thdScaleMax;
    axes.thdUnit = unit;
    return axes;
}

std::optional<double> ShownCurve::shownValue(std::size_t i) const
{
    if (i >= values.size() || !values[i])
        return std::nullopt;
    // Response volts become dB by levelDb against the plan's output level; THD values are shown as
    // stored.
    return kind == SweepKind::Response ? levelDb(*values[i], plan.outputLevel) : *values[i];
}

ShownCurve newCurve(SweepKind kind, const SweepPlan& plan, std::size_t n, const std::string& serial,
                    const std::string& timeText)
{
    ShownCurve curve;
    curve.kind = kind;
    curve.plan = plan;
    // One slot per point from 0 through pointCount, so 31 for a pointCount of 30, but never more
    // than sweepTableSize.
    curve.values.assign(std::min<std::size_t>(std::size_t(plan.pointCount) + 1, sweepTableSize), std::nullopt);
    curve.style = curveStyle(n, true);
    // Serial and time are added only when given, so with neither the legend is just "response" or
    // "THD+N".
    curve.legend = (serial.empty() ? std::string() : serial + " ") + kindName(kind)
                   + (timeText.empty() ? std::string() : " " + timeText);
    return curve;
}

std::uint16_t linePattern(LineStyle style)
{
    switch (style) {
    case LineStyle::Dashed:
        return platform::dashedPattern;
    case LineStyle::Dotted:
        return platform::dottedPattern;
    case LineStyle::DashDot:
        return platform::dashDotPattern;
    case LineStyle::Solid:
        break;
    }
    // Solid, and any value the switch does not name, get the solid pattern.
    return platform::solidPattern;
}

std::optional<double> curveX(const ShownCurve& curve, std::size_t i, const GraphAxes& axes)
{
    // A start frequency that is not positive gives no position, as the log10 ratio below needs it.
    if (i >= curve.values.size() || !curve.values[i] || !(axes.startHz > 0))
        return std::nullopt;
    const double hz = curve.plan.frequency(int(i));
    if (!(hz > 0))
        return std::nullopt;
    // Decades from the axis start: with the axis at 20 Hz, a point at 200 Hz stands at 1.
    return std::log10(hz / axes.startHz);
}

std::optional<double> curveY(const ShownCurve& curve, std::size_t i)
{
    const std::optional<double> value = curve.shownValue(i);
    if (!value)
        return std::nullopt;
    if (curve.kind == SweepKind::Response)
        return *value;
    if (!(*value > 0))
        return std::nullopt;
    // THD+N goes up in log10 of percent, so 0.01% stands at -2; response dB is used as it is.
    return std::log10(*value);
}

void beginCurve(SweepKind kind, const GraphAxes& axes)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface)
        return;
    const double across = axes.decades();
    if (kind == SweepKind::Response) {
        // The scale runs from the upper left corner to the lower right: 0 and the response top,
        // across to the decades and the response bottom.
        surface->setScale(0, axes.responseMax, across, axes.responseMin);
    } else {
        // A THD scale of 0.1% gives a top of -1 and a bottom of -6; a top not above 0 is taken as
        // 0, that is 1%.
        const double top = axes.thdMaxPercent > 0 ? std::log10(axes.thdMaxPercent) : 0;
        surface->setScale(0, top, across, top - thdDecades);
    }
}

void plotPoint(const ShownCurve& curve, std::size_t i, const GraphAxes& axes)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    const std::optional<double> x = curveX(curve, i, axes);
    const std::optional<double> y = curveY(curve, i);
    if (!surface || !x || !y)
        return;
    // The curve's own scale is set again for every point, because the legend or frame may have set
    // another in between.
    beginCurve(curve.kind, axes);
    surface->setLinePattern(linePattern(curve.style.line));
    // Counting down with before-- > 0 visits i-1 down to 0 and does nothing for i = 0; unmeasured
    // points are skipped, so a gap is bridged by one line from the last measured point.
    for (std::size_t before = i; before-- > 0;) {
        const std::optional<double> fromX = curveX(curve, before, axes);
        const std::optional<double> fromY = curveY(curve, before);
        if (fromX && fromY) {
            surface->moveTo(*fromX, *fromY);
            surface->lineTo(*x, *y, curve.style.colour);
            return;
        }
    }
    // Only reached when no earlier point of the curve has a position.
    surface->setPixel(*x, *y, curve.style.colour);
}

void drawLegend(const std::vector<ShownCurve>& curves)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface || curves.empty())
        return;
    const QSize area = surface->areaSize();
    if (area.isEmpty())
        return;
    // In pixels from the upper left corner.
    surface->setScale(0, 0, area.width() - 1, area.height() - 1);
    // With more than six curves, a "+N earlier" row and the latest five fill the six rows: nine
    // curves give first 4, "+4 earlier" and curves 4 to 8.
    const std::size_t first = curves.size() > legendRowsMost ? curves.size() - legendRowsMost + 1 : 0;
    // The sample line ends legendMargin pixels from the right edge and the text ends 4 pixels left
    // of it; rows are centred, the first at 12 pixels down.
    const double sampleRight = area.width() - 1 - legendMargin;
    const double sampleLeft = sampleRight - legendSampleLength;
    double y = legendMargin + legendRowHeight / 2.0;
    if (first > 0) {
        surface->drawText(sampleRight, y, "+" + std::to_string(first) + " earlier", graphText,
                          Qt::AlignRight | Qt::AlignVCenter);
        y += legendRowHeight;
    }
    for (std::size_t k = first; k < curves.size(); ++k) {
        const ShownCurve& curve = curves[k];
        surface->drawText(sampleLeft - 4, y, curve.legend, curve.style.colour, Qt::AlignRight | Qt::AlignVCenter);
        surface->setLinePattern(linePattern(curve.style.line));
        surface->moveTo(sampleLeft, y);
        surface->lineTo(sampleRight, y, curve.style.colour);
        y += legendRowHeight;
    }
    // The pattern is put back to solid so that what is drawn next is not dashed.
    surface->setLinePattern(platform::solidPattern);
}

void drawGraph(const GraphAxes& axes, const std::vector<ShownCurve>& curves)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface)
        return;
    // Frame, grid and labels are drawn first and the legend last, so curves lie over the grid and
    // the legend over the curves.
    drawGraphFrameLines();
    drawDecadeGrid(axes);
    drawFrequencyLabels(axes);
    for (const ShownCurve& curve : curves)
        for (std::size_t i = 0; i < curve.values.size(); ++i)
            plotPoint(curve, i, axes);
    surface->setLinePattern(platform::solidPattern);
    drawLegend(curves);
}

std::string thdAxisText(double percent, ThdUnit unit)
{
    if (unit == ThdUnit::Decibel)
        return formatNumber(thdDecibels(percent), "##0") + " dB";
    // Far down the axis a power of ten is shorter than its decimals: "1e-5%".
    if (percent > 0 && percent < 1e-3) {
        // The 1e-9 keeps an exact power such as 1e-5, whose log10 may come out a hair below -5,
        // from getting the exponent -6; 2.5e-5 gives "2.5e-5%". At 0.001 and above, plain decimals
        // are used.
        const int exponent = int(std::floor(std::log10(percent) + 1e-9));
        return plain(percent / std::pow(10.0, exponent), 2) + "e" + std::to_string(exponent) + "%";
    }
    // Two significant digits: 0.015 gives "0.015", 0.1 gives "0.1".
    return plain(percent, 2) + "%";
}

std::string curvesDescription(const std::vector<ShownCurve>& curves, ThdUnit unit)
{
    if (curves.empty())
        return "No curves.";
    std::string text = std::to_string(curves.size()) + (curves.size() == 1 ? " curve: " : " curves: ");
    for (std::size_t k = 0; k < curves.size(); ++k)
        text += (k ? "; " : "") + curves[k].legend;
    text += ".";
    for (const ShownCurve& curve : curves) {
        const bool response = curve.kind == SweepKind::Response;
        text += "\n" + curve.legend + ": frequency Hz, "
                + (response ? "level dB" : unit == ThdUnit::Decibel ? "THD+N dB" : "THD+N %");
        // Points not measured are skipped, so each table lists only what was measured.
        for (std::size_t i = 0; i < curve.values.size(); ++i) {
            const std::optional<double> value = curve.shownValue(i);
            if (!value)
                continue;
            text += "\n" + frequencyFigureText(curve.plan.frequency(int(i))) + ", ";
            if (response)
                text += levelFigureText(*value);
            else if (unit == ThdUnit::Decibel)
                text += *value > 0 ? decibelFigureText(thdDecibels(*value)) : std::string("-");
            else
                text += thdFigureText(*value);
        }
    }
    return text;
}

std::optional<std::string> pointTip(const MeasurementRecord& record, const GraphAxes& axes, double x, double width,
                                    double nearPixels)
{
    // Pixel positions below divide by the decades, so a range of 0 gives no tip.
    if (!record.sweepPlan || !(width > 0) || !(axes.decades() > 0))
        return std::nullopt;
    const SweepPlan& plan = *record.sweepPlan;
    // The nearest point across, by where each stands on the axis.
    std::optional<std::size_t> nearest;
    double nearestDistance = 0;
    for (std::size_t i = 0; i <= lastStoredPoint(plan); ++i) {
        const double hz = plan.frequency(int(i));
        if (!(hz > 0))
            continue;
        // A point's pixel is its share of the decades times the width: on 20 to 20000 Hz (3
        // decades) at 600 pixels, 200 Hz stands at 200.
        const double pointX = std::log10(hz / axes.startHz) / axes.decades() * width;
        const double distance = std::fabs(x - pointX);
        // Strict < keeps the earlier point when two are equally near.
        if (!nearest || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    if (!nearest || nearestDistance > nearPixels)
        return std::nullopt;
    const std::size_t index = *nearest;
    const SweepPoint& point = record.sweepTable[index];
    // A point with neither a level nor a THD gives no tip, even when it is the nearest.
    if (!point.level && !point.thdPercent)
        return std::nullopt;
    const RoundedPoint rounded = roundedPoint(record, index);
    // The point as the data file holds it; it was measured, so it stands at
    // the frequency it was measured at.
    std::string tip = frequencyFigureText(point.frequencyHz) + " Hz";
    if (rounded.levelDb)
        tip += "\nlevel " + levelFigureText(rounded.levelDb) + " dB";
    if (rounded.thdPercent)
        tip += "\nTHD " + thdFigureText(rounded.thdPercent) + " %";
    return tip;
}

std::optional<std::string> pointTip(const MeasurementRecord& record, double x, double width, double nearPixels)
{
    if (!record.sweepPlan)
        return std::nullopt;
    // The plan's own axis: its first point to its last.
    GraphAxes axes;
    // The plan's frequencies at index 0 and at pointCount give the axis ends.
    axes.startHz = record.sweepPlan->frequency(0);
    axes.stopHz = record.sweepPlan->frequency(record.sweepPlan->pointCount);
    return pointTip(record, axes, x, width, nearPixels);
}
