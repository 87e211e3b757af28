// The power graph's axes, grid and curve, in decades: the surface's scale
// runs in log10 of watts across and log10 of percent up.
#include "graph/power_graph.h"

#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "graph/axis_ticks.h"
#include "graph/palette.h"
#include "platform/drawing.h"
#include "results/figure_text.h"

#include <cmath>
#include <optional>
#include <utility>

namespace {

// The power curve's style: the first of the dark graph's palette.
constexpr CurveStyle powerCurveStyle = curveStyle(0, true);
// The 1 % and 10 % marks stand out from the curve.
constexpr CurveStyle powerMarkStyle = curveStyle(1, true);

// A step's place on the axes, when it has one.
std::optional<std::pair<double, double>> placeOf(const PowerSweep& sweep, std::size_t i)
{
    // Out-of-range indexes give none, so callers may pass any index.
    if (i >= sweep.steps.size())
        return std::nullopt;
    const PowerStep& step = sweep.steps[i];
    const std::optional<double> watts = stepPowerW(step, sweep.loadOhms);
    // Both values must be above 0, because the logarithm is undefined otherwise. 2.5 W at 0.01 %
    // places at about (0.398, -2).
    if (!watts || !(*watts > 0) || !step.thdPercent || !(*step.thdPercent > 0))
        return std::nullopt;
    return std::pair{std::log10(*watts), std::log10(*step.thdPercent)};
}

}  // namespace

void drawPowerGraph(platform::DrawingSurface& surface, const PowerSweep& sweep, const PowerAxis& axis)
{
    const double left = axis.firstDecade;
    const double right = axis.lastDecade;
    const double top = powerGraphThdTopDecade;
    const double bottom = powerGraphThdBottomDecade;
    // Top and bottom are passed in this order so that larger THD+N is up.
    surface.setScale(left, top, right, bottom);
    surface.setForeground(graphForeground);
    surface.setBackground(graphBackground);
    surface.clear();
    // With the fixed decades, horizontal lines fall at -2, -1, 0 and 1.
    for (int decade = powerGraphThdBottomDecade + 1; decade < powerGraphThdTopDecade; ++decade) {
        surface.moveTo(left, decade);
        surface.lineTo(right, decade);
    }
    for (int decade = axis.firstDecade; decade < axis.lastDecade; ++decade) {
        // Here j = 10 lands on the next decade, so each whole decade above the first, up to the
        // right edge, gets a line.
        for (int j = 2; j <= 10; ++j) {
            const double x = decade + std::log10(double(j));
            surface.moveTo(x, top);
            surface.lineTo(x, bottom);
        }
    }
    // The ends have their labels under the graph.
    for (const AxisTick& tick : decadeTicks(std::pow(10.0, left + 1), std::pow(10.0, right - 1)))
        surface.drawText(std::log10(tick.value), bottom, tick.label, graphText,
                         Qt::AlignHCenter | Qt::AlignBottom);
    // Steps are drawn in measured order, each joined back to its last placeable step.
    for (std::size_t i = 0; i < sweep.steps.size(); ++i)
        plotPowerStep(surface, sweep, i);
    drawPowerMarks(surface, sweep);
}

void drawPowerMarks(platform::DrawingSurface& surface, const PowerSweep& sweep)
{
    const PowerFigures figures = powerFigures(sweep);
    struct Mark {
        std::optional<double> watts;
        double y;  // log10 of the percent
        const char* name;
    };
    const Mark marks[] = {{figures.at1PercentW, 0, "1%"}, {figures.at10PercentW, 1, "10%"}};
    for (const auto& [watts, y, name] : marks) {
        if (!watts || !(*watts > 0))
            continue;
        const double x = std::log10(*watts);
        // The arms are in scale units: 0.06 decades across and 0.12 up, with y 0 and 1 being 1 %
        // and 10 %.
        const double arm = 0.06;  // decades
        surface.moveTo(x - arm, y - arm * 2);
        surface.lineTo(x + arm, y + arm * 2, powerMarkStyle.colour);
        surface.moveTo(x - arm, y + arm * 2);
        surface.lineTo(x + arm, y - arm * 2, powerMarkStyle.colour);
        surface.drawText(x + arm * 1.5, y, name, powerMarkStyle.colour, Qt::AlignLeft | Qt::AlignBottom);
    }
}

std::optional<std::string> powerStepTip(const PowerSweep& sweep, const PowerAxis& axis, double x, double width,
                                        double nearPixels)
{
    const double decades = axis.lastDecade - axis.firstDecade;
    if (!(width > 0) || !(decades > 0))
        return std::nullopt;
    std::optional<std::size_t> nearest;
    double nearestDistance = 0;
    for (std::size_t i = 0; i < sweep.steps.size(); ++i) {
        const auto place = placeOf(sweep, i);
        if (!place)
            continue;
        // This maps a step's power to pixels. Over decades -2 to 2 at width 400, a 1 W step sits
        // at (0 + 2) / 4 × 400 = 200. On a tie, the earlier step stays nearest.
        const double distance = std::fabs(x - (place->first - axis.firstDecade) / decades * width);
        if (!nearest || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    if (!nearest || nearestDistance > nearPixels)
        return std::nullopt;
    const PowerStep& step = sweep.steps[*nearest];
    return powerFigureText(stepPowerW(step, sweep.loadOhms)) + " W\nTHD+N " + thdFigureText(step.thdPercent) + " %";
}

void plotPowerStep(platform::DrawingSurface& surface, const PowerSweep& sweep, std::size_t i)
{
    const auto place = placeOf(sweep, i);
    if (!place)
        return;
    const QRgb colour = powerCurveStyle.colour;
    // The loop visits i - 1 down to 0, skipping steps without a place, so the curve bridges them.
    for (std::size_t before = i; before-- > 0;) {
        if (const auto from = placeOf(sweep, before)) {
            surface.moveTo(from->first, from->second);
            surface.lineTo(place->first, place->second, colour);
            return;
        }
    }
    surface.setPixel(place->first, place->second, colour);
}
