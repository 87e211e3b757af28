// The main window as the operator meets it: every control where it belongs,
// the lists filled, the keyboard behaving, and the run ending with exit code 0.
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "app/start_up.h"
#include "link/sim_transport.h"

#include "platform/dialog_window.h"
#include "platform/graph_canvas.h"
#include "program_process.h"
#include "scratch_home.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using platform::ControlKind;
using platform::DialogWindow;

Q_DECLARE_METATYPE(ControlKind)

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DialogWindow> window;

    template <typename T>
    T* as(int id) { return qobject_cast<T*>(window->control(id)); }

    QTemporaryDir folder;
    QString previousFolder;

private slots:
    void initTestCase()
    {
        // Start-up makes a settings file in the current folder: keep it in ours.
        QVERIFY(folder.isValid());
        useScratchXdgHome(folder.path());
        previousFolder = QDir::currentPath();
        QDir::setCurrent(folder.path());
    }
    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void init()
    {
        window = createMainWindow();
        installMainWindowHandler(*window, std::make_unique<SimTransport>());
    }
    void cleanup() { window.reset(); }

    void controls_data();
    void controls();
    void geometryKeepsProportions();
    void fontsAndUnits();
    void lists_data();
    void lists();
    void listsOpenWithEveryItemInView_data() { lists_data(); }
    void listsOpenWithEveryItemInView();
    void windowFrame();
    void tabOrderIsCreationOrder();
    void startsOfflineWithConnectFocused();
    void downArrowOpensListAndF4DoesNot();
    void enterAndEscapeDoNotClose();
    void readoutsTakeTypingOnlyWherePermitted();
    void closingEndsRunWithExitCodeZero();
    void executableOptions_data();
    void executableOptions();
};

void TestMainWindow::controls_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<ControlKind>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<int>("alignment");  // horizontal alignment of labels and boxes
    QTest::addColumn<bool>("readOnly");

    const auto B = ControlKind::Button, T = ControlKind::TextBox, C = ControlKind::Combo,
               L = ControlKind::Label, F = ControlKind::Frame, G = ControlKind::Graph;
    const int left = Qt::AlignLeft, centre = Qt::AlignHCenter, right = Qt::AlignRight;
    struct Row { int id; ControlKind kind; const char* caption; int x, y, w, h; int align; bool ro; };
    const Row rows[] = {
        {1001, B, "SWEEP RESPONSE", 360, 25, 115, 20, 0, false},
        {1002, B, "SWEEP THD", 360, 55, 115, 20, 0, false},
        {1003, B, "SIG/NOISE (1 kHz)", 360, 85, 115, 20, 0, false},
        {1004, B, "CLEAR GRAPH", 360, 115, 115, 20, 0, false},
        {1005, B, "GPIB CONNECT", 490, 25, 115, 20, 0, false},
        {1006, B, "GPIB DISCONNECT", 490, 55, 115, 20, 0, false},
        {1009, B, "RUN ALL TESTS", 490, 85, 115, 20, 0, false},
        {1010, B, "SAVE DATAFILE", 490, 115, 115, 20, 0, false},
        {1013, T, "20", 140, 75, 75, 15, left, false},
        {1014, T, "20000", 140, 100, 75, 15, left, false},
        {1018, L, "1 kHz Output Level", 65, 25, 70, 15, left, false},
        {1019, L, "Load Resistance", 65, 50, 70, 15, left, false},
        {1020, L, "Start Frequency", 65, 75, 70, 15, left, false},
        {1021, L, "Stop Frequency", 65, 100, 70, 15, left, false},
        {1022, L, "Points per Decade", 65, 125, 70, 15, left, false},
        {1023, L, "THD Scale Max %", 65, 150, 70, 15, left, false},
        {1024, L, "Vrms", 220, 25, 30, 15, left, false},
        {1025, L, "Ohms", 220, 50, 30, 15, left, false},
        {1026, L, "Hz", 220, 75, 30, 15, left, false},
        {1027, L, "Hz", 220, 100, 30, 15, left, false},
        {1028, L, "20", 35, 415, 25, 15, centre, false},
        {1031, L, "20000", 590, 415, 40, 15, centre, false},
        {1032, L, "0.1%", 615, 190, 25, 10, left, false},
        {1033, L, "0", 615, 405, 15, 10, left, false},
        {1034, L, "+10.0 dB", 5, 190, 35, 10, right, false},
        {1035, L, "-40.0 dB", 5, 405, 35, 10, right, false},
        {1036, L, "POWER (W)", 280, 15, 45, 15, left, false},
        {1037, L, "SNR (dB)", 285, 80, 35, 15, left, false},
        {1039, F, "Inputs", 55, 10, 200, 170, 0, false},
        {1040, F, "Actions", 345, 10, 275, 170, 0, false},
        {1041, T, "", 265, 35, 70, 30, centre, false},
        {1042, T, "", 275, 95, 50, 15, centre, true},
        {1044, G, "", 45, 195, 565, 215, 0, false},
        {1045, T, "", 275, 135, 50, 15, centre, true},
        {1046, L, "Gain", 280, 120, 40, 15, centre, false},
        {1043, C, "10", 140, 125, 75, 110, 0, false},
        {1048, B, "PRINT LAST DATA PAIR", 360, 145, 115, 20, 0, false},
        {1049, L, "0.0 dB", 5, 235, 35, 10, right, false},
        {1050, B, "STOP", 490, 145, 115, 20, 0, false},
        {1051, C, "1.000", 140, 25, 75, 165, 0, false},
        {1052, C, "8", 140, 50, 75, 140, 0, false},
        {1053, C, "0.1", 140, 150, 75, 95, 0, false},
        {1054, L, "-10.0 dB", 5, 275, 35, 10, right, false},
        {1055, L, "-20.0 dB", 5, 320, 35, 10, right, false},
        {1056, L, "-30.0 dB", 5, 365, 35, 10, right, false},
        {1065, L, "0.08%", 615, 235, 25, 10, left, false},
        {1066, L, "0.06%", 615, 275, 25, 10, left, false},
        {1067, L, "0.04%", 615, 320, 25, 10, left, false},
        {1068, L, "0.02%", 615, 365, 25, 10, left, false},
        {1070, L, "Response Max Scale", 45, 430, 75, 15, left, false},
        {1072, L, "Response Min Scale", 225, 430, 75, 15, left, false},
        {1074, C, "10", 120, 430, 60, 40, 0, false},
        {1075, C, "-40", 300, 430, 60, 40, 0, false},
        // The power sweep's, in space of their own to the right.
        {1076, F, "Power Sweep", 635, 10, 305, 170, 0, false},
        {1077, L, "Frequency", 645, 25, 85, 15, left, false},
        {1078, T, "1000", 735, 25, 55, 15, left, false},
        {1079, L, "Hz", 795, 25, 20, 15, left, false},
        {1080, L, "Stop at THD+N", 645, 50, 85, 15, left, false},
        {1081, T, "10", 735, 50, 55, 15, left, false},
        {1082, L, "%", 795, 50, 20, 15, left, false},
        {1083, L, "Maximum Power", 645, 75, 85, 15, left, false},
        {1084, T, "", 735, 75, 55, 15, left, false},
        {1085, L, "W", 795, 75, 20, 15, left, false},
        {1086, B, "SWEEP POWER", 820, 25, 110, 20, 0, false},
        {1087, L, "Power at 1% THD+N", 645, 110, 85, 15, left, false},
        {1088, T, "", 735, 110, 55, 15, centre, true},
        {1089, L, "W", 795, 110, 20, 15, left, false},
        {1090, L, "Power at 10% THD+N", 645, 135, 85, 15, left, false},
        {1091, T, "", 735, 135, 55, 15, centre, true},
        {1092, L, "W", 795, 135, 20, 15, left, false},
        {1093, G, "", 680, 195, 250, 215, 0, false},
        {1094, L, "100%", 645, 190, 32, 10, right, false},
        {1095, L, "10%", 645, 233, 32, 10, right, false},
        {1096, L, "1%", 645, 276, 32, 10, right, false},
        {1097, L, "0.1%", 645, 319, 32, 10, right, false},
        {1098, L, "0.01%", 645, 362, 32, 10, right, false},
        {1099, L, "0.001%", 645, 405, 32, 10, right, false},
        {1100, L, "0.001 W", 660, 415, 40, 15, centre, false},
        {1101, L, "0.1 W", 910, 415, 40, 15, centre, false},
        {1102, L, "THD+N (%) against output power (W)", 680, 430, 250, 15, centre, false},
    };
    for (const Row& row : rows)
        QTest::addRow("%d", row.id) << row.id << row.kind << QString::fromUtf8(row.caption)
                                    << QRect(row.x, row.y, row.w, row.h) << row.align << row.ro;
}

void TestMainWindow::controls()
{
    QFETCH(int, id);
    QFETCH(ControlKind, kind);
    QFETCH(QString, caption);
    QFETCH(QRect, units);
    QFETCH(int, alignment);
    QFETCH(bool, readOnly);

    QWidget* widget = window->control(id);
    QVERIFY(widget);
    const platform::ControlSpec* shape = window->controlSpec(id);
    QVERIFY(shape);
    QCOMPARE(shape->kind, kind);
    QCOMPARE(QRect(shape->left, shape->top, shape->width, shape->height), units);

    // The Qt widget behind each kind, with the text the operator sees.
    switch (kind) {
    case ControlKind::Button:
        QVERIFY(as<QPushButton>(id));
        break;
    case ControlKind::TextBox:
        QVERIFY(as<QLineEdit>(id));
        QCOMPARE(as<QLineEdit>(id)->isReadOnly(), readOnly);
        QCOMPARE(int(as<QLineEdit>(id)->alignment() & Qt::AlignHorizontal_Mask), alignment);
        break;
    case ControlKind::Combo:
        QVERIFY(as<QComboBox>(id));
        QVERIFY(as<QComboBox>(id)->isEditable());
        break;
    case ControlKind::Label:
        QVERIFY(as<QLabel>(id));
        QCOMPARE(int(as<QLabel>(id)->alignment() & Qt::AlignHorizontal_Mask), alignment);
        break;
    case ControlKind::Frame:
        QVERIFY(as<QGroupBox>(id));
        break;
    case ControlKind::Graph:
        QVERIFY(as<platform::GraphCanvas>(id));
        QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
        break;
    case ControlKind::MultiLineTextBox:
        QFAIL("the main window has no multi-line box");
    case ControlKind::CheckBox:
        QFAIL("the main window has no check box");
    }
    QCOMPARE(QString::fromStdString(window->text(id)), caption);

    // Pixels follow from dialog units; a combo's closed box keeps its own height
    // and the rest of the given height goes to the list.
    const platform::DialogUnits& du = window->units();
    const QRect pixels = widget->geometry();
    QCOMPARE(pixels.x(), du.toPixelsX(units.x()));
    QCOMPARE(pixels.y(), du.toPixelsY(units.y()));
    QCOMPARE(pixels.width(), du.toPixelsX(units.width()));
    if (kind == ControlKind::Combo) {
        QVERIFY(pixels.height() < du.toPixelsY(units.height()));
        QVERIFY(as<QComboBox>(id)->maxVisibleItems() >= 1);
    } else {
        QCOMPARE(pixels.height(), du.toPixelsY(units.height()));
    }
}

void TestMainWindow::geometryKeepsProportions()
{
    // The conversion must keep the layout's proportions: the client area and the
    // graphs scale the same way in each direction. The power sweep's space to
    // the right makes the window 950 units wide.
    const platform::DialogUnits& du = window->units();
    QCOMPARE(window->width(), du.toPixelsX(950));
    QCOMPARE(window->height(), du.toPixelsY(463));
    const QSize graph = window->control(1044)->size();
    QVERIFY(qAbs(double(graph.width()) / window->width() - 565.0 / 950) < 0.005);
    QVERIFY(qAbs(double(graph.height()) / window->height() - 215.0 / 463) < 0.005);
    const QSize powerGraph = window->control(1093)->size();
    QVERIFY(qAbs(double(powerGraph.width()) / window->width() - 250.0 / 950) < 0.005);
    QVERIFY(qAbs(double(powerGraph.height()) / window->height() - 215.0 / 463) < 0.005);
    // Rounding the conversion, not truncating: 1 unit of a base 7 font is 2 pixels.
    const platform::DialogUnits seven{7, 13};
    QCOMPARE(seven.toPixelsX(1), 2);
    QCOMPARE(seven.toPixelsX(642), 1124);
    QCOMPARE(seven.toPixelsY(463), 752);
    QCOMPARE(seven.toPixelsX(-2), -4);
    // Every control lies inside the client area.
    for (int id : window->controlIds()) {
        const QRect r = window->control(id)->geometry();
        QVERIFY2(window->rect().contains(r), qPrintable(QString::number(id)));
    }
}

void TestMainWindow::fontsAndUnits()
{
    // "MS Sans Serif" 8 pt is asked for; the font actually used decides the units.
    QCOMPARE(window->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(window->font().pointSize(), 8);
    const QFontMetrics metrics(window->font());
    const platform::DialogUnits& du = window->units();
    QCOMPARE(du.baseY, metrics.height());
    const double average = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    QVERIFY(qAbs(du.baseX - average) <= 0.5 + 1e-9);

    // powerFont on the power readout only.
    const QFont power = window->control(1041)->font();
    QCOMPARE(power.pointSize(), 24);
    QVERIFY(power.bold());
    for (int id : window->controlIds()) {
        if (id == 1041)
            continue;
        QCOMPARE(window->control(id)->font().pointSize(), 8);
        QVERIFY(!window->control(id)->font().bold());
    }
}

void TestMainWindow::lists_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    QTest::newRow("points per decade") << 1043
        << QStringList{"1", "2", "5", "10", "20", "50", "100", "200", "500"} << "10";
    QTest::newRow("output level") << 1051
        << QStringList{"0.894", "1.000", "2.828", "6.325", "8.944", "10.954", "12.649", "14.142",
                       "15.492", "16.733", "17.889", "18.974", "20.000", "24.495", "28.284"}
        << "1.000";
    QTest::newRow("load") << 1052
        << QStringList{"2", "4", "8", "16", "32", "50", "75", "100", "600"} << "8";
    QTest::newRow("THD scale") << 1053
        << QStringList{"0.01", "0.02", "0.05", "0.1", "0.2", "0.5", "1.0", "2.0", "5.0", "10.0"}
        << "0.1";
    QTest::newRow("response max") << 1074 << QStringList{"0", "10", "20", "30", "40", "50"} << "10";
    QTest::newRow("response min") << 1075 << QStringList{"-10", "-20", "-30", "-40", "-50"} << "-40";
}

void TestMainWindow::lists()
{
    QFETCH(int, id);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    QStringList actual;
    for (const std::string& item : window->comboItems(id))
        actual << QString::fromStdString(item);
    QCOMPARE(actual, items);
    QCOMPARE(QString::fromStdString(window->text(id)), selected);
    QCOMPARE(as<QComboBox>(id)->currentText(), selected);

    // Filling again (as a second initialisation would) does not duplicate items.
    fillComboList(*window, id);
    QCOMPARE(int(window->comboItems(id).size()), items.size());

    // Any other value may be typed into the edit field.
    as<QComboBox>(id)->setFocus();
    as<QComboBox>(id)->lineEdit()->selectAll();
    QTest::keyClicks(as<QComboBox>(id)->lineEdit(), QStringLiteral("3"));
    QCOMPARE(QString::fromStdString(window->text(id)), QStringLiteral("3"));
}

void TestMainWindow::listsOpenWithEveryItemInView()
{
    QFETCH(int, id);
    QFETCH(QStringList, items);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* combo = as<QComboBox>(id);
    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    const QRect shown = combo->view()->viewport()->rect();
    for (int row = 0; row < items.size(); ++row) {
        const QRect item = combo->view()->visualRect(combo->model()->index(row, 0));
        QVERIFY2(shown.contains(item), qPrintable(items.at(row)));
    }
    combo->hidePopup();
}

void TestMainWindow::windowFrame()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Tessavox 1.48"));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->isWindow());
    QVERIFY(!window->parentWidget());
    const QSize before = window->size();
    window->resize(before * 2);
    QCOMPARE(window->size(), before);
    const platform::DialogUnits& du = window->units();
    QCOMPARE(window->pos(), QPoint(du.toPixelsX(-2), du.toPixelsY(46)));
}

void TestMainWindow::tabOrderIsCreationOrder()
{
    QList<int> expected;
    for (int id : window->controlIds())
        if (window->control(id)->focusPolicy() & Qt::TabFocus)
            expected << id;
    // Buttons, boxes and combos take part; labels, frames and the graphs do
    // not. The power sweep adds its button, three boxes and two readouts.
    QCOMPARE(expected.size(), 8 + 2 + 3 + 6 + 2 + 1 + 3 + 2);
    QList<int> walked;
    QWidget* first = window->control(expected.first());
    QWidget* widget = first;
    do {
        const int id = window->idOf(widget);
        if (id && (widget->focusPolicy() & Qt::TabFocus) && !walked.contains(id))
            walked << id;
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QCOMPARE(walked, expected);
}

void TestMainWindow::startsOfflineWithConnectFocused()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QList<int> buttons{1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048, 1050, 1086};
    for (int id : buttons)
        QCOMPARE(window->isEnabled(id), id == 1005);
    QCOMPARE(window->focusedControl(), 1005);
    // Inputs and readouts are never disabled.
    for (int id : {1013, 1014, 1041, 1042, 1043, 1045, 1051, 1052, 1053, 1074, 1075, 1078, 1081, 1084, 1088, 1091})
        QVERIFY(window->isEnabled(id));
}

void TestMainWindow::downArrowOpensListAndF4DoesNot()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* combo = as<QComboBox>(1043);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_F4);
    QVERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentText(), QStringLiteral("10"));
    QTest::keyClick(combo, Qt::Key_Down);
    QTRY_VERIFY(combo->view()->isVisible());
    // Down opened the list without stepping to the next item.
    QCOMPARE(combo->currentText(), QStringLiteral("10"));
    combo->hidePopup();
}

void TestMainWindow::enterAndEscapeDoNotClose()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    for (int id : {1005, 1013}) {
        window->setFocusTo(id);
        // Neither key may press the focused button, edit the box or close anything.
        int commands = 0;
        window->onCommand = [&](int, int) { ++commands; };
        QTest::keyClick(window->control(id), Qt::Key_Return);
        QTest::keyClick(window->control(id), Qt::Key_Enter);
        QTest::keyClick(window->control(id), Qt::Key_Escape);
        window->onCommand = nullptr;
        QCOMPARE(commands, 0);
    }
    QVERIFY(window->isVisible());
}

void TestMainWindow::readoutsTakeTypingOnlyWherePermitted()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCoreApplication::processEvents();  // the first power update has run
    for (int id : {1041, 1042, 1045, 1088, 1091}) {
        const QString before = QString::fromStdString(window->text(id));
        window->setFocusTo(id);
        QTest::keyClick(window->control(id), Qt::Key_End);
        QTest::keyClicks(window->control(id), QStringLiteral("12"));
        QCOMPARE(QString::fromStdString(window->text(id)), id == 1041 ? before + QStringLiteral("12") : before);
    }
    // The power readout's typed text goes at the next power update.
    window->postMessage(MSG_UPDATE_POWER);
    QCoreApplication::processEvents();
    QCOMPARE(QString::fromStdString(window->text(1041)), QStringLiteral("0.1"));
}

void TestMainWindow::closingEndsRunWithExitCodeZero()
{
    window.reset();
    bool closed = false;
    QTimer::singleShot(0, this, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle() == QStringLiteral("Tessavox 1.48")) {
                closed = top->close();
            }
        }
    });
    QCOMPARE(runTessavox({}), 0);
    QVERIFY(closed);
}

void TestMainWindow::executableOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Tessavox 1.48\n" << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--simulate" << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "" << "--frobnicate";
}

void TestMainWindow::executableOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    // No display at all: these answers must not need one. An end that is not
    // the program's own (a crash, a hang) is the exit code -1.
    ChildSetup setup(folder.path());
    setup.limitMs = 20000;
    const Finished finished = runChild(QStringLiteral(TESSAVOX_EXECUTABLE), arguments, setup);
    QCOMPARE(finished.exitCode, exitCode);
    QVERIFY(QString::fromLocal8Bit(finished.out).contains(stdoutHas));
    QVERIFY(QString::fromLocal8Bit(finished.err).contains(stderrHas));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
