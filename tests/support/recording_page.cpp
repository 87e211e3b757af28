// The recording report page.
#include "recording_page.h"

#include <QStringList>

std::vector<PageCall> RecordingPage::of(PageCall::Kind kind) const
{
    std::vector<PageCall> found;
    for (const PageCall& c : calls)
        if (c.kind == kind)
            found.push_back(c);
    return found;
}

QStringList RecordingPage::textsAt(double x, double y) const
{
    QStringList found;
    for (const PageCall& c : calls)
        if (c.kind == PageCall::Kind::Text && c.x == x && c.y == y)
            found << c.text;
    return found;
}

PageCall RecordingPage::call(PageCall::Kind kind) const
{
    PageCall c;
    c.kind = kind;
    c.x = x_;
    c.y = y_;
    c.penWidth = penWidth_;
    c.font = font_;
    return c;
}

void RecordingPage::setLandscape()
{
    calls.push_back(call(PageCall::Kind::Landscape));
}

void RecordingPage::setPageScale(double width, double height)
{
    PageCall c = call(PageCall::Kind::Scale);
    c.x = width;
    c.y = height;
    calls.push_back(c);
}

void RecordingPage::setPenWidth(int devicePixels)
{
    penWidth_ = devicePixels;
    calls.push_back(call(PageCall::Kind::PenWidth));
}

void RecordingPage::setFont(const platform::PageFont& font)
{
    font_ = font;
    calls.push_back(call(PageCall::Kind::Font));
}

void RecordingPage::moveTo(double x, double y)
{
    x_ = x;
    y_ = y;
    calls.push_back(call(PageCall::Kind::MoveTo));
}

void RecordingPage::printText(const QString& text)
{
    PageCall c = call(PageCall::Kind::Text);
    c.text = text;
    calls.push_back(c);
}

void RecordingPage::drawRectangle(double left, double top, double right, double bottom)
{
    PageCall c = call(PageCall::Kind::Rectangle);
    c.x = left;
    c.y = top;
    c.x2 = right;
    c.y2 = bottom;
    calls.push_back(c);
}

void RecordingPage::lineTo(double x, double y)
{
    PageCall c = call(PageCall::Kind::Line);
    c.x2 = x;
    c.y2 = y;
    calls.push_back(c);
    x_ = x;
    y_ = y;
}

void RecordingPage::dashedLineTo(double x, double y)
{
    lineTo(x, y);
    calls.back().dashed = true;
}

void RecordingPage::setPixel(double x, double y)
{
    x_ = x;
    y_ = y;
    calls.push_back(call(PageCall::Kind::Pixel));
}

void RecordingPage::newPage()
{
    calls.push_back(call(PageCall::Kind::NewPage));
}

void RecordingPage::endDocument()
{
    calls.push_back(call(PageCall::Kind::End));
}
