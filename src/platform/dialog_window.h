// A window built from a table of controls placed in dialog units, with every
// control reachable by its numeric ID. The main window and the DUT dialog are
// both made this way; what the program does with their events is decided above
// this layer, through the handlers set here.
#pragma once

#include <QEvent>
#include <QFont>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QEventLoop;

namespace platform {

enum class ControlKind { Button, TextBox, MultiLineTextBox, Combo, Label, Frame, Graph, CheckBox };

enum ControlFlag : unsigned {
    NoFlags = 0,
    ReadOnly = 1u << 0,
    Centred = 1u << 1,
    RightAligned = 1u << 2,
    // Multi-line boxes: no scroll bars, and the text never scrolls up or down;
    // its first lines stay in view, whatever is typed below them.
    FixedView = 1u << 3,
};

// One control of a window: positions and sizes in dialog units. For a combo the
// height is that of the closed box plus its drop-down list; the list opens as
// tall as its items need all the same.
struct ControlSpec {
    int id;
    ControlKind kind;
    const char* caption;  // UTF-8
    int left, top, width, height;
    unsigned flags = NoFlags;
};

// How the window itself looks: client area in dialog units, the position of its
// top-left corner relative to the screen (or the owner, when there is one).
struct WindowSpec {
    QString title;
    int left, top, width, height;
    QFont font;
    bool minimizeButton = true;
};

// Dialog units from the font actually used: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height.
struct DialogUnits {
    int baseX = 1;  // average character width, pixels
    int baseY = 1;  // character height, pixels
    static DialogUnits of(const QFont& font);
    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
};

// Notification codes that controls send with their commands; the values are the
// customary ones so the handler reads like its description.
namespace notify {
constexpr int buttonClicked = 0;
constexpr int buttonKeyboard = 1;
constexpr int editSetFocus = 0x0100;
constexpr int editKillFocus = 0x0200;
constexpr int editChange = 0x0300;
constexpr int editEnter = 0x0500;  // Enter (Return or the keypad's) in a one-line box
constexpr int editUpdate = 0x0400;
constexpr int comboSelChange = 1;
constexpr int comboSetFocus = 3;
constexpr int comboKillFocus = 4;
constexpr int comboEditChange = 5;
constexpr int comboEditUpdate = 6;
constexpr int comboDropDown = 7;
constexpr int comboCloseUp = 8;
}  // namespace notify

class DialogWindow : public QWidget {
    Q_OBJECT
public:
    DialogWindow(const WindowSpec& shape, const std::vector<ControlSpec>& controls,
                 QWidget* owner = nullptr);
    ~DialogWindow() override;

    const DialogUnits& units() const { return units_; }

    // The control with this ID, or nullptr.
    QWidget* control(int id) const;
    const ControlSpec* controlSpec(int id) const;
    // IDs in the order the controls were created.
    const std::vector<int>& controlIds() const { return order_; }
    // The ID of a control of this window, or 0.
    int idOf(const QWidget* widget) const;

    // Texts are UTF-8.
    std::string text(int id) const;
    void setText(int id, std::string_view text);
    void setEnabled(int id, bool enabled);
    bool isEnabled(int id) const;
    // Paints the control now, without waiting for the event loop.
    void repaintNow(int id);
    void setFocusTo(int id);
    // Check boxes: whether checked. Setting it sends no notification.
    bool isChecked(int id) const;
    void setChecked(int id, bool checked);
    // The ID of the control that has the keyboard focus, or 0.
    int focusedControl() const;
    void bringToForeground();

    // Drop-down lists: replace the items, then select one (counting from 0),
    // which also puts its text into the edit field. Sends no notification. The
    // list opens tall enough to show every item.
    void setComboItems(int id, const std::vector<std::string>& items, int selected);
    std::vector<std::string> comboItems(int id) const;

    // Event handlers, set by whoever owns the window.
    std::function<void(int id, int code)> onCommand;
    std::function<void(int message)> onMessage;
    std::function<void(bool becomingActive)> onActivation;
    // The close command; the window closes after it returns, or, when it began
    // an action, once that action has ended.
    std::function<void()> onClose;
    // The close command while an action runs: the window closes once the
    // action has ended, and this may make it end sooner.
    std::function<void()> onCloseDuringAction;

    // Names a field for screen readers and keyboard users by its caption: the
    // caption's text, without a closing colon, becomes the field's accessible
    // name, and the caption its buddy. A description, when given, says more
    // (the unit, a limit). Nothing that is seen changes.
    void nameByCaption(int id, int captionId, std::string_view description = {});
    // The same with a name of its own, for a control without a caption.
    void nameControl(int id, std::string_view name, std::string_view description = {});

    // The tooltip of a control at a point of it (in its own pixels); nothing:
    // none there.
    std::function<std::optional<std::string>(int id, QPoint at)> onToolTip;

    // A control that stays live while an action runs (the main window's STOP):
    // clicks on it reach it, and its commands are handled at once.
    void setLiveDuringAction(int id) { liveDuringAction_.insert(id); }

    // Deferred requests: each runs after the current event has been handled,
    // in the order posted.
    void postMessage(int message);
    // While held, posted messages wait; released, they run in order.
    void holdMessages(bool hold);
    std::size_t pendingMessages() const { return posted_.size(); }

    // While an action runs, the window takes no command: the keys, clicks and
    // close command the desktop sends it, notifications and deferred requests
    // wait, and are acted on in the order they came once the action ends, also
    // when the action showed a message box or dialog meanwhile. An action may
    // span many turns of the event loop (its measurements run on another
    // thread), and the window paints meanwhile. The keyboard focus stays out of
    // the way while the buttons are disabled and comes back at the end to the
    // control that had it before (or, when that one is disabled now, to the
    // first enabled control in tab order), so what was typed meanwhile goes
    // there. Actions may nest; the outermost end releases what waited.
    void beginAction();
    void endAction();
    bool actionRunning() const { return actionDepth_ > 0; }
    // Forgets the commands and input that wait for the action under way to
    // end, so nothing of them runs: for a window about to close unattended.
    void dropWaitingInput();

    // Shows the window and runs it until it is closed; returns then.
    void runModal();
    // Ends the window as the close command would, without asking onClose.
    void endWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createControl(const ControlSpec& shape);
    void command(int id, int code);
    void scheduleDrain();
    void drainMessages();
    // Runs the deferred requests posted so far, in order, at once.
    void runPostedNow();
    bool holdInput(QEvent* event);
    bool reachesLiveControl(QEvent* event) const;
    void replayInput(QEvent& event);
    void restoreFocus();

    DialogUnits units_;
    std::map<int, QWidget*> controls_;
    std::set<int> liveDuringAction_;
    std::map<int, ControlSpec> specs_;
    std::vector<int> order_;
    std::deque<int> posted_;
    bool drainScheduled_ = false;
    bool holding_ = false;
    bool ended_ = false;
    bool wasActive_ = false;
    int actionDepth_ = 0;
    bool closeWaiting_ = false;
    bool endWhenIdle_ = false;  // the close command's own action is under way
    int focusBeforeAction_ = 0;
    std::deque<std::pair<int, int>> waitingCommands_;
    struct HeldInput {
        QEvent::Type type;
        std::function<std::unique_ptr<QEvent>()> remake;
    };
    std::deque<HeldInput> waitingInput_;
    QEventLoop* modalLoop_ = nullptr;
    QWidget* owner_ = nullptr;
};

}  // namespace platform
