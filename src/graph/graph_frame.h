// The graph's fixed parts: the cleared area with its four horizontal grid lines,
// the decade grid of the frequency axis, the texts of both scales beside it and
// the power readout. Everything is drawn on the current drawing target and stays
// there until the next frame clears it.
#pragma once

#include "graph/curves.h"
#include "platform/dialog_window.h"
#include "results/measurement_record.h"

#include <QRgb>

// The grid colour and the colour the area is cleared to.
constexpr QRgb graphForeground = qRgb(0, 150, 0);
constexpr QRgb graphBackground = qRgb(0, 90, 0);
// Texts on the graph: the grid's green would be too faint to read there.
constexpr QRgb graphText = qRgb(200, 235, 200);

// Makes the window's graph area the drawing target and draws the frame on it.
void drawGraphFrame(platform::DialogWindow& window);
// The frame on the current target: colours, cleared area and the grid lines at
// -30, -20, -10 and 0 of the (0, 10)-(30, -40) scale. No border line.
void drawGraphFrameLines();

// Nine lines per decade at the logarithms of 2 to 10, from the start to the stop
// frequency of the test settings. When the stop frequency is not above the start
// (or either is 0 or unreadable) there is no decade to show: nothing is drawn and
// the scale is left as it was.
void drawDecadeGrid(const TestSettings& settings);
void drawDecadeGrid(const GraphAxes& axes);

// The 1-2-5 frequencies strictly inside the axes' range ("50", "100", ...
// "10k") written along the bottom of the area, each under its grid line; the
// two ends are the labels under the graph (frequencyAxisText).
void drawFrequencyLabels(const GraphAxes& axes);

// An end of the frequency axis as the label under it shows it: "20 Hz",
// "20k Hz", "1.5k Hz"; "---" for a frequency that is not positive.
std::string frequencyAxisText(double hz);

// The six response scale texts, top to bottom, from the
// top of the scale down, "10.0 dB" style.
void updateResponseScaleLabels(platform::DialogWindow& window, const TestSettings& settings);
// The six THD+N scale texts, one at each decade of the logarithmic axis, from
// the THD scale's top down: "0.1%", "0.01%", ... or "-60 dB", "-80 dB", ...
void updateThdScaleLabels(platform::DialogWindow& window, const TestSettings& settings,
                          ThdUnit unit = ThdUnit::Percent);

// Takes the load from its combo into the test settings and shows V^2/R from the
// level and load combos in the power readout. A load of 0 (or anything else that gives no
// finite power) shows "---".
void updatePowerReadout(platform::DialogWindow& window, TestSettings& settings);
