// The graph surface's retained image and its painting.
#include "platform/graph_canvas.h"

#include <QPaintEvent>
#include <QPainter>

namespace platform {

GraphCanvas::GraphCanvas(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize GraphCanvas::areaSize() const
{
    return contentsRect().size();
}

void GraphCanvas::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const QSize size = areaSize().expandedTo(QSize(1, 1));
    if (image_.size() != size) {
        QImage fresh(size, QImage::Format_RGB32);
        fresh.fill(palette().color(QPalette::Window));
        QPainter(&fresh).drawImage(0, 0, image_);
        image_ = fresh;
    }
}

void GraphCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QRect dirty = event->rect() & area;
    if (!dirty.isEmpty())
        painter.drawImage(dirty, image_, dirty.translated(-area.topLeft()));
    painter.end();
    QFrame::paintEvent(event);
}

}  // namespace platform
