// The main window as the operator meets it: every control where it belongs,
// the lists filled, the keyboard behaving, and the run ending with exit code 0.
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "app/start_up.h"
#include "link/sim_transport.h"

#include "core/control_ids.h"
#include "desktop_input.h"
#include "graph/graph_frame.h"
#include "platform/dialog_window.h"
#include "platform/graph_canvas.h"
#include "program_process.h"
#include "scratch_home.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <map>
#include <memory>

using platform::ControlKind;
using platform::DialogWindow;

// Registers ControlKind with Qt's metatype system, which QTest::addColumn<ControlKind> and QFETCH
// in controls() need before a column of that type can carry data.
Q_DECLARE_METATYPE(ControlKind)

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // The window under test. init() builds a new one before every test function and cleanup()
    // destroys it, so no test inherits another's focus, text or size; a few tests reset it and
    // build their own.
    std::unique_ptr<DialogWindow> window;

    // Looks a control up by id and casts it with qobject_cast, which yields null when the widget
    // is not of class T, so QVERIFY(as<T>(id)) is itself the check that the control has that Qt
    // class.
    template <typename T>
    T* as(int id) { return qobject_cast<T*>(window->control(id)); }

    // A scratch folder made once for the whole test case. initTestCase makes it the current
    // folder, and executableOptions passes its path to the child process it starts.
    QTemporaryDir folder;
    // The current folder as it was before initTestCase, so that cleanupTestCase can put it back.
    QString previousFolder;

    // What a desktop adds around a window at most: a title bar and borders.
    static constexpr int frameWidth = 16;
    // Together with frameWidth, the margins opensWholeOnALaptopScreen adds to the window's own
    // size: the window may be at most 1366 - 16 = 1350 pixels wide and 768 - 48 = 720 tall.
    static constexpr int frameHeight = 48;

    // The controls' places at the window's table size, in pixels.
    std::map<int, QRect> tablePlaces() const
    {
        // Keyed by control id so that resizingGivesTheGraphsTheRoom can look up each control's
        // place from before the resize with table.at(id).
        std::map<int, QRect> places;
        // Geometry is relative to the window, so these are the places at whatever size the window
        // has when this is called; the resize test calls it before resizing.
        for (int id : window->controlIds())
            places[id] = window->control(id)->geometry();
        return places;
    }

    // No two controls but the frames overlap, none leaves the window, and
    // every caption shows whole.
    void noControlOverlaps() const
    {
        // The ids are copied into a list so they can be walked twice; the inner loop takes only b
        // > a, so each unordered pair is checked once.
        const QList<int> ids(window->controlIds().begin(), window->controlIds().end());
        for (int a : ids) {
            const QRect ra = window->control(a)->geometry();
            // Frames are checked for containment too; only the overlap and caption checks below
            // skip them.
            QVERIFY2(window->rect().contains(ra), qPrintable(QString::number(a)));
            // Frames enclose other controls by design, so they are left out of both the overlap
            // test and the caption test.
            if (window->controlSpec(a)->kind == ControlKind::Frame)
                continue;
            for (int b : ids)
                if (b > a && window->controlSpec(b)->kind != ControlKind::Frame)
                    QVERIFY2(!ra.intersects(window->control(b)->geometry()),
                             qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
            // The caption is measured in the control's own font, so the large bold controls are
            // measured in their large type.
            const QString text = QString::fromStdString(window->text(a));
            const int textWidth = window->control(a)->fontMetrics().horizontalAdvance(text);
            // A label's text must fit its width exactly; a button's must leave at least 8 pixels
            // for its border and padding. Text boxes, combos and graphs are not measured.
            if (window->controlSpec(a)->kind == ControlKind::Label)
                QVERIFY2(textWidth <= ra.width(), qPrintable(text));
            if (window->controlSpec(a)->kind == ControlKind::Button)
                QVERIFY2(textWidth + 8 <= ra.width(), qPrintable(text));
        }
    }

public:
    // A laptop's 1366 x 768 screen, the one the window has to fit, stands in
    // for the offscreen platform's own.
    static void initMain()
    {
        // Only the offscreen platform gets the made-up screen; on a real display the test runs
        // against whatever screen is there.
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen"))
            return;
        // Static, so the folder and the file in it outlive initMain and still exist when the
        // application reads the platform string.
        static QTemporaryDir place;
        const QString path = place.filePath(QStringLiteral("screen.json"));
        QFile file(path);
        // If the file cannot be written, the environment variable is left as it was.
        if (!file.open(QIODevice::WriteOnly))
            return;
        // One screen of 1366 x 768 at 96 dpi with a device pixel ratio of 1, so a logical pixel is
        // one device pixel and the sizes the tests compare are not scaled.
        file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        // QT_QPA_PLATFORM is read when the application object is created; initMain runs before
        // QTEST_MAIN creates it, so the config file takes effect for the whole run.
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + path.toLocal8Bit());
    }

private slots:
    void initTestCase()
    {
        // Start-up makes a settings file in the current folder: keep it in ours.
        QVERIFY(folder.isValid());
        // Done before any window exists, so that the start-up run by init() already finds it in
        // place.
        useScratchXdgHome(folder.path());
        previousFolder = QDir::currentPath();
        // Changing the current folder is what keeps the settings file start-up writes inside the
        // scratch folder and out of the build tree.
        QDir::setCurrent(folder.path());
    }
    // Restores the folder; the QTemporaryDir member then removes itself with its contents when the
    // test object is destroyed.
    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void init()
    {
        // A fresh main window per test, built the way the program builds it.
        window = createMainWindow();
        // The handler is installed with a simulated transport before any test touches the window,
        // so button commands reach program logic without an instrument.
        installMainWindowHandler(*window, std::make_unique<SimTransport>());
    }
    // Destroys the window and with it every control, so the next init() starts from the table
    // layout again.
    void cleanup() { window.reset(); }

    void controls_data();
    void controls();
    void geometryKeepsProportions();
    void fontsAndUnits();
    void lists_data();
    void lists();
    // Reuses lists_data, so the pop-up check covers the same seven drop-downs and items as
    // lists().
    void listsOpenWithEveryItemInView_data() { lists_data(); }
    void listsOpenWithEveryItemInView();
    void windowFrame();
    void opensWholeOnALaptopScreen();
    void resizingGivesTheGraphsTheRoom_data();
    void resizingGivesTheGraphsTheRoom();
    void graphShowsItsDrawingStretched();
    void tabOrderFollowsTheRows();
    void mnemonics_data();
    void mnemonics();
    void newControlsAreNamed_data();
    void newControlsAreNamed();
    void startsOfflineWithConnectFocused();
    void downArrowOpensListAndF4DoesNot();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void keysDuringASweepStartNothingAfterIt();
    void readoutsTakeTypingOnlyWherePermitted();
    void closingEndsRunWithExitCodeZero();
    void executableOptions_data();
    void executableOptions();
};

// One data row per control of the window, in the window's own table units.
void TestMainWindow::controls_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<ControlKind>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<int>("alignment");  // horizontal alignment of labels and boxes
    QTest::addColumn<bool>("readOnly");

    // One-letter aliases keep each row of the table below on a single line.
    const auto B = ControlKind::Button, T = ControlKind::TextBox, C = ControlKind::Combo,
               L = ControlKind::Label, F = ControlKind::Frame, G = ControlKind::Graph;
    // Alignments are compared as integers after masking to the horizontal part; rows give 0 for
    // kinds whose alignment controls() does not check (buttons, frames, combos, graphs).
    const int left = Qt::AlignLeft, centre = Qt::AlignHCenter, right = Qt::AlignRight;
    // One control: its id, kind and caption, its rectangle in dialog units (left, top, width,
    // height), the horizontal alignment and whether it is read-only.
    struct Row { int id; ControlKind kind; const char* caption; int x, y, w, h; int align; bool ro; };
    // The window's table: the amplifier along the top, the frames of inputs,
    // readouts, actions and the power sweep, then the graphs with their
    // scales, what stands under them, the status and the setup lines. A null
    // caption: a text the program sets.
    const Row rows[] = {
        {1001, B, "SWEEP RESPONSE", 305, 62, 115, 20, 0, false},
        {1002, B, "SWEEP THD", 305, 86, 115, 20, 0, false},
        {1003, B, "SIG/NOISE (1 kHz)", 305, 110, 115, 20, 0, false},
        {1004, B, "CLEAR GRAPH", 305, 134, 115, 20, 0, false},
        {1005, B, "GPIB CONNECT", 435, 62, 115, 20, 0, false},
        {1006, B, "GPIB DISCONNECT", 435, 86, 115, 20, 0, false},
        {1009, B, "RUN ALL TESTS", 435, 110, 115, 20, 0, false},
        {1010, B, "SAVE DATAFILE", 435, 134, 115, 20, 0, false},
        {1013, T, "20", 90, 102, 75, 15, left, false},
        {1014, T, "20000", 90, 122, 75, 15, left, false},
        {1018, L, "1 kHz Output Level", 15, 62, 70, 15, left, false},
        {1019, L, "Load Resistance", 15, 82, 70, 15, left, false},
        {1020, L, "Start Frequency", 15, 102, 70, 15, left, false},
        {1021, L, "Stop Frequency", 15, 122, 70, 15, left, false},
        {1022, L, "Points per Decade", 15, 142, 70, 15, left, false},
        {1023, L, "THD Scale Max %", 15, 162, 70, 15, left, false},
        {1024, L, "Vrms", 170, 62, 30, 15, left, false},
        {1025, L, "Ohms", 170, 82, 30, 15, left, false},
        {1026, L, "Hz", 170, 102, 30, 15, left, false},
        {1027, L, "Hz", 170, 122, 30, 15, left, false},
        {1028, L, "20 Hz", 28, 395, 35, 13, centre, false},
        {1031, L, "20k Hz", 535, 395, 40, 13, centre, false},
        {1032, L, "0.1%", 558, 190, 25, 10, left, false},
        {1033, L, "1e-6%", 558, 385, 25, 10, left, false},
        {1034, L, "+10.0 dB", 5, 190, 35, 10, right, false},
        {1035, L, "-40.0 dB", 5, 385, 35, 10, right, false},
        {1036, L, "POWER (W)", 230, 52, 45, 12, left, false},
        {1037, L, "SNR (dB)", 235, 104, 35, 12, left, false},
        {1039, F, "Inputs", 5, 49, 200, 135, 0, false},
        {1040, F, "Actions", 295, 49, 265, 135, 0, false},
        {1041, T, "", 215, 66, 70, 30, centre, false},
        {1042, T, "", 225, 117, 50, 15, centre, true},
        {1044, G, "", 45, 195, 510, 195, 0, false},
        {1045, T, "", 225, 153, 50, 15, centre, true},
        {1046, L, "Gain", 230, 140, 40, 12, centre, false},
        {1043, C, "10", 90, 142, 75, 110, 0, false},
        {1048, B, "PRINT LAST DATA PAIR", 305, 158, 115, 20, 0, false},
        {1049, L, "0.0 dB", 5, 229, 35, 10, right, false},
        {1050, B, "STOP", 435, 158, 115, 20, 0, false},
        {1051, C, "1.000", 90, 62, 75, 165, 0, false},
        {1052, C, "8", 90, 82, 75, 140, 0, false},
        {1053, C, "0.1", 90, 162, 75, 95, 0, false},
        {1054, L, "-10.0 dB", 5, 268, 35, 10, right, false},
        {1055, L, "-20.0 dB", 5, 307, 35, 10, right, false},
        {1056, L, "-30.0 dB", 5, 346, 35, 10, right, false},
        {1065, L, "0.01%", 558, 229, 25, 10, left, false},
        {1066, L, "0.001%", 558, 268, 25, 10, left, false},
        {1067, L, "1e-4%", 558, 307, 25, 10, left, false},
        {1068, L, "1e-5%", 558, 346, 25, 10, left, false},
        {1070, L, "Response Max Scale", 45, 412, 73, 15, left, false},
        {1072, L, "Response Min Scale", 190, 412, 73, 15, left, false},
        {1074, C, "10", 120, 410, 60, 40, 0, false},
        {1075, C, "-40", 265, 410, 60, 40, 0, false},
        // The power sweep's, in space of their own to the right.
        {1076, F, "Power Sweep", 570, 49, 285, 135, 0, false},
        {1077, L, "Frequency", 580, 62, 80, 15, left, false},
        {1078, T, "1000", 663, 62, 55, 15, left, false},
        {1079, L, "Hz", 722, 62, 18, 15, left, false},
        {1080, L, "Stop at THD+N", 580, 82, 80, 15, left, false},
        {1081, T, "10", 663, 82, 55, 15, left, false},
        {1082, L, "%", 722, 82, 18, 15, left, false},
        {1083, L, "Maximum Power", 580, 102, 80, 15, left, false},
        {1084, T, "", 663, 102, 55, 15, left, false},
        {1085, L, "W", 722, 102, 18, 15, left, false},
        {1086, B, "SWEEP POWER", 745, 99, 102, 20, 0, false},
        {1121, B, "EXPORT GRAPHS...", 745, 158, 102, 20, 0, false},
        {1087, L, "Power at 1% THD+N", 580, 132, 80, 15, left, false},
        {1088, T, "", 663, 132, 55, 15, centre, true},
        {1089, L, "W", 722, 132, 18, 15, left, false},
        {1090, L, "Power at 10% THD+N", 580, 152, 80, 15, left, false},
        {1091, T, "", 663, 152, 55, 15, centre, true},
        {1092, L, "W", 722, 152, 18, 15, left, false},
        {1093, G, "", 620, 195, 215, 195, 0, false},
        {1094, L, "100%", 585, 190, 32, 10, right, false},
        {1095, L, "10%", 585, 229, 32, 10, right, false},
        {1096, L, "1%", 585, 268, 32, 10, right, false},
        {1097, L, "0.1%", 585, 307, 32, 10, right, false},
        {1098, L, "0.01%", 585, 346, 32, 10, right, false},
        {1099, L, "0.001%", 585, 385, 32, 10, right, false},
        {1100, L, "0.001 W", 600, 395, 40, 13, centre, false},
        {1101, L, "0.1 W", 815, 395, 40, 13, centre, false},
        {1102, L, "THD+N (%) against output power (W)", 620, 412, 215, 15, centre, false},
        // The amplifier on the bench, its action and verdict, and the lines
        // of what the station is doing and how it is set up.
        {1103, F, "Amplifier", 5, 2, 555, 44, 0, false},
        {1104, L, "Model", 12, 15, 25, 12, left, false},
        {1105, T, nullptr, 38, 13, 110, 14, left, false},
        {1106, L, "Serial", 155, 15, 25, 12, left, false},
        {1107, T, nullptr, 181, 13, 110, 14, left, false},
        {1108, L, "Operator", 298, 15, 34, 12, left, false},
        {1109, T, nullptr, 333, 13, 109, 14, left, false},
        {1110, L, "Comments", 12, 30, 35, 12, left, false},
        {1111, T, nullptr, 48, 28, 394, 14, left, false},
        {1112, B, "TEST AMPLIFIER", 450, 12, 103, 15, 0, false},
        {1113, B, "TEST SETUP...", 450, 28, 103, 14, 0, false},
        {1114, L, nullptr, 570, 4, 160, 40, centre, false},
        {1115, L, nullptr, 735, 4, 120, 40, left, false},
        {1117, L, nullptr, 335, 412, 220, 15, left, false},
        {1116, L, nullptr, 5, 429, 850, 12, left, false},
        {1120, C, "%", 170, 162, 32, 40, 0, false},
    };
    // Each row is named by its id. A null caption becomes a null QString, for which controls()
    // skips the text comparison.
    for (const Row& row : rows)
        QTest::addRow("%d", row.id) << row.id << row.kind
                                    << (row.caption ? QString::fromUtf8(row.caption) : QString())
                                    << QRect(row.x, row.y, row.w, row.h) << row.align << row.ro;
}

// Checks one control against its table row: the spec, the Qt widget class, focus policy,
// alignment, caption and the pixel geometry derived from dialog units.
void TestMainWindow::controls()
{
    QFETCH(int, id);
    QFETCH(ControlKind, kind);
    QFETCH(QString, caption);
    QFETCH(QRect, units);
    QFETCH(int, alignment);
    QFETCH(bool, readOnly);

    QWidget* widget = window->control(id);
    // Both the widget and its spec must exist for the id; every check after this dereferences
    // them.
    QVERIFY(widget);
    const platform::ControlSpec* shape = window->controlSpec(id);
    QVERIFY(shape);
    QCOMPARE(shape->kind, kind);
    // The spec keeps the rectangle in dialog units, so it is compared with the table as written,
    // before any conversion to pixels.
    QCOMPARE(QRect(shape->left, shape->top, shape->width, shape->height), units);
    // Readouts show figures: a click reaches them, Tab does not.
    const bool readout = kind == ControlKind::TextBox && (readOnly || id == 1041);
    if (kind == ControlKind::TextBox)
        QCOMPARE(widget->focusPolicy(), readout ? Qt::ClickFocus : Qt::StrongFocus);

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
    // Only controls whose caption the table fixes are compared; the program sets the text of the
    // rest.
    if (!caption.isNull())
        QCOMPARE(QString::fromStdString(window->text(id)), caption);

    // Pixels follow from dialog units; a combo's closed box keeps its own height
    // and the rest of the given height goes to the list.
    const platform::DialogUnits& du = window->units();
    const QRect pixels = widget->geometry();
    // x and width convert with the horizontal factor, y and height with the vertical one, each on
    // its own, so pixel edges need not add up exactly.
    QCOMPARE(pixels.x(), du.toPixelsX(units.x()));
    QCOMPARE(pixels.y(), du.toPixelsY(units.y()));
    QCOMPARE(pixels.width(), du.toPixelsX(units.width()));
    // A combo's given height includes its drop-down list, so the closed box must be shorter than
    // that height, and the list must show at least one item.
    if (kind == ControlKind::Combo) {
        QVERIFY(pixels.height() < du.toPixelsY(units.height()));
        QVERIFY(as<QComboBox>(id)->maxVisibleItems() >= 1);
    } else {
        QCOMPARE(pixels.height(), du.toPixelsY(units.height()));
    }
}

// Checks that the unit conversion keeps the table's proportions, that it rounds rather than
// truncates, and that the table layout has no overlaps.
void TestMainWindow::geometryKeepsProportions()
{
    // The conversion must keep the layout's proportions: the client area and the
    // graphs scale the same way in each direction. The window opens at its
    // table's size, 860 x 444 units.
    const platform::DialogUnits& du = window->units();
    QCOMPARE(window->width(), du.toPixelsX(860));
    QCOMPARE(window->height(), du.toPixelsY(444));
    const QSize graph = window->control(1044)->size();
    // The graph's share of the window must match its share in units within 0.005, e.g. 510 / 860 ≈
    // 0.593 of the width and 195 / 444 ≈ 0.439 of the height.
    QVERIFY(qAbs(double(graph.width()) / window->width() - 510.0 / 860) < 0.005);
    QVERIFY(qAbs(double(graph.height()) / window->height() - 195.0 / 444) < 0.005);
    const QSize powerGraph = window->control(1093)->size();
    QVERIFY(qAbs(double(powerGraph.width()) / window->width() - 215.0 / 860) < 0.005);
    QVERIFY(qAbs(double(powerGraph.height()) / window->height() - 195.0 / 444) < 0.005);
    // Rounding the conversion, not truncating: 1 unit of a base 7 font is 2 pixels.
    const platform::DialogUnits seven{7, 13};
    QCOMPARE(seven.toPixelsX(1), 2);
    QCOMPARE(seven.toPixelsX(642), 1124);
    QCOMPARE(seven.toPixelsY(463), 752);
    QCOMPARE(seven.toPixelsX(-2), -4);
    // The layout at table size must also pass the overlap and caption-width checks.
    noControlOverlaps();
}

// Checks the fonts the window asks for and that its dialog units come from the font it actually
// got, which can differ from the one requested.
void TestMainWindow::fontsAndUnits()
{
    // "MS Sans Serif" 8 pt is asked for; the font actually used decides the units.
    QCOMPARE(window->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(window->font().pointSize(), 8);
    const QFontMetrics metrics(window->font());
    const platform::DialogUnits& du = window->units();
    // The vertical base is the line height of the font actually in use.
    QCOMPARE(du.baseY, metrics.height());
    // The horizontal base is the average width of the 52 letters, and baseX must lie within half a
    // pixel of it, i.e. the rounded average: an average of 6.4 allows only 6.
    const double average = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    QVERIFY(qAbs(du.baseX - average) <= 0.5 + 1e-9);

    // powerFont on the power readout and the verdict only.
    for (int id : {1041, 1114}) {
        const QFont large = window->control(id)->font();
        QCOMPARE(large.pointSize(), 24);
        QVERIFY(large.bold());
    }
    // Every verdict the station shows fits its readout in that type.
    const QFontMetrics verdictType(window->control(1114)->font());
    // Each verdict word the station can show must fit the verdict's width in that type, so none is
    // clipped.
    for (const char* verdict : {"PASS", "FAIL", "MEASURED", "INCOMPLETE", "STOPPED", "NOT TESTED"})
        QVERIFY2(verdictType.horizontalAdvance(QString::fromLatin1(verdict)) <= window->control(1114)->width(), verdict);
    // Every other control keeps the window's 8-point normal weight.
    for (int id : window->controlIds()) {
        if (id == 1041 || id == 1114)
            continue;
        QCOMPARE(window->control(id)->font().pointSize(), 8);
        QVERIFY(!window->control(id)->font().bold());
    }
}

// Each drop-down's items in order and the item shown at start-up.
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
    QTest::newRow("THD+N axis unit") << 1120 << QStringList{"%", "dB"} << "%";
}

void TestMainWindow::lists()
{
    QFETCH(int, id);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    QStringList actual;
    // The items are read back from the window's own list and must match in content and in order.
    for (const std::string& item : window->comboItems(id))
        actual << QString::fromStdString(item);
    QCOMPARE(actual, items);
    // The window's text and the combo's current text must both be the selected item.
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

// Opens each drop-down and checks that every item's rectangle lies inside the list's viewport, so
// no item has to be scrolled to.
void TestMainWindow::listsOpenWithEveryItemInView()
{
    QFETCH(int, id);
    QFETCH(QStringList, items);
    window->show();
    // The pop-up needs an active window, and it appears asynchronously, so its visibility is
    // polled with QTRY_VERIFY.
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

// Checks the title, the frame buttons, that the window is top-level, and its minimum size.
void TestMainWindow::windowFrame()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Tessavox 1.48"));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(window->isWindow());
    QVERIFY(!window->parentWidget());
    // It may be made larger, and smaller down to the frames' width and graphs
    // 120 units tall.
    const platform::DialogUnits& du = window->units();
    // The minimum is the full table width and a height of 369 units: 444 - 369 = 75, which takes
    // the graphs from 195 units down to 120.
    QCOMPARE(window->minimumSize(), QSize(du.toPixelsX(860), du.toPixelsY(369)));
    const QSize before = window->size();
    // Growing is taken exactly.
    window->resize(before + QSize(100, 50));
    QCOMPARE(window->size(), before + QSize(100, 50));
    // Asking for half the size is clamped to the minimum in both directions.
    window->resize(before / 2);
    QCOMPARE(window->size(), window->minimumSize());
}

// The window with a desktop's frame around it must fit the laptop screen, open at the top left of
// the free area, and come back onto the screen when moved off it.
void TestMainWindow::opensWholeOnALaptopScreen()
{
    // At the default font the window and whatever frame a desktop puts around
    // it fit 1366 x 768.
    QVERIFY2(window->width() + frameWidth <= 1366, qPrintable(QString::number(window->width())));
    QVERIFY2(window->height() + frameHeight <= 768, qPrintable(QString::number(window->height())));
    // It opens at the top left of the screen's free area, frame and all in it.
    window->show();
    // Placement by the window system happens after showing, so the test waits for exposure and
    // then processes pending events before reading the frame.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    const QScreen* screen = window->screen();
    // The screen's size is checked only on the offscreen platform, where initMain set it.
    if (qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        QCOMPARE(screen->geometry(), QRect(0, 0, 1366, 768));
    const QRect room = screen->availableGeometry();
    QVERIFY2(room.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                            .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())));
    // The frame, not the client area, sits at the free area's top-left corner.
    QCOMPARE(window->frameGeometry().topLeft(), room.topLeft());

    // Asked to open off the screen, it comes back onto it.
    auto other = createMainWindow();
    // Far left of and far below the screen; after show() the whole frame must be within the free
    // area again.
    other->move(-400, 5000);
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other.get()));
    QCoreApplication::processEvents();
    QVERIFY(room.contains(other->frameGeometry()));
}

// Size changes in pixels. The last one shrinks the height, and the resize test expects the result
// clamped to the minimum size.
void TestMainWindow::resizingGivesTheGraphsTheRoom_data()
{
    QTest::addColumn<QSize>("change");  // in pixels
    QTest::newRow("wider and taller") << QSize(240, 150);
    QTest::newRow("taller only") << QSize(0, 90);
    QTest::newRow("wider only") << QSize(301, 0);
    QTest::newRow("at the smallest") << QSize(0, -113);
}

void TestMainWindow::resizingGivesTheGraphsTheRoom()
{
    QFETCH(QSize, change);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The places and the size are recorded at table size before the resize, as the reference for
    // every comparison below.
    const std::map<int, QRect> table = tablePlaces();
    const QSize tableSize = window->size();
    window->resize(tableSize + change);
    // The size actually got is what was asked for, raised to the minimum where it falls below it.
    QCOMPARE(window->size(), (tableSize + change).expandedTo(window->minimumSize()));
    const auto at = [this](int id) { return window->control(id)->geometry(); };
    // dx and dy are the growth actually got after clamping, not the change asked for; every
    // expected position is derived from them.
    const int dx = window->width() - tableSize.width();
    const int dy = window->height() - tableSize.height();

    // The main graph takes 70 % of the extra width, the power graph the rest;
    // both the extra height.
    const QRect graph = at(1044);
    const QRect power = at(1093);
    QCOMPARE(graph.topLeft(), table.at(1044).topLeft());
    // The main graph grows by 70 % of the extra width within a pixel, e.g. dx = 240 gives it 168
    // more pixels.
    QVERIFY(qAbs(graph.width() - table.at(1044).width() - 0.7 * dx) <= 1);
    QCOMPARE(graph.height(), table.at(1044).height() + dy);
    // The power graph's right edge moves by all of dx and its left edge by 70 % of it, so it grows
    // by the remaining 30 %, 72 pixels in that example.
    QCOMPARE(power.right(), table.at(1093).right() + dx);
    QVERIFY(qAbs(power.left() - table.at(1093).left() - 0.7 * dx) <= 1);
    QCOMPARE(power.top(), table.at(1093).top());
    QCOMPARE(power.height(), table.at(1093).height() + dy);

    // Whatever stands above the graphs stays put; the verdict's detail may
    // take more room to the right.
    for (const auto& [id, place] : table) {
        // Controls whose bottom lies above the main graph's top less 5 units must not move at all.
        // The scale labels, starting just above the graph, fall outside this and are checked
        // below; 1115 is checked on its own.
        if (place.bottom() >= table.at(1044).top() - window->units().toPixelsY(5) || id == 1115)
            continue;
        QVERIFY2(at(id) == place, qPrintable(QString::number(id)));
    }
    // The verdict detail keeps its top-left corner and stretches right by all of dx.
    QCOMPARE(at(1115).topLeft(), table.at(1115).topLeft());
    QCOMPARE(at(1115).right(), table.at(1115).right() + dx);

    // The scale texts stay beside their graph's edge, each at its place up
    // the graph; the axis ends under the graphs' ends; the drop-downs, the
    // captions and the status line the same way under the graphs.
    const auto followsSide = [&](int id, int edge, int tableEdge, int labelEdge, int tableLabelEdge) {
        QVERIFY2(labelEdge - edge == tableLabelEdge - tableEdge, qPrintable(QString::number(id)));
    };
    // A label's centre stays at the same fraction of the graph's height; the difference is scaled
    // back to pixels and may be at most 1.5 of them.
    const auto followsHeight = [&](int id, const QRect& now, const QRect& then) {
        const double there = double(table.at(id).center().y() - then.top()) / then.height();
        const double here = double(at(id).center().y() - now.top()) / now.height();
        QVERIFY2(qAbs(here - there) * now.height() <= 1.5, qPrintable(QString::number(id)));
    };
    // The dB scale left of the main graph: their right edges follow the graph's left edge.
    for (int id : {1034, 1049, 1054, 1055, 1056, 1035}) {
        followsSide(id, graph.left(), table.at(1044).left(), at(id).right(), table.at(id).right());
        followsHeight(id, graph, table.at(1044));
    }
    // The THD scale right of the main graph: their left edges follow its right edge.
    for (int id : {1032, 1065, 1066, 1067, 1068, 1033}) {
        followsSide(id, graph.right(), table.at(1044).right(), at(id).left(), table.at(id).left());
        followsHeight(id, graph, table.at(1044));
    }
    // The power graph's scale stands left of it, so their right edges follow its left edge.
    for (int id : {1094, 1095, 1096, 1097, 1098, 1099}) {
        followsSide(id, power.left(), table.at(1093).left(), at(id).right(), table.at(id).right());
        followsHeight(id, power, table.at(1093));
    }
    // Within 2 pixels, the label's centre is at the given x: the axis-end labels under the graph
    // edges, the caption under the power graph's centre.
    const auto centredUnder = [&](int id, int edge) {
        QVERIFY2(qAbs(at(id).center().x() - edge) <= 2, qPrintable(QString::number(id)));
    };
    centredUnder(1028, graph.left());
    centredUnder(1031, graph.right());
    centredUnder(1100, power.left());
    centredUnder(1101, power.right());
    centredUnder(1102, power.center().x());
    // Everything under the graphs keeps its vertical distance from the main graph's bottom; both
    // graphs gain the same height, so this holds for the power graph too.
    for (int id : {1028, 1031, 1070, 1072, 1074, 1075, 1100, 1101, 1102, 1117, 1116})
        QVERIFY2(at(id).top() - graph.bottom() == table.at(id).top() - table.at(1044).bottom(),
                 qPrintable(QString::number(id)));
    // The resized layout must still pass the overlap and caption-width checks.
    noControlOverlaps();
}

// The canvas keeps its drawn image at the size it was drawn and scales it to the control when
// painting; the grid lines must still land where the scale puts them.
void TestMainWindow::graphShowsItsDrawingStretched()
{
    // The frame's grid lines at 0, -10, -20 and -30 dB of the +10 to -40 dB
    // scale: a fifth of the way down the graph and each fifth after.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* canvas = qobject_cast<platform::GraphCanvas*>(window->control(1044));
    // A copy of the image as drawn, since what the canvas holds is compared after the resize.
    const QImage drawn = canvas->image().copy();
    window->resize(window->size() + QSize(240, 150));
    QCoreApplication::processEvents();
    // What was drawn keeps its pixels; the control shows it stretched.
    QCOMPARE(canvas->image(), drawn);
    // What the control paints is grabbed from its contents rectangle, and that grab must be the
    // contents' own size, i.e. stretched.
    const QImage shown = canvas->grab(canvas->contentsRect()).toImage();
    QCOMPARE(shown.size(), canvas->contentsRect().size());
    // Only the green channel is compared: the line's green and the background's green.
    const int lineGreen = qGreen(graphForeground);
    const int backgroundGreen = qGreen(graphBackground);
    // Most columns (not those of the decade grid) show the line within a
    // pixel of its row, and the background half way between two lines.
    const auto columnsWhere = [&](double down, auto test) {
        int count = 0;
        const int row = int(std::lround(down * (shown.height() - 1)));
        for (int x = 0; x < shown.width(); ++x) {
            int green = 0;
            for (int y = row - 1; y <= row + 1; ++y)
                green = std::max(green, qGreen(shown.pixel(x, y)));
            count += test(green) ? 1 : 0;
        }
        return count;
    };
    for (double down : {0.2, 0.4, 0.6, 0.8}) {
        // A column is on the line when its green reaches at least halfway from the background's
        // green to the line's.
        const int onLine = columnsWhere(down, [&](int green) { return green >= (lineGreen + backgroundGreen) / 2; });
        // At least 90 % of columns must show each grid line; the columns of the decade grid's
        // lines may not.
        QVERIFY2(onLine >= shown.width() * 9 / 10, qPrintable(QString::number(down)));
        // Halfway between two lines, at least 80 % of columns must be within 5 of the background's
        // green, so the stretched line has not smeared into the gap.
        const int between = columnsWhere(down + 0.1, [&](int green) { return green <= backgroundGreen + 5; });
        QVERIFY2(between >= shown.width() * 8 / 10, qPrintable(QString::number(down)));
    }
}

// Checks the declared tab order and that real Tab and Shift+Tab presses follow it and wrap round.
void TestMainWindow::tabOrderFollowsTheRows()
{
    // Top to bottom, left to right: the amplifier's fields and action, then
    // the frames side by side, each row by row, then the response scale's
    // drop-downs. Readouts, labels, frames and graphs are no stops.
    const QList<int> expected{1105, 1107, 1109, 1112, 1111, 1113,
                              1051, 1052, 1013, 1014, 1043, 1053, 1120,
                              1001, 1005, 1002, 1006, 1003, 1009, 1004, 1010, 1048, 1050,
                              1078, 1081, 1084, 1086, 1121,
                              1074, 1075};
    // The order the window declares must match the list exactly.
    QCOMPARE(QList<int>(window->tabOrder().begin(), window->tabOrder().end()), expected);
    // The Tab key goes that way with every button enabled, and round.
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Start-up leaves every button but 1005 disabled, and Qt's focus chain skips disabled widgets,
    // so each button is enabled before walking.
    for (int id : window->controlIds())
        if (window->controlSpec(id)->kind == ControlKind::Button)
            window->setEnabled(id, true);
    // Starting at the first stop, one Tab per stop must visit every stop in order and come back to
    // the first, giving expected.size() + 1 entries.
    window->setFocusTo(expected.first());
    QList<int> walked{window->focusedControl()};
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        walked << window->focusedControl();
    }
    QCOMPARE(walked, expected + QList<int>{expected.first()});
    // Shift+Tab from the first stop goes back round to the last.
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab);
    QCOMPARE(window->focusedControl(), expected.last());
}

// Each mnemonic's control and letter. A label's letter moves the focus to its field; a button's
// letter presses it.
void TestMainWindow::mnemonics_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("focuses");  // a caption's field; 0: a button, which Alt presses
    const struct {
        int id;
        char letter;
        int focuses;
    } rows[] = {
        {1112, 'T', 0},    {1009, 'A', 0},    {1001, 'R', 0},    {1002, 'H', 0},    {1003, 'N', 0},
        {1086, 'P', 0},    {1005, 'G', 0},    {1006, 'D', 0},    {1010, 'V', 0},    {1048, 'I', 0},
        {1113, 'U', 0},    {1050, 'O', 0},    {1004, 'L', 0},    {1104, 'M', 1105}, {1106, 'S', 1107},
        {1108, 'E', 1109}, {1110, 'C', 1111}, {1121, 'X', 0},
    };
    for (const auto& row : rows)
        QTest::addRow("%d", row.id) << row.id << QChar::fromLatin1(row.letter) << row.focuses;
}

// Checks that the mnemonic is unique, that it is hidden from the shown and spoken text, and that
// Alt with the letter does what the row says.
void TestMainWindow::mnemonics()
{
    QFETCH(int, id);
    QFETCH(QChar, letter);
    QFETCH(int, focuses);
    // No two controls share a mnemonic.
    QMap<QChar, int> owners;
    // Walks every control's caption in the table for its first '&'; a trailing '&' or a doubled
    // "&&", which stands for a literal ampersand, gives no mnemonic.
    for (const platform::ControlSpec& shape : mainWindowControls()) {
        const QString caption = QString::fromUtf8(shape.caption);
        const qsizetype at = caption.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= caption.size() || caption[at + 1] == QLatin1Char('&'))
            continue;
        // Letters are compared upper-cased, so "&a" and "&A" on two controls count as a clash.
        const QChar key = caption[at + 1].toUpper();
        QVERIFY2(!owners.contains(key), qPrintable(QStringLiteral("%1 and %2").arg(owners.value(key)).arg(shape.id)));
        owners[key] = shape.id;
    }
    // QMap::value gives 0 for a letter no control has, so a missing mnemonic fails here as well.
    QCOMPARE(owners.value(letter), id);
    // Seen, read and named without the '&'.
    QVERIFY(!QString::fromStdString(window->text(id)).contains(QLatin1Char('&')));
    const QString name = QAccessible::queryAccessibleInterface(window->control(id))->text(QAccessible::Name);
    QVERIFY(!name.contains(QLatin1Char('&')));

    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QList<std::pair<int, int>> commands;
    // Records every command the window sends as a (control, notification) pair.
    window->onCommand = [&](int from, int code) { commands << std::pair{from, code}; };
    // Enabled first, since a disabled button does not take its mnemonic.
    window->setEnabled(id, true);
    // The focus is put in the start frequency box, so that a letter which leaked through as typing
    // would show; the last check requires its "20" untouched.
    window->setFocusTo(1013);
    // Qt::Key values for A to Z equal the upper-case letters' codes, so the data's letter converts
    // straight to a key.
    QTest::keyClick(window->windowHandle(), Qt::Key(letter.unicode()), Qt::AltModifier);
    if (focuses) {
        QCOMPARE(window->focusedControl(), focuses);
    } else {
        // The press may arrive through the event loop, so the command is polled for.
        QTRY_VERIFY(commands.contains(std::pair{id, platform::notify::buttonClicked}));
    }
    // Cleared before `commands`, which the callback holds by reference, goes out of scope.
    window->onCommand = nullptr;
    QCOMPARE(window->text(1013), std::string("20"));
}

// describedAs is a part of the accessible description; an empty part matches any description.
void TestMainWindow::newControlsAreNamed_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("describedAs");  // a part of the description
    QTest::newRow("model") << 1105 << "Model" << "model";
    QTest::newRow("serial") << 1107 << "Serial" << "scan or type the amplifier's serial; Enter tests it";
    QTest::newRow("operator") << 1109 << "Operator" << "who tests";
    QTest::newRow("comments") << 1111 << "Comments" << "results";
    QTest::newRow("test amplifier") << 1112 << "TEST AMPLIFIER" << "";
    QTest::newRow("test setup") << 1113 << "TEST SETUP..." << "";
    QTest::newRow("verdict") << 1114 << "Verdict" << "PASS or FAIL";
    QTest::newRow("verdict detail") << 1115 << "Verdict detail" << "failing figures";
    QTest::newRow("status") << 1117 << "Status" << "analyzer";
    QTest::newRow("setup") << 1116 << "Test setup" << "limits";
}

void TestMainWindow::newControlsAreNamed()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(QString, describedAs);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window->control(id));
    QVERIFY(accessible);
    QVERIFY(accessible->text(QAccessible::Description).contains(describedAs));
    // Other kinds carry only the name; a label's name also says its text, as checked below.
    if (window->controlSpec(id)->kind != ControlKind::Label) {
        QCOMPARE(accessible->text(QAccessible::Name), name);
        return;
    }
    // A text the program sets is said after the name, and only the name
    // while it is empty.
    window->setText(id, "");
    QCOMPARE(accessible->text(QAccessible::Name), name);
    window->setText(id, "FAIL");
    QCOMPARE(accessible->text(QAccessible::Name), name + QStringLiteral(": FAIL"));
    QCOMPARE(window->text(id), std::string("FAIL"));
}

// At start, with nothing connected, only the connect button is enabled and it has the focus.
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

// On the points-per-decade drop-down, F4 must neither open the list nor change the item; Down must
// open it.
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

// For a focused control and a key, the one command expected, or -1 for none.
void TestMainWindow::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("code");  // the one command sent; -1: none
    QTest::newRow("Return on GPIB CONNECT") << 1005 << int(Qt::Key_Return) << platform::notify::buttonClicked;
    QTest::newRow("keypad Enter on GPIB CONNECT") << 1005 << int(Qt::Key_Enter) << platform::notify::buttonClicked;
    QTest::newRow("Return on TEST AMPLIFIER") << 1112 << int(Qt::Key_Return) << platform::notify::buttonClicked;
    QTest::newRow("Return in the serial field") << 1107 << int(Qt::Key_Return) << platform::notify::editEnter;
    QTest::newRow("keypad Enter in the serial field") << 1107 << int(Qt::Key_Enter) << platform::notify::editEnter;
    QTest::newRow("Escape on GPIB CONNECT") << 1005 << int(Qt::Key_Escape) << -1;
    QTest::newRow("Escape in the start frequency") << 1013 << int(Qt::Key_Escape) << -1;
}

void TestMainWindow::enterPressesTheFocusedButton()
{
    QFETCH(int, focused);
    QFETCH(int, key);
    QFETCH(int, code);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->setEnabled(focused, true);
    window->setFocusTo(focused);
    // The start frequency text, which no key here may change.
    const std::string before = window->text(1013);
    QList<std::pair<int, int>> commands;
    // Focus gain and loss notifications are ignored; only the command the key itself causes is of
    // interest.
    window->onCommand = [&](int id, int sent) {
        if (sent != platform::notify::editSetFocus && sent != platform::notify::editKillFocus)
            commands << std::pair{id, sent};
    };
    // Sent to the window handle, so the key goes through the window's own key handling to the
    // focused control.
    QTest::keyClick(window->windowHandle(), Qt::Key(key));
    // Cleared before the captured list is compared and before it goes out of scope.
    window->onCommand = nullptr;
    const QList<std::pair<int, int>> expected
        = code < 0 ? QList<std::pair<int, int>>() : QList<std::pair<int, int>>{{focused, code}};
    QCOMPARE(commands, expected);
    // Nothing closes and no box is edited.
    QVERIFY(window->isVisible());
    QCOMPARE(window->text(1013), before);
}

// Input queued while a sweep runs must not start anything once the sweep ends, while typing into a
// box is still kept.
void TestMainWindow::keysDuringASweepStartNothingAfterIt()
{
    // Space twice and a mnemonic while a sweep started with Space runs: one
    // sweep, no other test, and what was typed into a box is there.
    sim::SimSettings settings;
    settings.pace = sim::Pace{0.1};
    // The window from init() is destroyed first and a new one built, so the handler can be
    // installed with these settings instead of the default ones.
    window.reset();
    window = createMainWindow();
    // The handler's reference is kept to read its connection, busy state and record.
    MainWindowHandler& handler = installMainWindowHandler(*window, std::make_unique<SimTransport>(settings));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWindow* handle = window->windowHandle();
    window->setFocusTo(1005);
    // Return on the connect button, then a wait until the link is up and idle.
    desktop::queueKey(handle, Qt::Key_Return, QStringLiteral("\r"));
    QTRY_VERIFY(handler.connected() && !handler.busy());

    window->setFocusTo(1001);
    // Space on the response sweep button; the queued input below is sent only once the sweep is
    // under way.
    desktop::queueKey(handle, Qt::Key_Space, QStringLiteral(" "));
    QTRY_VERIFY(window->measuring());
    // Queued during the sweep: another Space and a Return on the sweep button, Alt+A (the mnemonic
    // of RUN ALL TESTS), a click on the S/N button, a click into the stop frequency, a '0' and a
    // Space.
    desktop::queueKey(handle, Qt::Key_Space, QStringLiteral(" "));
    desktop::queueKey(handle, Qt::Key_Return, QStringLiteral("\r"));
    desktop::queueKey(handle, Qt::Key_A, QStringLiteral("a"), Qt::AltModifier);
    desktop::queueClick(window->control(1003));
    desktop::queueClick(window->control(1014));
    desktop::queueKey(handle, Qt::Key_0, QStringLiteral("0"));
    desktop::queueKey(handle, Qt::Key_Space, QStringLiteral(" "));
    // Up to 30 seconds for the sweep to end.
    QTRY_VERIFY_WITH_TIMEOUT(!handler.busy(), 30000);
    // Events still queued are processed once more, and the handler must still be idle, so none of
    // them started a test after the sweep.
    QCoreApplication::processEvents();
    QVERIFY(!handler.busy());
    // Exactly one response sweep and no THD sweep.
    QCOMPARE(handler.record().responseSweepCount, 1);
    QCOMPARE(handler.record().thdSweepCount, 0);
    QCOMPARE(window->text(1042), std::string());  // no S/N
    // "20000" plus the typed "0" and " " gives "200000 ": the click put the focus in the box and
    // the keys after it went there.
    QCOMPARE(window->text(1014), std::string("200000 "));
}

// Of the readouts, only the power readout takes typing, and it loses what was typed at the next
// power update.
void TestMainWindow::readoutsTakeTypingOnlyWherePermitted()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QCoreApplication::processEvents();  // the first power update has run
    // End moves the caret past the text, so "12" would be appended; the read-only readouts must
    // keep their text.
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

// Runs the program's own start and event loop, closes its window, and expects exit code 0.
void TestMainWindow::closingEndsRunWithExitCodeZero()
{
    // The fixture's window is destroyed first, so that the only visible window with that title is
    // the one the run opens.
    window.reset();
    bool closed = false;
    // A zero-delay timer fires once the run's event loop is turning, closes each visible top-level
    // window with that title, and records whether close() was accepted.
    QTimer::singleShot(0, this, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle() == QStringLiteral("Tessavox 1.48")) {
                closed = top->close();
            }
        }
    });
    // With no arguments the run blocks until its window closes and then returns its exit code.
    QCOMPARE(runTessavox({}), 0);
    QVERIFY(closed);
}

// Options answered without opening a window: expected exit code and a part each of the standard
// output and error; an empty part matches anything.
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
    // The executable's path comes from a macro the build defines, and the listed arguments are
    // passed to it.
    const Finished finished = runChild(QStringLiteral(TESSAVOX_EXECUTABLE), arguments, setup);
    QCOMPARE(finished.exitCode, exitCode);
    // Both streams are decoded from the local 8-bit encoding before looking for the expected part.
    QVERIFY(QString::fromLocal8Bit(finished.out).contains(stdoutHas));
    QVERIFY(QString::fromLocal8Bit(finished.err).contains(stderrHas));
}

// Creates the application object after calling initMain, runs every private slot with its data
// rows, and returns the failure count as the exit code.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
