// The tessavox program and its test history, with no display of any kind
// and the station's store in a scratch folder: two batch runs of one serial
// listed by tessavox --history --serial as a table, CSV and JSON, and one of
// them given whole in the JSON its batch run wrote; a window's run looked up
// by its serial with its operator and verdict; each filter on the
// command line; a store that cannot be written, with the run's files
// written all the same; --results none; a shared database out of reach and
// a password in the settings file, with no password in any output; and the
// history's exit codes.
#include "history_samples.h"
#include "program_process.h"
#include "window_run.h"

#include "history/history_place.h"
#include "history/history_recorder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// A password no output may show.
const QString secret = QStringLiteral("Sesame-4711");

QJsonObject jsonObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

}  // namespace

class TestHistoryProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString at(const QString& name) const { return dir.filePath(name); }

    // tessavox in the test's folder, its settings and data inside it
    // (data, or the folder given), with no display of any kind.
    ChildSetup inFolder(const QString& data, const QProcessEnvironment& extra = {}) const
    {
        ChildSetup setup(dir.path());
        setup.data = at(data);
        setup.unset = QStringList{stationVariable};
        setup.extra = extra;
        return setup;
    }
    Finished tessavox(const QStringList& arguments, const QString& data = QStringLiteral("data"),
                      const QProcessEnvironment& extra = {})
    {
        return runChild(QStringLiteral(TESSAVOX_EXECUTABLE), arguments, inFolder(data, extra));
    }

    Finished batch(const QStringList& arguments, const QString& data = QStringLiteral("data"),
                   const QProcessEnvironment& extra = {})
    {
        return tessavox(QStringList{"--batch", "--simulate", "--sim-pace", "instant"} + arguments, data, extra);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QFile::remove(QFileInfo(QStringLiteral(TESSAVOX_EXECUTABLE)).absolutePath() + QStringLiteral("/tessavox.ini"));
        QVERIFY(putFile(at(QStringLiteral("limits.ini")), "[limits]\ngain-min=19\n"));
    }

    void cleanup() { QFile::remove(at(QStringLiteral("tessavox.ini"))); }

    void resultFileOverTheStore_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("outputToFile");  // standard output sent to out.json
        QTest::addColumn<QString>("said");
        QTest::newRow("the store") << QStringList{"--csv", "guarded/tessavox/history.sqlite"} << false
                                   << "tessavox: the test history's store %1/guarded/tessavox/history.sqlite and "
                                      "--csv guarded/tessavox/history.sqlite are one file under two names\n";
        QTest::newRow("its write-ahead log, by a link")
            << QStringList{"--json", "wal-link.json"} << false
            << "tessavox: the test history's store %1/guarded/tessavox/history.sqlite-wal and --json wal-link.json "
               "are one file under two names\n";
        QTest::newRow("--json - and /dev/stdout") << QStringList{"--json", "-", "--csv", "/dev/stdout"} << true
                                                  << "tessavox: --csv /dev/stdout and --json - (standard output) are "
                                                     "one file under two names\n";
    }
    // A result file that is the station's store (or a file of it), or the
    // file standard output goes to under another name, is refused before
    // anything is sent to the bench: the runs recorded before are all still
    // there, and nothing reaches standard output's file.
    void resultFileOverTheStore()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, outputToFile);
        QFETCH(QString, said);
        const QString data = QStringLiteral("guarded");
        const QString store = at(data + QStringLiteral("/tessavox/history.sqlite"));
        if (!QFile::exists(store)) {
            const Finished first = batch({"--serial", "KEEP-1"}, data);
            QVERIFY2(first.exitCode == 0, first.err.constData());
        }
        // The write-ahead log stands there while a process has the store open;
        // empty, it holds nothing the store lacks.
        if (!QFile::exists(store + QStringLiteral("-wal")))
            QVERIFY(putFile(store + QStringLiteral("-wal"), QByteArray()));
        QFile::remove(at(QStringLiteral("wal-link.json")));
        QVERIFY(QFile::link(store + QStringLiteral("-wal"), at(QStringLiteral("wal-link.json"))));

        QFile::remove(at(QStringLiteral("out.json")));
        ChildSetup setup = inFolder(data);
        if (outputToFile)
            setup.prepare = [this](QProcess& child) { child.setStandardOutputFile(at(QStringLiteral("out.json"))); };
        const Finished refused = runChild(
            QStringLiteral(TESSAVOX_EXECUTABLE),
            QStringList{"--batch", "--simulate", "--sim-pace", "instant", "--serial", "LOST-1"} + arguments, setup);
        const QByteArray& err = refused.err;
        QVERIFY2(refused.exitCode == 2, err.constData());
        QVERIFY2(QString::fromUtf8(err).contains(said.contains(QLatin1String("%1")) ? said.arg(dir.path()) : said),
                 err.constData());
        if (outputToFile)
            QCOMPARE(readFile(at(QStringLiteral("out.json"))), QByteArray());

        const Finished listed = tessavox({"--history", "--csv"}, data);
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(listed.out.contains(",KEEP-1,") && !listed.out.contains("LOST-1"), listed.out.constData());
    }

    // The two batch runs of one serial, and one of another, from the
    // station's own store: a workshop looks up what a serial measured.
    void twoBatchRunsOfOneSerial()
    {
        const Finished first = batch({"--model", "PA-100", "--serial", "0042", "--json", "first.json"});
        QVERIFY2(first.exitCode == 0, first.err.constData());
        const Finished other = batch({"--model", "PA-100", "--serial", "0099"});
        QVERIFY2(other.exitCode == 0, other.err.constData());
        const Finished second =
            batch({"--model", "PA-100", "--serial", "0042", "--limits", "limits.ini", "--json", "second.json"});
        QVERIFY2(second.exitCode == 0, second.err.constData());
        QVERIFY(QFile::exists(at(QStringLiteral("data/tessavox/history.sqlite"))));

        const QJsonObject firstJson = jsonObject(readFile(at(QStringLiteral("first.json"))));
        const QJsonObject secondJson = jsonObject(readFile(at(QStringLiteral("second.json"))));
        const QString firstId = firstJson.value("runId").toString();
        const QString secondId = secondJson.value("runId").toString();
        QVERIFY2(uuid.match(firstId).hasMatch(), qPrintable(firstId));
        QVERIFY(secondId != firstId);
        // What the JSON now says of itself and of the run.
        QCOMPARE(firstJson.value("formatVersion").toInt(), 2);
        QCOMPARE(firstJson.value("simulated").toBool(), true);
        QCOMPARE(firstJson.value("station").toString(), QString::fromStdString(hostStation()));
        QCOMPARE(firstJson.value("origin").toString(), QStringLiteral("batch"));
        QCOMPARE(firstJson.value("link").toObject().value("driver").toString(), QStringLiteral("simulator"));
        QCOMPARE(firstJson.value("link").toObject().value("gpibAddress").toInt(), 28);
        QCOMPARE(firstJson.value("outcome").toString(), QStringLiteral("untested"));
        QCOMPARE(firstJson.value("result").toString(), QStringLiteral("pass"));
        QCOMPARE(secondJson.value("outcome").toString(), QStringLiteral("pass"));
        // The limits file the second was judged by: where this run found it,
        // and the hash of its bytes; the first was judged by none.
        QVERIFY(!firstJson.contains("limitsFile"));
        QCOMPARE(secondJson.value("limitsFile").toObject(),
                 (QJsonObject{{"path", QFileInfo(at(QStringLiteral("limits.ini"))).canonicalFilePath()},
                              {"sha256", QString::fromLatin1(QCryptographicHash::hash("[limits]\ngain-min=19\n",
                                                                                      QCryptographicHash::Sha256)
                                                                 .toHex())}}));
        QVERIFY(!firstJson.contains("operator") && !secondJson.contains("operator"));
        QVERIFY(!firstJson.contains("plan") && !secondJson.contains("plan"));
        const QDateTime start = QDateTime::fromString(firstJson.value("startUtc").toString(), Qt::ISODateWithMs);
        const QDateTime end = QDateTime::fromString(firstJson.value("endUtc").toString(), Qt::ISODateWithMs);
        QVERIFY(start.isValid() && end.isValid() && start <= end);
        QCOMPARE(start.timeSpec(), Qt::UTC);
        QCOMPARE(QDateTime::fromString(firstJson.value("time").toString(), Qt::ISODate), end.addMSecs(-end.time().msec()));

        // The table: newest first.
        const Finished table = tessavox({"--history", "--serial", "0042"});
        QCOMPARE(table.exitCode, 0);
        QCOMPARE(table.err, QByteArray());
        const QStringList lines = QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QLatin1String("started ")));
        QVERIFY2(lines[1].endsWith(secondId) && lines[1].contains(QLatin1String(" pass ")), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(firstId) && lines[2].contains(QLatin1String(" untested ")), qPrintable(lines[2]));
        for (const QString& line : lines.mid(1))
            QVERIFY2(line.contains(QLatin1String(" PA-100 ")) && line.contains(QLatin1String(" 0042 "))
                         && line.contains(QLatin1String(" simulated ")) && line.contains(QLatin1String(" batch ")),
                     qPrintable(line));

        const Finished csv = tessavox({"--history", "--serial", "0042", "--csv"});
        QCOMPARE(csv.exitCode, 0);
        const QList<QByteArray> rows = csv.out.split('\n');
        QCOMPARE(rows.size(), 4);  // header, two runs, and the end of the last line
        QVERIFY(rows[1].startsWith(secondId.toUtf8() + ','));
        QVERIFY(rows[2].startsWith(firstId.toUtf8() + ','));

        const Finished json = tessavox({"--history", "--serial", "0042", "--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray runs = QJsonDocument::fromJson(json.out).array();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].toObject().value("runId").toString(), secondId);
        QCOMPARE(runs[1].toObject().value("runId").toString(), firstId);
        QCOMPARE(runs[1].toObject().value("startUtc").toString(), firstJson.value("startUtc").toString());

        const Finished all = tessavox({"--history"});
        QCOMPARE(QString::fromUtf8(all.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 4);

        // One run whole, as its batch run wrote it.
        for (const auto& [id, written] : {std::pair{firstId, firstJson}, std::pair{secondId, secondJson}}) {
            const Finished whole = tessavox({"--history", "--run", id, "--json"});
            QCOMPARE(whole.exitCode, 0);
            QCOMPARE(jsonObject(whole.out), written);
        }
    }

    // A unit tested in the window with TEST AMPLIFIER, looked up by its
    // serial: the table shows its model, operator and verdict; CSV and JSON
    // give the operator as a field, and the run whole names its limits file
    // and plan.
    void windowRunLookedUpBySerial()
    {
        const QString store = at(QStringLiteral("station/tessavox/history.sqlite"));
        const RunRecord earlier = sampleRun("SN42", "PA-100", "bench-1", Outcome::Pass, 1715000400000);
        const RunRecord run = sampleStationRun("SN42", "Ana Lima", 1715000400000 + 60000);
        for (const RunRecord* each : {&earlier, &run})
            QCOMPARE(recordRun(localSetup(store), *each), Notices{});

        const Finished table = tessavox({"--history", "--serial", "SN42"}, QStringLiteral("station"));
        QCOMPARE(table.exitCode, 0);
        const QStringList lines = QString::fromUtf8(table.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].contains(QLatin1String(" serial  operator  outcome ")), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(QLatin1String(" PA-100  SN42    Ana Lima  fail ")), qPrintable(lines[1]));
        QVERIFY2(lines[1].contains(QLatin1String(" test-amplifier "))
                     && lines[1].endsWith(QString::fromStdString(run.runId)),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].contains(QLatin1String(" SN42              pass ")), qPrintable(lines[2]));

        const Finished csv = tessavox({"--history", "--serial", "SN42", "--csv"}, QStringLiteral("station"));
        QCOMPARE(csv.exitCode, 0);
        const QList<QByteArray> rows = csv.out.split('\n');
        QVERIFY2(rows[0].endsWith(",operator\r") && rows[1].endsWith(",Ana Lima\r") && rows[2].endsWith(",\r"),
                 csv.out.constData());
        const Finished json = tessavox({"--history", "--serial", "SN42", "--json"}, QStringLiteral("station"));
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(json.out).array()[0].toObject().value("operator").toString(),
                 QStringLiteral("Ana Lima"));

        const Finished whole =
            tessavox({"--history", "--run", QString::fromStdString(run.runId), "--json"}, QStringLiteral("station"));
        QCOMPARE(whole.exitCode, 0);
        const QJsonObject document = jsonObject(whole.out);
        QCOMPARE(document.value("operator").toString(), QStringLiteral("Ana Lima"));
        QCOMPARE(document.value("origin").toString(), QStringLiteral("test-amplifier"));
        QCOMPARE(document.value("outcome").toString(), QStringLiteral("fail"));
        QCOMPARE(document.value("limitsFile").toObject().value("sha256").toString(),
                 QString::fromStdString(run.limitsSha256));
        QCOMPARE(document.value("plan").toObject().value("name").toString(), QStringLiteral("PA-100 production"));
    }

    // Each filter, given to the program, over runs the library stored.
    void filtersOnTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QStringList>("serials");  // of the runs listed, newest first
        QTest::newRow("serial") << QStringList{"--serial", "F-1"} << QStringList{"F-1", "F-1"};
        QTest::newRow("model") << QStringList{"--model", "PA-200"} << QStringList{"F-3"};
        QTest::newRow("station") << QStringList{"--station", "bench-2"} << QStringList{"F-2", "F-1"};
        QTest::newRow("outcome pass") << QStringList{"--outcome", "pass"} << QStringList{"F-3"};
        QTest::newRow("outcome fail") << QStringList{"--outcome", "fail"} << QStringList{"F-2", "F-1", "F-1"};
        QTest::newRow("outcome untested") << QStringList{"--outcome", "untested"} << QStringList{};
        QTest::newRow("since a day") << QStringList{"--since", "2024-05-07"} << QStringList{"F-3", "F-2"};
        QTest::newRow("since a moment in UTC") << QStringList{"--since", "2024-05-08T12:00:00Z"} << QStringList{"F-3"};
        QTest::newRow("station and serial") << QStringList{"--station", "bench-2", "--serial", "F-1"}
                                            << QStringList{"F-1"};
    }
    void filtersOnTheCommandLine()
    {
        QFETCH(QStringList, filter);
        QFETCH(QStringList, serials);
        const QString data = at(QStringLiteral("filtered"));
        if (!QFile::exists(data + QStringLiteral("/tessavox/history.sqlite"))) {
            const QString store = data + QStringLiteral("/tessavox/history.sqlite");
            // Noon UTC on 6, 7 and 9 May 2024, and once more on the 6th.
            const std::int64_t may6 = 1715000400000;
            const std::int64_t day = 24 * 3600 * 1000;
            for (const RunRecord& run : {sampleRun("F-1", "PA-100", "bench-1", Outcome::Fail, may6),
                                         sampleRun("F-1", "PA-100", "bench-2", Outcome::Fail, may6 + 60000),
                                         sampleRun("F-2", "PA-100", "bench-2", Outcome::Fail, may6 + day),
                                         sampleRun("F-3", "PA-200", "bench-1", Outcome::Pass, may6 + 3 * day)})
                QCOMPARE(recordRun(localSetup(store), run), Notices{});
        }
        // Days are local days; here local is UTC.
        QProcessEnvironment utc;
        utc.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        const Finished listed = tessavox(QStringList{"--history", "--csv"} + filter, QStringLiteral("filtered"), utc);
        QCOMPARE(listed.exitCode, 0);
        QStringList found;
        const QList<QByteArray> rows = listed.out.split('\n');
        for (const QByteArray& row : rows.mid(1))
            if (!row.trimmed().isEmpty())
                found << QString::fromUtf8(row.split(',').at(8));
        QCOMPARE(found, serials);
    }

    // A store that cannot be written costs the history its run, which the
    // run says; its files are written all the same, and its exit code is
    // the measurement's.
    void storeThatCannotBeWritten()
    {
        QVERIFY(QDir().mkpath(at(QStringLiteral("blocked"))));
        QVERIFY(putFile(at(QStringLiteral("blocked/tessavox")), "a file where the folder goes"));
        const Finished run =
            batch({"--serial", "B-1", "--csv", "blocked.csv", "--json", "blocked.json"}, QStringLiteral("blocked"));
        QCOMPARE(run.exitCode, 0);
        const QByteArray line = "The run could not be recorded in the test history: "
                                + at(QStringLiteral("blocked/tessavox/history.sqlite")).toUtf8() + ' ';
        QVERIFY2(run.err.contains(line), run.err.constData());
        QVERIFY(readFile(at(QStringLiteral("blocked.csv"))).contains("\"serial\",\"B-1\""));
        QCOMPARE(jsonObject(readFile(at(QStringLiteral("blocked.json")))).value("dut").toObject().value("serial"),
                 QJsonValue(QStringLiteral("B-1")));
        QVERIFY(run.out.startsWith("gain "));

        const Finished history = tessavox({"--history"}, QStringLiteral("blocked"));
        QCOMPARE(history.exitCode, 0);  // nothing was ever recorded there
        const Finished again = tessavox({"--history", "--sync", "--results", "local"}, QStringLiteral("blocked"));
        QCOMPARE(again.exitCode, 2);
    }

    void resultsNoneRecordsNothing()
    {
        const Finished run = batch({"--serial", "N-1", "--results", "none"}, QStringLiteral("none"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFile::exists(at(QStringLiteral("none/tessavox"))));
        const Finished settings = tessavox({"--history", "--results", "none"}, QStringLiteral("none"));
        QCOMPARE(settings.exitCode, 2);
        QVERIFY(settings.err.contains("--results none keeps no history to read"));
    }

    // A shared database out of reach: the run waits in the station's
    // outbox, and neither the run nor the history shows the password.
    void sharedDatabaseOutOfReach()
    {
        // Port 1 of this machine: nothing listens there.
        const QString address = QStringLiteral("postgresql://station:%1@127.0.0.1:1/history").arg(secret);
        const QString shown = QStringLiteral("postgresql://station:***@127.0.0.1:1/history");
        const Finished run = batch({"--serial", "U-1", "--results", address, "--json", "unreached.json"},
                                   QStringLiteral("unreached"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("The shared test history could not be reached: " + shown.toUtf8() + ' '),
                 run.err.constData());
        QVERIFY(run.err.contains("The run is kept on this station and will be sent later.\n"));
        const QString id = jsonObject(readFile(at(QStringLiteral("unreached.json")))).value("runId").toString();

        const Finished list = tessavox({"--history", "--results", address}, QStringLiteral("unreached"));
        QCOMPARE(list.exitCode, 3);
        QVERIFY2(list.err.contains("tessavox: the test history at " + shown.toUtf8() + " could not be read: "),
                 list.err.constData());
        const Finished sync = tessavox({"--history", "--sync", "--results", address}, QStringLiteral("unreached"));
        QCOMPARE(sync.exitCode, 3);
        QVERIFY2(sync.err.contains("; 1 still waits on this station\n"), sync.err.constData());
        const Finished local = tessavox({"--history", "--results", "local"}, QStringLiteral("unreached"));
        QCOMPARE(local.exitCode, 0);
        QVERIFY(local.out.contains(id.toUtf8()));

        for (const Finished* each : {&run, &list, &sync, &local})
            QVERIFY2(!each->err.contains(secret.toUtf8()) && !each->out.contains(secret.toUtf8()),
                     each->err.constData());
    }

    // A password written into the settings file is not used, nor shown: the
    // run is kept on the station, and every run says why.
    void passwordInTheSettingsFile()
    {
        QVERIFY(putFile(at(QStringLiteral("tessavox.ini")),
                        "[history]\nresults=postgresql://station:" + secret.toUtf8() + "@127.0.0.1:1/history\n"));
        const Finished run = batch({"--serial", "P-1", "--json", "password.json"}, QStringLiteral("password"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("holds the shared test history's password in the clear, so its address is not used."),
                 run.err.constData());
        QVERIFY(!run.err.contains(secret.toUtf8()));
        QVERIFY(!readFile(at(QStringLiteral("password.json"))).contains(secret.toUtf8()));
        const Finished list = tessavox({"--history"}, QStringLiteral("password"));
        QCOMPARE(list.exitCode, 3);
        QVERIFY2(list.err.contains("password in the clear"), list.err.constData());
        QVERIFY(!list.err.contains(secret.toUtf8()));
        const Finished local = tessavox({"--history", "--results", "local", "--serial", "P-1"}, QStringLiteral("password"));
        QCOMPARE(local.exitCode, 0);
        QCOMPARE(QString::fromUtf8(local.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("no such run") << QStringList{"--history", "--run", "0f8e0000-0000-4000-8000-000000000000"} << 1
                                     << "tessavox: no run 0f8e0000-0000-4000-8000-000000000000 in the test history at ";
        QTest::newRow("bad option") << QStringList{"--history", "--outcome", "maybe"} << 2 << "--outcome needs pass";
        QTest::newRow("with --batch") << QStringList{"--history", "--batch"} << 2 << "give one of them";
        QTest::newRow("help") << QStringList{"--history", "--help"} << 0 << "";
        QTest::newRow("sync without a shared database") << QStringList{"--history", "--sync"} << 2
                                                        << "--sync sends runs to a shared database";
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrHas);
        const Finished run = tessavox(arguments, QStringLiteral("codes"));
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(stderrHas.toUtf8()), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestHistoryProcess)
#include "test_history_process.moc"
