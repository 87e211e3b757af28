// Drawing a plot (graph/plot.h): as the text of an SVG file, or with a
// QPainter on any paint device (a PNG image, the printed report's page).
// Both draw the same from one layout: the axes with their tick labels and
// titles, the grid, the mask bands, the curves (references under the current
// ones, lighter), the marked points and the legend. A curve is cut at the
// plot's edge where it leaves the axes' range, and broken where a value is
// missing.
#pragma once

#include "graph/plot.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QPainter;

// Draws the plot inside area.
void paintPlot(QPainter& painter, const QRectF& area, const Plot& plot);

// The plots one above the other, each width by height, as an SVG document.
std::string plotSvg(const std::vector<Plot>& plots, QSize each = QSize(900, 560));

// The same as a PNG image; empty when it could not be encoded.
QByteArray plotPng(const std::vector<Plot>& plots, QSize each = QSize(1200, 750));

// The two forms a plot file takes, by its name's ending (".svg" or ".png",
// in any case); none for another.
enum class PlotFormat { Svg, Png };
std::optional<PlotFormat> plotFormatOf(const QString& path);

// The plots' bytes in that form.
QByteArray plotFileBytes(const std::vector<Plot>& plots, PlotFormat format);

// A text as it may stand in XML: &, <, >, " and ' escaped, characters XML
// does not allow (control characters, broken UTF-8) as U+FFFD.
std::string xmlEscaped(const std::string& text);

// The pieces of a curve that lie inside box: each run of points between
// missing ones, cut where it crosses the box's edge. A piece of one point is
// a point alone inside the box.
std::vector<std::vector<QPointF>> clippedLines(const std::vector<std::optional<QPointF>>& points, const QRectF& box);
