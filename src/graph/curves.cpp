// The curves' colours, scales and points.
#include "graph/curves.h"

#include "platform/drawing.h"
#include "results/figure_text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<QRgb, 8> curveColours = {
    qRgb(207, 144, 0),  // amber
    qRgb(255, 0, 0),
    qRgb(255, 129, 0),
    qRgb(255, 255, 0),
    qRgb(0, 255, 0),
    qRgb(0, 0, 255),
    qRgb(180, 0, 255),
    qRgb(128, 128, 128),
};
constexpr QRgb laterCurveColour = qRgb(255, 255, 255);

void drawPoint(int i, double y, QRgb colour)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface)
        return;
    if (i == 0)
        surface->setPixel(0, y, colour);
    else
        surface->lineTo(i, y, colour);
}

}  // namespace

QRgb curveColour(int count)
{
    if (count < 0)
        return curveColours[0];
    if (static_cast<std::size_t>(count) >= curveColours.size())
        return laterCurveColour;
    return curveColours[static_cast<std::size_t>(count)];
}

void beginCurve(SweepKind kind, const TestSettings& settings)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface)
        return;
    if (kind == SweepKind::Response)
        surface->setScale(0, settings.responseMaxScale, settings.pointCount, settings.responseMinScale);
    else
        surface->setScale(0, settings.thdScaleMax, settings.pointCount, 0);
}

void plotPoint(SweepKind kind, const MeasurementRecord& record, int i, QRgb colour)
{
    if (i < 0 || static_cast<std::size_t>(i) >= record.sweepTable.size())
        return;
    const std::optional<double>& value = record.sweepTable[static_cast<std::size_t>(i)].value(kind);
    if (!value)
        return;
    drawPoint(i, kind == SweepKind::Response ? levelDb(*value, record.settings.outputLevel) : *value, colour);
}

std::optional<std::string> pointTip(const MeasurementRecord& record, double x, double width, double nearPixels)
{
    if (!record.sweepPlan || !(width > 0))
        return std::nullopt;
    const SweepPlan& plan = *record.sweepPlan;
    const double across = plan.pointCount > 0 ? x / width * plan.pointCount : 0;
    const double nearest = std::clamp(std::round(across), 0.0, double(lastStoredPoint(plan)));
    const double pointX = plan.pointCount > 0 ? nearest / plan.pointCount * width : 0;
    if (std::fabs(x - pointX) > nearPixels)
        return std::nullopt;
    const std::size_t index = std::size_t(nearest);
    const SweepPoint& point = record.sweepTable[index];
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
