// A report page that draws nothing and remembers every call in order, with
// the pen, font and position in force, so a test can read back where each text,
// line and pixel of the report went.
#pragma once

#include "platform/report_page.h"

#include <QString>
#include <QStringList>

#include <vector>

struct PageCall {
    enum class Kind { Landscape, Scale, PenWidth, Font, MoveTo, Text, Rectangle, Line, Pixel, NewPage, End };
    Kind kind = Kind::End;
    // Text: where it starts. Line: from (x, y) to (x2, y2). Rectangle: left, top,
    // right, bottom. Pixel, MoveTo: the point. Scale: width and height in x, y.
    double x = 0;
    double y = 0;
    double x2 = 0;
    double y2 = 0;
    bool dashed = false;     // Line: drawn by dashedLineTo
    int penWidth = 0;        // in force (PenWidth: the new one)
    platform::PageFont font; // in force (Font: the new one)
    QString text;
};

class RecordingPage : public platform::ReportPage {
public:
    std::vector<PageCall> calls;

    // The calls of one kind, in order.
    std::vector<PageCall> of(PageCall::Kind kind) const;
    // The texts printed at exactly (x, y), in order.
    QStringList textsAt(double x, double y) const;

    void setLandscape() override;
    void setPageScale(double width, double height) override;
    void setPenWidth(int devicePixels) override;
    void setFont(const platform::PageFont& font) override;
    void moveTo(double x, double y) override;
    // The stand-in does not measure text: the position stays where the text began.
    void printText(const QString& text) override;
    void drawRectangle(double left, double top, double right, double bottom) override;
    void lineTo(double x, double y) override;
    void setPixel(double x, double y) override;
    // Recorded as a Line, dashed; the text widths are the page layer's estimate.
    void dashedLineTo(double x, double y) override;
    void newPage() override;
    void endDocument() override;

private:
    PageCall call(PageCall::Kind kind) const;

    int penWidth_ = 0;
    platform::PageFont font_;
    double x_ = 0;
    double y_ = 0;
};
