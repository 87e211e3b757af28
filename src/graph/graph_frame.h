// The graph's fixed parts: the cleared area with its four horizontal grid lines,
// the decade grid of the frequency axis, the texts of both scales beside it and
// the power readout. Everything is drawn on the current drawing target and stays
// there until the next frame clears it.
#pragma once

#include "platform/dialog_window.h"
#include "results/measurement_record.h"

#include <QRgb>

// The grid colour and the colour the area is cleared to.
constexpr QRgb graphForeground = qRgb(0, 150, 0);
constexpr QRgb graphBackground = qRgb(0, 90, 0);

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

// The six response scale texts, top to bottom, from the
// top of the scale down, "10.0 dB" style.
void updateResponseScaleLabels(platform::DialogWindow& window, const TestSettings& settings);
// The five THD scale texts, "0.08%" style. The "0" at the bottom never changes.
void updateThdScaleLabels(platform::DialogWindow& window, const TestSettings& settings);

// Takes the load from its combo into the test settings and shows V^2/R from the
// level and load combos in the power readout. A load of 0 (or anything else that gives no
// finite power) shows "---".
void updatePowerReadout(platform::DialogWindow& window, TestSettings& settings);
