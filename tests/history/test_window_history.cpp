// The window records its runs: a completed RUN ALL TESTS and a SAVE
// DATAFILE each become a run in the station's store, with the DUT texts of
// the moment and the link the window was started with; a RUN ALL TESTS that
// could not measure records nothing, though a SAVE of what it did measure
// does; and a
// store that cannot be written says so in a message box, the data file
// written all the same.
#include "history_samples.h"
#include "scratch_home.h"
#include "window_run.h"

#include "batch/batch_options.h"
#include "history/history_database.h"
#include "history/run_json.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestWindowHistory : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString previousFolder;

    QString at(const QString& name) const { return dir.filePath(name); }

    static WindowRecording simulatedRecording()
    {
        WindowRecording recording;
        recording.history.station = QStringLiteral("window-bench");
        return recording;
    }

    // The runs of the store in XDG_DATA_HOME, newest first.
    std::vector<RunRecord> storedRuns(const QString& data)
    {
        std::vector<RunRecord> runs;
        const QString path = data + QStringLiteral("/tessavox/history.sqlite");
        if (!QFile::exists(path))
            return runs;
        HistoryDatabase database;
        if (!database.openLocal(path))
            return runs;
        for (const RunSummary& summary : database.list({}).value_or(std::vector<RunSummary>{}))
            if (const std::optional<RunRecord> run = database.read(summary.runId))
                runs.push_back(*run);
        return runs;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useScratchXdgHome(dir.path());
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/tessavox.ini"));
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void runAllTestsAndSaveAreRecorded()
    {
        const QString data = at(QStringLiteral("recorded"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        const WindowRun window = runAllTestsInWindow(bench, windowDefaultInputs(), {"PA-100", "SN 42", "after repair"},
                                                     at(QStringLiteral("window.csv")), simulatedRecording());
        QVERIFY2(window.messages.isEmpty(), qPrintable(window.messages.join('|')));
        QVERIFY(window.csv.contains("\"points\",30\r\n"));

        const std::vector<RunRecord> runs = storedRuns(data);
        QCOMPARE(runs.size(), std::size_t(2));
        const RunRecord& saved = runs[0];
        const RunRecord& measured = runs[1];
        QCOMPARE(saved.origin, RunOrigin::SaveDataFile);
        QCOMPARE(measured.origin, RunOrigin::RunAllTests);
        // The texts of the moment: the dialog at SAVE DATAFILE gave these.
        QCOMPARE(saved.dut.model, std::string("PA-100"));
        QCOMPARE(saved.dut.serial, std::string("SN 42"));
        QCOMPARE(saved.dut.comments, std::string("after repair"));
        QCOMPARE(measured.dut.serial, std::string());
        for (const RunRecord& run : runs) {
            QCOMPARE(run.station, std::string("window-bench"));
            QCOMPARE(run.link, (RunLink{"simulator", "built-in", 28, true}));
            QCOMPARE(run.outcome(), Outcome::Untested);
            QVERIFY(run.startUtcMs <= run.endUtcMs);
            QVERIFY(run.record.gain.has_value());
            QVERIFY(!run.record.snrText.empty());
            const QJsonObject json = runJson(run);
            QCOMPARE(json.value("points").toArray().size(), 31);
            QVERIFY(!json.value("flatnessDb").isNull());
            QVERIFY(!json.value("thdMaxPercent").isNull());
        }
        // The same measurement, recorded twice: once as measured, once as saved.
        QCOMPARE(runJson(saved).value("points"), runJson(measured).value("points"));
        QVERIFY(saved.startUtcMs >= measured.startUtcMs && saved.endUtcMs >= measured.endUtcMs);
    }

    // A dead amplifier: the first phase of RUN ALL TESTS is refused after its
    // gain, once, and the others would only meet it again, so the run ends
    // there and is not recorded; SAVE DATAFILE saves that gain, and what it
    // saved is recorded.
    void refusedRunAllTestsIsNotRecorded()
    {
        const QString data = at(QStringLiteral("dead"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        bench.fault = sim::Fault::DeadAmplifier;
        const WindowRun window = runAllTestsInWindow(bench, windowDefaultInputs(), {"PA-100", "SN 43", ""},
                                                     at(QStringLiteral("dead.csv")), simulatedRecording());
        QCOMPARE(window.messages.count(QStringLiteral("Gain is less then 0.05X.\r\nCheck connections and DUT- aborting test.")),
                 1);
        QCOMPARE(window.messages.size(), 1);
        const std::vector<RunRecord> runs = storedRuns(data);
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].origin, RunOrigin::SaveDataFile);
        QCOMPARE(runs[0].dut.serial, std::string("SN 43"));
        QVERIFY(runs[0].record.gain.has_value());
        QVERIFY(runs[0].record.snrText.empty());
        QVERIFY(!runs[0].record.sweepPlan);
        QVERIFY(runJson(runs[0]).value("flatnessDb").isNull());
    }

    void keptFilesAreNotWrittenOver_data()
    {
        QTest::addColumn<QString>("target");   // relative to the test's folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("the test history's store")
            << "kept/tessavox/history.sqlite" << "It is the test history's store, which keeps the recorded runs: choose another file.";
        QTest::newRow("its write-ahead log")
            << "kept/tessavox/history.sqlite-wal"
            << "It is a file of the test history's store, which keeps the recorded runs: choose another file.";
        QTest::newRow("the settings file") << "tessavox.ini"
                                           << "It is the settings file, which keeps the DUT texts: choose another file.";
    }
    // SAVE DATAFILE and PRINT LAST DATA PAIR to a PDF file, pointed at a file
    // the program keeps: each says so and writes nothing there, and the runs
    // are recorded all the same.
    void keptFilesAreNotWrittenOver()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        const QString data = at(QStringLiteral("kept"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString path = at(target);
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        const std::size_t earlier = storedRuns(data).size();
        const WindowRun window = runAllTestsInWindow(bench, windowDefaultInputs(), {"PA-100", "SN 45", ""}, path,
                                                     simulatedRecording(), path);
        QCOMPARE(window.messages,
                 (QStringList{QStringLiteral("The data file could not be written:\n%1\n%2").arg(path, reason),
                              QStringLiteral("The report could not be printed:\n%1\n%2").arg(path, reason)}));
        // Neither the data file nor the report went there.
        const QByteArray there = readFile(path);
        QVERIFY(!there.contains("\"points\"") && !there.startsWith("%PDF"));
        const std::vector<RunRecord> runs = storedRuns(data);
        QCOMPARE(runs.size(), earlier + 2);
        QCOMPARE(runs[0].origin, RunOrigin::SaveDataFile);
        QCOMPARE(runs[0].dut.serial, std::string("SN 45"));
    }

    // A store that cannot be written: each recording says so, and the data
    // file is written all the same.
    void storeThatCannotBeWritten()
    {
        const QString data = at(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(putFile(data + QStringLiteral("/tessavox"), "a file where the folder goes"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        sim::SimSettings bench;
        bench.pace = sim::Pace::Instant;
        const WindowRun window = runAllTestsInWindow(bench, windowDefaultInputs(), {"PA-100", "SN 44", ""},
                                                     at(QStringLiteral("blocked.csv")), simulatedRecording());
        const QString start = QStringLiteral("The run could not be recorded in the test history:\n%1\n")
                                  .arg(data + QStringLiteral("/tessavox/history.sqlite"));
        QCOMPARE(window.messages.size(), 2);
        for (const QString& message : window.messages)
            QVERIFY2(message.startsWith(start), qPrintable(message));
        QVERIFY(window.csv.contains("\"serial\",\"SN 44\""));
    }
};

QTEST_MAIN(TestWindowHistory)
#include "test_window_history.moc"
