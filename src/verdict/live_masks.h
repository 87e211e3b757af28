// The limits file's masks on the window's live graphs: each bound a dashed
// line through the mask's corners, straight between two corners on the
// graphs' axes as the mask joins them (logarithmic in frequency or power, in
// dB for the response, logarithmic in percent for THD+N), broken where the
// mask sets no bound; and the failing points of the last judged run marked by
// a small cross, all in a colour no curve has.
#pragma once

#include "graph/curves.h"
#include "graph/power_graph.h"
#include "results/run_record.h"
#include "verdict/masks.h"

#include <QRgb>

#include <optional>
#include <vector>

namespace platform {
class DrawingSurface;
}

// White on the dark green graph: none of the curves' palette.
inline constexpr QRgb liveMaskColour = qRgb(255, 255, 255);

// What to add to a response mask's dB so that it reads against the live
// curves. A mask is judged in dB relative to the point nearest 1 kHz, while
// the live graph shows the response in dB against the output level its
// sweep wanted; the two differ by the level of the reference point on the
// curve. The latest response curve whose point nearest 1 kHz was measured
// gives it; with none, nothing is added (the mask then reads against the
// output level, which is where a flat amplifier's curve lies).
double responseMaskOffset(const std::vector<ShownCurve>& curves);

// The response and THD+N masks, with the failures judged against them, on
// the main graph (the current drawing target), on the axes given.
void drawLiveMasks(const GraphAxes& axes, const std::vector<ShownCurve>& curves,
                   const std::vector<LimitMask>& masks, const std::vector<JudgedMask>& judged);

// The power THD+N mask, with its failures, on the power graph as drawn on
// this axis.
void drawPowerMask(platform::DrawingSurface& surface, const PowerAxis& axis, const std::vector<LimitMask>& masks,
                   const std::vector<JudgedMask>& judged);
