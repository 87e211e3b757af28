// A stand-in drawing target for tests: it draws nothing and records every call,
// both as text ("scale 0 10 30 -40", "line 0 -30 30 -30 #009600", coordinates as
// given) and as records to compare numbers with.
#pragma once

#include "platform/drawing.h"

#include <QString>
#include <QStringList>

#include <vector>

class RecordingSurface : public platform::DrawingSurface {
public:
    enum class Kind { Scale, Foreground, Background, Clear, Move, Line, Pixel, Pattern, Text };

    struct Call {
        Kind kind;
        // Scale: the two corners. Line: from the pen (x1, y1) to (x2, y2).
        // Move and pixel: the point in (x1, y1).
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        QRgb colour = 0;  // colours, lines (the colour used), pixels and texts
    };

    std::vector<Call> calls;
    QStringList log;

    // The calls of one kind, in order.
    std::vector<Call> only(Kind kind) const;
    void forget();

    void setScale(double x1, double y1, double x2, double y2) override;
    void setForeground(QRgb colour) override;
    void setBackground(QRgb colour) override;
    void clear() override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void lineTo(double x, double y, QRgb colour) override;
    void setPixel(double x, double y, QRgb colour) override;
    // "pattern 0fff"
    void setLinePattern(std::uint16_t pattern) override;
    // "text 3 -40 20k #009600"
    void drawText(double x, double y, std::string_view text, QRgb colour, int alignment) override;
    // The area a canvas of the main window's graph has.
    QSize areaSize() const override { return area; }
    QSize area{765, 292};

    // The texts drawn, in order.
    QStringList texts() const { return texts_; }

    static QString colourText(QRgb colour);  // "#009600"

private:
    void record(const Call& call, const QString& text);

    QStringList texts_;
    QRgb foreground_ = 0;
    double penX_ = 0;
    double penY_ = 0;
};
