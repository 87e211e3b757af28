// The power graph's axes, grid and curve, in decades: the surface's scale
// runs in log10 of watts across and log10 of percent up.
#include "graph/power_graph.h"

#include "graph/curves.h"
#include "graph/graph_frame.h"
#include "platform/drawing.h"

#include <cmath>
#include <optional>
#include <utility>

namespace {

// A step's place on the axes, when it has one.
std::optional<std::pair<double, double>> placeOf(const PowerSweep& sweep, std::size_t i)
{
    if (i >= sweep.steps.size())
        return std::nullopt;
    const PowerStep& step = sweep.steps[i];
    const std::optional<double> watts = stepPowerW(step, sweep.loadOhms);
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
    surface.setScale(left, top, right, bottom);
    surface.setForeground(graphForeground);
    surface.setBackground(graphBackground);
    surface.clear();
    for (int decade = powerGraphThdBottomDecade + 1; decade < powerGraphThdTopDecade; ++decade) {
        surface.moveTo(left, decade);
        surface.lineTo(right, decade);
    }
    for (int decade = axis.firstDecade; decade < axis.lastDecade; ++decade) {
        for (int j = 2; j <= 10; ++j) {
            const double x = decade + std::log10(double(j));
            surface.moveTo(x, top);
            surface.lineTo(x, bottom);
        }
    }
    for (std::size_t i = 0; i < sweep.steps.size(); ++i)
        plotPowerStep(surface, sweep, i);
}

void plotPowerStep(platform::DrawingSurface& surface, const PowerSweep& sweep, std::size_t i)
{
    const auto place = placeOf(sweep, i);
    if (!place)
        return;
    const QRgb colour = curveColour(0);
    for (std::size_t before = i; before-- > 0;) {
        if (const auto from = placeOf(sweep, before)) {
            surface.moveTo(from->first, from->second);
            surface.lineTo(place->first, place->second, colour);
            return;
        }
    }
    surface.setPixel(place->first, place->second, colour);
}
