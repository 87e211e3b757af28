// Batch runs in process, against the simulated bench or the scripted
// controller: the same data file as the window's RUN ALL TESTS and SAVE
// DATAFILE, the refusals before anything is sent (comments counted as the
// dialog counts them, line breaks as blanks), a failed measurement, a
// failed limit, the JSON, the progress, the DUT texts and files that are
// replaced whole or not at all; standard streams that take nothing, a full
// disk, one file under two names, a read-only file, a move into place that
// fails, and what a killed run left behind; the link the run names, as its
// transport reached the bench; a record judged as the window judges it gives
// the limits the batch run stored. The gain's settling waits are skipped.
#include "batch/batch_console.h"
#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "core/number_text.h"
#include "dut/dut_text.h"
#include "file_size_limit.h"
#include "history/history_database.h"
#include "history/run_json.h"
#include "link/driver_choice.h"
#include "logging_transport.h"
#include "platform/drawing.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "results/figure_text.h"
#include "results/measured_figures.h"
#include "results/power_sweep.h"
#include "scratch_home.h"
#include "scripted_driver.h"
#include "served_bench.h"
#include "verdict/limits.h"
#include "window_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QString gainMessageLine =
    QStringLiteral("Gain is less then 0.05X. Check connections and DUT- aborting test.");
const QString pointsMessageLine =
    QStringLiteral("Non-standard number of points Defaulting to 10 points per decade");

}  // namespace

Q_DECLARE_METATYPE(BatchExit)

class TestBatchRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString previousFolder;
    QByteArray out;
    QByteArray err;
    int outError = 0;  // what the streams say to every write; 0: they take it
    int errError = 0;
    bool terminal = false;
    ScriptedDriver* fake = nullptr;
    std::shared_ptr<Transport> scripted;  // the scripted controller's, while the test lasts
    std::shared_ptr<std::string> written = std::make_shared<std::string>();  // what the last run sent
    std::function<void(int)> onSleep;
    int sleeps = 0;

    QString at(const QString& name) const { return dir.filePath(name); }

    BatchConsole console()
    {
        BatchConsole console;
        // A stream that fails takes nothing, as a closed one or a pipe whose reader has gone.
        console.out = [this](std::string_view text) {
            if (outError == 0)
                out.append(text.data(), qsizetype(text.size()));
            return outError;
        };
        console.err = [this](std::string_view text) {
            if (errError == 0)
                err.append(text.data(), qsizetype(text.size()));
            return errError;
        };
        console.errIsTerminal = terminal;
        return console;
    }

    // Parses the arguments and runs the batch on the link they name, or on the
    // scripted controller when one was set up.
    BatchExit run(const QStringList& arguments)
    {
        const BatchOptions options = parseBatchOptions(QStringList{"--batch"} + arguments);
        if (!options.error.isEmpty()) {
            err = options.error.toUtf8();
            return BatchExit::BadOptions;
        }
        std::shared_ptr<Transport> transport = scripted ? scripted : makeTransport(options.link);
        written->clear();
        return runBatch(options, console(), std::make_unique<LoggingTransport>(std::move(transport), written));
    }

    QStringList errLines() const { return QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    void useScriptedController()
    {
        ScriptedTransport transport = scriptedTransport();
        fake = transport.fake;
        scripted = std::move(transport.transport);
    }

    // The files of the folder, hidden ones too.
    QStringList filesHere() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The runs are recorded in a test history of the test's own.
        useScratchXdgHome(dir.path(), at(QStringLiteral("data")));
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/tessavox.ini"));
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void init()
    {
        out.clear();
        err.clear();
        outError = 0;
        errError = 0;
        terminal = false;
        sleeps = 0;
        onSleep = nullptr;
        platform::setSleepHook([this](int) {
            ++sleeps;
            if (onSleep)
                onSleep(sleeps);
        });
        platform::setClockHook(
            [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 7200); });
        for (const QString& name : filesHere())
            QFile::remove(at(name));
    }
    void cleanup()
    {
        platform::setSleepHook({});
        platform::setClockHook({});
        fake = nullptr;
        scripted.reset();
    }

    void sameDataFileAsTheWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("pointsMessages");  // how often the points-per-decade message comes
        QTest::newRow("the window's defaults") << QStringList{"--simulate"} << 0;
        QTest::newRow("another plan and bench")
            << QStringList{"--simulate", "--sim-high-corner", "12000", "--sim-gain", "31.6", "--output-level",
                           "2.828", "--start", "50", "--stop", "15000", "--points-per-decade", "20"}
            << 0;
        // Each sweep phase reads the inputs again, so the message comes twice
        // in a batch run; the window tells a message once in one RUN ALL TESTS.
        QTest::newRow("points per decade the analyzer lacks")
            << QStringList{"--simulate", "--points-per-decade", "3"} << 2;
    }
    void sameDataFileAsTheWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, pointsMessages);
        const QStringList dut{"PA-100", "SN 42", "bench \"check\", 2"};
        const BatchOptions options = parseBatchOptions(QStringList{"--batch"} + arguments);
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        sim::SimSettings bench = options.link.simulator;
        bench.pace = sim::Pace::Instant;
        const WindowRun window = runAllTestsInWindow(bench, options.inputs, dut, at(QStringLiteral("window.csv")));
        QCOMPARE(window.messages.count(QStringLiteral("Non-standard number of points\r\nDefaulting to 10 points per decade")),
                 std::min(pointsMessages, 1));
        QCOMPARE(window.messages.size(), std::min(pointsMessages, 1));
        QVERIFY(window.csv.size() > 500);

        sleeps = 0;
        const BatchExit exit = run(arguments + QStringList{"--sim-pace", "instant", "--model", dut[0], "--serial",
                                                           dut[1], "--comments", dut[2], "--csv", "batch.csv"});
        QCOMPARE(exit, BatchExit::Passed);
        QCOMPARE(withoutTime(readFile(at(QStringLiteral("batch.csv")))), withoutTime(window.csv));
        QCOMPARE(errLines().count(pointsMessageLine), pointsMessages);
        QCOMPARE(sleeps, 3);  // one settling wait per phase
        // The summary, and nothing else, on standard output.
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(QLatin1String("gain ")));
        QVERIFY(lines[1].startsWith(QLatin1String("snr ")) && lines[1].endsWith(QLatin1String(" dB")));
        QVERIFY(lines[2].startsWith(QLatin1String("flatness ")) && lines[2].endsWith(QLatin1String(" dB")));
        QVERIFY(lines[3].startsWith(QLatin1String("thd-max ")) && lines[3].endsWith(QLatin1String(" %")));
    }

    // Everything a batch run can refuse, it refuses before the controller is
    // even opened.
    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QByteArray fine = "[limits]\ngain-min=10\n";
        QTest::newRow("unknown limit key") << QByteArray("[limits]\ngain-min=10\nripple-max=1\n") << QStringList{}
                                           << "unknown key \"ripple-max\"";
        QTest::newRow("limit not a number") << QByteArray("[limits]\nsnr-min=eighty\n") << QStringList{}
                                            << "snr-min needs a number";
        QTest::newRow("a mask of one corner") << QByteArray("[limits]\ngain-min=10\n[response-mask]\n20=-1,1\n")
                                              << QStringList{} << "[response-mask] has 1 corner";
        QTest::newRow("a mask line not a number")
            << QByteArray("[thd-mask]\n20=0.1\n20000=0.1%\n") << QStringList{}
            << "[thd-mask] line \"20000 = 0.1%\": \"0.1%\" is not a number";
        QTest::newRow("a power mask without the sweep")
            << QByteArray("[power-thd-mask]\n1=0.1\n100=1\n") << QStringList{}
            << "power-thd-mask needs --power-sweep";
        QTest::newRow("stop below start") << fine << QStringList{"--start", "20000", "--stop", "20"}
                                          << "the stop frequency (--stop 20) lies below the start frequency";
        QTest::newRow("plan beyond the table") << fine << QStringList{"--points-per-decade", "100"}
                                               << "a sweep has 301 points; it can hold at most 256";
        QTest::newRow("too many words") << fine << QStringList{"--comments", QString("w ").repeated(45) + "w"}
                                        << "--comments: Word count exceeds 45!";
        // A line break counts as a blank, as in the dialog.
        QTest::newRow("too many words on lines ended LF")
            << fine << QStringList{"--comments", QString("w\n").repeated(45) + "w"} << "--comments: Word count exceeds 45!";
        QTest::newRow("too many words on lines ended CR LF")
            << fine << QStringList{"--comments", QString("w\r\n").repeated(45) + "w"}
            << "--comments: Word count exceeds 45!";
        QTest::newRow("too many words on lines ended CR")
            << fine << QStringList{"--comments", QString("w\r").repeated(45) + "w"} << "--comments: Word count exceeds 45!";
        QTest::newRow("too many words, blanks and line breaks")
            << fine << QStringList{"--comments", QString("w ").repeated(30) + QString("w\n").repeated(15) + "w"}
            << "--comments: Word count exceeds 45!";
        QTest::newRow("no such folder") << fine << QStringList{"--csv", "nowhere/run.csv"} << "--csv: there is no folder";
        QTest::newRow("a folder as file") << fine << QStringList{"--pdf", "."} << "--pdf: . is a folder";
    }
    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), limits));
        useScriptedController();
        QCOMPARE(run(arguments + QStringList{"--limits", "limits.ini"}), BatchExit::BadOptions);
        QVERIFY2(fake->log.empty(), fake->log.empty() ? "" : fake->log.front().c_str());
        QVERIFY2(err.startsWith("tessavox: ") && err.contains(message.toUtf8()), err.constData());
        QVERIFY(out.isEmpty());
    }

    void deadAmplifierWritesNothing()
    {
        QVERIFY(putFile(at(QStringLiteral("old.csv")), "earlier run\r\n"));
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--sim-fault", "dead", "--csv", "old.csv",
                                    "--pdf", "new.pdf", "--json", "new.json"});
        QCOMPARE(exit, BatchExit::NotMeasured);
        QVERIFY2(errLines().contains(gainMessageLine), err.constData());
        QVERIFY(!err.contains("phase 2"));  // the run stops at the failed phase
        QVERIFY(out.isEmpty());
        QCOMPARE(readFile(at(QStringLiteral("old.csv"))), QByteArray("earlier run\r\n"));
        QCOMPARE(filesHere(), QStringList{"old.csv"});
        QCOMPARE(linesOf(*written).back(), std::string("CL ++loc"));  // disconnected all the same
    }

    void lostReadingEndsTheRun()
    {
        // The cable comes out during the response sweep.
        const BatchExit exit = run({"--simulate", "--sim-pace", "0.001", "--sim-fault", "pull-cable:12",
                                    "--read-timeout", "0.2", "--csv", "run.csv"});
        QCOMPARE(exit, BatchExit::NotMeasured);
        QVERIFY2(err.contains("Error code =  153"), err.constData());
        QVERIFY(err.contains("tessavox: phase 2 of 3 (response sweep) could not be measured; no file was written\n"));
        QCOMPARE(filesHere(), QStringList{});
    }

    // A gain measurement that fails leaves the last gain in place, which the
    // window's guard would let pass; a batch run measures nothing on it.
    void failedGainMeasuresNothingMore()
    {
        useScriptedController();
        fake->queueReading("+20000E-04\r\n");  // the first gain: 2.0 V, gain 20
        fake->queueReading("+80000E-03\r\n");  // S/N 80 dB; then no reading comes
        QCOMPARE(run({"--csv", "run.csv"}), BatchExit::NotMeasured);
        const std::vector<std::string> lines = linesOf(*written);
        QCOMPARE(std::count(lines.begin(), lines.end(), std::string("AU FR1KZ AP 100MV M1 L1 T3")), 2);
        for (const std::string& line : lines)
            QVERIFY2(line.find("W1") == std::string::npos, line.c_str());  // no sweep began
        QVERIFY2(err.contains("Error code =  153"), err.constData());
        QVERIFY(!err.contains("Gain is less"));
        QVERIFY(err.contains("tessavox: phase 2 of 3 (response sweep) could not be measured"));
        QCOMPARE(filesHere(), QStringList{});
    }

    void lowHighCornerFailsFlatness()
    {
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), "[limits]\r\ngain-min=10\r\nflatness-max=1\r\nthd-max=1\r\n"));
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--sim-high-corner", "2000", "--limits",
                                    "limits.ini", "--csv", "run.csv"});
        QCOMPARE(exit, BatchExit::LimitFailed);
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QVERIFY2(lines[4].startsWith(QLatin1String("PASS gain-min ")) && lines[4].endsWith(QLatin1String(" >= 10")),
                 qPrintable(lines[4]));
        QVERIFY2(lines[5].startsWith(QLatin1String("FAIL flatness-max ")) && lines[5].endsWith(QLatin1String(" <= 1")),
                 qPrintable(lines[5]));
        QVERIFY(lines[6].startsWith(QLatin1String("PASS thd-max ")));
        // A failed limit is a verdict on a whole measurement: the files are written.
        QVERIFY(readFile(at(QStringLiteral("run.csv"))).contains("\"points\",30\r\n"));
    }

    // The run names the link as its transport reached the bench, whatever
    // the options said: here they name none, and the bench is served on a
    // terminal, a TCP port, or in process.
    void runNamesTheLinkItsTransportReached_data()
    {
        QTest::addColumn<ServedBench::Over>("over");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("where");  // a pattern
        QTest::newRow("serial port") << ServedBench::Over::SerialPort << "port" << "^/.+$";
        QTest::newRow("tcp") << ServedBench::Over::Tcp << "tcp" << "^127\\.0\\.0\\.1:[0-9]+$";
        QTest::newRow("simulator") << ServedBench::Over::Simulator << "simulator" << "^built-in$";
    }
    void runNamesTheLinkItsTransportReached()
    {
        QFETCH(ServedBench::Over, over);
        QFETCH(QString, driver);
        QFETCH(QString, where);
        sim::SimSettings settings;
        settings.pace = sim::Pace::Instant;
        ServedBench bench(over, settings);
        QVERIFY(bench.serving());
        std::unique_ptr<Transport> transport = bench.transport();
        const TransportName name = transport->name();
        const BatchOptions options = parseBatchOptions({"--batch", "--json", "link.json"});
        QCOMPARE(options.link.reach, LinkOptions::Reach::Default);
        QCOMPARE(runBatch(options, console(), std::move(transport)), BatchExit::Passed);
        const QJsonObject root = QJsonDocument::fromJson(readFile(at(QStringLiteral("link.json")))).object();
        const QJsonObject link = root.value("link").toObject();
        QCOMPARE(link.value("driver").toString(), driver);
        QVERIFY2(QRegularExpression(where).match(link.value("where").toString()).hasMatch(),
                 qPrintable(link.value("where").toString()));
        QCOMPARE(link.value("where").toString(), QString::fromStdString(name.where));
        QCOMPARE(root.value("simulated").toBool(), over == ServedBench::Over::Simulator);
    }

    void jsonHoldsEveryPoint_data()
    {
        QTest::addColumn<bool>("toStandardOutput");
        QTest::newRow("file") << false;
        QTest::newRow("standard output") << true;
    }
    void jsonHoldsEveryPoint()
    {
        QFETCH(bool, toStandardOutput);
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), "[limits]\nsnr-min=200\ngain-max=30\n"));
        const QString json = toStandardOutput ? QStringLiteral("-") : QStringLiteral("run.json");
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--model", "PA-100", "--heading", "Line 3",
                                    "--json", json, "--csv", "run.csv", "--limits", "limits.ini"});
        QCOMPARE(exit, BatchExit::LimitFailed);

        const QByteArray bytes = toStandardOutput ? out : readFile(at(json));
        QJsonParseError problem{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &problem);
        QVERIFY2(problem.error == QJsonParseError::NoError, qPrintable(problem.errorString()));
        const QJsonObject root = document.object();
        QCOMPARE(root.value("program").toString(), QStringLiteral("Tessavox"));
        QCOMPARE(root.value("version").toString(), QStringLiteral("1.48"));
        QCOMPARE(root.value("time").toString(), QStringLiteral("2024-05-06T07:08:09+02:00"));
        QCOMPARE(root.value("dut").toObject().value("model").toString(), QStringLiteral("PA-100"));
        QCOMPARE(root.value("dut").toObject().value("heading").toString(), QStringLiteral("Line 3"));
        QCOMPARE(root.value("inputs").toObject().value("stopHz").toDouble(), 20000.0);
        QCOMPARE(root.value("result").toString(), QStringLiteral("fail"));
        // Who, where and when: the run's identity, its times in UTC, its outcome.
        QCOMPARE(root.value("formatVersion").toInt(), 2);
        QVERIFY2(QUuid::fromString(root.value("runId").toString()).version() == QUuid::Random,
                 qPrintable(root.value("runId").toString()));
        QCOMPARE(root.value("startUtc").toString(), QStringLiteral("2024-05-06T05:08:09.000Z"));
        QCOMPARE(root.value("endUtc").toString(), QStringLiteral("2024-05-06T05:08:09.000Z"));
        QCOMPARE(root.value("simulated").toBool(), true);
        QCOMPARE(root.value("station").toString(), QString::fromStdString(hostStation()));
        QCOMPARE(root.value("outcome").toString(), QStringLiteral("fail"));

        // Every point of the data file, in order, with the same values.
        const QList<QByteArray> csv = readFile(at(QStringLiteral("run.csv"))).split('\n');
        const QJsonArray points = root.value("points").toArray();
        QCOMPARE(points.size(), 31);
        QCOMPARE(root.value("pointCount").toInt(), 30);
        for (int i = 0; i < points.size(); ++i) {
            const QJsonObject point = points[i].toObject();
            const QList<QByteArray> fields = csv.at(8 + i).trimmed().split(',');
            QCOMPARE(point.value("index").toInt(), i);
            QCOMPARE(std::round(point.value("frequencyHz").toDouble() * 10) / 10, fields.at(0).toDouble());
            QVERIFY(std::abs(point.value("levelDb").toDouble() - fields.at(1).toDouble()) <= 0.0005);
            QVERIFY(std::abs(point.value("thdPercent").toDouble() - fields.at(2).toDouble()) <= 0.00005);
        }
        const QJsonArray limits = root.value("limits").toArray();
        QCOMPARE(limits.size(), 2);
        QCOMPARE(limits[0].toObject().value("name").toString(), QStringLiteral("gain-max"));
        QCOMPARE(limits[0].toObject().value("passed").toBool(), true);
        QCOMPARE(limits[1].toObject().value("name").toString(), QStringLiteral("snr-min"));
        QCOMPARE(limits[1].toObject().value("passed").toBool(), false);
        QCOMPARE(limits[1].toObject().value("limit").toDouble(), 200.0);

        // With the JSON on standard output, the summary and verdicts go to standard error.
        const QByteArray verdicts = toStandardOutput ? err : out;
        QVERIFY2(verdicts.contains("PASS gain-max ") && verdicts.contains("FAIL snr-min "), verdicts.constData());
        QVERIFY(verdicts.contains("\nthd-max "));
    }

    // "result" says pass or fail, as it always has; "outcome" says untested
    // where no limit was given. The run is recorded with the same outcome,
    // unless --results none.
    void outcomeInTheJsonAndTheHistory_data()
    {
        QTest::addColumn<QByteArray>("limits");  // the limits file; empty: none
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("no limits") << QByteArray() << QStringList{} << "pass" << "untested" << true;
        QTest::newRow("limits passed") << QByteArray("[limits]\ngain-min=19\n") << QStringList{} << "pass" << "pass"
                                       << true;
        QTest::newRow("a limit failed") << QByteArray("[limits]\ngain-min=25\n") << QStringList{"--station", "line-2"}
                                        << "fail" << "fail" << true;
        QTest::newRow("not recorded") << QByteArray() << QStringList{"--results", "none"} << "pass" << "untested"
                                      << false;
    }
    void outcomeInTheJsonAndTheHistory()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, history);
        QFETCH(QString, result);
        QFETCH(QString, outcome);
        QFETCH(bool, recorded);
        QStringList arguments{"--simulate", "--sim-pace", "instant", "--serial", "0042", "--json", "run.json"};
        if (!limits.isEmpty()) {
            QVERIFY(putFile(at(QStringLiteral("limits.ini")), limits));
            arguments << "--limits" << "limits.ini";
        }
        const BatchExit exit = run(arguments + history);
        QCOMPARE(exit, result == QLatin1String("pass") ? BatchExit::Passed : BatchExit::LimitFailed);
        const QJsonObject root = QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object();
        QCOMPARE(root.value("result").toString(), result);
        QCOMPARE(root.value("outcome").toString(), outcome);

        HistoryDatabase database;
        QVERIFY(database.openLocal(at(QStringLiteral("data/tessavox/history.sqlite"))));
        const std::optional<RunRecord> stored = database.read(root.value("runId").toString().toStdString());
        QCOMPARE(stored.has_value(), recorded);
        if (stored) {
            QCOMPARE(QString::fromLatin1(outcomeName(stored->outcome())), outcome);
            QCOMPARE(QString::fromStdString(stored->station), root.value("station").toString());
            QCOMPARE(runJson(*stored), root);
        }
    }


    // The window judges its record with the batch's own verdicts: the
    // record a batch run kept, read back from the history, judged against
    // its limits file as the window judges (judgeRecord), gives the limits
    // the batch run stored, value for value, passed or failed alike. The run
    // names the file it was judged by, as this run found it, and its hash.
    void windowJudgesARecordAsTheBatchDid_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QStringList>("bench");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("gain too low") << QByteArray("[limits]\ngain-min=25\n") << QStringList{} << "fail";
        QTest::newRow("every figure passes")
            << QByteArray("[limits]\ngain-min=19\ngain-max=21\nsnr-min=60\nflatness-max=1\nthd-max=0.05\n")
            << QStringList{} << "pass";
        QTest::newRow("a low high corner")
            << QByteArray("[limits]\r\nflatness-max=1\r\nthd-max=1\r\n") << QStringList{"--sim-high-corner", "2000"}
            << "fail";
        QTest::newRow("the powers") << QByteArray("[limits]\npower-1pct-min=60\npower-10pct-min=120\ngain-max=30\n")
                                    << QStringList{"--power-sweep"} << "fail";
        QTest::newRow("a power not reached") << QByteArray("[limits]\npower-1pct-min=40\n")
                                             << QStringList{"--power-sweep", "--power-max", "50"} << "fail";
        QTest::newRow("an oscillating amplifier")
            << QByteArray("\xEF\xBB\xBF[limits]\ngain-min=19\npower-1pct-min=30\n")
            << QStringList{"--power-sweep", "--sim-jump", "25:3"} << "fail";
    }
    void windowJudgesARecordAsTheBatchDid()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, bench);
        QFETCH(QString, outcome);
        QVERIFY(putFile(at(QStringLiteral("judged.ini")), limits));
        const BatchExit exit = run(QStringList{"--simulate", "--sim-pace", "instant", "--limits", "judged.ini",
                                               "--json", "run.json"}
                                   + bench);
        QCOMPARE(exit, outcome == QLatin1String("pass") ? BatchExit::Passed : BatchExit::LimitFailed);
        const QJsonObject root = QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object();
        QCOMPARE(root.value("outcome").toString(), outcome);

        HistoryDatabase database;
        QVERIFY(database.openLocal(at(QStringLiteral("data/tessavox/history.sqlite"))));
        const std::optional<RunRecord> stored = database.read(root.value("runId").toString().toStdString());
        QVERIFY2(stored, qPrintable(database.problem()));
        const LimitsRead read = readLimitsFile(at(QStringLiteral("judged.ini")));
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        const std::vector<JudgedLimit> judged = judgeRecord(stored->record, read.limits);
        QCOMPARE(judged.size(), read.limits.size());
        QCOMPARE(judged, stored->limits);
        QCOMPARE(QString::fromLatin1(outcomeName(outcomeOf(judged))), outcome);
        // Each line the batch printed is the verdict the window would show.
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const LimitVerdict& verdict : judgeLimits(read.limits, measuredFigures(stored->record)))
            QVERIFY2(lines.contains(QString::fromStdString(verdict.line())), verdict.line().c_str());

        QCOMPARE(QString::fromStdString(stored->limitsPath), QFileInfo(at(QStringLiteral("judged.ini"))).canonicalFilePath());
        QCOMPARE(stored->limitsSha256, QCryptographicHash::hash(limits, QCryptographicHash::Sha256).toHex().toStdString());
        QCOMPARE(stored->limitsSha256, read.sha256);
        QCOMPARE(stored->operatorName, std::string());
        QCOMPARE(stored->planName, std::string());
        QCOMPARE(root.value("limitsFile").toObject().value("sha256").toString(), QString::fromStdString(read.sha256));
    }

    // A response mask against an amplifier whose top corner is 2 kHz: +/-1 dB
    // over the audio band fails at every point from the corner up, which the
    // JSON names with the mask's bounds there; +1/-30 dB passes. A mask
    // failed alone fails the run, in its exit code, its JSON and the history.
    void responseMaskAgainstALowHighCorner_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("+/-1 dB") << QByteArray("[response-mask]\n20 = -1, 1\n20000 = -1, 1\n") << "fail";
        QTest::newRow("+/-1 dB beside limits that pass")
            << QByteArray("[limits]\ngain-min=10\n[response-mask]\n20 = -1, 1\n20000 = -1, 1\n") << "fail";
        QTest::newRow("+1/-30 dB") << QByteArray("[response-mask]\n20 = -30, 1\n20000 = -30, 1\n") << "pass";
        QTest::newRow("+1/-30 dB with a THD mask") << QByteArray("[response-mask]\n20=-30,1\n20000=-30,1\n"
                                                                 "[thd-mask]\n20=1\n20000=1\n")
                                                   << "pass";
    }
    void responseMaskAgainstALowHighCorner()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QString, outcome);
        QVERIFY(putFile(at(QStringLiteral("masks.ini")), limits));
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--sim-high-corner", "2000", "--limits",
                                    "masks.ini", "--json", "run.json"});
        QCOMPARE(exit, outcome == QLatin1String("pass") ? BatchExit::Passed : BatchExit::LimitFailed);
        const QJsonObject root = QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object();
        QCOMPARE(root.value("outcome").toString(), outcome);
        QCOMPARE(root.value("result").toString(), outcome);
        const QJsonArray masks = root.value("masks").toArray();
        QCOMPARE(masks.size(), limits.contains("[thd-mask]") ? 2 : 1);
        const QJsonObject response = masks[0].toObject();
        QCOMPARE(response.value("name").toString(), QStringLiteral("response-mask"));
        QCOMPARE(response.value("passed").toBool(), outcome == QLatin1String("pass"));
        const QJsonArray failures = response.value("failures").toArray();
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (outcome == QLatin1String("pass")) {
            QVERIFY(failures.isEmpty());
            QVERIFY2(lines.contains(QStringLiteral("PASS response-mask (31 points)")), out.constData());
        } else {
            // Every point from the corner to 20 kHz fails, and none below 1 kHz.
            QList<double> failed;
            for (const QJsonValue& each : failures) {
                const QJsonObject failure = each.toObject();
                QCOMPARE(failure.keys(), (QStringList{"high", "low", "value", "x"}));
                QCOMPARE(failure.value("low").toDouble(), -1.0);
                QCOMPARE(failure.value("high").toDouble(), 1.0);
                QVERIFY(failure.value("value").toDouble() < -1);
                QVERIFY(failure.value("x").toDouble() > 1000);
                failed << failure.value("x").toDouble();
            }
            int aboveTheCorner = 0;
            for (const QJsonValue& each : root.value("points").toArray()) {
                const double hz = std::round(each.toObject().value("frequencyHz").toDouble() * 10) / 10;
                if (hz >= 2000 && hz <= 20000) {
                    QVERIFY2(failed.contains(hz), qPrintable(QString::number(hz)));
                    ++aboveTheCorner;
                }
            }
            QVERIFY(aboveTheCorner >= 10);
            QVERIFY2(lines.contains(QStringLiteral("FAIL response-mask at 20000 Hz: %1 dB, below -1")
                                        .arg(failures.last().toObject().value("value").toDouble())),
                     out.constData());
        }
        if (limits.contains("gain-min"))
            QCOMPARE(root.value("limits").toArray().first().toObject().value("passed").toBool(), true);

        // The history reads the run back with its masks and its verdict.
        HistoryDatabase database;
        QVERIFY(database.openLocal(at(QStringLiteral("data/tessavox/history.sqlite"))));
        const std::optional<RunRecord> stored = database.read(root.value("runId").toString().toStdString());
        QVERIFY2(stored, qPrintable(database.problem()));
        QCOMPARE(QString::fromLatin1(outcomeName(stored->outcome())), outcome);
        QCOMPARE(runJson(*stored), root);
        const LimitsRead read = readLimitsFile(at(QStringLiteral("masks.ini")));
        QCOMPARE(judgeMasks(stored->record, read.masks), stored->masks);
        RunFilter filter;
        filter.outcome = outcomeNamed(outcome.toStdString());
        const std::optional<std::vector<RunSummary>> listed = database.list(filter);
        QVERIFY(listed);
        QVERIFY(std::any_of(listed->begin(), listed->end(), [&root](const RunSummary& summary) {
            return QString::fromStdString(summary.runId) == root.value("runId").toString();
        }));
    }

    // --power-sweep adds the power sweep as a fourth phase: the JSON's
    // "power" object with every step and the powers at 1 % and 10 % THD+N,
    // which match the simulated amplifier's model, its steps in the power
    // file, and the data file as without it.
    void powerSweepAsAFourthPhase_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<double>("at1");   // W, the model's
        QTest::addColumn<double>("at10");
        // THD+N is 10 % x (output / clip)^8 below clipping: 1 % at an output
        // of clip x 0.1^(1/8), 10 % just at clipping.
        QTest::newRow("clip 30 V") << "30" << 900 * std::pow(0.1, 0.25) / 8 << 900.0 / 8;
        QTest::newRow("clip 20 V, (20/30)^2 of those") << "20" << 400 * std::pow(0.1, 0.25) / 8 << 400.0 / 8;
    }
    void powerSweepAsAFourthPhase()
    {
        QFETCH(QString, clip);
        QFETCH(double, at1);
        QFETCH(double, at10);
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--sim-clip", clip, "--csv", "plain.csv"}),
                 BatchExit::Passed);
        const QByteArray plain = readFile(at(QStringLiteral("plain.csv")));
        QVERIFY(!out.contains("power"));
        out.clear();
        err.clear();
        sleeps = 0;
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--sim-clip", clip, "--power-sweep",
                                    "--json", "-", "--power-csv", "power.csv", "--csv", "run.csv"});
        QCOMPARE(exit, BatchExit::Passed);
        QCOMPARE(withoutTime(readFile(at(QStringLiteral("run.csv")))), withoutTime(plain));

        const QJsonObject root = QJsonDocument::fromJson(out).object();
        const QJsonObject power = root.value("power").toObject();
        QCOMPARE(power.value("frequencyHz").toDouble(), 1000.0);
        QCOMPARE(power.value("loadOhms").toDouble(), 8.0);
        QCOMPARE(power.value("stopThdPercent").toDouble(), 10.0);
        QVERIFY(power.value("maxPowerW").isNull());
        QCOMPARE(power.value("end").toString(), QStringLiteral("thd"));
        const double measured1 = power.value("powerAt1PercentW").toDouble();
        const double measured10 = power.value("powerAt10PercentW").toDouble();
        QVERIFY2(std::fabs(measured1 / at1 - 1) < 0.02, qPrintable(QString::number(measured1)));
        QVERIFY2(std::fabs(measured10 / at10 - 1) < 0.02, qPrintable(QString::number(measured10)));
        const QJsonArray points = power.value("points").toArray();
        QVERIFY(points.size() > 10);
        for (const QJsonValue& value : points) {
            const QJsonObject point = value.toObject();
            QCOMPARE(point.keys(), (QStringList{"outputVrms", "powerW", "sourceVrms", "thdPercent"}));
            const double output = point.value("outputVrms").toDouble();
            QCOMPARE(point.value("powerW").toDouble(), output * output / 8);
        }
        QVERIFY(points.last().toObject().value("thdPercent").toDouble() >= 10);

        // The power file: a header line, then one line per step, as the JSON's.
        const QList<QByteArray> rows = readFile(at(QStringLiteral("power.csv"))).split('\n');
        QCOMPARE(rows.size(), points.size() + 2);
        QCOMPARE(rows.first(), QByteArray("\"Source Vrms\",\"Output Vrms\",\"Power W\",\"THD+N %\"\r"));
        for (int i = 0; i < points.size(); ++i) {
            const QList<QByteArray> fields = rows.at(i + 1).trimmed().split(',');
            const QJsonObject point = points[i].toObject();
            QCOMPARE(fields.at(0).toDouble(), point.value("sourceVrms").toDouble());
            QCOMPARE(fields.at(1).toDouble(), point.value("outputVrms").toDouble());
            QVERIFY(std::fabs(fields.at(2).toDouble() / point.value("powerW").toDouble() - 1) < 1e-4);
            QCOMPARE(fields.at(3).toDouble(), point.value("thdPercent").toDouble());
        }

        // The summary, on standard error with the JSON on standard output.
        const QStringList lines = errLines();
        QVERIFY(lines.contains(QStringLiteral("phase 4 of 4: power sweep")));
        QVERIFY(lines.contains(QStringLiteral("power sweep: 1 step, THD+N 0.1001 %")));
        QVERIFY(lines.contains(QStringLiteral("power-1pct %1 W").arg(QString::fromStdString(formatNumber(measured1, "#0.00")))));
        QVERIFY(lines.contains(QStringLiteral("power-10pct %1 W").arg(QString::fromStdString(formatNumber(measured10, "#0.00")))));
        // The gain before it, as before every phase; standby after it.
        QCOMPARE(linesOf(*written).back(), std::string("CL ++loc"));
        const std::vector<std::string> sent = linesOf(*written);
        QCOMPARE(std::count(sent.begin(), sent.end(), std::string("AU FR1KZ AP 100MV M1 L1 T3")), 4);
        QCOMPARE(sleeps, 4);
    }

    // The power limits judge the figures as the summary prints them; a power
    // the sweep did not reach fails its limit.
    void powerLimits_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<BatchExit>("exit");
        QTest::addColumn<QStringList>("verdicts");
        QTest::newRow("both pass") << QByteArray("[limits]\npower-1pct-min=60\npower-10pct-min=100\n") << QStringList{}
                                   << BatchExit::Passed << QStringList{"PASS power-1pct-min", "PASS power-10pct-min"};
        QTest::newRow("10 % too low") << QByteArray("[limits]\npower-10pct-min=120\n") << QStringList{}
                                      << BatchExit::LimitFailed << QStringList{"FAIL power-10pct-min"};
        QTest::newRow("not reached below the maximum power")
            << QByteArray("[limits]\npower-1pct-min=40\n") << QStringList{"--power-max", "50"}
            << BatchExit::LimitFailed << QStringList{"FAIL power-1pct-min not reached >= 40"};
    }
    void powerLimits()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, arguments);
        QFETCH(BatchExit, exit);
        QFETCH(QStringList, verdicts);
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), limits));
        QCOMPARE(run(QStringList{"--simulate", "--sim-pace", "instant", "--power-sweep", "--limits", "limits.ini",
                                 "--json", "run.json"}
                     + arguments),
                 exit);
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& verdict : verdicts) {
            const auto found = std::find_if(lines.begin(), lines.end(),
                                            [&](const QString& line) { return line.startsWith(verdict); });
            QVERIFY2(found != lines.end(), qPrintable(verdict + " | " + lines.join('|')));
        }
        const QJsonArray judged =
            QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object().value("limits").toArray();
        QCOMPARE(judged.size(), verdicts.size());
        for (const QJsonValue& value : judged) {
            const QJsonObject verdict = value.toObject();
            if (verdict.value("name").toString() == QLatin1String("power-1pct-min") && !arguments.isEmpty())
                QVERIFY(verdict.value("measured").isNull());
        }
        if (!arguments.isEmpty()) {
            const QJsonObject power =
                QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object().value("power").toObject();
            QCOMPARE(power.value("end").toString(), QStringLiteral("max-power"));
            QVERIFY(power.value("powerAt1PercentW").isNull());
            QVERIFY(power.value("powerAt10PercentW").isNull());
            QVERIFY(lines.contains(QStringLiteral("power-1pct not reached")));
        }
    }

    // An amplifier that breaks into oscillation during the power sweep: the
    // sweep ends at the step that showed it, standby straight after its
    // level line, with the message naming the step. The summary says where;
    // the powers before it are printed, yet no power limit passes. The files
    // hold the step, its level alone.
    void oscillatingAmplifierPassesNoPowerLimit_data()
    {
        QTest::addColumn<QString>("jump");
        QTest::addColumn<bool>("reaches1");  // 1 % THD+N before the jump: 63 W, above its limit
        QTest::newRow("output x2 from 10 V") << "10" << false;
        QTest::newRow("output x3 near the top") << "25:3" << true;
    }
    void oscillatingAmplifierPassesNoPowerLimit()
    {
        QFETCH(QString, jump);
        QFETCH(bool, reaches1);
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), "[limits]\npower-1pct-min=60\npower-10pct-min=100\n"));
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--sim-jump", jump, "--power-sweep", "--limits",
                      "limits.ini", "--json", "run.json", "--power-csv", "power.csv"}),
                 BatchExit::LimitFailed);
        const QJsonObject root = QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object();
        const QJsonObject power = root.value("power").toObject();
        QCOMPARE(power.value("end").toString(), QStringLiteral("implausible-output"));
        const QJsonArray points = power.value("points").toArray();
        const qsizetype steps = points.size();
        QVERIFY(points.last().toObject().value("thdPercent").isNull());
        QVERIFY(!points.last().toObject().value("outputVrms").isNull());
        QCOMPARE(!power.value("powerAt1PercentW").isNull(), reaches1);
        QVERIFY(power.value("powerAt10PercentW").isNull());
        for (const QJsonValue& limit : root.value("limits").toArray())
            QVERIFY(!limit.toObject().value("passed").toBool());
        QCOMPARE(root.value("outcome").toString(), QStringLiteral("fail"));
        // The step's line in the power file: its level, no THD+N.
        const QList<QByteArray> rows = readFile(at(QStringLiteral("power.csv"))).split('\n');
        QCOMPARE(rows.size(), steps + 2);
        QVERIFY2(rows.at(steps).endsWith(",\r"), rows.at(steps).constData());

        const QString where = QStringLiteral("power sweep implausible at step %1").arg(steps);
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("power-sweep implausible at step %1").arg(steps)), qPrintable(lines.join('|')));
        QVERIFY(lines.contains(QStringLiteral("power-10pct not reached")));
        QVERIFY(lines.contains(QStringLiteral("FAIL power-10pct-min not reached >= 100 (%1)").arg(where)));
        const QString at1 = reaches1 ? QString::fromStdString(powerFigureText(power.value("powerAt1PercentW").toDouble()))
                                     : QStringLiteral("not reached");
        QVERIFY2(lines.contains(QStringLiteral("FAIL power-1pct-min %1 >= 60 (%2)").arg(at1, where)),
                 qPrintable(lines.join('|')));
        QVERIFY2(err.contains(QStringLiteral("Output level rose ").toUtf8())
                     && err.contains(QStringLiteral(" dB at power sweep step %1 for a source step of ").arg(steps).toUtf8())
                     && err.contains("The amplifier may be oscillating- aborting test."),
                 err.constData());
        // Its progress line: the level read, its THD+N never.
        QVERIFY(errLines().contains(QStringLiteral("power sweep: %1 steps, THD+N not measured").arg(steps)));
        // No THD+N line after the step's level: standby, then back to local.
        const std::vector<std::string> sent = linesOf(*written);
        QCOMPARE(sent.back(), std::string("CL ++loc"));
        QCOMPARE(sent[sent.size() - 2], std::string("W0 AP0VL FR1000HZ M1 T0"));
        QVERIFY(sent[sent.size() - 3].find(" M1 L2 T3") != std::string::npos);
    }

    // A gain that expands past --power-max, beyond what the last step
    // predicted: the sweep ends at the step whose measured power passed it,
    // at once and saying so, not on to twice the maximum.
    void expandingGainStopsAtTheMaximum()
    {
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--sim-expand", "6.92", "--sim-clip", "100",
                      "--power-sweep", "--power-max", "80", "--json", "run.json"}),
                 BatchExit::Passed);
        const QJsonObject power =
            QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object().value("power").toObject();
        QCOMPARE(power.value("end").toString(), QStringLiteral("max-power-passed"));
        const QJsonArray points = power.value("points").toArray();
        for (qsizetype i = 0; i + 1 < points.size(); ++i)
            QVERIFY(points[i].toObject().value("powerW").toDouble() <= 80);
        const QJsonObject last = points.last().toObject();
        const double watts = last.value("powerW").toDouble();
        QVERIFY2(watts > 80 && watts < 100, qPrintable(QString::number(watts)));
        QVERIFY(last.value("thdPercent").isNull());
        const QString message = QStringLiteral("Output power %1 W at power sweep step %2 is beyond the maximum power "
                                               "of 80.00 W- aborting test.")
                                    .arg(QString::fromStdString(powerFigureText(watts)))
                                    .arg(points.size());
        QVERIFY2(errLines().contains(message), err.constData());
        const std::vector<std::string> sent = linesOf(*written);
        QCOMPARE(sent[sent.size() - 2], std::string("W0 AP0VL FR1000HZ M1 T0"));
        QVERIFY(sent[sent.size() - 3].find(" M1 L2 T3") != std::string::npos);
    }

    // A headphone amplifier's powers below a milliwatt: judged as measured
    // (0.067 mW fails 0.1 mW; four decimals of a watt would print both
    // 0.0001 and pass it), printed with the digits that show them, and kept
    // whole in the JSON.
    void subMilliwattPowersAreJudgedAsMeasured()
    {
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), "[limits]\npower-10pct-min=0.0001\n"));
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--sim-gain", "1", "--sim-clip", "0.2", "--output-level",
                      "0.1", "--load", "600", "--power-sweep", "--limits", "limits.ini", "--json", "run.json"}),
                 BatchExit::LimitFailed);
        const QJsonObject root = QJsonDocument::fromJson(readFile(at(QStringLiteral("run.json")))).object();
        const double at10 = root.value("power").toObject().value("powerAt10PercentW").toDouble();
        // 0.2 V into 600 ohms: 0.067 mW.
        QVERIFY2(std::fabs(at10 / (0.04 / 600) - 1) < 0.02, qPrintable(QString::number(at10)));
        const QString shown = QString::fromStdString(powerFigureText(at10));
        // Two significant digits: "0.000067".
        QCOMPARE(shown.size(), 8);
        QCOMPARE(shown.left(6), QStringLiteral("0.0000"));
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("power-10pct %1 W").arg(shown)), qPrintable(lines.join('|')));
        QVERIFY2(lines.contains(QStringLiteral("FAIL power-10pct-min %1 >= 0.0001").arg(shown)), qPrintable(lines.join('|')));
        const QJsonObject verdict = root.value("limits").toArray().first().toObject();
        QCOMPARE(verdict.value("measured").toDouble(), at10);
        QVERIFY(!verdict.value("passed").toBool());
    }

    // Power limits the run cannot judge are refused before anything is sent.
    void powerLimitsRefused_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no power sweep") << QByteArray("[limits]\npower-1pct-min=60\n") << QStringList{}
                                        << "limits file limits.ini: power-1pct-min needs --power-sweep";
        QTest::newRow("stopped before 10 %") << QByteArray("[limits]\npower-10pct-min=100\n")
                                             << QStringList{"--power-sweep", "--power-stop-thd", "3"}
                                             << "power-10pct-min needs a power sweep that goes on to 10 % THD+N, "
                                                "but --power-stop-thd 3 stops it before";
        QTest::newRow("stopped before 1 %") << QByteArray("[limits]\npower-1pct-min=60\n")
                                            << QStringList{"--power-sweep", "--power-stop-thd", "0.5"}
                                            << "power-1pct-min needs a power sweep that goes on to 1 % THD+N";
    }
    void powerLimitsRefused()
    {
        QFETCH(QByteArray, limits);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), limits));
        useScriptedController();
        QCOMPARE(run(arguments + QStringList{"--limits", "limits.ini"}), BatchExit::BadOptions);
        QVERIFY(fake->log.empty());
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
    }

    // An analyzer error in the power sweep fails its phase: nothing is written.
    void failedPowerSweepWritesNothing()
    {
        useScriptedController();
        // The three phases as the scripted bench gives them, then the power
        // sweep's gain and its first step's level; its THD+N reading is an error.
        fake->queueReading("+20000E-04\r\n");
        fake->queueReading("+80000E-03\r\n");
        for (int phase = 0; phase < 2; ++phase) {
            fake->queueReading("+20000E-04\r\n");
            fake->queueReading("+10000E-04\r\n", 31);
        }
        fake->queueReading("+20000E-04\r\n");
        fake->queueReading("+10000E-05\r\n");
        fake->queueReading("+90096E+05\r\n");
        QCOMPARE(run({"--power-sweep", "--csv", "run.csv", "--power-csv", "power.csv"}), BatchExit::NotMeasured);
        QVERIFY2(err.contains("The analyzer reported error 96"), err.constData());
        QVERIFY(err.contains("tessavox: phase 4 of 4 (power sweep) could not be measured; no file was written\n"));
        QCOMPARE(filesHere(), QStringList{});
        const std::vector<std::string> lines = linesOf(*written);
        // The standby the error reading left, then the disconnection.
        QCOMPARE(lines[lines.size() - 3], std::string("FR10000E-1HZ AP50000E-7VL M3 L2 T3"));
        QCOMPARE(lines[lines.size() - 2], std::string("W0 AP0VL FR1000HZ M1 T0"));
        QCOMPARE(lines.back(), std::string("CL ++loc"));
    }

    void progressForALog()
    {
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--points-per-decade", "3"}), BatchExit::Passed);
        const QStringList lines = errLines();
        QCOMPARE(lines.first(), QStringLiteral("phase 1 of 3: signal-to-noise"));
        const qsizetype response = lines.indexOf(QStringLiteral("phase 2 of 3: response sweep"));
        const qsizetype thd = lines.indexOf(QStringLiteral("phase 3 of 3: THD sweep"));
        QVERIFY(response > 0 && thd > response);
        // The message comes before the sweep's points; the points count up to the
        // plan as it stands after falling back to 10 per decade.
        QCOMPARE(lines.at(response + 1), pointsMessageLine);
        for (int i = 1; i <= 31; ++i)
            QCOMPARE(lines.at(response + 1 + i), QStringLiteral("response sweep: %1 of 31 points").arg(i));
        QCOMPARE(lines.last(), QStringLiteral("THD sweep: 31 of 31 points"));
    }

    void progressOnATerminal()
    {
        terminal = true;
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--points-per-decade", "3"}), BatchExit::Passed);
        // Only messages end a line; the progress is drawn over itself and gone at the end.
        QCOMPARE(errLines().size(), 3);
        const QList<QByteArray> lines = err.split('\n');
        QVERIFY(lines[1].endsWith(pointsMessageLine.toUtf8()));
        QVERIFY(err.contains("\rresponse sweep: 17 of 31 points"));
        QVERIFY(err.contains("\rphase 3 of 3: THD sweep        \rphase 3 of 3: THD sweep"));
        const QByteArray last = "THD sweep: 31 of 31 points";
        QVERIFY(err.endsWith("\r" + last + "\r" + QByteArray(last.size(), ' ') + "\r"));
    }

    // As many words as the dialog takes, whatever separates them.
    void fortyFiveWordsPass_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::newRow("blanks") << " ";
        QTest::newRow("LF") << "\n";
        QTest::newRow("CR LF") << "\r\n";
        QTest::newRow("CR") << "\r";
    }
    void fortyFiveWordsPass()
    {
        QFETCH(QString, separator);
        const QString comments = QString(QStringLiteral("w") + separator).repeated(44) + QStringLiteral("w");
        QCOMPARE(::commentWordCount(comments.toStdString()), maxCommentWords);
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--comments", comments}), BatchExit::Passed);
        QVERIFY2(!err.contains("Word count"), err.constData());
    }

    void dutTextsFromTheSettingsFile()
    {
        const QByteArray settings = "[8903_TEXT]\r\nHeading=Line 3\r\nModel=PA-7\r\nSerial=0001\r\nComments=as built\r\n";
        QVERIFY(putFile(at(QStringLiteral("tessavox.ini")), settings));
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--serial", "0002", "--csv", "run.csv"}),
                 BatchExit::Passed);
        const QList<QByteArray> lines = readFile(at(QStringLiteral("run.csv"))).split('\n');
        QCOMPARE(lines.at(1), QByteArray("\"model\",\"PA-7\"\r"));
        QCOMPARE(lines.at(2), QByteArray("\"serial\",\"0002\"\r"));
        QCOMPARE(lines.at(3), QByteArray("\"comments\",\"as built\"\r"));
        QCOMPARE(readFile(at(QStringLiteral("tessavox.ini"))), settings);  // never written
    }

    void noSettingsFileIsMade()
    {
        QCOMPARE(run({"--simulate", "--sim-pace", "instant"}), BatchExit::Passed);
        QCOMPARE(filesHere(), QStringList{});
    }

    // --save-to: each result file its own option does not name goes into the
    // folder under the unit's name, from the serial and the start in UTC (the
    // clock says 07:08:09 at UTC+2); a second unit of that serial in that
    // second keeps the first one's files, and no claim is left behind.
    void saveToNamesFilesFromTheSerial_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("inFolder");  // the names after the stem, after the first run
        QTest::addColumn<QStringList>("here");      // files named by their own options
        QTest::newRow("all four") << QStringList{"--power-sweep"}
                                  << QStringList{"-power.csv", ".csv", ".json", ".pdf"} << QStringList{};
        QTest::newRow("no power sweep, no power file") << QStringList{} << QStringList{".csv", ".json", ".pdf"}
                                                       << QStringList{};
        QTest::newRow("the data file named") << QStringList{"--csv", "own.csv"} << QStringList{".json", ".pdf"}
                                             << QStringList{"own.csv"};
        QTest::newRow("the JSON to standard output") << QStringList{"--json", "-"} << QStringList{".csv", ".pdf"}
                                                     << QStringList{};
    }
    void saveToNamesFilesFromTheSerial()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, inFolder);
        QFETCH(QStringList, here);
        QDir(at(QStringLiteral("units"))).removeRecursively();
        const QString folder = at(QStringLiteral("units/line 3"));
        const QStringList options =
            QStringList{"--simulate", "--sim-pace", "instant", "--serial", "SN/42", "--save-to", "units/line 3"}
            + arguments;
        const auto names = [](const QString& stem, const QStringList& endings) {
            QStringList list;
            for (const QString& ending : endings)
                list << stem + ending;
            list.sort();
            return list;
        };
        const QString stem = QStringLiteral("SN_42_20240506T050809Z");
        QCOMPARE(run(options), BatchExit::Passed);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), names(stem, inFolder));
        QCOMPARE(filesHere(), here);
        QMap<QString, QByteArray> first;
        for (const QString& name : names(stem, inFolder))
            first.insert(name, readFile(folder + "/" + name));
        if (first.contains(stem + ".csv"))
            QVERIFY(first[stem + ".csv"].contains("\"SN/42\""));
        if (first.contains(stem + ".pdf"))
            QVERIFY(first[stem + ".pdf"].startsWith("%PDF-"));
        if (first.contains(stem + ".json")) {
            const QJsonObject json = QJsonDocument::fromJson(first[stem + ".json"]).object();
            QCOMPARE(json.value("startUtc").toString(), QStringLiteral("2024-05-06T05:08:09.000Z"));
            QCOMPARE(json.value("dut").toObject().value("serial").toString(), QStringLiteral("SN/42"));
        }
        if (arguments.contains(QStringLiteral("-")))
            QVERIFY(out.startsWith("{"));

        out.clear();
        err.clear();
        QCOMPARE(run(options), BatchExit::Passed);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 names(stem, inFolder) + names(stem + "_2", inFolder));
        for (auto file = first.cbegin(); file != first.cend(); ++file)
            QCOMPARE(readFile(folder + "/" + file.key()), file.value());
        QVERIFY2(errLines().filter(QStringLiteral("tessavox:")).isEmpty(), err.constData());
        QDir(at(QStringLiteral("units"))).removeRecursively();
    }

    // A folder that cannot be made is refused before anything is sent.
    void saveToFolderThatCannotBeMade()
    {
        QVERIFY(putFile(at(QStringLiteral("plain")), "a file"));
        QCOMPARE(run({"--simulate", "--save-to", "plain/units"}), BatchExit::BadOptions);
        QCOMPARE(*written, std::string());
        QCOMPARE(errLines(), QStringList{QStringLiteral("tessavox: --save-to: plain/units could not be made: %1 is "
                                                        "a file, not a folder")
                                             .arg(at(QStringLiteral("plain")))});
        QCOMPARE(filesHere(), QStringList{"plain"});
    }

    // All result files are put in place together: when one cannot be written,
    // an earlier file of another name stays as it was.
    void failedFileReplacesNothing()
    {
        QVERIFY(putFile(at(QStringLiteral("run.csv")), "earlier run\r\n"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("reports")));
        onSleep = [this](int sleep) {
            if (sleep == 3)  // the report's folder goes while the last phase runs
                QDir(at(QStringLiteral("reports"))).removeRecursively();
        };
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--csv", "run.csv", "--pdf", "reports/run.pdf"});
        QCOMPARE(exit, BatchExit::NotWritten);
        QVERIFY2(err.contains("--pdf reports/run.pdf"), err.constData());
        QCOMPARE(readFile(at(QStringLiteral("run.csv"))), QByteArray("earlier run\r\n"));
        QCOMPARE(filesHere(), QStringList{"run.csv"});
        QVERIFY(out.startsWith("gain "));  // what was measured is still reported
    }

    void replacesAnEarlierFileWhole()
    {
        QVERIFY(putFile(at(QStringLiteral("run.pdf")), "earlier report"));
        QFile::setPermissions(at(QStringLiteral("run.pdf")), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--pdf", "run.pdf"}), BatchExit::Passed);
        QVERIFY(readFile(at(QStringLiteral("run.pdf"))).startsWith("%PDF"));
        QCOMPARE(QFile::permissions(at(QStringLiteral("run.pdf"))),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(filesHere(), QStringList{"run.pdf"});
    }

    // Standard output or error that takes nothing costs no measurement: the
    // run goes on, writes its files and lets the analyzer go. Only the JSON
    // it was to write to standard output ends it with exit code 4.
    void streamsThatTakeNothing_data()
    {
        QTest::addColumn<int>("outFails");
        QTest::addColumn<int>("errFails");
        QTest::addColumn<bool>("jsonToOut");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");  // on standard error, when it takes it
        QTest::newRow("no reader of standard output") << EPIPE << 0 << false << 0 << "";
        QTest::newRow("no reader of standard error") << 0 << EPIPE << false << 0 << "";
        QTest::newRow("both closed") << EBADF << EBADF << false << 0 << "";
        QTest::newRow("JSON on a closed standard output")
            << EBADF << 0 << true << 4
            << "tessavox: the JSON could not be written to standard output: Bad file descriptor (the files were "
               "written: --csv run.csv)\n";
        QTest::newRow("JSON on a full standard output")
            << ENOSPC << 0 << true << 4
            << "tessavox: the JSON could not be written to standard output: No space left on device";
        QTest::newRow("JSON with nowhere to go at all") << EPIPE << EPIPE << true << 4 << "";
    }
    void streamsThatTakeNothing()
    {
        QFETCH(int, outFails);
        QFETCH(int, errFails);
        QFETCH(bool, jsonToOut);
        QFETCH(QString, message);
        outError = outFails;
        errError = errFails;
        QStringList arguments{"--simulate", "--sim-pace", "instant", "--csv", "run.csv"};
        if (jsonToOut)
            arguments << "--json" << "-";
        const BatchExit exit = run(arguments);
        QTEST(int(exit), "exitCode");
        QVERIFY(readFile(at(QStringLiteral("run.csv"))).contains("\"points\",30\r\n"));
        QCOMPARE(filesHere(), QStringList{"run.csv"});
        QCOMPARE(linesOf(*written).back(), std::string("CL ++loc"));
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
    }

    // A full disk: the message names the file as the user named it, with the
    // system's reason, and no file is replaced.
    void fullDiskNamesTheFile_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("file");
        QTest::newRow("data file") << "--csv" << "run.csv";
        QTest::newRow("report") << "--pdf" << "run.pdf";
        QTest::newRow("JSON") << "--json" << "run.json";
    }
    void fullDiskNamesTheFile()
    {
        QFETCH(QString, option);
        QFETCH(QString, file);
        QVERIFY(putFile(at(file), "earlier"));
        BatchExit exit = BatchExit::Passed;
        {
            const FileSizeLimit full(64);
            QVERIFY(full.active());
            exit = run({"--simulate", "--sim-pace", "instant", option, file});
        }
        QCOMPARE(exit, BatchExit::NotWritten);
        const QByteArray said = QStringLiteral("tessavox: %1 %2 could not be written: File too large\n").arg(option, file).toUtf8();
        QVERIFY2(err.contains(said), err.constData());
        QVERIFY2(!err.contains(".tessavox-"), err.constData());
        QVERIFY(err.endsWith("tessavox: all was measured, but no result file was written or replaced\n"));
        QCOMPARE(readFile(at(file)), QByteArray("earlier"));
        QCOMPARE(filesHere(), QStringList{file});
    }

    // One file under two names, the limits and the settings file among them,
    // is refused before anything is sent, and nothing is written.
    void oneFileUnderTwoNames_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("symbolic link") << "link" << QStringList{"--csv", "r.csv", "--pdf", "link.pdf"}
                                       << "tessavox: --csv r.csv and --pdf link.pdf are one file under two names\n";
        QTest::newRow("hard link") << "hard" << QStringList{"--csv", "r.csv", "--json", "hard.json"}
                                   << "tessavox: --csv r.csv and --json hard.json are one file under two names\n";
        QTest::newRow("limits by symbolic link")
            << "link" << QStringList{"--limits", "r.csv", "--json", "link.pdf"}
            << "tessavox: --limits r.csv and --json link.pdf are one file under two names\n";
        QTest::newRow("limits by hard link") << "hard" << QStringList{"--limits", "hard.json", "--csv", "r.csv"}
                                             << "tessavox: --limits hard.json and --csv r.csv are one file under two names\n";
        QTest::newRow("linked folder") << "folder" << QStringList{"--csv", "d/x.csv", "--pdf", "dl/x.csv"}
                                       << "tessavox: --csv d/x.csv and --pdf dl/x.csv are one file under two names\n";
        QTest::newRow("the settings file") << "settings" << QStringList{"--csv", "tessavox.ini"}
                                           << "tessavox.ini and --csv tessavox.ini are one file under two names\n";
    }
    void oneFileUnderTwoNames()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const QByteArray limits = "[limits]\ngain-min=10\n";
        QVERIFY(putFile(at(QStringLiteral("r.csv")), limits));
        auto tidy = qScopeGuard([this] {
            QDir(at(QStringLiteral("d"))).removeRecursively();
            QFile::remove(at(QStringLiteral("dl")));
        });
        if (layout == "link")
            QVERIFY(QFile::link(QStringLiteral("r.csv"), at(QStringLiteral("link.pdf"))));
        if (layout == "hard")
            QCOMPARE(::link("r.csv", "hard.json"), 0);
        if (layout == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("d")));
            QVERIFY(QFile::link(QStringLiteral("d"), at(QStringLiteral("dl"))));
        }
        if (layout == "settings")
            QVERIFY(putFile(at(QStringLiteral("tessavox.ini")), "[8903_TEXT]\r\nModel=PA-7\r\n"));
        const QStringList before = filesHere();
        useScriptedController();
        QCOMPARE(run(arguments), BatchExit::BadOptions);
        QVERIFY2(fake->log.empty(), fake->log.empty() ? "" : fake->log.front().c_str());
        QVERIFY2(err.startsWith("tessavox: ") && err.endsWith(message.toUtf8()), err.constData());
        QCOMPARE(filesHere(), before);
        QCOMPARE(readFile(at(QStringLiteral("r.csv"))), limits);
        if (layout == "settings")
            QCOMPARE(readFile(at(QStringLiteral("tessavox.ini"))), QByteArray("[8903_TEXT]\r\nModel=PA-7\r\n"));
    }

    // A file this user may not write is refused as the window's SAVE refuses
    // it; root may write it there, and so here, and it stays read-only.
    void readOnlyFile()
    {
        const QString file = at(QStringLiteral("run.csv"));
        QVERIFY(putFile(file, "earlier"));
        const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(file, readOnly));
        auto writable = qScopeGuard([&file] { QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--csv", "run.csv"});
        if (::geteuid() == 0) {
            QCOMPARE(exit, BatchExit::Passed);
            QVERIFY(readFile(file).contains("\"points\",30\r\n"));
            QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), readOnly);
        } else {
            QCOMPARE(exit, BatchExit::BadOptions);
            QVERIFY2(err.contains("tessavox: --csv: run.csv is read-only for this user, so it is not replaced\n"),
                     err.constData());
            QVERIFY(written->empty());
            QCOMPARE(readFile(file), QByteArray("earlier"));
        }
        QCOMPARE(filesHere(), QStringList{"run.csv"});
    }

    // The last move into place fails, after the check of the paths passed:
    // a folder appears where the JSON goes while the last phase runs. The
    // files moved before it are put back, and the message says no file was
    // written or replaced, which is then true.
    void failedLastMovePutsBack_data()
    {
        QTest::addColumn<bool>("earlier");  // the data file and the report were there before
        QTest::newRow("over earlier files") << true;
        QTest::newRow("new files") << false;
    }
    void failedLastMovePutsBack()
    {
        QFETCH(bool, earlier);
        if (earlier) {
            QVERIFY(putFile(at(QStringLiteral("run.csv")), "earlier data"));
            QVERIFY(putFile(at(QStringLiteral("run.pdf")), "earlier report"));
        }
        auto tidy = qScopeGuard([this] { QDir(at(QStringLiteral("run.json"))).removeRecursively(); });
        onSleep = [this](int sleep) {
            if (sleep == 3) {
                QDir(dir.path()).mkdir(QStringLiteral("run.json"));
                putFile(at(QStringLiteral("run.json/inside")), "theirs");
            }
        };
        const BatchExit exit = run({"--simulate", "--sim-pace", "instant", "--csv", "run.csv", "--pdf", "run.pdf",
                                    "--json", "run.json"});
        QCOMPARE(exit, BatchExit::NotWritten);
        QVERIFY2(err.contains("tessavox: --json run.json could not be put in place: Is a directory\n"),
                 err.constData());
        QVERIFY(err.endsWith("tessavox: all was measured, but no result file was written or replaced\n"));
        QCOMPARE(filesHere(), earlier ? QStringList({"run.csv", "run.pdf"}) : QStringList{});
        if (earlier) {
            QCOMPARE(readFile(at(QStringLiteral("run.csv"))), QByteArray("earlier data"));
            QCOMPARE(readFile(at(QStringLiteral("run.pdf"))), QByteArray("earlier report"));
        }
        QCOMPARE(readFile(at(QStringLiteral("run.json/inside"))), QByteArray("theirs"));
        QCOMPARE(linesOf(*written).back(), std::string("CL ++loc"));
        QVERIFY(out.startsWith("gain "));
    }

    // What a run killed while writing left beside its files goes with the
    // next run that writes them, once old; a run that measured nothing, and
    // so writes nothing, leaves the folder alone.
    void leftoversOfAKilledRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("minutesLater");  // the clock, against the leftovers' age
        QTest::addColumn<bool>("removed");
        QTest::newRow("a later run") << "none" << 2 << true;
        QTest::newRow("a run right after") << "none" << 0 << false;
        QTest::newRow("a run that measured nothing") << "dead" << 2 << false;
    }
    void leftoversOfAKilledRun()
    {
        QFETCH(QString, fault);
        QFETCH(int, minutesLater);
        QFETCH(bool, removed);
        const QStringList leftovers{".run.csv.tessavox-k1ll3d00", ".run.pdf.tessavox-00abcdef"};
        for (const QString& name : leftovers)
            QVERIFY(putFile(at(name), "half a file"));
        QVERIFY(putFile(at(QStringLiteral(".other.csv.tessavox-k1ll3d00")), "another run's"));
        const QDateTime later = QDateTime::currentDateTime().addSecs(60 * minutesLater);
        platform::setClockHook([later] { return later; });
        run({"--simulate", "--sim-pace", "instant", "--sim-fault", fault, "--csv", "run.csv", "--pdf", "run.pdf"});
        for (const QString& name : leftovers) {
            QCOMPARE(QFile::exists(at(name)), !removed);
            QCOMPARE(err.contains(QStringLiteral("tessavox: removed %1, left by an earlier run that did not finish\n")
                                      .arg(at(name))
                                      .toUtf8()),
                     removed);
        }
        QVERIFY(QFile::exists(at(QStringLiteral(".other.csv.tessavox-k1ll3d00"))));
    }

    void leavesTheHooksAsItFoundThem()
    {
        QStringList seen;
        platform::setPromptHook([&seen](const platform::Prompt& prompt) {
            seen << prompt.text;
            return QString();
        });
        QCOMPARE(run({"--simulate", "--sim-pace", "instant", "--points-per-decade", "3"}), BatchExit::Passed);
        QVERIFY(seen.isEmpty());  // the run's messages went to standard error
        platform::showMessage("after", std::nullopt);
        QCOMPARE(seen, QStringList{"after"});
        QCOMPARE(platform::drawingTarget(), nullptr);
        platform::setPromptHook({});
    }
};

QTEST_MAIN(TestBatchRun)
#include "test_batch_run.moc"
