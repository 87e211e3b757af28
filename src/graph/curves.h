// The measured curves of the live graph. Every curve shown since the graph was
// last cleared is kept with its plan, its values and its style, so that a
// change of the scales or of the frequency range draws them all again on the
// new axes: a curve always reads true against the labels beside it. Curves
// stand at the frequencies they were measured at, on the frequency axis of the
// inputs (start to stop frequency, logarithmic); what lies outside it is cut
// at the area's edge. Response is in dB against the output level its sweep
// wanted; THD+N on a logarithmic axis of five decades down from the THD
// scale's top, one decade to each band of the frame, read in % or in dB.
#pragma once

#include "graph/palette.h"
#include "graph/thd_unit.h"
#include "results/measurement_record.h"

#include <QRgb>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>


// The THD+N axis spans this many decades below its top.
inline constexpr int thdDecades = 5;

// The live graph's axes: the frequency range and the two scales of the inputs.
struct GraphAxes {
    double startHz = 0;
    double stopHz = 0;
    double responseMax = 10;
    double responseMin = -40;
    double thdMaxPercent = 0.1;
    ThdUnit thdUnit = ThdUnit::Percent;

    // Decades from the start to the stop frequency; 0 when there is no range.
    double decades() const;
};

// The axes the settings' inputs give.
GraphAxes graphAxes(const TestSettings& settings, ThdUnit unit);

// One curve shown: its kind, the plan it was measured on, the value of each
// of its points (volts for response, percent for THD; none where nothing was
// measured), its style and its legend text.
struct ShownCurve {
    SweepKind kind = SweepKind::Response;
    SweepPlan plan;
    std::vector<std::optional<double>> values;
    CurveStyle style{};
    std::string legend;

    // The value as the graph shows it: dB against the plan's output level, or
    // THD+N in percent; none when not measured.
    std::optional<double> shownValue(std::size_t i) const;
};

// A curve about to be measured on this plan, empty, in the style of the n-th
// curve on the dark graph; its legend names the unit (when its serial is
// known), the measurement and the time it began ("SN123 THD+N 14:03").
ShownCurve newCurve(SweepKind kind, const SweepPlan& plan, std::size_t n, const std::string& serial,
                    const std::string& timeText);

// The dash pattern of a palette line style.
std::uint16_t linePattern(LineStyle style);

// Where a curve's point i stands across the graph (decades from the axis'
// start frequency) and up it (dB, or log10 of percent); none for a point not
// measured or a THD+N not above 0, which no logarithmic axis shows.
std::optional<double> curveX(const ShownCurve& curve, std::size_t i, const GraphAxes& axes);
std::optional<double> curveY(const ShownCurve& curve, std::size_t i);

// The scale a curve of this kind is drawn in: decades across, from 0 to the
// axes' decades; response from its top to its bottom; THD+N in log10 of percent
// from the scale's top down thdDecades.
void beginCurve(SweepKind kind, const GraphAxes& axes);

// Point i of the curve, joined to the measured point before it (a single pixel
// when there is none), in the curve's colour and line style. Drawn on its own
// scale, from the point before, so that anything drawn meanwhile does not
// matter. An index outside the curve, or a value not measured, draws nothing.
void plotPoint(const ShownCurve& curve, std::size_t i, const GraphAxes& axes);

// The whole graph: frame, decade grid, frequency labels, every curve whole and
// the legend, on the current drawing target.
void drawGraph(const GraphAxes& axes, const std::vector<ShownCurve>& curves);

// The legend in the graph's upper right corner: for each curve, its text
// and a short line in its style; the latest curves when they are many.
void drawLegend(const std::vector<ShownCurve>& curves);

// The graph's curves and points as a screen reader reads them: a sentence
// naming each curve, then each curve as a table of frequency and value.
std::string curvesDescription(const std::vector<ShownCurve>& curves, ThdUnit unit);

// A THD+N in percent as the axis reads it: "0.01%" or "-80 dB".
std::string thdAxisText(double percent, ThdUnit unit);

// What the pointer at x (pixels from the graph's left edge, of width pixels)
// points at: the nearest stored sweep point, when one lies within nearPixels
// of it and something was measured there, as its frequency, level in dB and
// THD, on lines of their own ("1002.4 Hz", "level 0.021 dB", "THD 0.0046 %"),
// rounded as the data file rounds them; what was not measured is left out.
// The points stand at their frequencies on the axes. Nothing when no point is
// near.
std::optional<std::string> pointTip(const MeasurementRecord& record, const GraphAxes& axes, double x, double width,
                                    double nearPixels);

// The same over the stored plan's own axis, its first point to its last.
std::optional<std::string> pointTip(const MeasurementRecord& record, double x, double width, double nearPixels);
