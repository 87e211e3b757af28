// The measured curves: each sweep draws its curve point by point as the readings
// come in, in a colour that tells the sweeps on one graph apart.
#pragma once

#include "results/measurement_record.h"

#include <QRgb>

#include <optional>
#include <string>

// The colour of a curve by how many curves of its kind were drawn before it:
// amber first, then red, orange, yellow, green, blue, violet and grey; white from
// the ninth on. A negative count gives amber.
QRgb curveColour(int count);

// The scale of a curve over the sweep points 0 to pointCount: response in dB
// between the response scale's top and bottom, THD in percent from the THD
// scale's top down to 0. A pointCount of 0 leaves no room across; the canvas
// then puts every point in its first column.
void beginCurve(SweepKind kind, const TestSettings& settings);

// Point i of the record's sweep table, joined to point i - 1 (point 0 is a
// single pixel). Response: the level relative to the wanted output level, in dB
// (0 dB when there is no ratio to take). THD: the reading in percent. Values
// off the scale are left to the canvas, which cuts their lines at the area's
// edges. An index outside the table, or a value not measured, draws nothing.
void plotPoint(SweepKind kind, const MeasurementRecord& record, int i, QRgb colour);

// What the pointer at x (pixels from the graph's left edge, of width pixels)
// points at: the nearest stored sweep point, when one lies within nearPixels
// of it and something was measured there, as its frequency, level in dB and
// THD, on lines of their own ("1002.4 Hz", "level 0.021 dB", "THD 0.0046 %"),
// rounded as the data file rounds them; what was not measured is left out.
// Nothing when no point is near.
std::optional<std::string> pointTip(const MeasurementRecord& record, double x, double width, double nearPixels);
