// A window built from a table of controls placed in dialog units, with every
// control reachable by its numeric ID. The main window and the DUT dialog are
// both made this way; what the program does with their events is decided above
// this layer, through the handlers set here.
#pragma once

#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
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
    // Reached by a click, not by Tab: a readout that only shows a figure.
    NoTabStop = 1u << 4,
};

// How a control follows the window when the window is made larger (or
// smaller) than its table's size: each edge moves by this share, in percent,
// of the change in the window's width (left, right) or height (top, bottom).
// All 0, the default: the control stays where the table puts it. A control
// that takes all the extra width has right = 100; one that stays at the
// window's bottom edge has top = bottom = 100. A drop-down keeps the height of
// its closed box and follows its top edge.
struct Anchor {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// One control of a window: positions and sizes in dialog units. For a combo the
// height is that of the closed box plus its drop-down list; the list opens as
// tall as its items need all the same. A caption may mark its mnemonic with
// '&' ("&STOP": Alt+S presses it; a label's moves the focus to its buddy);
// the window's text() of it, what is seen and its accessible name are
// without the '&'.
struct ControlSpec {
    int id;
    ControlKind kind;
    const char* caption;  // UTF-8
    int left, top, width, height;
    unsigned flags = NoFlags;
    Anchor anchor = {};
};

// The order Tab takes the controls in.
enum class TabOrder {
    Creation,  // the table's
    // Reading order: frames and the controls outside them in rows, top to
    // bottom, each row left to right; inside a frame its controls the same way.
    Reading,
};

// How the window itself looks: client area in dialog units, the position of its
// top-left corner relative to the owner, when there is one, or else to the
// area of the screen that windows may take (the desktop's panels left out),
// where the whole window, title bar and borders too, is kept when it opens
// (one larger than that area at its top left corner). A resizable window may
// be made larger, or smaller down to its minimum size; its controls follow
// their anchors.
struct WindowSpec {
    QString title;
    int left, top, width, height;
    QFont font;
    bool minimizeButton = true;
    bool resizable = false;
    // The smallest client area of a resizable window, in dialog units; 0: the
    // table's width or height.
    int minimumWidth = 0;
    int minimumHeight = 0;
    TabOrder tabOrder = TabOrder::Creation;
};

// What the window does with the keys and clicks it held during an action once
// the action ends.
enum class ActionKind {
    // All of it is replayed in order.
    Plain,
    // A measurement: nothing that presses a button or starts anything is
    // replayed (clicks on buttons, Enter, Space outside a text field, Alt or
    // Ctrl with a key, mnemonics), and neither are the button presses and Enter
    // notifications that waited; what was typed into a text field, clicks that
    // give the focus and the close command are.
    Measuring,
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
constexpr int editUpdate = 0x0400;
// Enter (Return or the keypad's) in a one-line text box. There is no customary
// code for it; this one lies clear of the others a box sends.
constexpr int editEnter = 0x0700;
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
    // The controls Tab goes through, in its order.
    const std::vector<int>& tabOrder() const { return tabOrder_; }
    // The ID of a control of this window, or 0.
    int idOf(const QWidget* widget) const;

    // Texts are UTF-8. A button's, a frame's and a field's caption read as
    // shown, without the '&' of a mnemonic.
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
    // The same with a name of its own, for a control without a caption. A
    // label's text follows its name ("Verdict: PASS"), as it changes.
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
    // first enabled control of the table that Tab reaches), so what was typed meanwhile goes
    // there. Actions may nest; the outermost end releases what waited, as the
    // kind of action says (a measuring one anywhere in the nest makes the
    // whole a measurement). Enter and a button's mnemonic work as live input
    // does: they press the button when their turn comes.
    void beginAction(ActionKind kind = ActionKind::Plain);
    void endAction();
    bool actionRunning() const { return actionDepth_ > 0; }
    bool measuring() const { return actionRunning() && measuring_; }
    // Forgets the commands and input that wait for the action under way to
    // end, so nothing of them runs: for a window about to close unattended.
    void dropWaitingInput();

    // Shows the window and runs it until it is closed; returns then.
    void runModal();
    // Ends the window as the close command would, without asking onClose.
    void endWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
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
    void orderTabsByReading();
    void nameShownText(int id);
    // The controls where their anchors put them for the window's size.
    void followAnchors();
    // Keeps the whole window, its frame too, on its screen's free area.
    void keepOnScreen();
    // Whether held input may be replayed after a measurement: it presses no
    // button and starts nothing.
    bool replayableAfterMeasuring(const QEvent& event) const;
    bool commandReplayableAfterMeasuring(int id, int code) const;

    DialogUnits units_;
    std::map<int, QWidget*> controls_;
    std::set<int> liveDuringAction_;
    std::map<int, ControlSpec> specs_;
    std::vector<int> order_;
    std::vector<int> tabOrder_;
    std::map<int, QString> labelNames_;  // named labels' names, without their text
    std::map<int, QRect> tableRects_;  // in pixels, at the table's window size
    QSize tableSize_;
    bool keptOnScreen_ = false;     // once with the desktop's frame known
    bool measuring_ = false;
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
        // A mnemonic goes to the control that owns it; everything else to the
        // window, as the desktop sent it.
        QPointer<QWidget> control = nullptr;
        // Held while a measurement ran: replayed only when it starts nothing.
        bool heldByMeasurement = false;
    };
    std::deque<HeldInput> waitingInput_;
    QEventLoop* modalLoop_ = nullptr;
    QWidget* owner_ = nullptr;
};

}  // namespace platform
