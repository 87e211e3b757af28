// The window layer under the main window and the dialogs, on a small table of
// its own: what Enter does, what becomes of the keys and clicks held during an
// action once it ends, and captions with mnemonics.
#include "platform/dialog_window.h"

#include "desktop_input.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QtTest>

#include <memory>
#include <vector>

using platform::ActionKind;
using platform::ControlKind;
using platform::ControlSpec;
using platform::DialogWindow;

Q_DECLARE_METATYPE(ActionKind)

namespace {

enum : int { pressButton = 1, otherButton = 2, nameBox = 3, nameCaption = 4, noteLabel = 5 };

const std::vector<ControlSpec> table = {
    {nameCaption, ControlKind::Label, "&Name", 10, 10, 30, 12},
    {nameBox, ControlKind::TextBox, "", 45, 10, 80, 14},
    {pressButton, ControlKind::Button, "&PRESS", 10, 30, 60, 14},
    {otherButton, ControlKind::Button, "R&&D", 80, 30, 60, 14},
    {noteLabel, ControlKind::Label, "", 10, 50, 120, 12},
};

// How a held input is given.
enum class Given { SpaceOnButton, EnterOnButton, ClickOnButton, Mnemonic, TypingIntoBox, SpaceIntoBox };

}  // namespace

Q_DECLARE_METATYPE(Given)

class TestDialogWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<DialogWindow> window;
    QList<std::pair<int, int>> commands;

    void open()
    {
        const platform::WindowSpec shape{QStringLiteral("Layer"), 10, 10, 150, 70, QFont(), true};
        window = std::make_unique<DialogWindow>(shape, table);
        window->nameByCaption(nameBox, nameCaption);
        window->onCommand = [this](int id, int code) { commands << std::pair{id, code}; };
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    int presses() const { return int(commands.count({pressButton, platform::notify::buttonClicked})); }

private slots:
    void init()
    {
        commands.clear();
        open();
    }
    void cleanup() { window.reset(); }

    void enter_data();
    void enter();
    void heldInput_data();
    void heldInput();
    void mnemonicsAreNotRead();
};

void TestDialogWindow::enter_data()
{
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("code");  // the one command sent; -1: none
    const int shift = Qt::ShiftModifier, none = Qt::NoModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("Return on a button") << int(pressButton) << int(Qt::Key_Return) << none
                                        << platform::notify::buttonClicked;
    QTest::newRow("keypad Enter on a button") << int(pressButton) << int(Qt::Key_Enter) << keypad
                                              << platform::notify::buttonClicked;
    QTest::newRow("Shift+Return on a button") << int(pressButton) << int(Qt::Key_Return) << shift
                                              << platform::notify::buttonClicked;
    QTest::newRow("Ctrl+Return on a button") << int(pressButton) << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                             << -1;
    QTest::newRow("Return in a one-line box") << int(nameBox) << int(Qt::Key_Return) << none
                                              << platform::notify::editEnter;
    QTest::newRow("keypad Enter in a one-line box") << int(nameBox) << int(Qt::Key_Enter) << keypad
                                                    << platform::notify::editEnter;
    QTest::newRow("Escape on a button") << int(pressButton) << int(Qt::Key_Escape) << none << -1;
}

void TestDialogWindow::enter()
{
    QFETCH(int, focused);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, code);
    window->setFocusTo(focused);
    QCOMPARE(window->focusedControl(), focused);
    commands.clear();
    // As the desktop delivers it: to the window, which hands it to the focus.
    QTest::keyClick(window->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const QList<std::pair<int, int>> expected
        = code < 0 ? QList<std::pair<int, int>>() : QList<std::pair<int, int>>{{focused, code}};
    QCOMPARE(commands, expected);
    QVERIFY(window->isVisible());
    QCOMPARE(window->text(nameBox), std::string());

    // Held down, the key presses once: its repeats do nothing.
    commands.clear();
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
    QCoreApplication::sendEvent(window->control(focused), &repeat);
    QCOMPARE(commands, (QList<std::pair<int, int>>()));
}

void TestDialogWindow::heldInput_data()
{
    QTest::addColumn<ActionKind>("kind");
    QTest::addColumn<Given>("given");
    QTest::addColumn<int>("pressed");  // PRESS afterwards
    QTest::addColumn<QString>("typed");  // the name box afterwards

    const struct {
        const char* name;
        Given given;
        bool presses;
        const char* typed;
    } inputs[] = {
        {"Space on the focused button", Given::SpaceOnButton, true, ""},
        {"Enter on the focused button", Given::EnterOnButton, true, ""},
        {"click on a button", Given::ClickOnButton, true, ""},
        {"mnemonic of a button", Given::Mnemonic, true, ""},
        {"typing into a box", Given::TypingIntoBox, false, "7"},
        {"Space typed into a box", Given::SpaceIntoBox, false, "a b"},
    };
    for (const auto& input : inputs) {
        // After an action that measures nothing it all runs as given; after a
        // measurement nothing that presses a button does, typing still does.
        QTest::addRow("plain: %s", input.name) << ActionKind::Plain << input.given << int(input.presses)
                                               << QString::fromLatin1(input.typed);
        QTest::addRow("measuring: %s", input.name) << ActionKind::Measuring << input.given << 0
                                                   << QString::fromLatin1(input.typed);
    }
}

void TestDialogWindow::heldInput()
{
    QFETCH(ActionKind, kind);
    QFETCH(Given, given);
    QFETCH(int, pressed);
    QFETCH(QString, typed);

    // A click soon after the last row's would be the second of a double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    window->setFocusTo(pressButton);
    window->beginAction(kind);
    QCOMPARE(window->measuring(), kind == ActionKind::Measuring);
    QWindow* handle = window->windowHandle();
    switch (given) {
    case Given::SpaceOnButton:
        desktop::queueKey(handle, Qt::Key_Space, QStringLiteral(" "));
        break;
    case Given::EnterOnButton:
        desktop::queueKey(handle, Qt::Key_Return, QStringLiteral("\r"));
        break;
    case Given::ClickOnButton:
        desktop::queueClick(window->control(pressButton));
        break;
    case Given::Mnemonic:
        desktop::queueKey(handle, Qt::Key_P, QStringLiteral("p"), Qt::AltModifier);
        break;
    case Given::TypingIntoBox:
        desktop::queueClick(window->control(nameBox));
        desktop::queueKey(handle, Qt::Key_7, QStringLiteral("7"));
        break;
    case Given::SpaceIntoBox:
        desktop::queueClick(window->control(nameBox));
        desktop::queueKey(handle, Qt::Key_A, QStringLiteral("a"));
        desktop::queueKey(handle, Qt::Key_Space, QStringLiteral(" "));
        desktop::queueKey(handle, Qt::Key_B, QStringLiteral("b"));
        break;
    }
    // The window holds all of it while the action runs.
    QCoreApplication::processEvents();
    QCOMPARE(presses(), 0);
    QCOMPARE(window->text(nameBox), std::string());
    window->endAction();
    QVERIFY(!window->measuring());
    // A mnemonic presses its button as a click does, a moment later.
    if (pressed)
        QTRY_COMPARE(presses(), pressed);
    else
        QTest::qWait(300);
    QCOMPARE(presses(), pressed);
    QCOMPARE(QString::fromStdString(window->text(nameBox)), typed);

    // The window is itself again: the mnemonic works at once.
    commands.clear();
    QTest::keyClick(handle, Qt::Key_P, Qt::AltModifier);
    QTRY_COMPARE(presses(), 1);
}

void TestDialogWindow::mnemonicsAreNotRead()
{
    // The caption reads, shows and is named without the mnemonic's '&'; "&&"
    // is one '&'. A label that is no field's caption shows its text as it is.
    QCOMPARE(window->text(pressButton), std::string("PRESS"));
    QCOMPARE(window->text(otherButton), std::string("R&D"));
    QCOMPARE(window->text(nameCaption), std::string("Name"));
    QCOMPARE(QAccessible::queryAccessibleInterface(window->control(pressButton))->text(QAccessible::Name),
             QStringLiteral("PRESS"));
    QCOMPARE(window->control(nameBox)->accessibleName(), QStringLiteral("Name"));
    window->setText(noteLabel, "Tom & Jerry");
    QCOMPARE(window->text(noteLabel), std::string("Tom & Jerry"));
    // Alt and the caption's letter reach the field.
    window->setFocusTo(pressButton);
    QTest::keyClick(window->windowHandle(), Qt::Key_N, Qt::AltModifier);
    QCOMPARE(window->focusedControl(), int(nameBox));
    QCOMPARE(window->text(nameBox), std::string());
}

QTEST_MAIN(TestDialogWindow)
#include "test_dialog_window.moc"
