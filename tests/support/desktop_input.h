// Input as the desktop sends it: queued for the window and handed to the
// program only when its event loop next takes window-system events, the way
// clicks, keys and the close command wait while the program is busy.
#pragma once

#include <Qt>

class QString;
class QWidget;
class QWindow;

namespace desktop {

// A left click in the middle of a control of a shown window.
void queueClick(QWidget* control);
// The pointer moved, no button held, to the middle of a control.
void queueHover(QWidget* control);
// A key pressed and released on the window that has the keyboard focus,
// with the modifiers held (Alt for a mnemonic).
void queueKey(QWindow* window, Qt::Key key, const QString& text,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The title bar's close button.
void queueClose(QWindow* window);

}  // namespace desktop
