// The masks on the live graphs, drawn in each graph's own scale.
#include "verdict/live_masks.h"

#include "platform/drawing.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Half a failure mark's width, in pixels.
constexpr double markArmPixels = 3;

// Where a value stands up its axis: dB as it is, a THD+N as log10 of its
// percent (none when not above 0).
using Place = std::function<std::optional<double>(double)>;

std::optional<double> logPlace(double value)
{
    if (!(value > 0) || !std::isfinite(value))
        return std::nullopt;
    return std::log10(value);
}

// Each side of the mask as a broken line through its corners, x and y as the
// graph's scale takes them.
void drawBounds(platform::DrawingSurface& surface, const LimitMask& mask, const Place& x, const Place& y)
{
    surface.setLinePattern(platform::dashedPattern);
    for (auto side : {&MaskCorner::low, &MaskCorner::high}) {
        for (std::size_t k = 1; k < mask.corners.size(); ++k) {
            const MaskCorner& from = mask.corners[k - 1];
            const MaskCorner& to = mask.corners[k];
            if (!(from.*side) || !(to.*side))
                continue;
            const auto x1 = x(from.x), x2 = x(to.x);
            const auto y1 = y(*(from.*side)), y2 = y(*(to.*side));
            if (!x1 || !x2 || !y1 || !y2)
                continue;
            surface.moveTo(*x1, *y1);
            surface.lineTo(*x2, *y2, liveMaskColour);
        }
    }
    surface.setLinePattern(platform::solidPattern);
}

// A small cross on each failing point of the mask's verdict, sized in pixels
// of the area over a scale of these spans.
void drawFailures(platform::DrawingSurface& surface, const JudgedMask& judged, const Place& x, const Place& y,
                  double spanX, double spanY)
{
    const QSize area = surface.areaSize();
    const double armX = area.width() > 0 ? std::fabs(spanX) / area.width() * markArmPixels : std::fabs(spanX) / 200;
    const double armY =
        area.height() > 0 ? std::fabs(spanY) / area.height() * markArmPixels : std::fabs(spanY) / 100;
    for (const MaskFailure& failure : judged.failures) {
        const auto px = x(failure.x);
        const auto py = y(failure.value);
        if (!px || !py)
            continue;
        surface.moveTo(*px - armX, *py - armY);
        surface.lineTo(*px + armX, *py + armY, liveMaskColour);
        surface.moveTo(*px - armX, *py + armY);
        surface.lineTo(*px + armX, *py - armY, liveMaskColour);
    }
}

const JudgedMask* judgedOf(MaskKind kind, const std::vector<JudgedMask>& judged)
{
    for (const JudgedMask& mask : judged)
        if (mask.name == maskName(kind))
            return &mask;
    return nullptr;
}

}  // namespace

double responseMaskOffset(const std::vector<ShownCurve>& curves)
{
    for (auto curve = curves.rbegin(); curve != curves.rend(); ++curve) {
        if (curve->kind != SweepKind::Response)
            continue;
        // The point nearest 1 kHz on the logarithmic axis, as the judge takes it.
        std::optional<std::size_t> reference;
        double distance = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < curve->values.size(); ++i) {
            const double hz = curve->plan.frequency(int(i));
            const double away = hz > 0 ? std::fabs(std::log10(hz / 1000)) : distance;
            if (away < distance) {
                distance = away;
                reference = i;
            }
        }
        if (reference)
            if (const std::optional<double> level = curve->shownValue(*reference))
                return *level;
    }
    return 0;
}

void drawLiveMasks(const GraphAxes& axes, const std::vector<ShownCurve>& curves,
                   const std::vector<LimitMask>& masks, const std::vector<JudgedMask>& judged)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface || !(axes.decades() > 0))
        return;
    const Place x = [&axes](double hz) { return logPlace(hz / axes.startHz); };
    const double offset = responseMaskOffset(curves);
    const Place decibels = [offset](double db) { return std::optional<double>(db + offset); };
    for (const LimitMask& mask : masks) {
        if (mask.kind == MaskKind::PowerThd)
            continue;
        const bool response = mask.kind == MaskKind::Response;
        const SweepKind kind = response ? SweepKind::Response : SweepKind::Thd;
        beginCurve(kind, axes);
        const Place y = response ? decibels : Place(logPlace);
        drawBounds(*surface, mask, x, y);
        if (const JudgedMask* verdict = judgedOf(mask.kind, judged))
            drawFailures(*surface, *verdict, x, y, axes.decades(),
                         response ? axes.responseMax - axes.responseMin : double(thdDecades));
    }
}

void drawPowerMask(platform::DrawingSurface& surface, const PowerAxis& axis, const std::vector<LimitMask>& masks,
                   const std::vector<JudgedMask>& judged)
{
    surface.setScale(axis.firstDecade, powerGraphThdTopDecade, axis.lastDecade, powerGraphThdBottomDecade);
    for (const LimitMask& mask : masks) {
        if (mask.kind != MaskKind::PowerThd)
            continue;
        drawBounds(surface, mask, logPlace, logPlace);
        if (const JudgedMask* verdict = judgedOf(mask.kind, judged))
            drawFailures(surface, *verdict, logPlace, logPlace, axis.lastDecade - axis.firstDecade,
                         powerGraphThdTopDecade - powerGraphThdBottomDecade);
    }
}
