// The graph frame, the decade grid, the scale texts and the power readout.
#include "graph/graph_frame.h"

#include "core/control_ids.h"
#include "core/number_text.h"
#include "graph/axis_ticks.h"
#include "platform/drawing.h"
#include "platform/graph_canvas.h"

#include <cmath>
#include <iterator>
#include <string>

namespace {


// The scale the frame and the horizontal grid are drawn in: 0 to 30 across,
// +10 dB at the top to -40 dB at the bottom, grid lines every 10 dB.
constexpr double frameLeft = 0;
constexpr double frameTop = 10;
constexpr double frameRight = 30;
constexpr double frameBottom = -40;

// Where the four inner scale texts stand between the bottom and the top. They
// are single-precision values, so the texts come out as the program has always
// shown them (0.8f * 0.1 is not quite 0.08).
constexpr float labelFractions[] = {0.8f, 0.6f, 0.4f, 0.2f};

constexpr int responseInnerLabels[] = {control::responseScaleLabel4, control::responseScaleLabel3,
                                       control::responseScaleLabel2, control::responseScaleLabel1};
// The THD+N texts from the top down, a decade apart.
constexpr int thdLabels[] = {control::thdScaleTopLabel, control::thdScaleLabel4, control::thdScaleLabel3,
                             control::thdScaleLabel2,   control::thdScaleLabel1, control::thdScaleBottomLabel};

std::string responseLabel(double value)
{
    return formatNumber(value, "##.0") + " dB";
}


}  // namespace

void drawGraphFrame(platform::DialogWindow& window)
{
    platform::setDrawingTarget(qobject_cast<platform::GraphCanvas*>(window.control(control::graphArea)));
    drawGraphFrameLines();
}

void drawGraphFrameLines()
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface)
        return;
    surface->setScale(frameLeft, frameTop, frameRight, frameBottom);
    surface->setForeground(graphForeground);
    surface->setBackground(graphBackground);
    surface->clear();
    for (double y = -30; y <= 0; y += 10) {
        surface->moveTo(frameLeft, y);
        surface->lineTo(frameRight, y);
    }
}

void drawDecadeGrid(const TestSettings& settings)
{
    drawDecadeGrid(graphAxes(settings, ThdUnit::Percent));
}

void drawDecadeGrid(const GraphAxes& axes)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    if (!surface)
        return;
    const double start = axes.startHz;
    const double stop = axes.stopHz;
    // A zero start has no ratio; log10OrZero turns it (and any ratio that is
    // not positive and finite) into 0 decades.
    const double decades = log10OrZero(start > 0 ? stop / start : 0);
    // Two doubles are never more than about 630 decades apart; the bound only
    // keeps the loop count obviously small.
    if (!(decades > 0) || decades > 1000)
        return;
    surface->setScale(frameLeft, frameTop, decades, frameBottom);
    const int wholeDecades = static_cast<int>(floorToWhole(decades));
    for (int i = 0; i <= wholeDecades; ++i) {
        for (int j = 2; j <= 10; ++j) {
            // The lines of the last decade that lie past the stop frequency are
            // cut off by the area's edge.
            const double x = i + std::log10(static_cast<double>(j));
            surface->moveTo(x, frameTop);
            surface->lineTo(x, frameBottom);
        }
    }
}

void drawFrequencyLabels(const GraphAxes& axes)
{
    platform::DrawingSurface* surface = platform::drawingTarget();
    const double decades = axes.decades();
    if (!surface || !(decades > 0))
        return;
    surface->setScale(frameLeft, frameTop, decades, frameBottom);
    for (const AxisTick& tick : frequencyTicks(axes.startHz, axes.stopHz)) {
        const double x = std::log10(tick.value / axes.startHz);
        // The ends have their labels under the graph.
        if (x < decades * 1e-3 || x > decades * (1 - 1e-3))
            continue;
        surface->drawText(x, frameBottom, tick.label, graphText, Qt::AlignHCenter | Qt::AlignBottom);
    }
}

std::string frequencyAxisText(double hz)
{
    if (!(hz > 0) || !std::isfinite(hz))
        return "---";
    return frequencyLabel(hz) + " Hz";
}

void updateResponseScaleLabels(platform::DialogWindow& window, const TestSettings& settings)
{
    const double max = settings.responseMaxScale;
    const double min = settings.responseMinScale;
    window.setText(control::responseScaleTopLabel, responseLabel(max));
    for (int k = 0; k < 4; ++k)
        window.setText(responseInnerLabels[k], responseLabel(min + labelFractions[k] * (max - min)));
    window.setText(control::responseScaleBottomLabel, responseLabel(min));
}

void updateThdScaleLabels(platform::DialogWindow& window, const TestSettings& settings, ThdUnit unit)
{
    // The six texts stand at the frame's fifths, and the axis has a decade
    // to each fifth.
    static_assert(std::size(thdLabels) == thdDecades + 1);
    const double max = settings.thdScaleMax;
    for (int k = 0; k <= thdDecades; ++k)
        window.setText(thdLabels[k], max > 0 ? thdAxisText(max * std::pow(10.0, -k), unit) : std::string("---"));
}

void updatePowerReadout(platform::DialogWindow& window, TestSettings& settings)
{
    settings.loadResistanceText = window.text(control::loadCombo);
    const double volts = numericValue(window.text(control::outputLevelCombo));
    const double ohms = numericValue(settings.loadResistanceText);
    const double watts = ohms != 0 ? volts * volts / ohms : std::nan("");
    // A load of 0 or a level beyond the doubles has no power to show; "---"
    // reads better than "inf" or "nan".
    window.setText(control::powerReadout,
                   std::isfinite(watts) ? formatNumber(watts, "##0.0") : std::string("---"));
}
