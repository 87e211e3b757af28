// The recording drawing target.
#include "recording_surface.h"

namespace {

QString number(double value)
{
    return QString::number(value, 'g', 12);
}

}  // namespace

std::vector<RecordingSurface::Call> RecordingSurface::only(Kind kind) const
{
    std::vector<Call> found;
    for (const Call& call : calls)
        if (call.kind == kind)
            found.push_back(call);
    return found;
}

void RecordingSurface::forget()
{
    calls.clear();
    log.clear();
    texts_.clear();
}

QString RecordingSurface::colourText(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xffffffu, 6, 16, QLatin1Char('0'));
}

void RecordingSurface::record(const Call& call, const QString& text)
{
    calls.push_back(call);
    log.append(text);
}

void RecordingSurface::setScale(double x1, double y1, double x2, double y2)
{
    record({Kind::Scale, x1, y1, x2, y2, 0},
           QStringLiteral("scale %1 %2 %3 %4").arg(number(x1), number(y1), number(x2), number(y2)));
}

void RecordingSurface::setForeground(QRgb colour)
{
    foreground_ = colour;
    record({Kind::Foreground, 0, 0, 0, 0, colour}, QStringLiteral("foreground ") + colourText(colour));
}

void RecordingSurface::setBackground(QRgb colour)
{
    record({Kind::Background, 0, 0, 0, 0, colour}, QStringLiteral("background ") + colourText(colour));
}

void RecordingSurface::clear()
{
    record({Kind::Clear}, QStringLiteral("clear"));
}

void RecordingSurface::moveTo(double x, double y)
{
    penX_ = x;
    penY_ = y;
    record({Kind::Move, x, y, 0, 0, 0}, QStringLiteral("move %1 %2").arg(number(x), number(y)));
}

void RecordingSurface::lineTo(double x, double y)
{
    lineTo(x, y, foreground_);
}

void RecordingSurface::lineTo(double x, double y, QRgb colour)
{
    record({Kind::Line, penX_, penY_, x, y, colour},
           QStringLiteral("line %1 %2 %3 %4 ").arg(number(penX_), number(penY_), number(x), number(y))
               + colourText(colour));
    penX_ = x;
    penY_ = y;
}

void RecordingSurface::setPixel(double x, double y, QRgb colour)
{
    penX_ = x;
    penY_ = y;
    record({Kind::Pixel, x, y, 0, 0, colour},
           QStringLiteral("pixel %1 %2 ").arg(number(x), number(y)) + colourText(colour));
}

void RecordingSurface::setLinePattern(std::uint16_t pattern)
{
    const QString hex = QStringLiteral("%1").arg(pattern, 4, 16, QLatin1Char('0'));
    record({Kind::Pattern, 0, 0, 0, 0, 0}, QStringLiteral("pattern ") + hex);
}

void RecordingSurface::drawText(double x, double y, std::string_view text, QRgb colour, int)
{
    const QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
    texts_ << shown;
    record({Kind::Text, x, y, 0, 0, colour}, QStringLiteral("text %1 %2 %3 ").arg(number(x), number(y), shown) + colourText(colour));
}
