// The graph surface: a bordered control whose picture is a retained raster
// image. Whatever is drawn stays until the image is cleared; the widget only
// shows the image. It is a DrawingSurface over that image, and every primitive
// shows its pixels at once. The image is the size of the area inside the
// border, or a size of its own (setDrawingSize), shown stretched to the area:
// then what is drawn stays right whatever size the control takes.
#pragma once

#include "platform/drawing.h"

#include <QFrame>
#include <QImage>

namespace platform {

// Scale: x1 lands on pixel column 0 and x2 on the last column, y1 on row 0 and
// y2 on the last row, rounded to the nearest pixel. An axis whose two ends are
// equal or not finite (or whose range overflows, or that is one pixel long)
// sends every coordinate on it to pixel 0. Before the first setScale the user
// coordinates are pixels.
//
// Lines are 1 pixel wide, solid, both ends included, and are cut at the
// area's edges in double precision before anything becomes a pixel index.
// A line or pixel with a NaN coordinate is not drawn (the pen still moves);
// an infinite coordinate counts as the largest finite double of its sign.
class GraphCanvas : public QFrame, public DrawingSurface {
    Q_OBJECT
public:
    explicit GraphCanvas(QWidget* parent = nullptr);

    // The drawing area, in pixels: the image's size.
    QSize areaSize() const override;
    // Fixes the drawing area's size, whatever the control's; an empty size
    // lets it follow the area inside the border again. What was drawn keeps
    // its place from the top-left corner.
    void setDrawingSize(QSize size);
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }

    void setScale(double x1, double y1, double x2, double y2) override;
    void setForeground(QRgb colour) override;
    void setBackground(QRgb colour) override;
    void clear() override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void lineTo(double x, double y, QRgb colour) override;
    void setPixel(double x, double y, QRgb colour) override;
    void setLinePattern(std::uint16_t pattern) override;
    void drawText(double x, double y, std::string_view text, QRgb colour, int alignment) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One direction of the user scale.
    struct Axis {
        bool scaled = false;  // false: user coordinates are pixels
        double first = 0;     // user value of pixel 0
        double last = 0;      // user value of the last pixel
    };

    void fitImageToArea();
    // Paints the given image rectangle now.
    void paintNow(const QRect& imageRect);
    // Where an image rectangle shows on the control.
    QRectF shownRect(const QRectF& imageRect) const;

    QImage image_;
    QSize drawingSize_;  // empty: the area inside the border
    Axis xAxis_;
    Axis yAxis_;
    QRgb foreground_ = qRgb(0, 0, 0);
    QRgb background_ = qRgb(255, 255, 255);
    double penX_ = 0;
    double penY_ = 0;
    std::uint16_t pattern_ = 0xffff;
    int patternStep_ = 0;  // where along the pattern the next pixel falls
};

}  // namespace platform
