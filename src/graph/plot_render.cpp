// One layout of a plot, drawn on either of two canvases: the SVG text, or a
// QPainter.
#include "graph/plot_render.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// What a line is drawn with.
struct Stroke {
    QRgb colour = qRgb(0, 0, 0);
    double width = 1;
    LineStyle line = LineStyle::Solid;
    // Opacity below 1 becomes stroke-opacity in SVG and the pen colour's alpha on a QPainter. At
    // 1, SVG writes no opacity attribute at all.
    double opacity = 1;
};

// The order Start, Middle, End indexes SvgCanvas::text's table of SVG anchor names, so changing
// the order would misname the anchors.
enum class Anchor { Start, Middle, End };

struct TextStyle {
    double size = 12;  // pixels
    Anchor anchor = Anchor::Start;
    QRgb colour = qRgb(0, 0, 0);
    bool bold = false;
    // On both canvases the turn is -90 degrees about the anchor point, and the anchor then applies
    // along the turned baseline.
    bool vertical = false;  // read from the bottom up, turned about its point
};

// What a plot is drawn with.
class PlotCanvas {
public:
    // PlotDrawing sends every drawing step through these calls, so the SVG text and a painted
    // image come from one layout. Each canvas turns Stroke and TextStyle into its own terms.
    virtual ~PlotCanvas() = default;
    virtual void fillRect(const QRectF& rect, QRgb colour) = 0;
    virtual void strokeRect(const QRectF& rect, const Stroke& stroke) = 0;
    virtual void polyline(const std::vector<QPointF>& points, const Stroke& stroke) = 0;
    // A ring, or a filled disc, with a text a reader may point at (SVG's title).
    virtual void marker(QPointF centre, double radius, const Stroke& stroke, bool filled, const std::string& tip) = 0;
    // At its baseline's point, anchored there by its start, middle or end.
    virtual void text(QPointF at, const std::string& text, const TextStyle& style) = 0;
};

// The dashes of each line style, in multiples of the line's width.
std::vector<double> dashes(LineStyle line)
{
    // For SVG these are multiplied by the width, so Dashed at width 2 becomes "10 6". QPen takes
    // them unscaled, because its dash pattern is already in units of the pen width.
    switch (line) {
    case LineStyle::Solid:
        return {};
    case LineStyle::Dashed:
        return {5, 3};
    case LineStyle::Dotted:
        return {1, 2};
    case LineStyle::DashDot:
        return {5, 2, 1, 2};
    }
    // A value outside the enum falls back to a solid line.
    return {};
}

// ---- SVG ----

std::string number(double value)
{
    // The number is printed with two decimals, then its trailing zeros and a bare point are
    // trimmed: 3.50 gives "3.5" and 100.00 gives "100". The loop stops at the point, so integer
    // zeros survive. -0.001 prints "-0.00", which trims to "-0" and is returned as "0".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

std::string colourText(QRgb colour)
{
    // Eight bytes hold '#', two hex digits for each channel (each is 0 to 255) and the terminator.
    // Alpha is dropped.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", qRed(colour), qGreen(colour), qBlue(colour));
    return buffer;
}

std::string strokeAttributes(const Stroke& stroke)
{
    // The result starts with a space so it can follow another attribute. For Dotted at width 2,
    // this writes stroke-dasharray="2 4".
    std::string text = " stroke=\"" + colourText(stroke.colour) + "\" stroke-width=\"" + number(stroke.width) + "\"";
    if (const std::vector<double> pattern = dashes(stroke.line); !pattern.empty()) {
        text += " stroke-dasharray=\"";
        for (std::size_t i = 0; i < pattern.size(); ++i)
            text += (i ? " " : "") + number(pattern[i] * stroke.width);
        text += "\"";
    }
    if (stroke.opacity < 1)
        text += " stroke-opacity=\"" + number(stroke.opacity) + "\"";
    return text;
}

class SvgCanvas : public PlotCanvas {
public:
    // Elements accumulate in call order, and later SVG elements paint over earlier ones, so
    // PlotDrawing::draw's order is the stacking order. plotSvg wraps this in the svg element.
    std::string body;

    void fillRect(const QRectF& rect, QRgb colour) override
    {
        body += "<rect x=\"" + number(rect.x()) + "\" y=\"" + number(rect.y()) + "\" width=\"" + number(rect.width())
                + "\" height=\"" + number(rect.height()) + "\" fill=\"" + colourText(colour) + "\"/>\n";
    }
    void strokeRect(const QRectF& rect, const Stroke& stroke) override
    {
        body += "<rect x=\"" + number(rect.x()) + "\" y=\"" + number(rect.y()) + "\" width=\"" + number(rect.width())
                + "\" height=\"" + number(rect.height()) + "\" fill=\"none\"" + strokeAttributes(stroke) + "/>\n";
    }
    void polyline(const std::vector<QPointF>& points, const Stroke& stroke) override
    {
        // A round join matches the RoundJoin of PainterCanvas's pen.
        body += "<polyline fill=\"none\" stroke-linejoin=\"round\"" + strokeAttributes(stroke) + " points=\"";
        for (std::size_t i = 0; i < points.size(); ++i)
            body += (i ? " " : "") + number(points[i].x()) + "," + number(points[i].y());
        body += "\"/>\n";
    }
    void marker(QPointF centre, double radius, const Stroke& stroke, bool filled, const std::string& tip) override
    {
        // A filled marker takes the stroke colour as its fill. A non-empty tip becomes a title
        // child of the circle.
        body += "<circle cx=\"" + number(centre.x()) + "\" cy=\"" + number(centre.y()) + "\" r=\"" + number(radius)
                + "\" fill=\"" + (filled ? colourText(stroke.colour) : std::string("none")) + "\""
                + strokeAttributes(stroke) + ">";
        if (!tip.empty())
            body += "<title>" + xmlEscaped(tip) + "</title>";
        body += "</circle>\n";
    }
    void text(QPointF at, const std::string& text, const TextStyle& style) override
    {
        // This table is indexed by Anchor's underlying value.
        static const char* const anchors[] = {"start", "middle", "end"};
        body += "<text x=\"" + number(at.x()) + "\" y=\"" + number(at.y()) + "\" font-size=\"" + number(style.size)
                + "\" text-anchor=\"" + anchors[int(style.anchor)] + "\" fill=\"" + colourText(style.colour) + "\"";
        if (style.bold)
            body += " font-weight=\"bold\"";
        if (style.vertical)
            body += " transform=\"rotate(-90 " + number(at.x()) + " " + number(at.y()) + ")\"";
        body += ">" + xmlEscaped(text) + "</text>\n";
    }
};

// ---- QPainter ----

class PainterCanvas : public PlotCanvas {
public:
    // The painter is held by reference and must outlive this canvas.
    explicit PainterCanvas(QPainter& painter) : painter_(painter) {}

    void fillRect(const QRectF& rect, QRgb colour) override { painter_.fillRect(rect, QColor(colour)); }
    void strokeRect(const QRectF& rect, const Stroke& stroke) override
    {
        // Each call saves and restores the painter, so its pen and brush never carry into the next
        // call or back to paintPlot's caller.
        painter_.save();
        painter_.setPen(pen(stroke));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRect(rect);
        painter_.restore();
    }
    void polyline(const std::vector<QPointF>& points, const Stroke& stroke) override
    {
        painter_.save();
        painter_.setPen(pen(stroke));
        painter_.drawPolyline(points.data(), int(points.size()));
        painter_.restore();
    }
    // The tip is ignored here, since a painted image has nothing to hover.
    void marker(QPointF centre, double radius, const Stroke& stroke, bool filled, const std::string&) override
    {
        painter_.save();
        painter_.setPen(pen(stroke));
        painter_.setBrush(filled ? QBrush(QColor(stroke.colour)) : QBrush(Qt::NoBrush));
        painter_.drawEllipse(centre, radius, radius);
        painter_.restore();
    }
    void text(QPointF at, const std::string& text, const TextStyle& style) override
    {
        painter_.save();
        QFont font = painter_.font();
        // The size is rounded to whole pixels, with a minimum of 1 because setPixelSize needs a
        // positive size: 12.4 gives 12, and 0.3 gives 1.
        font.setPixelSize(std::max(1, int(std::lround(style.size))));
        font.setBold(style.bold);
        painter_.setFont(font);
        painter_.setPen(QColor(style.colour));
        const QString shown = QString::fromStdString(text);
        // The text is measured with the device's own metrics, so anchoring matches the glyphs
        // actually drawn. For a 60-pixel-wide text, Middle shifts it 30 to the left.
        const double width = QFontMetricsF(font, painter_.device()).horizontalAdvance(shown);
        const double shift = style.anchor == Anchor::Start ? 0 : style.anchor == Anchor::Middle ? width / 2 : width;
        // The painter is translated before it is rotated, so the turn is about the anchor point
        // and the shift runs along the turned baseline.
        painter_.translate(at);
        if (style.vertical)
            painter_.rotate(-90);
        painter_.drawText(QPointF(-shift, 0), shown);
        painter_.restore();
    }

private:
    static QPen pen(const Stroke& stroke)
    {
        QColor colour(stroke.colour);
        // The stroke's opacity becomes the pen colour's alpha.
        colour.setAlphaF(float(stroke.opacity));
        QPen pen(colour, stroke.width);
        // A flat cap ends lines and dashes exactly at their points, as SVG's default butt cap
        // does, so both canvases show equal dash lengths.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        if (const std::vector<double> pattern = dashes(stroke.line); !pattern.empty())
            pen.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
        return pen;
    }

    QPainter& painter_;
};

// ---- The layout ----

constexpr double fontSize = 12;
constexpr double titleSize = 14;
// The height of each legend row, in pixels.
constexpr double legendRow = 18;
constexpr double legendLine = 26;  // the sample line before each legend text
const QRgb gridColour = qRgb(215, 215, 215);
const QRgb minorGridColour = qRgb(238, 238, 238);
const QRgb frameColour = qRgb(60, 60, 60);
const QRgb maskColour = qRgb(170, 0, 0);
const QRgb failureColour = qRgb(200, 0, 0);

// About how wide a text is drawn, without asking a font: the legend is laid
// out alike on both canvases.
double textWidth(const std::string& text, double size)
{
    // Each UTF-16 unit counts as 0.6 of the size: "1 failing point" (15 units) at 12 px comes to
    // 108.
    return 0.6 * size * double(QString::fromStdString(text).size());
}

// Where a value falls on an axis, from 0 at its low end to 1 at its high
// end; none for a value the axis cannot show.
std::optional<double> axisFraction(const PlotAxis& axis, double value)
{
    // NaN and infinite values are never placed.
    if (!std::isfinite(value))
        return std::nullopt;
    if (axis.scale == AxisScale::Log) {
        // A logarithm needs the value and the low end above 0, and a range that rises. For low 10,
        // high 1000 and value 100, the result is (2 - 1) / (3 - 1) = 0.5.
        if (!(value > 0) || !(axis.low > 0) || !(axis.high > axis.low))
            return std::nullopt;
        return (std::log10(value) - std::log10(axis.low)) / (std::log10(axis.high) - std::log10(axis.low));
    }
    // An empty or inverted range gives none, which avoids dividing by zero. Values beyond the
    // range give fractions below 0 or above 1, not none; clippedLines cuts those.
    if (!(axis.high > axis.low))
        return std::nullopt;
    return (value - axis.low) / (axis.high - axis.low);
}

// legendOf sets the rows and columns once. The constructor uses the rows to reserve height, and
// drawLegend uses the same grid to place entries.
struct Legend {
    struct Entry {
        std::string text;
        Stroke stroke;
        bool marker = false;  // a failing point's ring instead of a line
    };
    std::vector<Entry> entries;
    // Every column shares this width, sized for the widest text.
    double columnWidth = 0;
    int columns = 1;
    int rows = 0;
};

Stroke seriesStroke(const PlotSeries& series)
{
    // Reference curves are thinner (1.5 against 2.2) and drawn at 0.55 opacity.
    return {series.style.colour, series.reference ? 1.5 : 2.2, series.style.line, series.reference ? 0.55 : 1};
}

// The same stroke serves both edges of every band and the bands' legend entries.
const Stroke maskStroke{maskColour, 2, LineStyle::Dashed, 0.8};
const Stroke failureStroke{failureColour, 2, LineStyle::Solid, 1};

Legend legendOf(const Plot& plot, double width)
{
    Legend legend;
    // Entries come in a fixed order: series with legend text, then every mask band (even an
    // unnamed one), then one summary of all failing marks.
    for (const PlotSeries& series : plot.series)
        if (!series.legend.empty())
            legend.entries.push_back({series.legend, seriesStroke(series)});
    for (const MaskBand& band : plot.masks)
        legend.entries.push_back({band.name, maskStroke});
    const auto failures = std::count_if(plot.marks.begin(), plot.marks.end(),
                                        [](const PlotMark& mark) { return mark.kind == MarkKind::Failure; });
    if (failures > 0)
        legend.entries.push_back(
            {failures == 1 ? std::string("1 failing point") : std::to_string(failures) + " failing points",
             failureStroke, true});
    double widest = 0;
    for (const Legend::Entry& entry : legend.entries)
        widest = std::max(widest, textWidth(entry.text, fontSize));
    // The column width is the 26-pixel sample, an 8-pixel gap, the widest text and 16 pixels of
    // spacing. A widest text of 108 gives 158.
    legend.columnWidth = legendLine + 8 + widest + 16;
    // There is at least one column, even when the width is narrower than one. A width of 880 with
    // columns of 158 gives 5.
    legend.columns = std::max(1, int(width / legend.columnWidth));
    // This is a ceiling division: 7 entries in 5 columns take 2 rows, and no entries take 0 rows.
    legend.rows = int((legend.entries.size() + std::size_t(legend.columns) - 1) / std::size_t(legend.columns));
    return legend;
}

class PlotDrawing {
public:
    PlotDrawing(PlotCanvas& canvas, const QRectF& area, const Plot& plot)
        : canvas_(canvas), area_(area), plot_(plot), legend_(legendOf(plot, area.width() - 20))
    {
        // The legend takes 18 pixels per row, plus an 8-pixel gap when it has any rows. The box
        // leaves 72 on the left for labels and the turned title, 34 on top for the title, 72 or 24
        // on the right, and 46 below. For 900 by 560 with two legend rows and no right axis, the
        // box runs from (72, 34) to (876, 470).
        const double legendHeight = legend_.rows * legendRow + (legend_.rows ? 8 : 0);
        box_ = QRectF(QPointF(area.left() + 72, area.top() + 34),
                      QPointF(area.right() - (plot.right ? 72 : 24), area.bottom() - 46 - legendHeight));
    }

    // The calls run in paint order: background, grid, mask bands, references, current curves,
    // marks, frame, texts, legend.
    void draw()
    {
        canvas_.fillRect(area_, qRgb(255, 255, 255));
        // In an area too small for any box, only the white background is drawn.
        if (box_.width() <= 0 || box_.height() <= 0)
            return;
        drawGrid();
        for (const MaskBand& band : plot_.masks) {
            // Each band is two separate dashed lines on the band's own y axis.
            drawLine(band.lower, band.axis, maskStroke);
            drawLine(band.upper, band.axis, maskStroke);
        }
        // The references under the current curves.
        for (bool reference : {true, false})
            for (const PlotSeries& series : plot_.series)
                if (series.reference == reference)
                    drawLine(series.points, series.axis, seriesStroke(series));
        drawMarks();
        // The frame comes after the curves, so a curve cut at the edge ends under the frame line.
        canvas_.strokeRect(box_, {frameColour, 1, LineStyle::Solid, 1});
        drawAxisTexts();
        drawLegend();
    }

private:
    // The fractions are not clamped: a value beyond the range lands outside the box, and
    // clippedLines cuts it there. Up is flipped, so fraction 1 is the box's top.
    std::optional<QPointF> place(double x, double y, YAxis axis) const
    {
        const std::optional<double> across = axisFraction(plot_.x, x);
        const std::optional<double> up = axisFraction(plot_.yAxis(axis), y);
        if (!across || !up)
            return std::nullopt;
        return QPointF(box_.left() + *across * box_.width(), box_.bottom() - *up * box_.height());
    }

    double xAt(double fraction) const { return box_.left() + fraction * box_.width(); }
    double yAt(double fraction) const { return box_.bottom() - fraction * box_.height(); }

    void drawLine(const std::vector<PlotPoint>& points, YAxis axis, const Stroke& stroke)
    {
        std::vector<std::optional<QPointF>> placed;
        for (const PlotPoint& point : points)
            placed.push_back(point.y ? place(point.x, *point.y, axis) : std::nullopt);
        for (const std::vector<QPointF>& line : clippedLines(placed, box_)) {
            if (line.size() == 1)
                canvas_.marker(line.front(), stroke.width, stroke, true, {});
            else
                canvas_.polyline(line, stroke);
        }
    }

    // The lines at 2 to 9 times each decade of a logarithmic axis.
    static std::vector<double> minorValues(const PlotAxis& axis)
    {
        std::vector<double> values;
        // Only logarithmic axes with a valid range get minor lines.
        if (axis.scale != AxisScale::Log || !(axis.low > 0) || !(axis.high > axis.low))
            return values;
        // For low 1 and high 1000, decades 0 to 3 give 2..9, 20..90 and 200..900. Values at or
        // beyond the range's ends are excluded. The limit of 40 decades bounds the loop for very
        // wide ranges.
        const int first = int(std::floor(std::log10(axis.low)));
        const int last = int(std::ceil(std::log10(axis.high)));
        for (int decade = first; decade <= last && decade - first < 40; ++decade)
            for (int step = 2; step <= 9; ++step)
                if (const double value = step * std::pow(10.0, decade); value > axis.low && value < axis.high)
                    values.push_back(value);
        return values;
    }

    void drawGrid()
    {
        const Stroke minor{minorGridColour, 1, LineStyle::Solid, 1};
        const Stroke major{gridColour, 1, LineStyle::Solid, 1};
        // Minor lines are drawn before major ones, so the major lines stay on top. Only the x and
        // left axes get grid lines.
        for (double value : minorValues(plot_.x))
            if (const auto at = axisFraction(plot_.x, value))
                canvas_.polyline({{xAt(*at), box_.top()}, {xAt(*at), box_.bottom()}}, minor);
        for (double value : minorValues(plot_.left))
            if (const auto at = axisFraction(plot_.left, value))
                canvas_.polyline({{box_.left(), yAt(*at)}, {box_.right(), yAt(*at)}}, minor);
        for (const AxisTick& tick : plot_.x.ticks)
            if (const auto at = axisFraction(plot_.x, tick.value))
                canvas_.polyline({{xAt(*at), box_.top()}, {xAt(*at), box_.bottom()}}, major);
        for (const AxisTick& tick : plot_.left.ticks)
            if (const auto at = axisFraction(plot_.left, tick.value))
                canvas_.polyline({{box_.left(), yAt(*at)}, {box_.right(), yAt(*at)}}, major);
    }

    void drawMarks()
    {
        for (const PlotMark& mark : plot_.marks) {
            const std::optional<QPointF> at = place(mark.x, mark.y, mark.axis);
            // A mark off the axes' range stands at their edge, where its curve is cut.
            if (!at)
                continue;
            // A mark that has a place but falls beyond the range is pulled onto the box's edge.
            // Only a mark with no place at all is skipped.
            const QPointF shown(std::clamp(at->x(), box_.left(), box_.right()),
                                std::clamp(at->y(), box_.top(), box_.bottom()));
            // A failure is an unfilled red ring of radius 5 with its label as the tip. Any other
            // mark is a black dot of radius 4 with a bold label.
            if (mark.kind == MarkKind::Failure) {
                canvas_.marker(shown, 5, failureStroke, false, mark.label);
            } else {
                canvas_.marker(shown, 4, {qRgb(0, 0, 0), 1, LineStyle::Solid, 1}, true, mark.label);
                // Inside the box: to the right of the point, or to its left near the right edge.
                const bool left = shown.x() + 8 + textWidth(mark.label, fontSize) > box_.right();
                // The -6 lifts the label's baseline above the point.
                canvas_.text({shown.x() + (left ? -8 : 8), shown.y() - 6}, mark.label,
                             {fontSize, left ? Anchor::End : Anchor::Start, qRgb(0, 0, 0), true, false});
            }
        }
    }

    void drawAxisTexts()
    {
        // The unnamed fields keep their defaults: black, not bold, horizontal.
        const TextStyle tickBelow{fontSize, Anchor::Middle};
        for (const AxisTick& tick : plot_.x.ticks)
            if (const auto at = axisFraction(plot_.x, tick.value))
                canvas_.text({xAt(*at), box_.bottom() + 16}, tick.label, tickBelow);
        canvas_.text({box_.center().x(), box_.bottom() + 34}, plot_.x.title, {fontSize, Anchor::Middle});

        for (const AxisTick& tick : plot_.left.ticks)
            if (const auto at = axisFraction(plot_.left, tick.value))
                canvas_.text({box_.left() - 6, yAt(*at) + 4}, tick.label, {fontSize, Anchor::End});
        canvas_.text({area_.left() + 16, box_.center().y()}, plot_.left.title,
                     {fontSize, Anchor::Middle, qRgb(0, 0, 0), false, true});

        // The right axis has no grid lines, only 5-pixel ticks drawn inward from the frame.
        if (plot_.right) {
            const Stroke tickStroke{frameColour, 1, LineStyle::Solid, 1};
            for (const AxisTick& tick : plot_.right->ticks) {
                if (const auto at = axisFraction(*plot_.right, tick.value)) {
                    canvas_.polyline({{box_.right() - 5, yAt(*at)}, {box_.right(), yAt(*at)}}, tickStroke);
                    canvas_.text({box_.right() + 6, yAt(*at) + 4}, tick.label, {fontSize, Anchor::Start});
                }
            }
            canvas_.text({area_.right() - 10, box_.center().y()}, plot_.right->title,
                         {fontSize, Anchor::Middle, qRgb(0, 0, 0), false, true});
        }
        canvas_.text({area_.center().x(), area_.top() + 20}, plot_.title,
                     {titleSize, Anchor::Middle, qRgb(0, 0, 0), true, false});
    }

    void drawLegend()
    {
        // Entries start 46 pixels below the box, where the constructor reserved the legend's
        // height.
        const double top = box_.bottom() + 46;
        for (std::size_t i = 0; i < legend_.entries.size(); ++i) {
            const Legend::Entry& entry = legend_.entries[i];
            // Entries fill rows left to right. With 5 columns, entry 7 goes in column 2 of row 1.
            const double x = area_.left() + 10 + double(i % std::size_t(legend_.columns)) * legend_.columnWidth;
            const double y = top + double(i / std::size_t(legend_.columns)) * legendRow + legendRow / 2;
            // The failure summary shows the same ring as the failing marks.
            if (entry.marker)
                canvas_.marker({x + legendLine / 2, y}, 5, entry.stroke, false, {});
            else
                canvas_.polyline({{x, y}, {x + legendLine, y}}, entry.stroke);
            // The +4 centres the text on the sample line.
            canvas_.text({x + legendLine + 8, y + 4}, entry.text, {fontSize, Anchor::Start});
        }
    }

    PlotCanvas& canvas_;
    QRectF area_;
    // canvas_ and plot_ are references, so both must outlive the drawing. box_ is set in the
    // constructor's body, after legend_ exists, because its bottom depends on the legend's rows.
    const Plot& plot_;
    Legend legend_;
    QRectF box_;
};

// Whether a point lies inside the box or on its edge.
bool inside(QPointF point, const QRectF& box)
{
    // Edges count as inside, so a point on the frame starts a piece.
    return point.x() >= box.left() && point.x() <= box.right() && point.y() >= box.top() && point.y() <= box.bottom();
}

// The part of the segment from a to b inside the box (Liang and Barsky's
// clipping); none when it misses the box.
std::optional<std::pair<QPointF, QPointF>> clipSegment(QPointF a, QPointF b, const QRectF& box)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    // The segment is taken as a + t·(b − a) for t from 0 to 1. Each edge narrows t: p < 0 means
    // entering (this raises enter), p > 0 means leaving (this lowers leave), and p = 0 means
    // parallel, where q < 0 puts the whole segment outside that edge.
    double enter = 0;
    double leave = 1;
    const std::pair<double, double> edges[] = {
        {-dx, a.x() - box.left()}, {dx, box.right() - a.x()}, {-dy, a.y() - box.top()}, {dy, box.bottom() - a.y()}};
    // For a box with x from 0 to 10, a = (-5, 5) and b = (5, 5): the left edge gives p = -10 and q
    // = -5, so enter = 0.5 and the part kept is (0, 5) to b.
    for (const auto& [p, q] : edges) {
        if (p == 0) {
            if (q < 0)
                return std::nullopt;
            continue;
        }
        const double t = q / p;
        if (p < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        if (enter > leave)
            return std::nullopt;
    }
    // An unclipped end is returned exactly, so clippedLines's equality tests see the same point
    // and keep the piece running.
    const QPointF from = enter == 0 ? a : QPointF(a.x() + enter * dx, a.y() + enter * dy);
    const QPointF to = leave == 1 ? b : QPointF(a.x() + leave * dx, a.y() + leave * dy);
    return std::pair{from, to};
}

}  // namespace

std::vector<std::vector<QPointF>> clippedLines(const std::vector<std::optional<QPointF>>& points, const QRectF& box)
{
    // previous is the last present point, whether inside the box or not, so each segment between
    // neighbours is clipped on its own.
    std::vector<std::vector<QPointF>> lines;
    std::vector<QPointF> current;
    // Clearing after the move leaves current empty and usable again.
    const auto flush = [&] {
        if (!current.empty())
            lines.push_back(std::move(current));
        current.clear();
    };
    std::optional<QPointF> previous;
    for (const std::optional<QPointF>& point : points) {
        if (!point) {
            flush();
            previous.reset();
            continue;
        }
        if (!previous) {
            flush();
            // After a gap, the first point starts a piece only if it lies inside.
            if (inside(*point, box))
                current.push_back(*point);
            previous = point;
            continue;
        }
        const auto segment = clipSegment(*previous, *point, box);
        previous = point;
        if (!segment) {
            flush();
            continue;
        }
        const auto& [from, to] = *segment;
        // A start that differs from the piece's last point means the segment enters the box, so a
        // new piece begins there.
        if (current.empty() || current.back() != from) {
            flush();
            current.push_back(from);
        }
        current.push_back(to);
        // For points inside A, outside B and inside C, this gives [A, exit] and [entry, C].
        if (to != *point)
            flush();  // it left the box here
    }
    flush();
    return lines;
}

std::string xmlEscaped(const std::string& text)
{
    // Broken UTF-8 comes back as U+FFFD.
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString escaped;
    // Characters are visited as UTF-16 units, so surrogate pairs pass through unchanged and are
    // re-encoded as UTF-8 at the end.
    for (const QChar c : decoded) {
        switch (c.unicode()) {
        case '&': escaped += QStringLiteral("&amp;"); break;
        case '<': escaped += QStringLiteral("&lt;"); break;
        case '>': escaped += QStringLiteral("&gt;"); break;
        case '"': escaped += QStringLiteral("&quot;"); break;
        case '\'': escaped += QStringLiteral("&apos;"); break;
        default:
            // Newline and carriage return are below 0x20 too, so they also become U+FFFD.
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0xfffe || c.unicode() == 0xffff)
                escaped += QChar(0xfffd);
            else
                escaped += c;
        }
    }
    return escaped.toStdString();
}

void paintPlot(QPainter& painter, const QRectF& area, const Plot& plot)
{
    // Saving and restoring the painter keeps the antialiasing and clip from carrying into the
    // caller's later drawing. The clip keeps anything drawn past the area inside it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area);
    PainterCanvas canvas(painter);
    PlotDrawing(canvas, area, plot).draw();
    painter.restore();
}

std::string plotSvg(const std::vector<Plot>& plots, QSize each)
{
    SvgCanvas canvas;
    for (std::size_t i = 0; i < plots.size(); ++i)
        PlotDrawing(canvas, QRectF(0, double(i) * each.height(), each.width(), each.height()), plots[i]).draw();
    const std::string width = std::to_string(each.width());
    const std::string height = std::to_string(each.height() * int(plots.size()));
    // Every text gets this font family; the legend's widths are only estimates from textWidth.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\""
           + width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height
           + "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n" + canvas.body + "</svg>\n";
}

QByteArray plotPng(const std::vector<Plot>& plots, QSize each)
{
    // The image is at least one plot tall, so an empty list still gives a blank white image.
    QImage image(each.width(), each.height() * int(std::max<std::size_t>(plots.size(), 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter's scope closes before the image is saved, so painting has ended before
        // encoding.
        QPainter painter(&image);
        for (std::size_t i = 0; i < plots.size(); ++i)
            paintPlot(painter, QRectF(0, double(i) * each.height(), each.width(), each.height()), plots[i]);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

std::optional<PlotFormat> plotFormatOf(const QString& path)
{
    // The suffix test ignores case: "A.SVG" is SVG, while "a.svg.bak" gives none.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return PlotFormat::Svg;
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return PlotFormat::Png;
    return std::nullopt;
}

QByteArray plotFileBytes(const std::vector<Plot>& plots, PlotFormat format)
{
    // Any format other than PNG gives SVG, both at the default sizes.
    if (format == PlotFormat::Png)
        return plotPng(plots);
    return QByteArray::fromStdString(plotSvg(plots));
}
