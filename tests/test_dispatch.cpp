// The whole program from its window, headless: button states, the test guard,
// RUN ALL TESTS, deferred requests, closing, and the full flow from connect to
// a saved data file and a printed page, against the simulated bench or the
// scripted controller. Prompts are answered through the platform hook and the
// "DUT Data" dialog as an operator would answer it.
#include "core/number_text.h"
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "link/sim_transport.h"
#include "output/power_file.h"
#include "output/report.h"
#include "platform/dialog_window.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "results/figure_text.h"
#include "desktop_input.h"
#include "file_bytes.h"
#include "logging_transport.h"
#include "graph/palette.h"
#include "platform/graph_canvas.h"
#include "recording_page.h"
#include "scratch_home.h"
#include "scripted_driver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <tuple>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using platform::DialogWindow;

namespace {

const QList<int> allButtons{1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048, 1050};
const QString gainMessage =
    QStringLiteral("Gain is less then 0.05X.\r\nCheck connections and DUT- aborting test.");
const QString amplitudeMessage =
    QStringLiteral("Insufficient source amplitude to reach output level- aborting test.");
const QList<int> onlineButtons{1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048};
const std::string standbyWrite = "FT_Write \"W0 AP0VL FR1000HZ M1 T0\\n\"";

// The analyzer's form of a value.
const auto reading = &analyzerReading;

// The simulated amplifier's powers at 1 % and 10 % THD+N (gain 20, clipping
// at 30 V, into 8 ohms): THD+N is 10 % x (output / 30 V)^8 below clipping.
const double modelPowerAt1Percent = 900 * std::pow(0.1, 0.25) / 8;
const double modelPowerAt10Percent = 900.0 / 8;

// The pixels of the power graph's curve, in the first curve colour (orange,
// the palette's first on a dark graph).
int curvePixels(const platform::GraphCanvas& canvas)
{
    const QImage& image = canvas.image();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (curveStyle(0, true).colour & 0xFFFFFF))
                ++count;
    return count;
}

// Counts paint events of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace

class TestDispatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString previousFolder;
    std::unique_ptr<DialogWindow> window;
    MainWindowHandler* handler = nullptr;
    ScriptedDriver* fake = nullptr;

    struct Seen {
        platform::Prompt::Kind kind;
        QString text;
        std::optional<QString> caption;
    };
    QList<Seen> prompts;
    QString saveAnswer;
    QString printAnswer;
    // Called when the printer is asked for, while the report is being made.
    std::function<void()> atPrinterChoice;

    // What the operator types into the "DUT Data" dialog; none: close it.
    std::optional<QStringList> dutAnswer;
    int dutDialogs = 0;
    QTimer dutHand;

    QStringList messages() const
    {
        QStringList texts;
        for (const Seen& seen : prompts)
            if (seen.kind == platform::Prompt::Kind::Message)
                texts << seen.text;
        return texts;
    }

    // A new window over the transport, shown and ready.
    void openWindow(std::unique_ptr<Transport> transport,
                    std::chrono::milliseconds readLimit = std::chrono::seconds(30))
    {
        window.reset();
        window = createMainWindow();
        handler = &installMainWindowHandler(*window, std::move(transport), readLimit);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }

    void useScriptedController()
    {
        ScriptedTransport scripted = scriptedTransport();
        fake = scripted.fake;
        openWindow(std::move(scripted.transport));
    }

    void useSimulator(sim::SimSettings settings = {},
                      std::chrono::milliseconds readLimit = std::chrono::seconds(30))
    {
        if (settings.pace == sim::Pace::Instrument)
            settings.pace = sim::Pace::Instant;
        fake = nullptr;
        openWindow(std::make_unique<SimTransport>(settings), readLimit);
    }

    const MeasurementRecord& record() const { return handler->record(); }

    // Until the window has ended what it was doing and what it held meanwhile.
    void waitUntilIdle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!handler->busy() || !window->isVisible(), 30000);
        QCoreApplication::processEvents();
    }

    // A click, and the whole action it starts.
    void click(int id)
    {
        auto* button = qobject_cast<QPushButton*>(window->control(id));
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        waitUntilIdle();
    }

    // A key as the desktop delivers it: to the window in front, which passes it
    // to whatever control has the focus.
    static void pressKey(Qt::Key key)
    {
        QWindow* front = QGuiApplication::focusWindow();
        QVERIFY(front);
        QTest::keyClick(front, key);
    }

    QList<int> enabledButtons() const
    {
        QList<int> enabled;
        for (int id : allButtons)
            if (window->isEnabled(id))
                enabled << id;
        return enabled;
    }

    void answerDutDialog()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<DialogWindow*>(top);
            if (!dialog || !dialog->isVisible() || dialog->windowTitle() != QLatin1String("DUT Data")
                || dialog->property("answered").toBool())
                continue;
            dialog->setProperty("answered", true);
            ++dutDialogs;
            if (dutAnswer) {
                dialog->setText(1057, dutAnswer->value(0).toStdString());
                dialog->setText(1058, dutAnswer->value(1).toStdString());
                dialog->setText(1059, dutAnswer->value(2).toStdString());
                QMetaObject::invokeMethod(dialog->control(1063), "click", Qt::QueuedConnection);
            } else {
                QMetaObject::invokeMethod(dialog, "close", Qt::QueuedConnection);
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The settings file is looked for and made in folders of this test's own.
        useScratchXdgHome(dir.path());
        // A settings file beside the test program would be found first.
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/tessavox.ini"));
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
        connect(&dutHand, &QTimer::timeout, this, &TestDispatch::answerDutDialog);
        dutHand.start(10);
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(previousFolder);
    }

    void init()
    {
        platform::setCommandTail({});
        prompts.clear();
        dutAnswer.reset();
        dutDialogs = 0;
        atPrinterChoice = nullptr;
        saveAnswer = dir.filePath(QStringLiteral("run.csv"));
        printAnswer = QUrl::fromLocalFile(dir.filePath(QStringLiteral("run.pdf"))).toString();
        QFile::remove(dir.filePath(QStringLiteral("run.csv")));
        QFile::remove(dir.filePath(QStringLiteral("run.pdf")));
        platform::setPromptHook([this](const platform::Prompt& prompt) {
            prompts << Seen{prompt.kind, prompt.text, prompt.caption};
            if (fake && prompt.kind == platform::Prompt::Kind::Message)
                fake->log.push_back("message");
            switch (prompt.kind) {
            case platform::Prompt::Kind::SaveFile:
                return saveAnswer;
            case platform::Prompt::Kind::PrinterChoice:
                if (atPrinterChoice)
                    atPrinterChoice();
                return printAnswer;
            case platform::Prompt::Kind::Message:
            case platform::Prompt::Kind::Question:
            case platform::Prompt::Kind::OpenFile:
            case platform::Prompt::Kind::Folder:
                break;
            }
            return QString();
        });
        platform::setSleepHook([this](int ms) {
            if (fake)
                fake->log.push_back("sleep " + std::to_string(ms));
        });
        useSimulator();
    }
    void cleanup()
    {
        window.reset();
        handler = nullptr;
        platform::setPromptHook({});
        platform::setSleepHook({});
        fake = nullptr;
    }

    void startsOffline()
    {
        QCOMPARE(enabledButtons(), QList<int>{1005});
        QCOMPARE(window->focusedControl(), 1005);
        // 1.000 V into 8 ohms.
        QCOMPARE(window->text(1041), std::string("0.1"));
        QCOMPARE(record().settings.loadResistanceText, std::string("8"));
        // The inputs are not read at start; the first run made the settings file.
        QCOMPARE(record().settings.pointCount, std::uint16_t(0));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("tessavox.ini"))));
        QCOMPARE(handler->dut().settingsPath, QFileInfo(dir.filePath(QStringLiteral("tessavox.ini"))).absoluteFilePath().toStdString());
        QCOMPARE(handler->dut().text.heading, std::string("Test Bench Results"));
        QVERIFY(prompts.isEmpty());
    }

    void connectAndDisconnectSets()
    {
        click(1005);
        QCOMPARE(enabledButtons(), QList<int>({1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048}));
        click(1006);
        QCOMPARE(enabledButtons(), QList<int>{1005});
        QVERIFY(!handler->connected());
        QVERIFY(prompts.isEmpty());
    }

    void failedConnectLeavesTheStates()
    {
        useScriptedController();
        fake->failAt(ScriptedDriver::Call::Open, 0, ft::FT_DEVICE_NOT_FOUND);
        click(1005);
        QCOMPARE(enabledButtons(), QList<int>{1005});
        QCOMPARE(messages().size(), 1);
        QVERIFY(messages().first().contains(QStringLiteral("Error code =  151")));

        click(1005);  // the second try finds the controller
        const QList<int> online{1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048};
        QCOMPARE(enabledButtons(), online);
        fake->failAt(ScriptedDriver::Call::Open, 0, ft::FT_DEVICE_NOT_FOUND);
        click(1005);
        QVERIFY(!handler->connected());
        QCOMPARE(enabledButtons(), online);
    }

    void testGuard_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("outputLevel");
        QTest::addColumn<double>("gainReading");
        QTest::addColumn<QString>("message");  // empty: the test runs
        QTest::addColumn<QString>("gainText");
        QTest::newRow("gain 0.049") << 1001 << "1.000" << 0.0049 << gainMessage << "0.049";
        QTest::newRow("needs 5.5556 V") << 1003 << "10" << 0.18 << amplitudeMessage << "1.800";
        QTest::newRow("needs exactly 5.5 V") << 1003 << "11" << 0.2 << "" << "2.000";
        QTest::newRow("THD, gain 0.049") << 1002 << "1.000" << 0.0049 << gainMessage << "0.049";
    }
    void testGuard()
    {
        QFETCH(int, button);
        QFETCH(QString, outputLevel);
        QFETCH(double, gainReading);
        QFETCH(QString, message);
        useScriptedController();
        click(1005);
        window->setText(1051, outputLevel.toStdString());
        fake->log.clear();
        fake->queueReading(reading(gainReading));
        fake->queueReading(reading(80.0), 40);
        click(button);
        QTEST(QString::fromStdString(window->text(1045)), "gainText");
        // After the gain's exchange, the standby's own reading is taken in first.
        const QString setUp = QString::fromStdString(fake->log.size() > 7 ? fake->log[7] : std::string());
        if (message.isEmpty()) {
            QVERIFY(messages().isEmpty());
            QCOMPARE(setUp, QStringLiteral("FT_Write \"AP55000E-4VL FR1KZ S2 L1 T3\\n\""));
            QCOMPARE(window->text(1042), std::string("80.00"));
        } else {
            QCOMPARE(messages(), QStringList{message});
            QCOMPARE(prompts.first().caption, std::optional<QString>(QStringLiteral(" ")));
            QCOMPARE(fake->log.back(), std::string("message"));  // nothing measured after it
        }
        QCOMPARE(enabledButtons(), QList<int>({1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048}));
    }

    void runAllWithADeadAmplifier()
    {
        useScriptedController();
        click(1005);
        fake->log.clear();
        fake->queueReading(reading(0.0), 3);
        click(1009);
        // The first phase meets the dead amplifier and says so, once; the
        // others would only meet it again, so the run ends there.
        QCOMPARE(messages(), QStringList({gainMessage}));
        const std::vector<std::string> expected{"FT_Purge 1", "FT_Write \"AU FR1KZ AP 100MV M1 L1 T3\\n\"",
                                                "sleep 500", "FT_Read 12",
                                                "FT_Write \"W0 AP0VL FR1000HZ M1 T0\\n\"", "message"};
        QCOMPARE(fake->log, expected);
        QCOMPARE(enabledButtons(), QList<int>({1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048}));
    }

    void analyzerErrorEndsTheTest_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("goodReadings");  // before the error: the gain's, then the points'
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QStringList>("expectedMessages");
        QTest::addColumn<QString>("gainText");
        const QString outOfRange =
            QStringLiteral("The analyzer reported error 20: a level or frequency out of its range- aborting test.");
        const QString noSignal = QStringLiteral("The analyzer reported error 96: no signal at its input- aborting test.");
        // A gain that could not be measured ends the test with its one message:
        // no guard judges an earlier gain.
        QTest::newRow("gain reading") << 1001 << 0 << QByteArray("+90020E+05\r\n") << QStringList{outOfRange}
                                      << "";
        QTest::newRow("S/N reading") << 1003 << 1 << QByteArray("+90096E+05\r\n") << QStringList{noSignal}
                                     << "20.000";
        QTest::newRow("sweep point 0") << 1001 << 1 << QByteArray("+90020E+05\r\n") << QStringList{outOfRange}
                                       << "20.000";
        QTest::newRow("THD sweep point 7") << 1002 << 8 << QByteArray("+90096E+05\r\n")
                                           << QStringList{noSignal} << "20.000";
    }
    void analyzerErrorEndsTheTest()
    {
        QFETCH(int, button);
        QFETCH(int, goodReadings);
        QFETCH(QByteArray, error);
        QFETCH(QStringList, expectedMessages);
        useScriptedController();
        click(1005);
        handler->record().snrText = "earlier";
        for (SweepPoint& point : handler->record().sweepTable)
            point = SweepPoint{-1, -1, -1};
        fake->log.clear();
        if (goodReadings > 0) {
            fake->queueReading(reading(2.0));
            fake->queueReading(reading(0.5), goodReadings - 1);
        }
        fake->queueReading(error.toStdString());
        fake->queueReading(reading(0.5), 40);
        click(button);

        QCOMPARE(messages(), expectedMessages);
        QVERIFY(prompts.first().caption == std::nullopt);
        QTEST(QString::fromStdString(window->text(1045)), "gainText");
        // The analyzer is left in standby before its error is shown; the link stays up.
        const auto afterLastRead =
            std::find(fake->log.rbegin(), fake->log.rend(), std::string("FT_Read 12")).base();
        std::vector<std::string> expectedEnd{standbyWrite};
        expectedEnd.insert(expectedEnd.end(), std::size_t(expectedMessages.size()), "message");
        QCOMPARE(std::vector<std::string>(afterLastRead, fake->log.end()), expectedEnd);
        // The readings, the failing one, and the standby's own after the gain.
        QCOMPARE(std::count(fake->log.begin(), fake->log.end(), std::string("FT_Read 12")),
                 goodReadings + 1 + (goodReadings > 0 ? 1 : 0));
        QVERIFY(handler->connected());
        QVERIFY(fake->isOpen());
        QCOMPARE(enabledButtons(), onlineButtons);
        // Nothing of the failing reading is kept: the points before it only, no count,
        // no S/N text.
        // A sweep that began empties its column first, so what it did not
        // measure is no value at all; a test that measured no sweep leaves the
        // table alone.
        const bool sweepBegan = button != 1003 && goodReadings > 0;
        const int sweepPoints = sweepBegan ? goodReadings - 1 : 0;
        for (int i = 0; i < 256; ++i) {
            const SweepPoint& point = record().sweepTable[std::size_t(i)];
            const std::optional<double> stored = button == 1002 ? point.thdPercent : point.level;
            const std::optional<double> expected = !sweepBegan       ? std::optional<double>(-1.0)
                                                   : i < sweepPoints ? std::optional<double>(0.5)
                                                                     : std::nullopt;
            QCOMPARE(stored, expected);
        }
        QCOMPARE(record().responseSweepCount + record().thdSweepCount, 0);
        if (button == 1003) {
            QCOMPARE(record().snrText, std::string());
            QCOMPARE(window->text(1042), std::string());
        }
    }

    // An earlier gain does not let a test run whose own gain measurement failed.
    void failedGainAfterAGoodOneStopsTheTest()
    {
        useScriptedController();
        click(1005);
        fake->queueReading(reading(2.0));
        fake->queueReading(reading(80.0));
        click(1003);
        QCOMPARE(window->text(1042), std::string("80.00"));
        prompts.clear();
        fake->log.clear();
        fake->queueReading("+9");  // the gain's reading cut short
        fake->queueReading(reading(0.5), 40);
        click(1001);
        QCOMPARE(messages(), QStringList{QStringLiteral("Communication or other error- Error code =  153\n"
                                                        "No complete reading came within 30 s for the gain "
                                                        "measurement's level reading at 1 kHz, after the line "
                                                        "\"AU FR1KZ AP 100MV M1 L1 T3\".\n"
                                                        "Check connections and unplug/plug Prologix interface.")});
        QCOMPARE(window->text(1045), std::string());
        for (const std::string& line : fake->lines())
            QVERIFY2(line.find("W1") == std::string::npos, line.c_str());  // no sweep began
        QCOMPARE(record().responseSweepCount, 0);
        QCOMPARE(enabledButtons(), onlineButtons);
    }

    void nonFiniteInputsAreRefused_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("gainMeasured");
        // Refused with the input's caption and range before any line, the gain's neither.
        const auto refused = [](const char* caption, const char* mustBe) {
            return QStringLiteral("%1 must be %2.\nNothing was sent to the analyzer: correct it and start the test again.")
                .arg(QLatin1String(caption), QLatin1String(mustBe));
        };
        const QString level = refused("1 kHz Output Level", "a number above 0 and at most 300 Vrms");
        const QString startNotFinite = refused("Start Frequency", "a number from 20 to 100000 Hz");
        const QString stopNotFinite = refused("Stop Frequency", "a number from 20 to 100000 Hz");
        QTest::newRow("output level, sweep") << 1001 << 1051 << "1e999" << level << false;
        QTest::newRow("output level, THD") << 1002 << 1051 << "1e999" << level << false;
        QTest::newRow("output level, S/N") << 1003 << 1051 << "-1e999" << level << false;
        QTest::newRow("start frequency") << 1001 << 1013 << "1e999" << startNotFinite << false;
        QTest::newRow("stop frequency") << 1002 << 1014 << "1e999" << stopNotFinite << false;
        QTest::newRow("start frequency in letters") << 1001 << 1013 << "abc" << startNotFinite << false;
        // The S/N test has no use for the frequencies.
        QTest::newRow("start frequency, S/N") << 1003 << 1013 << "1e999" << QString() << true;
    }
    void nonFiniteInputsAreRefused()
    {
        QFETCH(int, button);
        QFETCH(int, input);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(bool, gainMeasured);
        useScriptedController();
        click(1005);
        window->setText(input, typed.toStdString());
        fake->log.clear();
        fake->written.clear();
        fake->queueReading(reading(2.0));
        fake->queueReading(reading(80.0), 40);
        click(button);
        QCOMPARE(messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!gainMeasured) {
            QCOMPARE(fake->log, std::vector<std::string>{"message"});  // before any line
            QCOMPARE(window->text(1045), std::string());
        } else if (!message.isEmpty()) {
            // Refused once the gain is known, before the sweep's line.
            QCOMPARE(fake->lines(), (std::vector<std::string>{"AU FR1KZ AP 100MV M1 L1 T3", "W0 AP0VL FR1000HZ M1 T0"}));
        }
        QCOMPARE(fake->written.find("inf"), std::string::npos);
        QCOMPARE(fake->written.find("nan"), std::string::npos);
        QCOMPARE(enabledButtons(), onlineButtons);
    }

    void simulatedBenchReportsItsErrorsAndGoesOn()
    {
        click(1005);
        const auto outOfRange = [](const char* caption) {
            return QStringLiteral("%1 must be a number from 20 to 100000 Hz.\n"
                                  "Nothing was sent to the analyzer: correct it and start the test again.")
                .arg(QLatin1String(caption));
        };
        // Beyond the analyzer's 100 kHz, then from 0 Hz: refused before any line, so no gain either.
        const std::tuple<const char*, const char*, QString> plans[] = {
            {"20", "200000", outOfRange("Stop Frequency")}, {"0", "20000", outOfRange("Start Frequency")}};
        for (const auto& [start, stop, refused] : plans) {
            prompts.clear();
            window->setText(1013, start);
            window->setText(1014, stop);
            click(1001);
            QCOMPARE(messages(), QStringList{refused});
            QCOMPARE(window->text(1045), std::string());
            QCOMPARE(record().responseSweepCount, 0);
            QVERIFY(!record().anythingMeasured());
        }
        QVERIFY(handler->connected());

        // Too little output for the S/N measurement: error 96, an empty readout.
        prompts.clear();
        window->setText(1051, "0.01");
        click(1003);
        QCOMPARE(messages(), QStringList{QStringLiteral(
                                 "The analyzer reported error 96: no signal at its input- aborting test.")});
        QCOMPARE(window->text(1042), std::string());

        // Without reconnecting, the next test measures as usual.
        prompts.clear();
        window->setText(1051, "1.000");
        window->setText(1013, "20");
        window->setText(1014, "20000");
        click(1001);
        click(1003);
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('|')));
        QCOMPARE(record().responseSweepCount, 1);
        QVERIFY(qAbs(20 * std::log10(*record().sweepTable[17].level)) < 0.1);
        QVERIFY(numericValue(window->text(1042)) > 60);
    }

    void keystrokeUpdatesTheFrequencyLabelAfterwards()
    {
        auto* start = qobject_cast<QLineEdit*>(window->control(1013));
        start->setFocus();
        start->end(false);
        QCoreApplication::processEvents();
        QTest::keyClick(start, Qt::Key_5);
        QCOMPARE(start->text(), QStringLiteral("205"));
        QCOMPARE(window->text(1028), std::string("20 Hz"));  // the request is deferred
        QCoreApplication::processEvents();
        QCOMPARE(window->text(1028), std::string("205 Hz"));
        QCOMPARE(record().settings.startFrequencyText, std::string("20500E-2"));
        QCOMPARE(window->text(1034), std::string("10.0 dB"));
    }

    void powerReadoutFollowsTheLoad()
    {
        window->setText(1051, "2.828");
        auto* load = qobject_cast<QComboBox*>(window->control(1052));
        load->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(window->text(1041), std::string("1.0"));
    }

    void closing_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("lastCalls");
        QTest::newRow("connected") << true << "FT_Write \"CL ++loc\\n\"|FT_Close";
        QTest::newRow("not connected") << false << "";
    }
    void closing()
    {
        QFETCH(bool, connected);
        useScriptedController();
        if (connected)
            click(1005);
        fake->log.clear();
        // Connected, the window ends once the link has been let go.
        QCOMPARE(window->close(), !connected);
        QTRY_VERIFY(!window->isVisible());
        QStringList calls;
        for (const std::string& call : fake->log)
            calls << QString::fromStdString(call);
        QTEST(calls.join(QLatin1Char('|')), "lastCalls");
        QVERIFY(!handler->connected());
    }

    // Sequences a technician can click, and what the data file and the report
    // say after them: every number was measured in the current data set at the
    // frequency beside it; what was not measured is an empty field or blank.
    // Steps: "R10"/"T10"/"R5"/"T5" a response or THD sweep at that many points
    // per decade from 20 Hz to 20 kHz, "T10 fails at 10" one that loses its
    // reading at point 10, "S" the S/N test, "C" CLEAR GRAPH, "stop 25000" a
    // stop frequency typed in afterwards.
    void filesHoldOnlyWhatWasMeasured_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("points");       // the "points" line's field
        QTest::addColumn<QStringList>("rows");     // the first rows after the header, "freq,dB,thd"
        QTest::addColumn<QString>("gain");         // the gain's field
        QTest::addColumn<QString>("ratio");        // the S/N field
        QTest::addColumn<QStringList>("report");   // texts the report must hold, "" for a left-out one
        QTest::newRow("THD sweep alone: no level column")
            << QStringList{"T10"} << "30" << QStringList{"20,,.01", "25.2,,.01"} << "20" << ""
            << QStringList{"2500,1975 20.000", "5900,1750 10"};
        QTest::newRow("response, then THD on the same plan: both columns")
            << QStringList{"R10", "T10"} << "30" << QStringList{"20,0,.01", "25.2,0,.01"} << "20" << ""
            << QStringList{};
        QTest::newRow("response at 10, THD at 5: the response is gone")
            << QStringList{"R10", "T5"} << "15" << QStringList{"20,,.01", "31.7,,.01"} << "20" << ""
            << QStringList{"5900,1750 5"};
        QTest::newRow("a THD sweep that failed at point 10: the rest empty")
            << QStringList{"R10", "T10 fails at 10"} << "30"
            << QStringList{"20,0,.01", "25.2,0,.01"} << "20" << "" << QStringList{};
        QTest::newRow("a stop frequency typed in afterwards: the sweeps' plan")
            << QStringList{"R10", "stop 25000"} << "30" << QStringList{"20,0,", "25.2,0,"} << "20" << ""
            << QStringList{"11580,8100 20000"};
        QTest::newRow("S/N only: point 0, not measured")
            << QStringList{"S"} << "0" << QStringList{",,"} << "20" << "80" << QStringList{"2500,1750 80.00 dB"};
        QTest::newRow("CLEAR GRAPH, then S/N: no gain of before")
            << QStringList{"R10", "C", "S"} << "0" << QStringList{",,"} << "20" << "80" << QStringList{};
    }
    void filesHoldOnlyWhatWasMeasured()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, points);
        QFETCH(QStringList, rows);
        QFETCH(QString, gain);
        QFETCH(QString, ratio);
        QFETCH(QStringList, report);
        useScriptedController();
        click(1005);
        window->setText(1051, "2.000");  // a response reading of 2 V is 0 dB
        bool failedOnce = false;
        for (const QString& step : steps) {
            if (step == "C") {
                click(1004);
                continue;
            }
            if (step.startsWith("stop ")) {
                window->setText(1014, step.mid(5).toStdString());
                QCoreApplication::processEvents();
                continue;
            }
            fake->queueReading(reading(2.0));  // the gain: 20
            if (step == "S") {
                fake->queueReading(reading(80));
                click(1003);
                continue;
            }
            const bool thd = step.startsWith('T');
            const int perDecade = step.mid(1, step.indexOf(' ') > 0 ? step.indexOf(' ') - 1 : -1).toInt();
            window->setText(1043, std::to_string(perDecade));
            const int count = perDecade * 3 + 1;
            const int good = step.endsWith("fails at 10") ? 10 : count;
            fake->queueReading(thd ? reading(0.01) : reading(2.0), good);
            if (good < count) {
                fake->queueReading("+9");  // cut short: the read fails
                failedOnce = true;
            }
            click(thd ? 1002 : 1001);
        }
        QCOMPARE(messages().size(), failedOnce ? 1 : 0);
        prompts.clear();

        click(1010);
        const QList<QByteArray> lines = readFile(saveAnswer).split('\n');
        QVERIFY(lines.size() >= 9);
        QCOMPARE(lines.at(4), ("\"gain\"," + gain + "\r").toUtf8());
        QCOMPARE(lines.at(5), ("\"s/n ratio\"," + ratio + ",\"dB\"\r").toUtf8());
        QCOMPARE(lines.at(6), ("\"points\"," + points + "\r").toUtf8());
        QCOMPARE(lines.size(), 9 + points.toInt() + 1);  // the last line ends in CR LF too
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(lines.at(8 + i), (rows[i] + "\r").toUtf8());
        if (steps.contains("T10 fails at 10")) {
            QVERIFY(lines.at(8 + 9).endsWith(",.01\r"));
            for (qsizetype i = 8 + 10; i < lines.size() - 1; ++i)
                QVERIFY2(lines.at(i).endsWith(",0,\r"), lines.at(i).constData());  // level, no THD
        }

        // The report, drawn from the same record.
        RecordingPage page;
        drawReport(page, handler->record(), handler->dut().text);
        QStringList printed;
        for (const PageCall& text : page.of(PageCall::Kind::Text))
            printed << QStringLiteral("%1,%2 %3").arg(text.x).arg(text.y).arg(text.text);
        for (const QString& text : report)
            QVERIFY2(printed.contains(text), qPrintable(text));
        if (ratio.isEmpty())
            QVERIFY(!printed.filter(QStringLiteral("2500,1750 ")).size());
    }

    // What is typed while a sweep runs is acted on before the click that
    // follows it: a load of 4 ohms typed in, then PRINT, prints 4 ohms, and the
    // power readout shows it by then. The click on PRINT given during the
    // sweep itself starts nothing: a measurement's held clicks on buttons are
    // dropped, the typing is not.
    void inputDuringASweepPostsItsRequestsBeforeTheNextInput()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sim::SimSettings settings;
        settings.pace = sim::Pace{0.1};  // 31 points of 15 ms
        fake = nullptr;
        openWindow(std::make_unique<SimTransport>(settings));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        std::string loadAtPrint;
        std::string powerAtPrint;
        atPrinterChoice = [&] {
            loadAtPrint = record().settings.loadResistanceText;
            powerAtPrint = window->text(1041);
        };
        bool sweepRunning = false;
        QTimer::singleShot(60, this, [&] {
            auto* load = qobject_cast<QComboBox*>(window->control(1052));
            desktop::queueClick(load->lineEdit());
            for (int i = 0; i < 3; ++i)
                desktop::queueKey(window->windowHandle(), Qt::Key_Backspace, QString());
            desktop::queueKey(window->windowHandle(), Qt::Key_4, QStringLiteral("4"));
            desktop::queueClick(window->control(1048));
            QTimer::singleShot(30, this, [&] { sweepRunning = window->actionRunning(); });
        });
        click(1001);
        QVERIFY(sweepRunning);
        QCOMPARE(dutDialogs, 0);
        QVERIFY(loadAtPrint.empty());
        desktop::queueClick(window->control(1048));
        QTRY_COMPARE(dutDialogs, 1);
        QTRY_VERIFY(!loadAtPrint.empty());
        QCOMPARE(loadAtPrint, std::string("4"));
        QCOMPARE(powerAtPrint, std::string("0.2"));  // 1 V into 4 ohms: .25 W, to even
    }

    // Nothing measured: SAVE DATAFILE says so and writes nothing, before any
    // dialog; the page may still be printed, its values blank.
    void saveAndPrintBeforeAnyTest()
    {
        click(1005);
        click(1010);
        QCOMPARE(messages(), QStringList{QStringLiteral(
                                 "Nothing has been measured since the graph was last cleared- there is no data "
                                 "file to save.")});
        QCOMPARE(prompts.first().caption, std::optional<QString>(QStringLiteral(" ")));
        QCOMPARE(dutDialogs, 0);
        QVERIFY(!QFile::exists(saveAnswer));
        prompts.clear();
        click(1048);
        QCOMPARE(dutDialogs, 1);
        QVERIFY(readFile(dir.filePath(QStringLiteral("run.pdf"))).startsWith("%PDF"));
        // Printing took the inputs; the graph is the drawing target again.
        QCOMPARE(record().settings.pointCount, std::uint16_t(30));
        QVERIFY(messages().isEmpty());
    }

    // EXPORT GRAPHS writes what was measured as SVG or PNG by the name's
    // ending, the serial typed in the window in the legend; another ending,
    // or nothing measured, writes nothing and says why.
    void exportGraphs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("measure");
        QTest::addColumn<QByteArray>("begins");  // empty: no file is written
        QTest::addColumn<QString>("message");    // how the one message begins; empty: none
        QTest::newRow("svg") << "graphs.svg" << true << QByteArray("<?xml") << QString();
        QTest::newRow("png, its ending in capitals") << "graphs.PNG" << true << QByteArray("\x89PNG") << QString();
        QTest::newRow("another ending") << "graphs.pdf" << true << QByteArray()
                                        << QStringLiteral("The graphs cannot be written");
        QTest::newRow("nothing measured") << "graphs.svg" << false << QByteArray()
                                          << QStringLiteral("Nothing has been measured");
    }
    void exportGraphs()
    {
        QFETCH(QString, name);
        QFETCH(bool, measure);
        QFETCH(QByteArray, begins);
        QFETCH(QString, message);
        saveAnswer = dir.filePath(name);
        QFile::remove(saveAnswer);
        click(1005);
        window->setText(1107, "SN 77");
        if (measure)
            click(1001);
        prompts.clear();
        click(1121);
        const QStringList shown = messages();
        if (message.isEmpty())
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join('|')));
        else
            QVERIFY2(shown.size() == 1 && shown.first().startsWith(message), qPrintable(shown.join('|')));
        if (begins.isEmpty()) {
            QVERIFY(!QFile::exists(saveAnswer));
            return;
        }
        const QByteArray bytes = readFile(saveAnswer);
        QVERIFY(bytes.startsWith(begins));
        if (name.endsWith(QStringLiteral(".svg"))) {
            for (const char* text : {"Frequency (Hz)", ">1k<", ">10k<", "SN 77 response"})
                QVERIFY2(bytes.contains(text), text);
        }
    }

    // CLEAR GRAPH forgets the gain too: nothing is left to save.
    void saveAfterClearGraph()
    {
        click(1005);
        click(1003);
        QVERIFY(!window->text(1042).empty());
        click(1004);
        click(1010);
        QCOMPARE(messages().size(), 1);
        QVERIFY(messages().first().startsWith(QStringLiteral("Nothing has been measured")));
        QVERIFY(!QFile::exists(saveAnswer));
    }

    void fullFlow()
    {
        click(1005);
        window->setText(1051, "2.828");
        click(1009);
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('|')));
        QVERIFY(!window->text(1042).empty());
        QCOMPARE(window->text(1045).substr(0, 2), std::string("19"));  // the model's 20, just below at 1 kHz
        QCOMPARE(record().responseSweepCount, 1);
        QCOMPARE(record().thdSweepCount, 1);

        dutAnswer = QStringList{"PA-100", "SN 42", "bench check"};
        click(1010);
        const QByteArray csv = readFile(saveAnswer);
        const QList<QByteArray> lines = csv.split('\n');
        QCOMPARE(lines.size(), 40);
        QCOMPARE(lines.at(1), QByteArray("\"model\",\"PA-100\"\r"));
        QCOMPARE(lines.at(2), QByteArray("\"serial\",\"SN 42\"\r"));
        QCOMPARE(lines.at(3), QByteArray("\"comments\",\"bench check\"\r"));
        QVERIFY(lines.at(4).startsWith("\"gain\",19.99"));
        QVERIFY(lines.at(5).startsWith("\"s/n ratio\","));
        QCOMPARE(lines.at(6), QByteArray("\"points\",30\r"));
        // Point 17 lies at 1002 Hz, where the level is the wanted one.
        const QList<QByteArray> point = lines.at(8 + 17).trimmed().split(',');
        QCOMPARE(point.at(0), QByteArray("1002.4"));
        QVERIFY(qAbs(point.at(1).toDouble()) < 0.1);
        QVERIFY(point.at(2).toDouble() > 0 && point.at(2).toDouble() < 1);

        click(1048);
        const QString pdf = dir.filePath(QStringLiteral("run.pdf"));
        QVERIFY(readFile(pdf).startsWith("%PDF"));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        if (text.waitForFinished(20000) && text.exitCode() == 0) {
            const QString page = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY(page.contains(QStringLiteral("PA-100")));
            QVERIFY(page.contains(QStringLiteral("SN 42")));
        }
        click(1006);
        QCOMPARE(enabledButtons(), QList<int>{1005});
        QVERIFY(window->close());
        QVERIFY(messages().isEmpty());
        // The DUT texts went into the settings file for the next run.
        QVERIFY(readFile(dir.filePath(QStringLiteral("tessavox.ini"))).contains("PA-100"));
    }

    void slowSweepHoldsOtherClicksButKeepsPainting()
    {
        sim::SimSettings settings;
        settings.pace = sim::Pace{0.05};  // 31 points of 7.5 ms
        fake = nullptr;
        openWindow(std::make_unique<SimTransport>(settings));
        click(1005);

        PaintCounter counter;
        QWidget* label = window->control(1028);
        label->installEventFilter(&counter);
        bool clickedDuringSweep = false;
        double levelAtClick = 0;
        int paintsBefore = 0;
        QTimer::singleShot(120, this, [&] {
            clickedDuringSweep = window->actionRunning();
            levelAtClick = record().sweepTable[0].level.value_or(0);
            paintsBefore = counter.paints;
            label->update();  // a repaint the window owes while the sweep runs
            // The window holds the clicks the desktop sends it until the action
            // ends; a click that reaches a button directly must wait its turn as well.
            auto* clear = qobject_cast<QPushButton*>(window->control(1004));
            clear->setEnabled(true);
            clear->click();
            clear->setEnabled(false);
            // So must a keystroke in an input, which is never disabled.
            qobject_cast<QLineEdit*>(window->control(1013))->end(false);
            QTest::keyClick(window->control(1013), Qt::Key_0);
            QTimer::singleShot(60, this, [&] { QVERIFY(window->actionRunning()); });
        });
        bool paintedDuringSweep = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (window->actionRunning() && counter.paints > paintsBefore && paintsBefore >= 0 && clickedDuringSweep)
                paintedDuringSweep = true;
        });
        watcher.start(5);
        click(1001);
        watcher.stop();

        QVERIFY(clickedDuringSweep);
        QVERIFY(levelAtClick > 0);  // the sweep was under way
        QVERIFY(paintedDuringSweep);
        // CLEAR GRAPH, pressed during the measurement, never ran: the sweep
        // stands, counted; the typed start frequency was taken when it ended.
        QCOMPARE(record().responseSweepCount, 1);
        QCOMPARE(QString::fromStdString(window->text(1013) + "/" + window->text(1028)), QStringLiteral("200/200 Hz"));
        QVERIFY(record().sweepTable[0].level);
        QVERIFY(messages().isEmpty());
    }

    // Typed into a drop-down with real keys, a value stays exactly as typed, even
    // where it begins like one of the items, and it is what the program uses.
    void typedComboTextIsKept_data()
    {
        QTest::addColumn<int>("combo");
        QTest::addColumn<QString>("typed");
        QTest::newRow("output level 10 V, not 10.954") << 1051 << "10";
        QTest::newRow("output level 2 V, not 2.828") << 1051 << "2";
        QTest::newRow("load 6 ohms, not 600") << 1052 << "6";
        QTest::newRow("response top 1 dB, not 10") << 1074 << "1";
        QTest::newRow("response bottom -4 dB, not -40") << 1075 << "-4";
    }
    void typedComboTextIsKept()
    {
        QFETCH(int, combo);
        QFETCH(QString, typed);
        useScriptedController();
        click(1005);
        auto* box = qobject_cast<QComboBox*>(window->control(combo));
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), typed);
        QCOMPARE(QString::fromStdString(window->text(combo)), typed);
        QCoreApplication::processEvents();  // the deferred requests
        QCOMPARE(QString::fromStdString(window->text(combo)), typed);

        const TestSettings& settings = record().settings;
        switch (combo) {
        case 1051: {
            // A gain of 20 needs a twentieth of the typed level from the source.
            fake->log.clear();
            fake->queueReading(reading(2.0));
            fake->queueReading(reading(80.0));
            click(1003);
            QVERIFY(messages().isEmpty());
            const std::string level = typed == "10" ? "AP50000E-5VL" : "AP10000E-5VL";
            QCOMPARE(QString::fromStdString(fake->log.at(7)),
                     QString::fromStdString("FT_Write \"" + level + " FR1KZ S2 L1 T3\\n\""));
            QCOMPARE(settings.outputLevel, typed.toDouble());
            break;
        }
        case 1052:
            QCOMPARE(settings.loadResistanceText, typed.toStdString());
            QCOMPARE(window->text(1041), std::string("0.2"));  // 1 V into 6 ohms
            break;
        case 1074:
            QCOMPARE(settings.responseMaxScale, typed.toDouble());
            QCOMPARE(window->text(1034), std::string("1.0 dB"));
            break;
        case 1075:
            QCOMPARE(settings.responseMinScale, typed.toDouble());
            QCOMPARE(window->text(1035), std::string("-4.0 dB"));
            break;
        }
    }

    void choosingFromTheListStillWorks()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* box = qobject_cast<QComboBox*>(window->control(1051));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);  // opens the list on "1.000"
        QTRY_VERIFY(box->view()->isVisible());
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Return);
        QTRY_VERIFY(!box->view()->isVisible());
        QCOMPARE(window->text(1051), std::string("2.828"));
        QCoreApplication::processEvents();
        QCOMPARE(window->text(1041), std::string("1.0"));  // 2.828 V into 8 ohms
    }

    // The keyboard focus comes back to the button that started the test, so the
    // next key does not land in the start frequency, whose text the busy buttons
    // would otherwise have passed it to, selected.
    void focusStaysOnThePressedButton()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        window->setFocusTo(1001);
        QTest::keyClick(window->control(1001), Qt::Key_Space);
        waitUntilIdle();
        QCOMPARE(record().responseSweepCount, 1);
        QCOMPARE(window->focusedControl(), 1001);
        pressKey(Qt::Key_5);
        QCOMPARE(window->text(1013), std::string("20"));
        pressKey(Qt::Key_Space);  // the same test once more
        waitUntilIdle();
        QCOMPARE(record().responseSweepCount, 2);
        QCOMPARE(window->focusedControl(), 1001);
    }

    void disconnectGivesConnectTheFocus()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        QCOMPARE(window->focusedControl(), 1005);
        click(1006);
        QCOMPARE(enabledButtons(), QList<int>{1005});
        QCOMPARE(window->focusedControl(), 1005);
        pressKey(Qt::Key_5);
        QCOMPARE(window->text(1013), std::string("20"));
    }

    // What the operator clicks and types while a sweep runs waits until the sweep
    // has ended, and then goes where it was aimed, in order: here a click into
    // the start frequency and a digit typed after it.
    void inputDuringASweepWaitsAndKeepsItsOrder()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sim::SimSettings settings;
        settings.pace = sim::Pace{0.1};  // 31 points of 15 ms
        fake = nullptr;
        openWindow(std::make_unique<SimTransport>(settings));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        QString startDuringSweep;
        bool sweepRunning = false;
        QTimer::singleShot(60, this, [&] {
            desktop::queueClick(window->control(1013));
            desktop::queueKey(window->windowHandle(), Qt::Key_5, QStringLiteral("5"));
            QTimer::singleShot(40, this, [&] {
                sweepRunning = window->actionRunning();
                startDuringSweep = QString::fromStdString(window->text(1013));
            });
        });
        click(1001);
        QVERIFY(sweepRunning);
        QCOMPARE(startDuringSweep, QStringLiteral("20"));
        QCOMPARE(record().sweepTable[0].frequencyHz, 20.0);  // the sweep's own plan
        QCOMPARE(window->text(1013), std::string("205"));
        QCOMPARE(window->focusedControl(), 1013);
        QTRY_COMPARE(window->text(1028), std::string("205 Hz"));  // its deferred request ran too
        QVERIFY(messages().isEmpty());
    }

    // A sweep that ends with a message box: what the operator typed while it
    // ran is acted on after the message, not swallowed by the box; the close
    // command given while it ran stops it instead.
    void inputDuringAFailingSweepOutlivesItsMessage_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("close") << true;
        QTest::newRow("typed into the start frequency") << false;
    }
    void inputDuringAFailingSweepOutlivesItsMessage()
    {
        QFETCH(bool, close);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sim::SimSettings settings;
        settings.pace = sim::Pace{0.05};
        settings.fault = sim::Fault::PullCable;
        settings.faultAtReading = 12;  // the gain, then eleven sweep points
        fake = nullptr;
        openWindow(std::make_unique<SimTransport>(settings), std::chrono::milliseconds(300));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);

        // Real message boxes with their own event loop, answered with a click on
        // OK once they show.
        platform::setPromptHook({});
        QStringList shown;
        bool windowOpenAtMessage = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (box && box->isVisible() && !box->property("answered").toBool()) {
                    box->setProperty("answered", true);
                    shown << box->text();
                    windowOpenAtMessage = window->isVisible();
                    desktop::queueClick(box->button(QMessageBox::Ok));
                }
            }
        });
        answer.start(20);
        bool queuedDuringSweep = false;
        QTimer::singleShot(40, this, [&] {
            queuedDuringSweep = window->actionRunning();
            if (close) {
                desktop::queueClose(window->windowHandle());
            } else {
                desktop::queueClick(window->control(1013));
                desktop::queueKey(window->windowHandle(), Qt::Key_5, QStringLiteral("5"));
            }
            desktop::queueHover(window->control(1044));  // on its way to the message
        });
        click(1001);
        answer.stop();

        QVERIFY(queuedDuringSweep);
        if (close) {
            // The close command stops the sweep before its cable comes out: no
            // failure, no box; the link is let go and the window ends.
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join('|')));
            QTRY_VERIFY(!window->isVisible());
            return;
        }
        QVERIFY(!shown.isEmpty());
        QVERIFY2(shown.first().contains(QStringLiteral("Error code =  153")), qPrintable(shown.first()));
        QVERIFY(windowOpenAtMessage);
        {
            QCOMPARE(shown.size(), 1);
            QVERIFY(window->isVisible());
            // The key reached the box after the message.
            QCOMPARE(window->text(1013), std::string("205"));
        }
    }

    // SWEEP POWER clicked through the desktop's input queue against the
    // simulated amplifier: each step is drawn while the sweep still runs,
    // STOP is enabled meanwhile, and the readouts end with the model's powers
    // at 1 % and 10 % THD+N.
    void powerSweepPlotsLiveAndShowsTheModelsPowers()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sim::SimSettings settings;
        settings.pace = sim::Pace{0.02};  // a step's two readings in 18 ms
        fake = nullptr;
        openWindow(std::make_unique<SimTransport>(settings));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        window->setFocusTo(1086);
        auto* canvas = qobject_cast<platform::GraphCanvas*>(window->control(1093));
        QVERIFY(canvas);
        QCOMPARE(curvePixels(*canvas), 0);
        std::size_t stepsDrawnWhileRunning = 0;
        bool stopEnabledWhileRunning = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (!window->actionRunning() || !record().powerSweep)
                return;
            stopEnabledWhileRunning = stopEnabledWhileRunning || window->isEnabled(1050);
            if (curvePixels(*canvas) > 0)
                stepsDrawnWhileRunning = std::max(stepsDrawnWhileRunning, record().powerSweep->steps.size());
        });
        watcher.start(5);
        desktop::queueClick(window->control(1086));
        QTRY_VERIFY_WITH_TIMEOUT(handler->busy(), 10000);
        waitUntilIdle();
        watcher.stop();

        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('|')));
        QVERIFY(record().powerSweep);
        const PowerSweep& sweep = *record().powerSweep;
        QCOMPARE(sweep.end, PowerSweepEnd::StopThd);
        QVERIFY(stepsDrawnWhileRunning >= 2);
        QVERIFY(stopEnabledWhileRunning);
        QVERIFY(curvePixels(*canvas) > 0);
        const double at1 = numericValue(window->text(1088));
        const double at10 = numericValue(window->text(1091));
        QVERIFY2(std::fabs(at1 / modelPowerAt1Percent - 1) < 0.02, window->text(1088).c_str());
        QVERIFY2(std::fabs(at10 / modelPowerAt10Percent - 1) < 0.02, window->text(1091).c_str());
        QCOMPARE(window->text(1088), powerFigureText(powerFigures(sweep).at1PercentW));
        // From 0.1 V (1.25 mW) to past clipping (112 W).
        QCOMPARE(window->text(1100), std::string("0.001 W"));
        QCOMPARE(window->text(1101), std::string("1000 W"));
        QCOMPARE(sweep.loadOhms, 8.0);
        QCOMPARE(sweep.frequencyHz, 1000.0);
        // The gain was measured first, as for every test.
        QCOMPARE(window->text(1045).substr(0, 2), std::string("19"));
        QVERIFY(!window->isEnabled(1050));
        QCOMPARE(enabledButtons(), onlineButtons);
        QVERIFY(window->isEnabled(1086));
        QCOMPARE(window->focusedControl(), 1086);
    }

    // STOP, clicked through the desktop's input queue while the sweep runs,
    // ends it after the step under way: the steps measured stay, the analyzer
    // is put into standby, no message is shown, and the window takes the next
    // action.
    void stopEndsAPowerSweep()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sim::SimSettings settings;
        settings.pace = sim::Pace{0.05};  // a step's two readings in 45 ms
        fake = nullptr;
        auto written = std::make_shared<std::string>();
        openWindow(std::make_unique<LoggingTransport>(std::make_shared<SimTransport>(settings), written));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        std::size_t stepsAtClick = 0;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (stepsAtClick == 0 && window->actionRunning() && record().powerSweep
                && record().powerSweep->steps.size() >= 3) {
                stepsAtClick = record().powerSweep->steps.size();
                QVERIFY(window->isEnabled(1050));
                desktop::queueClick(window->control(1050));
            }
        });
        watcher.start(1);
        written->clear();
        click(1086);
        watcher.stop();

        QVERIFY(stepsAtClick >= 3);
        QVERIFY(messages().isEmpty());
        const PowerSweep& sweep = *record().powerSweep;
        QCOMPARE(sweep.end, PowerSweepEnd::Stopped);
        QVERIFY(sweep.steps.size() >= stepsAtClick);
        // Long before THD+N rose: a whole sweep takes 32 steps.
        QVERIFY(sweep.steps.size() < 20);
        for (const PowerStep& step : sweep.steps)
            QVERIFY(step.outputVrms && step.thdPercent);
        const std::vector<std::string> lines = linesOf(*written);
        QCOMPARE(lines.back(), std::string("W0 AP0VL FR1000HZ M1 T0"));
        // The gain's line, its standby, two lines a step, the standby.
        QCOMPARE(lines.size(), 2 + 2 * sweep.steps.size() + 1);
        QVERIFY(!window->isEnabled(1050));
        QCOMPARE(enabledButtons(), onlineButtons);
        QCOMPARE(window->text(1091), std::string());
        // The next action runs as ever.
        click(1003);
        QVERIFY(!window->text(1042).empty());
        QVERIFY(messages().isEmpty());
    }

    // An amplifier that breaks into oscillation (its output twice from 24 V,
    // after the 1 % figure) and one whose protection folds it back: the
    // sweep ends at the step that showed it, standby at once, its message in
    // a box as any that ends a test; the readouts keep what the steps before
    // it gave, and the window takes the next action.
    void misbehavingAmplifierEndsThePowerSweepWithItsMessage_data()
    {
        QTest::addColumn<double>("times");
        QTest::addColumn<QString>("message");  // its start
        QTest::newRow("oscillating: x2") << 2.0 << "Output level rose ";
        QTest::newRow("folding back: x0.5") << 0.5 << "Output level fell ";
    }
    void misbehavingAmplifierEndsThePowerSweepWithItsMessage()
    {
        QFETCH(double, times);
        QFETCH(QString, message);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        sim::SimSettings settings;
        settings.pace = sim::Pace{0.01};
        settings.amp.jumpVolts = 24;
        settings.amp.jumpTimes = times;
        fake = nullptr;
        auto written = std::make_shared<std::string>();
        openWindow(std::make_unique<LoggingTransport>(std::make_shared<SimTransport>(settings), written));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        click(1005);
        written->clear();
        click(1086);

        const PowerSweep& sweep = *record().powerSweep;
        QCOMPARE(sweep.end, PowerSweepEnd::ImplausibleOutput);
        QCOMPARE(messages().size(), 1);
        QVERIFY2(messages().first().startsWith(message), qPrintable(messages().first()));
        QVERIFY2(messages().first().contains(QStringLiteral(" at power sweep step %1 ").arg(sweep.steps.size())),
                 qPrintable(messages().first()));
        QVERIFY(!sweep.steps.back().thdPercent);
        const std::vector<std::string> lines = linesOf(*written);
        QCOMPARE(lines.back(), std::string("W0 AP0VL FR1000HZ M1 T0"));
        QVERIFY(lines[lines.size() - 2].find(" M1 L2 T3") != std::string::npos);
        // 1 % came before the jump; 10 % never did.
        QCOMPARE(window->text(1088), powerFigureText(powerFigures(sweep).at1PercentW));
        QVERIFY(!window->text(1088).empty());
        QCOMPARE(window->text(1091), std::string());
        QCOMPARE(enabledButtons(), onlineButtons);
        click(1003);
        QVERIFY(!window->text(1042).empty());
    }

    // SAVE DATAFILE writes the power sweep's steps beside the data file, which
    // stays as it was; the printed report gets the power page.
    void powerSweepIsSavedAndPrinted()
    {
        click(1005);
        click(1086);
        QVERIFY(messages().isEmpty());
        const PowerSweep& sweep = *record().powerSweep;
        dutAnswer = QStringList{"PA-100", "SN 42", "power"};
        click(1010);
        const QByteArray csv = readFile(saveAnswer);
        // The data file of a gain alone: its eight header lines and point 0's
        // line, not measured.
        QCOMPARE(csv.count('\n'), 9);
        QVERIFY(csv.endsWith("\"points\",0\r\n\"Freq Hz\",\"Amp dB\",\"THD %\"\r\n,,\r\n"));
        const QByteArray power = readFile(dir.filePath(QStringLiteral("run-power.csv")));
        const QList<QByteArray> lines = power.split('\n');
        QCOMPARE(lines.size(), int(sweep.steps.size()) + 2);  // the header, the steps, the empty rest
        QCOMPARE(lines.first(), QByteArray("\"Source Vrms\",\"Output Vrms\",\"Power W\",\"THD+N %\"\r"));
        QVERIFY(lines.last().isEmpty());
        QCOMPARE(power.toStdString(), powerFileText(sweep));

        click(1048);
        const QString pdf = dir.filePath(QStringLiteral("run.pdf"));
        QVERIFY(readFile(pdf).startsWith("%PDF"));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        if (text.waitForFinished(20000) && text.exitCode() == 0) {
            const QString pages = QString::fromUtf8(text.readAllStandardOutput());
            QCOMPARE(pages.count(QLatin1Char('\f')), 2);
            QVERIFY(pages.contains(QStringLiteral("THD+N against Output Power")));
            QVERIFY(pages.contains(QString::fromStdString(window->text(1088)) + QStringLiteral(" W")));
            QVERIFY(pages.contains(QString::fromStdString(window->text(1091)) + QStringLiteral(" W")));
        }
        QVERIFY(messages().isEmpty());
        QFile::remove(dir.filePath(QStringLiteral("run-power.csv")));
    }

    // The data file and the power file are saved as a set: when the power
    // file cannot take its place, the earlier data file stays as it was too,
    // and the message names the power file.
    void powerFileNotWrittenKeepsTheEarlierDataFile_data()
    {
        QTest::addColumn<QString>("inTheWay");  // what stands at the power file's path
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder" << "It is not a plain file; nothing was written to it.";
        QTest::newRow("a read-only file") << "read-only file" << "Permission denied";
    }
    void powerFileNotWrittenKeepsTheEarlierDataFile()
    {
        QFETCH(QString, inTheWay);
        QFETCH(QString, reason);
        const QString powerPath = dir.filePath(QStringLiteral("run-power.csv"));
        QVERIFY(putFile(saveAnswer, "earlier data file\r\n"));
        auto tidy = qScopeGuard([&] {
            QFile::setPermissions(powerPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(powerPath);
            QDir(powerPath).removeRecursively();
        });
        if (inTheWay == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(powerPath));
        } else {
            QVERIFY(putFile(powerPath, "earlier power file\r\n"));
            QVERIFY(QFile::setPermissions(powerPath, QFileDevice::ReadOwner));
            if (QFileInfo(powerPath).isWritable())
                QSKIP("this user writes read-only files anyway (root)");
        }
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        click(1005);
        click(1086);
        QVERIFY(messages().isEmpty());
        click(1010);
        QCOMPARE(messages(), QStringList{QStringLiteral("The data file could not be written:\n%1\n%2")
                                             .arg(QDir::toNativeSeparators(powerPath), reason)});
        QCOMPARE(readFile(saveAnswer), QByteArray("earlier data file\r\n"));
        if (inTheWay != QLatin1String("folder"))
            QCOMPARE(readFile(powerPath), QByteArray("earlier power file\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // CLEAR GRAPH forgets the power sweep with everything else: its graph,
    // its readouts, and the file SAVE would have written for it.
    void clearGraphForgetsThePowerSweep()
    {
        click(1005);
        click(1086);
        auto* canvas = qobject_cast<platform::GraphCanvas*>(window->control(1093));
        QVERIFY(curvePixels(*canvas) > 0);
        QVERIFY(!window->text(1088).empty());
        click(1004);
        QVERIFY(!record().powerSweep);
        QCOMPARE(curvePixels(*canvas), 0);
        QCOMPARE(window->text(1088), std::string());
        QCOMPARE(window->text(1091), std::string());
        QCOMPARE(window->text(1100), std::string("0.001 W"));
        QCOMPARE(window->text(1101), std::string("0.1 W"));
        click(1010);
        QVERIFY(messages().first().startsWith(QStringLiteral("Nothing has been measured")));
    }

    // The power sweep's inputs are checked before anything is sent.
    void powerSweepInputsAreRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("frequency 10 Hz") << 1078 << "10"
                                         << "Power sweep frequency must lie between 20 Hz and 100 kHz- aborting test.";
        QTest::newRow("stop THD+N 0") << 1081 << "0"
                                      << "Stop THD+N must be a number above 0 and at most 100 %- aborting test.";
        QTest::newRow("maximum power text") << 1084 << "max"
                                            << "Maximum power must be a number above 0 W, or empty for none- aborting test.";
        QTest::newRow("load 0") << 1052 << "0"
                                << "Load resistance must be a number above 0 ohms to work out power- aborting test.";
    }
    void powerSweepInputsAreRefusedBeforeAnythingIsSent()
    {
        QFETCH(int, input);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        useScriptedController();
        click(1005);
        window->setText(input, typed.toStdString());
        fake->log.clear();
        click(1086);
        QCOMPARE(messages(), QStringList{message});
        QCOMPARE(fake->log, std::vector<std::string>{"message"});
        QVERIFY(!record().powerSweep);
        QCOMPARE(enabledButtons(), onlineButtons);
        QVERIFY(!window->isEnabled(1050));
    }

    // A dead amplifier: the guard refuses after the gain, as for every test,
    // and no step is sent.
    void powerSweepOfADeadAmplifier()
    {
        useScriptedController();
        click(1005);
        fake->log.clear();
        fake->written.clear();
        fake->queueReading(reading(0.0));
        click(1086);
        QCOMPARE(messages(), QStringList{gainMessage});
        QCOMPARE(fake->lines(), (std::vector<std::string>{"AU FR1KZ AP 100MV M1 L1 T3", "W0 AP0VL FR1000HZ M1 T0"}));
        QVERIFY(!record().powerSweep);
        QCOMPARE(enabledButtons(), onlineButtons);
    }

    // An analyzer error in the middle of a step: its message, the analyzer in
    // standby before it, and the steps measured before it kept and drawn.
    void analyzerErrorEndsAPowerSweep()
    {
        useScriptedController();
        click(1005);
        fake->log.clear();
        fake->queueReading(reading(2.0));  // a gain of 20
        for (double value : {0.1, 0.1, 0.1259, 0.09, 0.1585})
            fake->queueReading(reading(value));
        fake->queueReading("+90096E+05\r\n");
        click(1086);
        QCOMPARE(messages(), QStringList{QStringLiteral(
                                 "The analyzer reported error 96: no signal at its input- aborting test.")});
        const PowerSweep& sweep = *record().powerSweep;
        QCOMPARE(sweep.end, PowerSweepEnd::Unfinished);
        QCOMPARE(int(sweep.steps.size()), 3);
        QCOMPARE(sweep.steps[2].outputVrms, std::optional<double>(0.1585));
        QVERIFY(!sweep.steps[2].thdPercent);
        const std::vector<std::string> expectedEnd{"FT_Read 12", standbyWrite, "message"};
        QCOMPARE(std::vector<std::string>(fake->log.end() - 3, fake->log.end()), expectedEnd);
        QVERIFY(handler->connected());
        QCOMPARE(enabledButtons(), onlineButtons);
        QVERIFY(!window->isEnabled(1050));
        auto* canvas = qobject_cast<platform::GraphCanvas*>(window->control(1093));
        QVERIFY(curvePixels(*canvas) > 0);
    }
};

QTEST_MAIN(TestDispatch)
#include "test_dispatch.moc"
