// The drawing primitives the graph is made of, as an interface, and the one
// current drawing target they go to. The graph code draws on whatever target is
// set; the real one is the graph canvas, tests put a recorder there instead.
#pragma once

#include <QRgb>
#include <QSize>

#include <cstdint>
#include <string_view>

namespace platform {

// A raster area with a user coordinate system and a pen.
class DrawingSurface {
public:
    DrawingSurface() = default;
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;
    // A surface that goes away stops being the drawing target.
    virtual ~DrawingSurface();

    // (x1, y1) is the upper-left corner of the area, (x2, y2) the lower-right;
    // linear in between. Either axis may run either way (y usually decreases
    // downwards).
    virtual void setScale(double x1, double y1, double x2, double y2) = 0;
    virtual void setForeground(QRgb colour) = 0;
    virtual void setBackground(QRgb colour) = 0;
    // Fills the whole area with the background colour.
    virtual void clear() = 0;
    // Moves the pen without drawing.
    virtual void moveTo(double x, double y) = 0;
    // A line from the pen to (x, y); the pen ends there.
    virtual void lineTo(double x, double y) = 0;  // in the foreground colour
    virtual void lineTo(double x, double y, QRgb colour) = 0;
    // One pixel; the pen moves there too.
    virtual void setPixel(double x, double y, QRgb colour) = 0;

    // The dash pattern of the lines that follow, 16 pixels long, lowest bit
    // first: 0xffff is solid. It goes on along joined lines and starts again
    // with each call.
    virtual void setLinePattern(std::uint16_t pattern) { (void)pattern; }
    // A line of text at (x, y), placed by the Qt alignment flags (horizontal
    // and vertical) against that point, in the surface's small font. A
    // surface without text draws none.
    virtual void drawText(double x, double y, std::string_view text, QRgb colour, int alignment)
    {
        (void)x, (void)y, (void)text, (void)colour, (void)alignment;
    }
    // The drawing area in pixels; empty when the surface has none.
    virtual QSize areaSize() const { return {}; }
};

// The dash patterns of the palette's line styles.
inline constexpr std::uint16_t solidPattern = 0xffff;
inline constexpr std::uint16_t dashedPattern = 0x0fff;    // 12 on, 4 off
inline constexpr std::uint16_t dottedPattern = 0x3333;    // 2 on, 2 off
inline constexpr std::uint16_t dashDotPattern = 0x33ff;   // 10 on, 2 off, 2 on, 2 off

// The surface drawing goes to, or nullptr: then drawing does nothing.
void setDrawingTarget(DrawingSurface* surface);
DrawingSurface* drawingTarget();

}  // namespace platform
