// Queued desktop input through Qt's window-system interface.
#include "desktop_input.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace desktop {

namespace {
using Queued = QWindowSystemInterface::AsynchronousDelivery;
}  // namespace

// The click lands at the control's centre, mapped into the top-level window, because the events go
// to that window's handle; the global point is derived from the same local point.
void queueClick(QWidget* control)
{
    QWidget* top = control->window();
    QWindow* window = top->windowHandle();
    const QPoint local = control->mapTo(top, control->rect().center());
    const QPoint global = top->mapToGlobal(local);
    // The press reports LeftButton both as held and as the button that changed; the release that
    // follows reports no buttons held, with LeftButton as the one that changed.
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
}

void queueHover(QWidget* control)
{
    QWidget* top = control->window();
    const QPoint local = control->mapTo(top, control->rect().center());
    // The move carries no held and no changed button, so it reads as a hover, not a drag.
    QWindowSystemInterface::handleMouseEvent<Queued>(top->windowHandle(), local, top->mapToGlobal(local),
                                                     Qt::NoButton, Qt::NoButton, QEvent::MouseMove);
}

void queueKey(QWindow* window, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    // Press and release go in this order with the same text and modifiers, so the program sees one
    // whole keystroke once the queue is taken.
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyRelease, key, modifiers, text);
}

void queueClose(QWindow* window)
{
    // The close is queued like the rest and arrives only when the event loop next takes
    // window-system events, not during this call.
    QWindowSystemInterface::handleCloseEvent<Queued>(window);
}

}  // namespace desktop
