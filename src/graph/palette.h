// The colours and line styles curves are told apart by: the eight colours of
// Okabe and Ito's palette, which readers with any common colour-vision
// deficiency still tell apart, each with a line style of its own so that a
// grey print does too. The first is black, for light backgrounds; graphs on a
// dark background start at the second.
#pragma once

#include <QRgb>

#include <array>
#include <cstddef>

enum class LineStyle { Solid, Dashed, Dotted, DashDot };

struct CurveStyle {
    QRgb colour;
    LineStyle line;
};

inline constexpr std::array<CurveStyle, 8> curvePalette = {{
    {qRgb(0, 0, 0), LineStyle::Solid},          // black
    {qRgb(230, 159, 0), LineStyle::Solid},      // orange
    {qRgb(86, 180, 233), LineStyle::Dashed},    // sky blue
    {qRgb(0, 158, 115), LineStyle::Dotted},     // bluish green
    {qRgb(240, 228, 66), LineStyle::DashDot},   // yellow
    {qRgb(0, 114, 178), LineStyle::Dashed},     // blue
    {qRgb(213, 94, 0), LineStyle::Dotted},      // vermillion
    {qRgb(204, 121, 167), LineStyle::DashDot},  // reddish purple
}};

// The style of the n-th curve on a graph (from 0), skipping black on a dark
// background; it goes round the palette again after the last.
constexpr CurveStyle curveStyle(std::size_t n, bool darkBackground)
{
    if (darkBackground)
        return curvePalette[1 + n % (curvePalette.size() - 1)];
    return curvePalette[n % curvePalette.size()];
}
