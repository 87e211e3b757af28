// The graph surface's retained image, the drawing primitives over it and its
// painting. Lines are cut at the area in user coordinates, in doubles, so that
// no value from a measurement, however wild, is turned into a pixel index
// before it is known to lie inside the area.
#include "platform/graph_canvas.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace platform {

namespace {

constexpr double largest = std::numeric_limits<double>::max();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One direction of the scale as it meets an image of a given length.
struct AxisMap {
    bool collapsed = true;  // every coordinate goes to pixel 0
    double first = 0;       // user value of pixel 0
    double range = 1;       // user value of the last pixel minus first
    int lastPixel = 0;
    // The user values that round to a pixel of the area.
    double low = -infinity;
    double high = infinity;

    // In pixels, not yet rounded. Never NaN for a value that is not NaN.
    double position(double value) const
    {
        if (collapsed)
            return 0;
        return (value - first) / range * lastPixel;
    }
};

AxisMap axisMap(bool scaled, double first, double last, int pixels)
{
    AxisMap map;
    map.lastPixel = std::max(pixels - 1, 0);
    if (!scaled) {
        first = 0;
        last = map.lastPixel;
    }
    const double range = last - first;
    if (map.lastPixel == 0 || !std::isfinite(first) || !std::isfinite(last) || !std::isfinite(range)
        || range == 0)
        return map;
    map.collapsed = false;
    map.first = first;
    map.range = range;
    const double halfPixel = 0.5 * std::fabs(range) / map.lastPixel;
    map.low = std::min(first, last) - halfPixel;
    map.high = std::max(first, last) + halfPixel;
    return map;
}

// A pixel position that is known to be near the area becomes an index; anything
// else (including NaN) is held to the area first, so the conversion is always defined.
int pixelIndex(double position, int lastPixel)
{
    if (!(position >= 0.5))
        return 0;
    if (!(position < lastPixel))
        return lastPixel;
    return static_cast<int>(std::floor(position + 0.5));
}

bool onArea(double position, int lastPixel)
{
    return position >= -0.5 && position <= lastPixel + 0.5;
}

double finiteOrLargest(double value)
{
    return std::isinf(value) ? std::copysign(largest, value) : value;
}

// How far `at` lies along from..to, 0 to 1; `at` lies between them and they differ.
double fractionAlong(double from, double to, double at)
{
    double part = at - from;
    double whole = to - from;
    if (!std::isfinite(part) || !std::isfinite(whole)) {
        // Ends near the largest doubles: halves keep the differences finite.
        part = at / 2 - from / 2;
        whole = to / 2 - from / 2;
    }
    if (whole == 0)
        return 0;
    const double fraction = part / whole;
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

double interpolate(double from, double to, double fraction)
{
    const double step = to - from;
    const double value = std::isfinite(step) ? from + fraction * step
                                             : (from / 2 + fraction * (to / 2 - from / 2)) * 2;
    return std::clamp(value, std::min(from, to), std::max(from, to));
}

// The v coordinate where the segment (ua, va)-(ub, vb) reaches u = edge. Worked
// from the end nearer the edge, so that a far-off other end costs no precision.
double crossing(double ua, double va, double ub, double vb, double edge)
{
    if (std::fabs(edge - ub) < std::fabs(edge - ua)) {
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    return interpolate(va, vb, fractionAlong(ua, ub, edge));
}

struct Point {
    double x;
    double y;
};

enum : unsigned { belowX = 1, aboveX = 2, belowY = 4, aboveY = 8 };

unsigned outcode(const Point& p, const AxisMap& xMap, const AxisMap& yMap)
{
    unsigned code = 0;
    if (p.x < xMap.low)
        code |= belowX;
    else if (p.x > xMap.high)
        code |= aboveX;
    if (p.y < yMap.low)
        code |= belowY;
    else if (p.y > yMap.high)
        code |= aboveY;
    return code;
}

// Cohen-Sutherland on finite user coordinates. Each step puts one end exactly on
// an edge it was beyond, so four steps per end are enough; false: nothing is left.
bool clipToArea(Point& a, Point& b, const AxisMap& xMap, const AxisMap& yMap)
{
    for (int step = 0; step < 8; ++step) {
        const unsigned codeA = outcode(a, xMap, yMap);
        const unsigned codeB = outcode(b, xMap, yMap);
        if ((codeA | codeB) == 0)
            return true;
        if (codeA & codeB)
            return false;
        const bool movingA = codeA != 0;
        Point& p = movingA ? a : b;
        const Point& q = movingA ? b : a;
        const unsigned code = movingA ? codeA : codeB;
        if (code & (belowX | aboveX)) {
            const double edge = (code & belowX) ? xMap.low : xMap.high;
            p = {edge, crossing(p.x, p.y, q.x, q.y, edge)};
        } else {
            const double edge = (code & belowY) ? yMap.low : yMap.high;
            p = {crossing(p.y, p.x, q.y, q.x, edge), edge};
        }
    }
    return false;
}

QRgb opaque(QRgb colour)
{
    return colour | 0xff000000u;
}

}  // namespace

GraphCanvas::GraphCanvas(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize GraphCanvas::areaSize() const
{
    return drawingSize_.isEmpty() ? contentsRect().size() : drawingSize_;
}

void GraphCanvas::setDrawingSize(QSize size)
{
    drawingSize_ = size.isEmpty() ? QSize() : size;
    fitImageToArea();
    update();
}

QRectF GraphCanvas::shownRect(const QRectF& imageRect) const
{
    const QRectF area(contentsRect());
    const double sx = area.width() / std::max(1, image_.width());
    const double sy = area.height() / std::max(1, image_.height());
    return QRectF(area.x() + imageRect.x() * sx, area.y() + imageRect.y() * sy, imageRect.width() * sx,
                  imageRect.height() * sy);
}


void GraphCanvas::fitImageToArea()
{
    const QSize size = areaSize().expandedTo(QSize(1, 1));
    if (image_.size() != size) {
        QImage fresh(size, QImage::Format_RGB32);
        fresh.fill(palette().color(QPalette::Window));
        QPainter(&fresh).drawImage(0, 0, image_);
        image_ = fresh;
    }
}

void GraphCanvas::paintNow(const QRect& imageRect)
{
    // Painted now rather than when the event loop next runs: a sweep draws
    // point by point without returning to it.
    if (image_.size() == contentsRect().size())
        repaint(imageRect.translated(contentsRect().topLeft()));
    else
        // Stretched smoothly, a pixel shows on its neighbours' places too.
        repaint(shownRect(QRectF(imageRect.adjusted(-1, -1, 1, 1))).toAlignedRect() & contentsRect());
}

void GraphCanvas::setScale(double x1, double y1, double x2, double y2)
{
    xAxis_ = {true, x1, x2};
    yAxis_ = {true, y1, y2};
}

void GraphCanvas::setForeground(QRgb colour)
{
    foreground_ = colour;
}

void GraphCanvas::setBackground(QRgb colour)
{
    background_ = colour;
}

void GraphCanvas::clear()
{
    fitImageToArea();
    image_.fill(opaque(background_));
    paintNow(image_.rect());
}

void GraphCanvas::moveTo(double x, double y)
{
    penX_ = x;
    penY_ = y;
}

void GraphCanvas::lineTo(double x, double y)
{
    lineTo(x, y, foreground_);
}

void GraphCanvas::lineTo(double x, double y, QRgb colour)
{
    Point from{penX_, penY_};
    Point to{x, y};
    moveTo(x, y);
    if (std::isnan(from.x) || std::isnan(from.y) || std::isnan(to.x) || std::isnan(to.y))
        return;

    fitImageToArea();
    const AxisMap xMap = axisMap(xAxis_.scaled, xAxis_.first, xAxis_.last, image_.width());
    const AxisMap yMap = axisMap(yAxis_.scaled, yAxis_.first, yAxis_.last, image_.height());
    // A collapsed axis puts everything at 0 whatever the value, so its values
    // take no part in the clipping.
    for (Point* p : {&from, &to}) {
        p->x = xMap.collapsed ? 0 : finiteOrLargest(p->x);
        p->y = yMap.collapsed ? 0 : finiteOrLargest(p->y);
    }
    if (!clipToArea(from, to, xMap, yMap))
        return;

    int column = pixelIndex(xMap.position(from.x), xMap.lastPixel);
    int row = pixelIndex(yMap.position(from.y), yMap.lastPixel);
    const int endColumn = pixelIndex(xMap.position(to.x), xMap.lastPixel);
    const int endRow = pixelIndex(yMap.position(to.y), yMap.lastPixel);
    const QRect touched = QRect(QPoint(std::min(column, endColumn), std::min(row, endRow)),
                                QPoint(std::max(column, endColumn), std::max(row, endRow)));

    // Bresenham, both ends included.
    const QRgb pixel = opaque(colour);
    const int dx = std::abs(endColumn - column);
    const int dy = -std::abs(endRow - row);
    const int stepX = column < endColumn ? 1 : -1;
    const int stepY = row < endRow ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        if (pattern_ & (1u << (patternStep_++ & 15)))
            image_.setPixel(column, row, pixel);
        if (column == endColumn && row == endRow)
            break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            column += stepX;
        }
        if (twice <= dx) {
            error += dx;
            row += stepY;
        }
    }
    paintNow(touched);
}

void GraphCanvas::setPixel(double x, double y, QRgb colour)
{
    moveTo(x, y);
    if (std::isnan(x) || std::isnan(y))
        return;
    fitImageToArea();
    const AxisMap xMap = axisMap(xAxis_.scaled, xAxis_.first, xAxis_.last, image_.width());
    const AxisMap yMap = axisMap(yAxis_.scaled, yAxis_.first, yAxis_.last, image_.height());
    const double column = xMap.position(x);
    const double row = yMap.position(y);
    if (!onArea(column, xMap.lastPixel) || !onArea(row, yMap.lastPixel))
        return;
    const QPoint at(pixelIndex(column, xMap.lastPixel), pixelIndex(row, yMap.lastPixel));
    image_.setPixel(at, opaque(colour));
    paintNow(QRect(at, QSize(1, 1)));
}

void GraphCanvas::setLinePattern(std::uint16_t pattern)
{
    pattern_ = pattern;
    patternStep_ = 0;
}

void GraphCanvas::drawText(double x, double y, std::string_view text, QRgb colour, int alignment)
{
    if (std::isnan(x) || std::isnan(y) || text.empty())
        return;
    fitImageToArea();
    const AxisMap xMap = axisMap(xAxis_.scaled, xAxis_.first, xAxis_.last, image_.width());
    const AxisMap yMap = axisMap(yAxis_.scaled, yAxis_.first, yAxis_.last, image_.height());
    const double column = xMap.position(finiteOrLargest(x));
    const double row = yMap.position(finiteOrLargest(y));
    if (!onArea(column, xMap.lastPixel) || !onArea(row, yMap.lastPixel))
        return;
    const QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QPainter painter(&image_);
    painter.setFont(font());
    painter.setPen(QColor::fromRgb(opaque(colour)));
    // A box around the point as large as the area each way, so that any
    // alignment has room; the painter keeps to the image.
    const int w = image_.width();
    const int h = image_.height();
    const QPoint at(pixelIndex(column, xMap.lastPixel), pixelIndex(row, yMap.lastPixel));
    QRect box(at.x() - w, at.y() - h, 2 * w, 2 * h);
    if (alignment & Qt::AlignLeft)
        box.setLeft(at.x());
    else if (alignment & Qt::AlignRight)
        box.setRight(at.x());
    if (alignment & Qt::AlignTop)
        box.setTop(at.y());
    else if (alignment & Qt::AlignBottom)
        box.setBottom(at.y());
    QRect drawn;
    painter.drawText(box, alignment, shown, &drawn);
    painter.end();
    paintNow(drawn.adjusted(-1, -1, 1, 1) & image_.rect());
}

void GraphCanvas::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    fitImageToArea();
}

void GraphCanvas::paintEvent(QPaintEvent* event)
{
    fitImageToArea();
    QPainter painter(this);
    const QRect area = contentsRect();
    const QRect dirty = event->rect() & area;
    if (!dirty.isEmpty() && image_.size() == area.size()) {
        painter.drawImage(dirty, image_, dirty.translated(-area.topLeft()));
    } else if (!dirty.isEmpty()) {
        // Stretched, smoothly, so that 1-pixel lines stay even: the image
        // pixels under the dirty part and their neighbours, each to where it
        // shows (the painter keeps to the dirty part).
        const double sx = double(image_.width()) / area.width();
        const double sy = double(image_.height()) / area.height();
        const QRectF under((dirty.x() - area.x()) * sx, (dirty.y() - area.y()) * sy, dirty.width() * sx,
                           dirty.height() * sy);
        const QRect source = under.toAlignedRect().adjusted(-2, -2, 2, 2) & image_.rect();
        painter.setClipRect(dirty);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(shownRect(source), image_, source);
    }
    painter.end();
    QFrame::paintEvent(event);
}

}  // namespace platform
