// The curves' colours, scales and points.
#include "graph/curves.h"

#include "core/bench_state.h"
#include "core/number_text.h"
#include "platform/drawing.h"

#include <array>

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

bool insideTable(int i)
{
    return i >= 0 && static_cast<std::size_t>(i) < benchState.sweepTable.size();
}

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

void beginResponseCurve()
{
    if (platform::DrawingSurface* surface = platform::drawingTarget()) {
        const TestSettings& settings = benchState.testSettings;
        surface->setScale(0, settings.responseMaxScale, settings.pointCount, settings.responseMinScale);
    }
}

void beginThdCurve()
{
    if (platform::DrawingSurface* surface = platform::drawingTarget()) {
        const TestSettings& settings = benchState.testSettings;
        surface->setScale(0, settings.thdScaleMax, settings.pointCount, 0);
    }
}

void plotResponsePoint(int i, QRgb colour)
{
    if (!insideTable(i))
        return;
    const double level = benchState.sweepTable[static_cast<std::size_t>(i)].level;
    const double wanted = benchState.testSettings.outputLevel;
    // No output level (or no reading) has no ratio; log10OrZero makes that 0 dB.
    const double dB = 20 * log10OrZero(wanted != 0 ? level / wanted : 0);
    drawPoint(i, dB, colour);
}

void plotThdPoint(int i, QRgb colour)
{
    if (!insideTable(i))
        return;
    drawPoint(i, benchState.sweepTable[static_cast<std::size_t>(i)].thdPercent, colour);
}
