// Builds a window from its control table and turns Qt's signals and events into
// the commands, notifications and deferred requests the program handles.
#include "platform/dialog_window.h"

#include "platform/graph_canvas.h"
#include "platform/host.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace platform {

namespace {

// A drop-down whose Down-arrow key opens the list instead of stepping through
// the items, and where F4 does nothing: the keyboard interface operators know
// from the bench program's host.
class ListCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void(int code)> notifyPopup;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Down && !(event->modifiers() & Qt::AltModifier)) {
            if (!view()->isVisible())
                showPopup();
            return;
        }
        if (event->key() == Qt::Key_F4)
            return;
        QComboBox::keyPressEvent(event);
    }
    void showPopup() override
    {
        if (notifyPopup)
            notifyPopup(notify::comboDropDown);
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (notifyPopup)
            notifyPopup(notify::comboCloseUp);
    }
};

// Held input as what it takes to make the event again when its turn comes.
// Pointer events are made only then: Qt keeps their point with the pointing
// device, which moves on with the pointer, and would change one made earlier.
std::function<std::unique_ptr<QEvent>()> remakerOf(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        return [type = mouse.type(), position = mouse.position(), scene = mouse.scenePosition(),
                global = mouse.globalPosition(), button = mouse.button(), buttons = mouse.buttons(),
                modifiers = mouse.modifiers(), device = mouse.pointingDevice(),
                time = mouse.timestamp()]() -> std::unique_ptr<QEvent> {
            auto remade = std::make_unique<QMouseEvent>(type, position, scene, global, button, buttons,
                                                        modifiers, device);
            remade->setTimestamp(time);
            return remade;
        };
    }
    case QEvent::Wheel: {
        const auto& wheel = static_cast<const QWheelEvent&>(event);
        return [position = wheel.position(), global = wheel.globalPosition(), pixels = wheel.pixelDelta(),
                angle = wheel.angleDelta(), buttons = wheel.buttons(), modifiers = wheel.modifiers(),
                phase = wheel.phase(), inverted = wheel.inverted(), source = wheel.source(),
                device = wheel.pointingDevice(), time = wheel.timestamp()]() -> std::unique_ptr<QEvent> {
            auto remade = std::make_unique<QWheelEvent>(position, global, pixels, angle, buttons, modifiers,
                                                        phase, inverted, source, device);
            remade->setTimestamp(time);
            return remade;
        };
    }
    default: {
        // Keys and the close command carry their own values.
        std::shared_ptr<const QEvent> copy(event.clone());
        return [copy] { return std::unique_ptr<QEvent>(copy->clone()); };
    }
    }
}

Qt::Alignment alignmentOf(unsigned flags)
{
    if (flags & Centred)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (flags & RightAligned)
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The bench program's window font is the host's "MS Sans Serif"; where it is
// missing, prefer a sans serif of similar width over whatever the desktop picks.
void substituteWindowFonts()
{
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                    QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)done;
}

// A caption as shown: a mnemonic's '&' left out, "&&" a plain '&'.
QString withoutMnemonic(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

bool isEnterKey(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
           && !(key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier));
}

// A control's place.
struct Placed {
    int id;
    QRect rect;
};

// Rows top to bottom, each left to right: a row is what begins above the
// middle of its topmost member.
void sortForReading(std::vector<Placed>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top() : a.rect.left() < b.rect.left();
    });
    for (auto row = items.begin(); row != items.end();) {
        const int middle = row->rect.top() + std::max(1, row->rect.height() / 2);
        auto end = std::find_if(row + 1, items.end(), [middle](const Placed& p) { return p.rect.top() >= middle; });
        std::stable_sort(row, end, [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
        row = end;
    }
}

}  // namespace

DialogUnits DialogUnits::of(const QFont& font)
{
    // The host's rule: the average width of the 52 letters, rounded, and the
    // full character height.
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    units.baseX = std::max(1, (letters / 26 + 1) / 2);
    units.baseY = std::max(1, metrics.height());
    return units;
}

int DialogUnits::toPixelsX(int units) const
{
    return int(std::lround(double(units) * baseX / 4.0));
}

int DialogUnits::toPixelsY(int units) const
{
    return int(std::lround(double(units) * baseY / 8.0));
}

DialogWindow::DialogWindow(const WindowSpec& shape, const std::vector<ControlSpec>& controls,
                           QWidget* owner)
    : QWidget(owner, Qt::Window), owner_(owner)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (shape.minimizeButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (shape.resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(shape.title);
    substituteWindowFonts();
    setFont(shape.font);
    units_ = DialogUnits::of(font());

    tableSize_ = QSize(units_.toPixelsX(shape.width), units_.toPixelsY(shape.height));
    if (shape.resizable) {
        setMinimumSize(units_.toPixelsX(shape.minimumWidth > 0 ? shape.minimumWidth : shape.width),
                       units_.toPixelsY(shape.minimumHeight > 0 ? shape.minimumHeight : shape.height));
        resize(tableSize_);
    } else {
        setFixedSize(tableSize_);
    }
    QPoint origin(units_.toPixelsX(shape.left), units_.toPixelsY(shape.top));
    if (owner)
        origin += owner->geometry().topLeft();
    else if (const QScreen* where = screen())
        origin += where->availableGeometry().topLeft();
    move(origin);

    for (const ControlSpec& control : controls)
        createControl(control);

    if (shape.tabOrder == TabOrder::Reading) {
        orderTabsByReading();
    } else {
        for (int id : order_)
            if (controls_[id]->focusPolicy() & Qt::TabFocus)
                tabOrder_.push_back(id);
    }
    for (std::size_t i = 1; i < tabOrder_.size(); ++i)
        setTabOrder(controls_[tabOrder_[i - 1]], controls_[tabOrder_[i]]);

    // A window of its own is kept on its screen; the desktop's frame around it
    // is known once it shows, and it is kept there again then.
    keptOnScreen_ = owner != nullptr;
    if (!owner)
        keepOnScreen();
}

void DialogWindow::orderTabsByReading()
{
    // Places as the table sets them, a drop-down's its closed box.
    std::vector<Placed> frames;
    for (int id : order_)
        if (specs_[id].kind == ControlKind::Frame)
            frames.push_back({id, controls_[id]->geometry()});
    // Each control that takes Tab goes with the smallest frame around its
    // middle; one outside every frame is a group of its own.
    std::map<int, std::vector<Placed>> members;
    std::vector<Placed> groups;
    for (int id : order_) {
        if (!(controls_[id]->focusPolicy() & Qt::TabFocus))
            continue;
        const Placed placed{id, controls_[id]->geometry()};
        const Placed* around = nullptr;
        for (const Placed& frame : frames) {
            const QSize size = frame.rect.size();
            if (frame.rect.contains(placed.rect.center())
                && (!around || size.width() * size.height() < around->rect.width() * around->rect.height()))
                around = &frame;
        }
        const Placed group = around ? *around : placed;
        if (members[group.id].empty())
            groups.push_back(group);
        members[group.id].push_back(placed);
    }
    sortForReading(groups);
    for (const Placed& group : groups) {
        std::vector<Placed>& inside = members[group.id];
        sortForReading(inside);
        for (const Placed& placed : inside)
            tabOrder_.push_back(placed.id);
    }
}

void DialogWindow::followAnchors()
{
    const int dx = width() - tableSize_.width();
    const int dy = height() - tableSize_.height();
    const auto share = [](int change, int percent) { return int(std::lround(change * (percent / 100.0))); };
    for (const auto& [id, table] : tableRects_) {
        const Anchor& anchor = specs_[id].anchor;
        if (anchor.left == 0 && anchor.top == 0 && anchor.right == 0 && anchor.bottom == 0)
            continue;
        const int left = table.x() + share(dx, anchor.left);
        const int top = table.y() + share(dy, anchor.top);
        const int right = table.x() + table.width() + share(dx, anchor.right);
        const int bottom = table.y() + table.height() + share(dy, anchor.bottom);
        QWidget* widget = controls_[id];
        if (specs_[id].kind == ControlKind::Combo)
            widget->setGeometry(left, top, std::max(0, right - left), widget->height());
        else
            widget->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    }
}

void DialogWindow::keepOnScreen()
{
    const QScreen* where = screen();
    if (!where)
        return;
    const QRect room = where->availableGeometry();
    QMargins frame;
    if (const QWindow* handle = windowHandle(); handle && isVisible())
        frame = handle->frameMargins();
    // A window's position is that of its frame. One larger than the room
    // keeps its top left corner, with the title bar, in it.
    const QSize whole = size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QPoint at = pos();
    const int x = std::max(room.left(), std::min(at.x(), room.left() + room.width() - whole.width()));
    const int y = std::max(room.top(), std::min(at.y(), room.top() + room.height() - whole.height()));
    if (QPoint(x, y) != at)
        move(x, y);
}

void DialogWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followAnchors();
    if (!keptOnScreen_ && isVisible() && windowHandle() && !windowHandle()->frameMargins().isNull()) {
        keptOnScreen_ = true;
        keepOnScreen();
    }
}

void DialogWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!keptOnScreen_ && isVisible() && windowHandle() && !windowHandle()->frameMargins().isNull()) {
        keptOnScreen_ = true;
        keepOnScreen();
    }
}

void DialogWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!keptOnScreen_) {
        keepOnScreen();
        keptOnScreen_ = windowHandle() && !windowHandle()->frameMargins().isNull();
    }
}

DialogWindow::~DialogWindow()
{
    // Controls send notifications while they are torn down (a combo closing its
    // list, an edit losing focus); let them go while this is still a whole
    // DialogWindow and nobody listens any more.
    onCommand = nullptr;
    onMessage = nullptr;
    onActivation = nullptr;
    onClose = nullptr;
    if (QWindow* handle = windowHandle())
        handle->removeEventFilter(this);
    for (auto& [id, widget] : controls_) {
        widget->removeEventFilter(this);
        delete widget;
    }
    controls_.clear();
}

QWidget* DialogWindow::createControl(const ControlSpec& shape)
{
    const QString caption = QString::fromUtf8(shape.caption ? shape.caption : "");
    const QRect rect(units_.toPixelsX(shape.left), units_.toPixelsY(shape.top),
                     units_.toPixelsX(shape.width), units_.toPixelsY(shape.height));
    const int id = shape.id;
    QWidget* widget = nullptr;

    switch (shape.kind) {
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, this);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QPushButton::clicked, this, [this, id] { command(id, notify::buttonClicked); });
        // For Enter, and its mnemonic during an action.
        button->installEventFilter(this);
        widget = button;
        break;
    }
    case ControlKind::TextBox: {
        auto* edit = new QLineEdit(caption, this);
        edit->setAlignment(alignmentOf(shape.flags & Centred));
        edit->setReadOnly(shape.flags & ReadOnly);
        connect(edit, &QLineEdit::textChanged, this, [this, id] {
            command(id, notify::editUpdate);
            command(id, notify::editChange);
        });
        edit->installEventFilter(this);
        widget = edit;
        break;
    }
    case ControlKind::MultiLineTextBox: {
        auto* edit = new QPlainTextEdit(caption, this);
        edit->setReadOnly(shape.flags & ReadOnly);
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        if (shape.flags & FixedView) {
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Hidden bars still scroll to follow the cursor or the wheel; a range
            // held at nothing leaves them nowhere to go.
            QScrollBar* bar = edit->verticalScrollBar();
            connect(bar, &QScrollBar::rangeChanged, edit, [bar](int, int maximum) {
                if (maximum != 0)
                    bar->setRange(0, 0);
            });
            bar->setRange(0, 0);
        }
        connect(edit, &QPlainTextEdit::textChanged, this, [this, id] {
            command(id, notify::editUpdate);
            command(id, notify::editChange);
        });
        edit->installEventFilter(this);
        widget = edit;
        break;
    }
    case ControlKind::Combo: {
        auto* combo = new ListCombo(this);
        combo->setEditable(true);
        // What the operator types is the value: no completion from the items, so
        // "10" stays "10" and does not become "10.954".
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setDuplicatesEnabled(true);
        combo->setFocusPolicy(Qt::StrongFocus);
        combo->notifyPopup = [this, id](int code) { command(id, code); };
        connect(combo, &QComboBox::activated, this, [this, id] { command(id, notify::comboSelChange); });
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, id] {
            command(id, notify::comboEditUpdate);
            command(id, notify::comboEditChange);
        });
        combo->installEventFilter(this);
        widget = combo;
        break;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(caption, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((alignmentOf(shape.flags) & ~Qt::AlignVCenter) | Qt::AlignTop);
        // For its mnemonic during an action.
        label->installEventFilter(this);
        widget = label;
        break;
    }
    case ControlKind::Frame: {
        auto* frame = new QGroupBox(caption, this);
        // A frame is drawn around other controls but does not own them; it stays
        // behind them and never takes their clicks.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        frame->setFocusPolicy(Qt::NoFocus);
        widget = frame;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(caption, this);
        box->setFocusPolicy(Qt::StrongFocus);
        connect(box, &QCheckBox::clicked, this, [this, id] { command(id, notify::buttonClicked); });
        widget = box;
        break;
    }
    case ControlKind::Graph: {
        widget = new GraphCanvas(this);
        // For its tooltip.
        widget->installEventFilter(this);
        break;
    }
    }

    widget->setObjectName(QStringLiteral("control%1").arg(id));
    widget->setProperty("controlId", id);
    if (shape.flags & NoTabStop)
        widget->setFocusPolicy(Qt::ClickFocus);
    if (shape.kind == ControlKind::Combo) {
        // The closed box keeps its natural height; the list below it opens as
        // tall as its items need (setComboItems), whatever the table gives it.
        auto* combo = static_cast<QComboBox*>(widget);
        combo->setGeometry(rect.x(), rect.y(), rect.width(), combo->sizeHint().height());
    } else {
        widget->setGeometry(rect);
    }
    if (shape.kind == ControlKind::Frame)
        widget->lower();
    if (auto* canvas = qobject_cast<GraphCanvas*>(widget)) {
        // What is drawn keeps the table's pixels; a larger or smaller window
        // shows it stretched to the control's size.
        canvas->setDrawingSize(canvas->contentsRect().size());
    }
    tableRects_[id] = rect;

    controls_[id] = widget;
    specs_[id] = shape;
    order_.push_back(id);
    return widget;
}

QWidget* DialogWindow::control(int id) const
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

const ControlSpec* DialogWindow::controlSpec(int id) const
{
    const auto it = specs_.find(id);
    return it == specs_.end() ? nullptr : &it->second;
}

int DialogWindow::idOf(const QWidget* widget) const
{
    for (; widget && widget != this; widget = widget->parentWidget()) {
        const QVariant id = widget->property("controlId");
        if (id.isValid() && widget->parentWidget() == this)
            return id.toInt();
    }
    return 0;
}

std::string DialogWindow::text(int id) const
{
    QString text;
    if (auto* widget = control(id)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            text = plain->toPlainText();
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            text = combo->currentText();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->buddy() ? withoutMnemonic(label->text()) : label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = withoutMnemonic(button->text());
        else if (auto* frame = qobject_cast<QGroupBox*>(widget))
            text = withoutMnemonic(frame->title());
    }
    return text.toStdString();
}

void DialogWindow::setText(int id, std::string_view value)
{
    const QString text = QString::fromUtf8(value.data(), qsizetype(value.size()));
    if (auto* widget = control(id)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(text);
            edit->setCursorPosition(0);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            plain->setPlainText(text);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            combo->setEditText(text);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
            nameShownText(id);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
        } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            frame->setTitle(text);
        }
    }
}

void DialogWindow::setEnabled(int id, bool enabled)
{
    if (auto* widget = control(id))
        widget->setEnabled(enabled);
}

bool DialogWindow::isEnabled(int id) const
{
    const QWidget* widget = control(id);
    return widget && widget->isEnabled();
}

bool DialogWindow::isChecked(int id) const
{
    const auto* box = qobject_cast<const QCheckBox*>(control(id));
    return box && box->isChecked();
}

void DialogWindow::setChecked(int id, bool checked)
{
    if (auto* box = qobject_cast<QCheckBox*>(control(id))) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
}

void DialogWindow::repaintNow(int id)
{
    if (auto* widget = control(id))
        widget->repaint();
}

void DialogWindow::setFocusTo(int id)
{
    if (auto* widget = control(id))
        widget->setFocus(Qt::OtherFocusReason);
}

int DialogWindow::focusedControl() const
{
    return idOf(focusWidget());
}

void DialogWindow::bringToForeground()
{
    raise();
    activateWindow();
}

void DialogWindow::setComboItems(int id, const std::vector<std::string>& items, int selected)
{
    auto* combo = qobject_cast<QComboBox*>(control(id));
    if (!combo)
        return;
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& item : items)
        combo->addItem(QString::fromStdString(item));
    combo->setCurrentIndex(selected >= 0 && selected < combo->count() ? selected : -1);
    combo->setMaxVisibleItems(std::max(1, combo->count()));
}

std::vector<std::string> DialogWindow::comboItems(int id) const
{
    std::vector<std::string> items;
    if (auto* combo = qobject_cast<QComboBox*>(control(id)))
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i).toStdString());
    return items;
}

void DialogWindow::command(int id, int code)
{
    if (actionRunning() && !liveDuringAction_.count(id)) {
        waitingCommands_.emplace_back(id, code);
        return;
    }
    if (onCommand)
        onCommand(id, code);
}

void DialogWindow::beginAction(ActionKind kind)
{
    if (kind == ActionKind::Measuring)
        measuring_ = true;
    if (actionDepth_++ > 0)
        return;
    holdMessages(true);
    setServeEventsWhileWaiting(true);
    // From here on the desktop's input to this window waits (eventFilter).
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
    // Disabling the focused button would pass the focus along the tab chain to
    // the first enabled input, selecting its text for the next key to replace.
    // The window itself keeps it meanwhile.
    focusBeforeAction_ = focusedControl();
    setFocus(Qt::OtherFocusReason);
}

void DialogWindow::dropWaitingInput()
{
    waitingCommands_.clear();
    waitingInput_.clear();
}

void DialogWindow::endAction()
{
    if (actionDepth_ == 0 || --actionDepth_ > 0)
        return;
    setServeEventsWhileWaiting(false);
    if (endWhenIdle_) {
        // The close command's work is done: what waited is dropped with the window.
        endWhenIdle_ = false;
        waitingCommands_.clear();
        waitingInput_.clear();
        closeWaiting_ = false;
        holdMessages(false);
        endWindow();
        return;
    }
    if (std::exchange(measuring_, false)) {
        // Nothing given during a measurement starts another: what would is
        // dropped, now for the commands and at its turn for the input, which
        // may depend on where the focus is by then.
        std::erase_if(waitingCommands_, [this](const std::pair<int, int>& waiting) {
            return !commandReplayableAfterMeasuring(waiting.first, waiting.second);
        });
        for (HeldInput& held : waitingInput_)
            held.heldByMeasurement = true;
    }
    restoreFocus();
    // What arrived meanwhile runs now, in the order it came: commands first, as
    // they would have been handled before anything they posted, then what the
    // operator typed and clicked. Any of it may start an action of its own,
    // whose end goes on with the rest.
    while (!waitingCommands_.empty() && !actionRunning()) {
        const auto [id, code] = waitingCommands_.front();
        waitingCommands_.pop_front();
        if (onCommand)
            onCommand(id, code);
    }
    // What each of them posted runs before the next input, as it would had the
    // input come then: a load typed in and then PRINT prints the new load.
    runPostedNow();
    while (!waitingInput_.empty() && !actionRunning()) {
        const HeldInput held = std::move(waitingInput_.front());
        waitingInput_.pop_front();
        const std::unique_ptr<QEvent> event = held.remake();
        if (held.heldByMeasurement && (held.control || !replayableAfterMeasuring(*event)))
            continue;
        if (held.control)
            QCoreApplication::sendEvent(held.control, event.get());
        else
            replayInput(*event);
        runPostedNow();
    }
    if (actionRunning())
        return;
    holdMessages(false);
    if (closeWaiting_) {
        closeWaiting_ = false;
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void DialogWindow::restoreFocus()
{
    QWidget* target = control(focusBeforeAction_);
    focusBeforeAction_ = 0;
    if (!target || !target->isEnabled() || target->isHidden()) {
        // A button that disabled itself (the main window's GPIB DISCONNECT)
        // leaves the focus to the first control that can take it now (there,
        // GPIB CONNECT).
        target = nullptr;
        for (int id : order_) {
            QWidget* widget = controls_[id];
            if (widget->isEnabled() && !widget->isHidden() && (widget->focusPolicy() & Qt::TabFocus)) {
                target = widget;
                break;
            }
        }
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

bool DialogWindow::commandReplayableAfterMeasuring(int id, int code) const
{
    const ControlSpec* shape = controlSpec(id);
    if (!shape)
        return true;
    switch (shape->kind) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
        return code != notify::buttonClicked && code != notify::buttonKeyboard;
    case ControlKind::TextBox:
        return code != notify::editEnter;
    default:
        return true;
    }
}

bool DialogWindow::replayableAfterMeasuring(const QEvent& event) const
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return false;
        switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return false;
        case Qt::Key_Space:
        case Qt::Key_Select: {
            // A space typed into a text field is typing; anywhere else it
            // presses what has the focus.
            const QWidget* focus = focusWidget();
            if (const auto* edit = qobject_cast<const QLineEdit*>(focus))
                return !edit->isReadOnly();
            if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
                return !plain->isReadOnly();
            return false;
        }
        default:
            return true;
        }
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const QPoint at = static_cast<const QMouseEvent&>(event).position().toPoint();
        for (const QWidget* widget = childAt(at); widget && widget != this; widget = widget->parentWidget()) {
            if (const ControlSpec* shape = controlSpec(idOf(widget)))
                return shape->kind != ControlKind::Button && shape->kind != ControlKind::CheckBox;
        }
        return true;
    }
    default:
        return true;
    }
}

bool DialogWindow::reachesLiveControl(QEvent* event) const
{
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    for (QWidget* widget = childAt(at); widget && widget != this; widget = widget->parentWidget()) {
        const int id = idOf(widget);
        if (id != 0)
            return liveDuringAction_.count(id) && widget->isEnabled();
    }
    return false;
}

bool DialogWindow::holdInput(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // A live control takes its clicks while the action runs.
        if (reachesLiveControl(event))
            return false;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        break;
    case QEvent::MouseButtonDblClick:
        // It stands for the second press of a double click, which the window
        // would not have been given as a press of its own.
        if (!waitingInput_.empty() && waitingInput_.back().type == QEvent::MouseButtonPress)
            waitingInput_.pop_back();
        break;
    case QEvent::MouseMove:
        // The pointer may hover meanwhile; a drag waits with the press that began it.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            return false;
        break;
    case QEvent::Close:
        // Not closed yet: it closes when its turn comes, which may come sooner.
        event->ignore();
        if (onCloseDuringAction)
            onCloseDuringAction();
        break;
    default:
        return false;
    }
    waitingInput_.push_back({event->type(), remakerOf(*event)});
    return true;
}

void DialogWindow::replayInput(QEvent& event)
{
    QWindow* handle = windowHandle();
    if (!handle || ended_ || isHidden())
        return;
    if (event.type() == QEvent::MouseButtonPress) {
        // The click gives the focus as a live one does, to the first control
        // under it that takes the focus by clicks.
        const QPoint at = static_cast<QMouseEvent&>(event).position().toPoint();
        for (QWidget* widget = childAt(at); widget && widget != this; widget = widget->parentWidget()) {
            if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus)) {
                widget->setFocus(Qt::MouseFocusReason);
                break;
            }
        }
    }
    QCoreApplication::sendEvent(handle, &event);
}

void DialogWindow::postMessage(int message)
{
    posted_.push_back(message);
    scheduleDrain();
}

void DialogWindow::holdMessages(bool hold)
{
    holding_ = hold;
    if (!hold)
        scheduleDrain();
}

void DialogWindow::scheduleDrain()
{
    if (drainScheduled_ || holding_ || posted_.empty())
        return;
    drainScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { drainMessages(); }, Qt::QueuedConnection);
}

void DialogWindow::runPostedNow()
{
    while (!posted_.empty() && !actionRunning() && !ended_) {
        const int message = posted_.front();
        posted_.pop_front();
        if (onMessage)
            onMessage(message);
    }
}

void DialogWindow::drainMessages()
{
    // One request per turn of the event loop, like any other queued event.
    drainScheduled_ = false;
    if (holding_ || posted_.empty())
        return;
    const int message = posted_.front();
    posted_.pop_front();
    if (onMessage)
        onMessage(message);
    scheduleDrain();
}

void DialogWindow::runModal()
{
    ended_ = false;
    // Opened in the middle of another window's action: that window takes what
    // the desktop still holds for it before this one's loop could drop it.
    serveEventsNow();
    show();
    bringToForeground();
    if (ended_)
        return;
    QEventLoop loop;
    auto quit = connect(qApp, &QApplication::aboutToQuit, &loop, &QEventLoop::quit);
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    disconnect(quit);
}

void DialogWindow::endWindow()
{
    ended_ = true;
    hide();
    if (modalLoop_)
        modalLoop_->quit();
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    if (actionRunning() && !ended_) {
        event->ignore();
        closeWaiting_ = true;
        if (onCloseDuringAction)
            onCloseDuringAction();
        return;
    }
    if (!ended_ && onClose) {
        onClose();
        if (actionRunning()) {
            event->ignore();
            endWhenIdle_ = true;
            return;
        }
    }
    event->accept();
    endWindow();
}

void DialogWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        const bool active = isActiveWindow();
        if (active != wasActive_) {
            wasActive_ = active;
            if (onActivation)
                onActivation(active);
        }
    }
    QWidget::changeEvent(event);
}

void DialogWindow::nameByCaption(int id, int captionId, std::string_view description)
{
    // As a buddy's caption its mnemonic is not read out.
    auto* caption = qobject_cast<QLabel*>(control(captionId));
    QString name = (caption ? withoutMnemonic(caption->text()) : QString::fromStdString(text(captionId))).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    nameControl(id, name.toStdString(), description);
    if (caption)
        caption->setBuddy(control(id));
}

void DialogWindow::nameControl(int id, std::string_view name, std::string_view description)
{
    QWidget* widget = control(id);
    if (!widget)
        return;
    const QString accessibleName = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const QString accessibleDescription = QString::fromUtf8(description.data(), qsizetype(description.size()));
    widget->setAccessibleDescription(accessibleDescription);
    if (qobject_cast<QLabel*>(widget)) {
        labelNames_[id] = accessibleName;
        nameShownText(id);
        return;
    }
    widget->setAccessibleName(accessibleName);
    // An editable drop-down's edit field is what takes the keys.
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit()) {
        combo->lineEdit()->setAccessibleName(accessibleName);
        combo->lineEdit()->setAccessibleDescription(accessibleDescription);
    }
}

void DialogWindow::nameShownText(int id)
{
    const auto name = labelNames_.find(id);
    auto* label = qobject_cast<QLabel*>(control(id));
    if (name == labelNames_.end() || !label)
        return;
    // A named label's name alone would hide what it shows.
    const QString shown = label->text().simplified();
    label->setAccessibleName(shown.isEmpty() ? name->second : name->second + QStringLiteral(": ") + shown);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && onToolTip) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const int id = idOf(widget);
        if (id != 0) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (const std::optional<std::string> tip = onToolTip(id, help->pos()))
                QToolTip::showText(help->globalPos(), QString::fromStdString(*tip), widget);
            else
                QToolTip::hideText();
            return true;
        }
    }
    if (watched == windowHandle()) {
        if (actionRunning() && holdInput(event))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    const int watchedId = idOf(qobject_cast<QWidget*>(watched));
    const ControlSpec* watchedShape = watched == control(watchedId) ? controlSpec(watchedId) : nullptr;
    if (event->type() == QEvent::Shortcut && watchedShape && actionRunning()
        && !liveDuringAction_.count(watchedId)) {
        // A mnemonic waits like the keys: the desktop hands it to its control
        // before the window sees the key.
        waitingInput_.push_back({event->type(), remakerOf(*event), qobject_cast<QWidget*>(watched)});
        return true;
    }
    if (event->type() == QEvent::KeyPress && watchedShape && isEnterKey(*static_cast<QKeyEvent*>(event))) {
        // Enter presses the focused button, and a one-line box tells its owner;
        // a key held down does either once.
        const bool repeated = static_cast<QKeyEvent*>(event)->isAutoRepeat();
        if (watchedShape->kind == ControlKind::Button) {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (!repeated && button && button->isEnabled())
                button->click();
            return true;
        }
        if (watchedShape->kind == ControlKind::TextBox) {
            if (!repeated)
                command(watchedId, notify::editEnter);
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const int id = idOf(qobject_cast<QWidget*>(watched));
        const ControlSpec* shape = controlSpec(id);
        if (shape && (shape->kind == ControlKind::TextBox || shape->kind == ControlKind::MultiLineTextBox
                      || shape->kind == ControlKind::Combo)) {
            const bool in = event->type() == QEvent::FocusIn;
            if (shape->kind == ControlKind::Combo)
                command(id, in ? notify::comboSetFocus : notify::comboKillFocus);
            else
                command(id, in ? notify::editSetFocus : notify::editKillFocus);
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace platform
