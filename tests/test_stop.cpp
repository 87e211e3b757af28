// STOP, Escape and the close command while a measurement runs, through the
// desktop's input queue, against the simulated bench at the analyzer's own
// pace: the reading under way ends, the analyzer goes to standby, what was
// measured stays, the sweep is not counted, RUN ALL TESTS runs no further
// phase, no box appears, and the window takes the next action at once. Also
// every control's name for screen readers, and the graph's tooltip.
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "desktop_input.h"
#include "dut/dut_text.h"
#include "graph/curves.h"
#include "link/sim_transport.h"
#include "logging_transport.h"
#include "platform/dialog_window.h"
#include "platform/end_signals.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "scratch_home.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using platform::DialogWindow;

namespace {

const std::string standbyLine = "W0 AP0VL FR1000HZ M1 T0";
const QList<int> onlineButtons{1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048};
const QList<int> allButtons{1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048, 1050};

}  // namespace

class TestStop : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString previousFolder;
    std::unique_ptr<DialogWindow> window;
    MainWindowHandler* handler = nullptr;
    std::shared_ptr<std::string> written;
    QStringList messages;

    QList<int> enabledButtons() const
    {
        QList<int> enabled;
        for (int id : allButtons)
            if (window->isEnabled(id))
                enabled << id;
        return enabled;
    }

    std::vector<std::string> lines() const { return linesOf(*written); }

    // The lines the bench got after the one that holds `from`.
    std::vector<std::string> linesAfter(const std::string& from) const
    {
        const std::vector<std::string> all = lines();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].find(from) != std::string::npos)
                return {all.begin() + std::ptrdiff_t(i) + 1, all.end()};
        return {};
    }

    void click(int id)
    {
        auto* button = qobject_cast<QPushButton*>(window->control(id));
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void waitUntilIdle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!handler->busy() || !window->isVisible(), 60000);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useScratchXdgHome(dir.path(), dir.filePath(QStringLiteral("data")));
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void init()
    {
        messages.clear();
        platform::setCommandTail({});
        platform::setPromptHook([this](const platform::Prompt& prompt) {
            if (prompt.kind == platform::Prompt::Kind::Message)
                messages << prompt.text;
            return QString();
        });
        // The analyzer at its own pace; the waits are real.
        written = std::make_shared<std::string>();
        auto bench = std::make_shared<SimTransport>(sim::SimSettings{});
        window = createMainWindow();
        // Recording as the window does, into this test's own history.
        WindowRecording recording;
        handler = &installMainWindowHandler(*window, std::make_unique<LoggingTransport>(bench, written),
                                            std::chrono::seconds(30), recording);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        waitUntilIdle();
        QVERIFY(handler->connected());
        QCOMPARE(enabledButtons(), onlineButtons);
    }
    void cleanup()
    {
        window.reset();
        handler = nullptr;
        platform::setPromptHook({});
        platform::dismissPrompts(false);
    }

    // When the stop comes: after a time, or once so many points are stored.
    void stopWhileMeasuring_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("afterMs");       // from the click; 0: by points instead
        QTest::addColumn<int>("afterPoints");   // points of the sweep stored before the stop
        QTest::addColumn<bool>("escape");       // Escape instead of a click on STOP
        QTest::addColumn<std::string>("lastSetUp");  // the last set-up line's codes sent
        QTest::newRow("during the gain's wait") << 1001 << 200 << 0 << false << std::string("AU FR1KZ");
        QTest::newRow("during the S/N reading") << 1003 << 1300 << 0 << false << std::string("S2 L1 T3");
        QTest::newRow("inside the response sweep") << 1001 << 0 << 3 << false << std::string("M1 L0 W1");
        QTest::newRow("inside the THD sweep") << 1002 << 0 << 2 << false << std::string("M3 L2 W1");
        QTest::newRow("inside the response sweep, by Escape") << 1001 << 0 << 3 << true << std::string("M1 L0 W1");
    }
    void stopWhileMeasuring()
    {
        QFETCH(int, button);
        QFETCH(int, afterMs);
        QFETCH(int, afterPoints);
        QFETCH(bool, escape);
        QFETCH(std::string, lastSetUp);
        const SweepKind kind = button == 1002 ? SweepKind::Thd : SweepKind::Response;
        const auto stored = [&] {
            int count = 0;
            for (const SweepPoint& point : handler->record().sweepTable)
                count += point.value(kind).has_value();
            return count;
        };
        bool stopWasLive = false;
        const auto pressStop = [&] {
            stopWasLive = window->isEnabled(1050) && handler->busy();
            if (escape)
                desktop::queueKey(window->windowHandle(), Qt::Key_Escape, QString());
            else
                desktop::queueClick(window->control(1050));
        };
        QTimer watch;
        if (afterMs > 0) {
            QTimer::singleShot(afterMs, this, pressStop);
        } else {
            connect(&watch, &QTimer::timeout, this, [&] {
                if (stored() >= afterPoints) {
                    watch.stop();
                    pressStop();
                }
            });
            watch.start(5);
        }
        window->setFocusTo(button);
        click(button);
        QCOMPARE(enabledButtons(), QList<int>{1050});  // STOP alone while it measures
        waitUntilIdle();

        QVERIFY(stopWasLive);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));  // a stop is no failure
        // Nothing was sent after the stop but the standby line; no later set-up line.
        QCOMPARE(linesAfter(lastSetUp), std::vector<std::string>{standbyLine});
        // What was measured stays; the sweep was not counted.
        if (afterPoints > 0) {
            QVERIFY(stored() >= afterPoints);
            QVERIFY2(stored() < 31, qPrintable(QString::number(stored())));
        }
        QCOMPARE(handler->record().responseSweepCount + handler->record().thdSweepCount, 0);
        QCOMPARE(enabledButtons(), onlineButtons);
        QCOMPARE(window->focusedControl(), button);

        // The window takes the next action at once, and it measures as usual.
        written->clear();
        click(1003);
        waitUntilIdle();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QVERIFY(!window->text(1042).empty());
        QVERIFY(!lines().empty() && lines().front() == "++clr");  // the stopped answer cleared first
    }

    // A stop in RUN ALL TESTS ends it: no further phase, and no run in the
    // test history, since not all of it was measured.
    void stopRunAllBetweenPhases()
    {
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!window->text(1042).empty()) {
                watch.stop();
                desktop::queueClick(window->control(1050));
            }
        });
        watch.start(5);
        click(1009);
        waitUntilIdle();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        for (const std::string& line : lines())
            QVERIFY2(line.find("W1") == std::string::npos, line.c_str());  // no sweep began
        QCOMPARE(enabledButtons(), onlineButtons);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data/tessavox/history.sqlite"))));
    }

    // The close command during a sweep stops it, lets the link go and ends
    // the window, long before the sweep would have ended.
    void closeDuringASweep()
    {
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (handler->record().sweepTable[2].level) {
                watch.stop();
                desktop::queueClose(window->windowHandle());
            }
        });
        watch.start(5);
        click(1001);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
        QVERIFY(!handler->record().sweepTable[30].level);
        const std::vector<std::string> after = linesAfter("M1 L0 W1");
        QCOMPARE(after, (std::vector<std::string>{standbyLine, "CL ++loc"}));
        QVERIFY(messages.isEmpty());
    }

    // A signal (a closing terminal, a logout, a shutdown, a kill) ends the
    // window as its close command does, with nobody at it: a measurement under
    // way stops, the analyzer is left in standby and then let go, a box that
    // is open closes, and nothing waits for an answer.
    void signalEndsTheWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("button");      // the action under way; 0: none
        QTest::addColumn<int>("afterMs");     // from the click
        QTest::addColumn<bool>("realBoxes");  // the real message boxes, not the test's hook
        QTest::addColumn<std::string>("lastSetUp");  // the last set-up line before standby
        QTest::newRow("SIGHUP in a power step") << SIGHUP << 1086 << 1500 << false << std::string("L2 T3");
        QTest::newRow("SIGTERM in a power step") << SIGTERM << 1086 << 1500 << false << std::string("L2 T3");
        QTest::newRow("SIGINT in the response sweep") << SIGINT << 1001 << 1200 << false << std::string("M1 L0 W1");
        QTest::newRow("SIGTERM with a box open") << SIGTERM << 1010 << 500 << true << std::string();
        QTest::newRow("SIGHUP while idle") << SIGHUP << 0 << 0 << false << std::string();
    }
    void signalEndsTheWindow()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, button);
        QFETCH(int, afterMs);
        QFETCH(bool, realBoxes);
        QFETCH(std::string, lastSetUp);
        if (realBoxes)
            platform::setPromptHook({});
        const platform::EndSignals endSignals([this](int) { handler->endUnattended(); }, handler->stopFlag());
        written->clear();
        QTimer::singleShot(afterMs, this, [signalNumber] { ::kill(::getpid(), signalNumber); });
        if (button != 0)
            click(button);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
        QCOMPARE(endSignals.taken(), signalNumber);
        QVERIFY(!handler->connected());
        const std::vector<std::string> sent = lines();
        QVERIFY(!sent.empty());
        QCOMPARE(sent.back(), std::string("CL ++loc"));
        if (!lastSetUp.empty()) {
            std::size_t last = sent.size();
            for (std::size_t i = 0; i < sent.size(); ++i)
                if (sent[i].find(lastSetUp) != std::string::npos)
                    last = i;
            QVERIFY(last < sent.size());
            QCOMPARE(std::vector<std::string>(sent.begin() + std::ptrdiff_t(last) + 1, sent.end()),
                     (std::vector<std::string>{standbyLine, "CL ++loc"}));
            // Stopped well before the end: a power sweep runs for a minute.
            QVERIFY(sent.size() < 12);
        }
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
    }

    void accessibleNames_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("output level") << 1051 << "1 kHz Output Level";
        QTest::newRow("load") << 1052 << "Load Resistance";
        QTest::newRow("start frequency") << 1013 << "Start Frequency";
        QTest::newRow("stop frequency") << 1014 << "Stop Frequency";
        QTest::newRow("points per decade") << 1043 << "Points per Decade";
        QTest::newRow("THD scale") << 1053 << "THD Scale Max %";
        QTest::newRow("response top") << 1074 << "Response Max Scale";
        QTest::newRow("response bottom") << 1075 << "Response Min Scale";
        QTest::newRow("power readout") << 1041 << "POWER (W)";
        QTest::newRow("S/N readout") << 1042 << "SNR (dB)";
        QTest::newRow("gain readout") << 1045 << "Gain";
        QTest::newRow("graph") << 1044 << "Graph";
        QTest::newRow("a button, by its text") << 1050 << "STOP";
        QTest::newRow("power sweep frequency") << 1078 << "Frequency";
        QTest::newRow("power sweep stop THD+N") << 1081 << "Stop at THD+N";
        QTest::newRow("maximum power") << 1084 << "Maximum Power";
        QTest::newRow("power at 1 %") << 1088 << "Power at 1% THD+N";
        QTest::newRow("power at 10 %") << 1091 << "Power at 10% THD+N";
        QTest::newRow("power graph") << 1093 << "Power graph";
    }
    void accessibleNames()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window->control(id));
        QVERIFY(accessible);
        // A drop-down on Linux says its value as its name, as Qt has it there,
        // and is named by the caption it is labelled by; what the screen reader
        // finds is that caption.
        if (accessible->role() == QAccessible::ComboBox) {
            QStringList labels;
            for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
                labels << label->text(QAccessible::Name);
            QCOMPARE(labels, QStringList{name});
        } else {
            QCOMPARE(accessible->text(QAccessible::Name), name);
        }
        if (id == 1044)
            QVERIFY(accessible->text(QAccessible::Description).contains(QStringLiteral("frequency")));
        if (id == 1093)
            QVERIFY(accessible->text(QAccessible::Description).contains(QStringLiteral("power")));
    }

    void captionsAreBuddies()
    {
        const std::pair<int, int> pairs[] = {{1018, 1051}, {1019, 1052}, {1020, 1013}, {1021, 1014},
                                             {1022, 1043}, {1023, 1053}, {1070, 1074}, {1072, 1075},
                                             {1077, 1078}, {1080, 1081}, {1083, 1084}, {1087, 1088},
                                             {1090, 1091}};
        for (const auto& [caption, field] : pairs) {
            auto* label = qobject_cast<QLabel*>(window->control(caption));
            QVERIFY(label);
            QCOMPARE(label->buddy(), window->control(field));
        }
    }

    // The DUT dialog's fields, named by their captions.
    void dutDialogNames()
    {
        QStringList names;
        QTimer::singleShot(50, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<DialogWindow*>(top);
                if (!dialog || !dialog->isVisible() || dialog->windowTitle() != QLatin1String("DUT Data"))
                    continue;
                for (int id : {1057, 1058, 1059})
                    names << QAccessible::queryAccessibleInterface(dialog->control(id))->text(QAccessible::Name);
                dialog->endWindow();
            }
        });
        DutStore store;
        editDutData(*window, store);
        QCOMPARE(names, QStringList({"Model", "Serial Number", "Comments"}));
    }

    // Over a measured point the graph's tooltip gives its numbers; over
    // empty space none.
    void graphTooltip_data()
    {
        QTest::addColumn<double>("x");         // pixels across a graph 300 wide
        QTest::addColumn<QString>("tip");      // empty: none
        QTest::newRow("on point 0") << 1.0 << "20 Hz\nlevel 0.000 dB\nTHD 0.0100 %";
        QTest::newRow("near point 10, the last") << 297.0 << "200 Hz\nlevel -6.021 dB";
        QTest::newRow("between points 5 and 6") << 165.0 << "";
        QTest::newRow("over a point not measured") << 270.0 << "";
    }
    void graphTooltip()
    {
        QFETCH(double, x);
        QFETCH(QString, tip);
        MeasurementRecord record;
        record.sweepPlan = SweepPlan{"20000E-3", "20000E-2", 10, 10, 2};  // 20 Hz to 200 Hz, 11 points
        record.sweepTable[0] = {20, 2.0, 0.01};
        record.sweepTable[10] = {200, 1.0, std::nullopt};
        const std::optional<std::string> shown = pointTip(record, x, 300, 6);
        QCOMPARE(shown ? QString::fromStdString(*shown) : QString(), tip);
    }
};

QTEST_MAIN(TestStop)
#include "test_stop.moc"
