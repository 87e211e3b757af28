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
    enum class Kind { Scale, Foreground, Background, Clear, Move, Line, Pixel };

    struct Call {
        Kind kind;
        // Scale: the two corners. Line: from the pen (x1, y1) to (x2, y2).
        // Move and pixel: the point in (x1, y1).
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        QRgb colour = 0;  // colours, lines (the colour used) and pixels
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

    static QString colourText(QRgb colour);  // "#009600"

private:
    void record(const Call& call, const QString& text);

    QRgb foreground_ = 0;
    double penX_ = 0;
    double penY_ = 0;
};
