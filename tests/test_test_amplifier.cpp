// TEST AMPLIFIER on the real main window against the simulated bench, as an
// operator at a test station uses it: a serial scanned (typed, then Enter)
// runs the chosen phases as one run, which is recorded once with the texts of
// the moment and saved into the results folder under names made from the
// serial, with nothing asked on a good run; the verdict is shown; what cannot
// be tested is refused before anything is sent; a stop keeps nothing.
#include "scratch_home.h"

#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "app/test_station.h"
#include "core/control_ids.h"
#include "core/number_text.h"
#include "dut/settings_file.h"
#include "dut/test_plan.h"
#include "history/history_database.h"
#include "link/sim_transport.h"
#include "verdict/live_masks.h"
#include "platform/dialog_window.h"
#include "platform/graph_canvas.h"
#include "platform/host.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <numeric>

class TestTestAmplifier : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString previousFolder;
    QStringList messages;
    platform::PromptHook previousHook;
    int caseNumber = 0;

    QString at(const QString& name) const { return dir.filePath(name); }

    struct Station {
        std::unique_ptr<platform::DialogWindow> window;
        MainWindowHandler* handler = nullptr;
        QString results;
        QString data;
    };

    // A fresh window over the simulated bench, its own settings file, history
    // store and results folder; the limits file, when given, as --limits.
    Station open(const sim::SimSettings& bench, const QString& limits = {}, const QString& settings = {})
    {
        Station station;
        const QString folder = at(QStringLiteral("case%1").arg(++caseNumber));
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
        if (!settings.isEmpty()) {
            QFile file(folder + QStringLiteral("/tessavox.ini"));
            file.open(QIODevice::WriteOnly);
            file.write(settings.toUtf8());
        }
        station.data = folder + QStringLiteral("/data");
        qputenv("XDG_DATA_HOME", QFile::encodeName(station.data));
        station.results = folder + QStringLiteral("/results");
        StationOverrides overrides;
        overrides.resultsFolder = station.results.toStdString();
        if (!limits.isEmpty())
            overrides.limitsPath = limits.toStdString();
        WindowRecording recording;
        recording.history.station = QStringLiteral("line-1");
        station.window = createMainWindow();
        station.handler = &installMainWindowHandler(*station.window, std::make_unique<SimTransport>(bench),
                                                    std::chrono::seconds(30), recording, overrides);
        station.window->show();
        QCoreApplication::processEvents();
        return station;
    }

    static void waitIdle(const Station& station)
    {
        QVERIFY(QTest::qWaitFor([&] { return !station.handler->busy() && !station.handler->recording(); }, 60000));
    }

    // The operator types the texts and scans the serial: a scanner types it
    // and Enter.
    static void scan(Station& station, const QString& serial, const QString& model = QStringLiteral("PA-100"),
                     const QString& operatorName = QStringLiteral("Ann"))
    {
        platform::DialogWindow& window = *station.window;
        window.setText(control::unitModelBox, model.toStdString());
        window.setText(control::operatorBox, operatorName.toStdString());
        QWidget* box = window.control(control::unitSerialBox);
        window.setFocusTo(control::unitSerialBox);
        QTest::keyClicks(box, serial);
        QTest::keyClick(box, Qt::Key_Return);
        waitIdle(station);
    }

    static void close(Station& station)
    {
        station.window->close();
        waitIdle(station);
        station.window.reset();
    }

    static std::vector<RunRecord> storedRuns(const QString& data)
    {
        std::vector<RunRecord> runs;
        const QString path = data + QStringLiteral("/tessavox/history.sqlite");
        HistoryDatabase database;
        if (!QFile::exists(path) || !database.openLocal(path))
            return runs;
        for (const RunSummary& summary : database.list({}).value_or(std::vector<RunSummary>{}))
            if (const std::optional<RunRecord> run = database.read(summary.runId))
                runs.push_back(*run);
        return runs;
    }

    QString limitsFile(const QString& name, const QByteArray& lines)
    {
        const QString path = at(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("[limits]\r\n" + lines);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useScratchXdgHome(dir.path());
        previousFolder = QDir::currentPath();
        previousHook = platform::setPromptHook([this](const platform::Prompt& prompt) {
            messages << prompt.text;
            return QString();
        });
    }
    void cleanupTestCase()
    {
        platform::setPromptHook(std::move(previousHook));
        QDir::setCurrent(previousFolder);
    }
    void init() { messages.clear(); }

    // The whole station's day in one unit: nothing asked, four files named
    // from the serial, one run in the history with the texts of the moment,
    // the serial field emptied and focused for the next unit.
    void scannedSerialTestsSavesAndRecords()
    {
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        Station station = open(bench, {}, QStringLiteral("[station]\r\npower-sweep=on\r\n"));
        scan(station, QStringLiteral("SN42"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));

        QDir results(station.results);
        const QStringList files = results.entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 4);
        for (const QString& file : files)
            QVERIFY2(QRegularExpression(QStringLiteral("^SN42_\\d{8}T\\d{6}Z(-power)?\\.(csv|pdf|json)$"))
                         .match(file)
                         .hasMatch(),
                     qPrintable(file));
        QCOMPARE(QString::fromStdString(station.window->text(control::verdictReadout)), QStringLiteral("MEASURED"));
        QCOMPARE(station.window->text(control::unitSerialBox), std::string());
        QCOMPARE(station.window->focusedControl(), int(control::unitSerialBox));

        const std::vector<RunRecord> runs = storedRuns(station.data);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].origin, RunOrigin::TestAmplifier);
        QCOMPARE(runs[0].dut.serial, std::string("SN42"));
        QCOMPARE(runs[0].dut.model, std::string("PA-100"));
        QCOMPARE(runs[0].operatorName, std::string("Ann"));
        QCOMPARE(runs[0].outcome(), Outcome::Untested);
        QVERIFY(runs[0].record.powerSweep.has_value());
        QVERIFY(!runs[0].record.snrText.empty());

        // The JSON saved is the run recorded.
        QFile json(results.filePath(files.filter(QStringLiteral(".json")).value(0)));
        QVERIFY(json.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(json.readAll()).object().value("runId").toString(),
                 QString::fromStdString(runs[0].runId));
        // And the report certifies it: its run ID, the verdict, the operator.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (!pdftotext.isEmpty()) {
            QProcess text;
            text.start(pdftotext, {results.filePath(files.filter(QStringLiteral(".pdf")).value(0)), QStringLiteral("-")});
            QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
            const QString pages = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(pages.contains("Run ID " + QString::fromStdString(runs[0].runId) + ": UNTESTED"), qPrintable(pages));
            QVERIFY(pages.contains(QStringLiteral("Ann")));
        }

        // The next unit: its own record, its own files.
        scan(station, QStringLiteral("SN43"));
        QCOMPARE(storedRuns(station.data).size(), std::size_t(2));
        QCOMPARE(results.entryList({QStringLiteral("SN43_*")}, QDir::Files).size(), 4);
        close(station);
    }

    void verdictFromLimits_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("detail");  // a line the detail holds
        QTest::addColumn<int>("outcome");
        QTest::newRow("gain too low for the limit") << QByteArray("gain-min = 25\r\n") << "FAIL" << "FAIL gain-min"
                                                    << int(Outcome::Fail);
        QTest::newRow("every limit met") << QByteArray("gain-min = 10\r\nsnr-min = 60\r\n") << "PASS" << ""
                                         << int(Outcome::Pass);
        // A mask fails the unit alone, its first failed point told with how
        // many more there are: the bench's corners lie outside +/-0.1 dB.
        QTest::newRow("a response mask failed, the limits met")
            << QByteArray("gain-min = 10\r\n[response-mask]\r\n20 = -0.1, 0.1\r\n20000 = -0.1, 0.1\r\n") << "FAIL"
            << "FAIL response-mask at 20 Hz: " << int(Outcome::Fail);
        QTest::newRow("every limit and mask met")
            << QByteArray("gain-min = 10\r\n[response-mask]\r\n20 = -3, 1\r\n20000 = -3, 1\r\n") << "PASS"
            << "Every limit and mask passed." << int(Outcome::Pass);
    }
    void verdictFromLimits()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QString, verdict);
        QFETCH(QString, detail);
        QFETCH(int, outcome);
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        const QString limitsPath = limitsFile(QStringLiteral("limits%1.ini").arg(caseNumber), limits);
        Station station = open(bench, limitsPath);
        scan(station, QStringLiteral("SN7"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QCOMPARE(QString::fromStdString(station.window->text(control::verdictReadout)), verdict);
        QVERIFY(QString::fromStdString(station.window->text(control::verdictDetail)).contains(detail));
        const std::vector<RunRecord> runs = storedRuns(station.data);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(int(runs[0].outcome()), outcome);
        QCOMPARE(runs[0].masks.size(), std::size_t(limits.contains("-mask") ? 1 : 0));
        QCOMPARE(QString::fromStdString(runs[0].limitsPath), limitsPath);
        QCOMPARE(runs[0].limitsSha256.size(), std::size_t(64));
        // The verdict stays until the next serial is typed.
        QTest::keyClicks(station.window->control(control::unitSerialBox), QStringLiteral("S"));
        QCOMPARE(station.window->text(control::verdictReadout), std::string());
        close(station);
    }

    // The limits file's masks on the main graph in the mask colour, and the
    // failing points of a failed mask marked beside them: an amplifier whose
    // top corner is at 2 kHz fails a +/-1 dB mask above it, not a +1/-30 dB one.
    void masksAndFailuresOnTheGraph_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("no mask") << QByteArray("gain-min = 10\r\n") << "PASS";
        QTest::newRow("a mask met") << QByteArray("[response-mask]\r\n20 = -30, 1\r\n20000 = -30, 1\r\n")
                                    << "PASS";
        QTest::newRow("a mask failed above the corner")
            << QByteArray("[response-mask]\r\n20 = -1, 1\r\n20000 = -1, 1\r\n") << "FAIL";
    }
    void masksAndFailuresOnTheGraph()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QString, verdict);
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        bench.amp.highCornerHz = 2000;
        const QString limitsPath = limitsFile(QStringLiteral("masks%1.ini").arg(caseNumber), limits);
        Station station = open(bench, limitsPath);
        auto* canvas = qobject_cast<platform::GraphCanvas*>(station.window->control(control::graphArea));
        QVERIFY(canvas);
        // Pixels of the mask colour in each column of the graph.
        const auto maskColumns = [canvas] {
            const QImage& image = canvas->image();
            std::vector<int> columns(std::size_t(image.width()), 0);
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixel(x, y) == liveMaskColour)
                        ++columns[std::size_t(x)];
            return columns;
        };
        const auto total = [](const std::vector<int>& columns) {
            return std::accumulate(columns.begin(), columns.end(), 0);
        };
        const bool masked = limits.contains("-mask");

        scan(station, QStringLiteral("SN9"));
        QCOMPARE(QString::fromStdString(station.window->text(control::verdictReadout)), verdict);
        const std::vector<RunRecord> runs = storedRuns(station.data);
        QCOMPARE(runs.size(), std::size_t(1));
        const std::vector<int> columns = maskColumns();
        if (!masked) {
            QCOMPARE(total(columns), 0);
        } else {
            // Two bounds, dashed, across the graph: in most columns two
            // pixels at most; a failure's cross puts more in its columns.
            const std::size_t crowded = std::size_t(std::count_if(columns.begin(), columns.end(), [](int n) { return n > 2; }));
            const bool failed = verdict == QStringLiteral("FAIL");
            QVERIFY(total(columns) > 0);
            QCOMPARE(crowded > 0, failed);
            if (failed) {
                // The crosses stand up the band where the corner bites, none at its low end.
                QVERIFY(!runs[0].masks.empty() && !runs[0].masks[0].failures.empty());
                QVERIFY(runs[0].masks[0].failures.front().x > 1000);
                const auto first = std::find_if(columns.begin(), columns.end(), [](int n) { return n > 2; });
                QVERIFY(first - columns.begin() > int(columns.size()) / 3);
            }
        }
        close(station);
    }

    // A dead amplifier: the gain guard refuses it, once, and nothing further
    // is tried; what was measured is recorded and judged.
    void deadAmplifierTellsOnce()
    {
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        bench.fault = sim::Fault::DeadAmplifier;
        Station station = open(bench, limitsFile(QStringLiteral("dead.ini"), "gain-min = 10\r\n"));
        scan(station, QStringLiteral("SN9"));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].startsWith(QStringLiteral("Gain is less then 0.05X.")));
        QCOMPARE(QString::fromStdString(station.window->text(control::verdictReadout)), QStringLiteral("FAIL"));
        const std::vector<RunRecord> runs = storedRuns(station.data);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].outcome(), Outcome::Fail);
        QVERIFY(!runs[0].record.sweepPlan);
        close(station);
    }

    // What cannot be tested is refused before the analyzer is even reached.
    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QByteArray>("limits");  // empty: none
        QTest::addColumn<QString>("message");    // its start
        QTest::newRow("no serial") << "" << QByteArray() << "Type or scan the amplifier's serial number first";
        QTest::newRow("a limits file with a bad key")
            << "SN1" << QByteArray("gain-minimum = 3\r\n") << "The limits file cannot be used";
        QTest::newRow("a power limit without the power sweep")
            << "SN2" << QByteArray("power-1pct-min = 50\r\n") << "The limits file judges power-1pct-min";
    }
    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QString, serial);
        QFETCH(QByteArray, limits);
        QFETCH(QString, message);
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        Station station = open(bench, limits.isEmpty() ? QString() : limitsFile(QStringLiteral("bad.ini"), limits));
        if (serial.isEmpty()) {
            QTest::mouseClick(station.window->control(control::testAmplifierButton), Qt::LeftButton);
            waitIdle(station);
        } else {
            scan(station, serial);
        }
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(message), qPrintable(messages[0]));
        QVERIFY(!station.handler->connected());
        QVERIFY(storedRuns(station.data).empty());
        QVERIFY(!QDir(station.results).exists());
        close(station);
    }

    // STOP during the test: nothing of the unit is kept, and the serial stays
    // for another try.
    void stopKeepsNothing()
    {
        sim::SimSettings bench;
        bench.pace = sim::Pace{0.02};
        Station station = open(bench);
        QTimer::singleShot(300, [&] { station.handler->stop(); });
        scan(station, QStringLiteral("SN5"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QCOMPARE(QString::fromStdString(station.window->text(control::verdictReadout)), QStringLiteral("STOPPED"));
        QCOMPARE(station.window->text(control::unitSerialBox), std::string("SN5"));
        QVERIFY(storedRuns(station.data).empty());
        QVERIFY(QDir(station.results).entryList(QDir::Files).isEmpty());
        close(station);
    }

    // A plan saved from one window and opened, locked, in the next: its
    // inputs are set and read-only, and its name and hash go with the run.
    void lockedPlanSetsInputsAndIsRecorded()
    {
        const QString planPath = at(QStringLiteral("pa100.plan"));
        TestPlan plan;
        plan.name = "PA-100 line";
        plan.startFrequency = "50";
        plan.stopFrequency = "10000";
        plan.powerSweep = false;
        QVERIFY(writeTestPlan(planPath, plan).error.isEmpty());
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        Station station = open(bench, {},
                               QStringLiteral("[station]\r\nPlanFile=%1\r\nPlanLocked=1\r\n").arg(planPath));
        QCOMPARE(station.window->text(control::startFrequencyBox), std::string("50"));
        QVERIFY(!station.window->isEnabled(control::startFrequencyBox));
        QVERIFY(!station.window->isEnabled(control::stopFrequencyBox));
        QVERIFY(station.window->isEnabled(control::outputLevelCombo));  // the plan leaves it alone
        scan(station, QStringLiteral("SN11"));
        const std::vector<RunRecord> runs = storedRuns(station.data);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].planName, std::string("PA-100 line"));
        QCOMPARE(runs[0].planSha256.size(), std::size_t(64));
        QCOMPARE(numericValue(runs[0].record.settings.startFrequencyText), 50.0);
        close(station);
    }
};

QTEST_MAIN(TestTestAmplifier)
#include "test_test_amplifier.moc"
