// The test history in a real PostgreSQL server that the test starts itself
// (tests/support/postgres_server.h): two stations' batch runs of one serial
// in one database, listed and given whole from a third place, the password
// from the command line, PGPASSWORD or ~/.pgpass and never shown; several
// processes recording at once, every run there once; and the server stopped
// in the middle of a run, which is kept on the station and sent later, once,
// by tessavox --history --sync or by the next run. A server that cannot be
// started fails the test.
#include "history_samples.h"
#include "logging_relay.h"
#include "postgres_server.h"
#include "sim_process.h"
#include "window_run.h"

#include "history/history_database.h"
#include "history/history_place.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Every wait on a child process ends by then: a guard against a hang only.
constexpr int processLimitMs = 120000;

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QJsonObject jsonObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QStringList rowsOf(const QByteArray& table)
{
    return QString::fromUtf8(table).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestHistoryPostgresql : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    PostgresServer server;

    QString at(const QString& name) const { return dir.filePath(name); }

    QProcess* startTessavox(const QStringList& arguments, const QString& data, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PGPASSWORD", "PGPASSFILE",
                                 stationVariable})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), at(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), at(QStringLiteral("xdg")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), at(data));
        environment.insert(extra);
        auto* process = new QProcess(this);
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(dir.path());
        process->start(QStringLiteral(TESSAVOX_EXECUTABLE), arguments);
        return process;
    }

    Finished finish(QProcess* process)
    {
        Finished finished;
        if (process->waitForFinished(processLimitMs) && process->exitStatus() == QProcess::NormalExit) {
            finished.exitCode = process->exitCode();
            finished.out = process->readAllStandardOutput();
            finished.err = process->readAllStandardError();
        } else {
            process->kill();
            process->waitForFinished(processLimitMs);
        }
        process->deleteLater();
        // No output of any process shows the password.
        const QByteArray password = server.password().toUtf8();
        if (finished.out.contains(password) || finished.err.contains(password))
            finished.exitCode = -2;
        return finished;
    }

    Finished tessavox(const QStringList& arguments, const QString& data, const QProcessEnvironment& extra = {})
    {
        return finish(startTessavox(arguments, data, extra));
    }

    static QStringList batchRun(const QStringList& arguments)
    {
        return QStringList{"--batch", "--simulate", "--sim-pace", "instant"} + arguments;
    }

    // The shared database's answer, or a message that fails the comparison.
    QString sql(const QString& statement)
    {
        const std::optional<QString> answer = server.query(statement);
        return answer ? *answer : QStringLiteral("(failed: %1)").arg(server.why());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QFile::remove(QFileInfo(QStringLiteral(TESSAVOX_EXECUTABLE)).absolutePath() + QStringLiteral("/tessavox.ini"));
        // Not a skip: without the server these tests prove nothing.
        QVERIFY2(server.start(), qPrintable(server.why()));
    }

    // A test that failed with the server stopped leaves it running for the next.
    void init()
    {
        if (!server.running())
            QVERIFY2(server.restart(), qPrintable(server.why()));
    }

    // Two stations of a line record runs of one serial in one database; a
    // third place, which never recorded anything, lists them and gives one
    // whole. The password comes from the command line, the environment and
    // a ~/.pgpass file in turn.
    void twoStationsShareOneDatabase()
    {
        const Finished first = tessavox(
            batchRun({"--serial", "LINE-7", "--model", "PA-100", "--station", "bench-A", "--results",
                      server.address(true), "--json", "line-a.json", "--power-sweep"}),
            QStringLiteral("station-a"));
        QVERIFY2(first.exitCode == 0, first.err.constData());
        QProcessEnvironment stationB;
        stationB.insert(QString::fromLatin1(stationVariable), QStringLiteral("bench-B"));
        stationB.insert(QStringLiteral("PGPASSWORD"), server.password());
        const Finished second = tessavox(
            batchRun({"--serial", "LINE-7", "--model", "PA-100", "--results", server.address(false), "--json",
                      "line-b.json"}),
            QStringLiteral("station-b"), stationB);
        QVERIFY2(second.exitCode == 0, second.err.constData());
        for (const Finished* run : {&first, &second})
            QVERIFY2(!run->err.contains("test history"), run->err.constData());

        QCOMPARE(sql(QStringLiteral("SELECT count(*), count(DISTINCT station) FROM runs WHERE serial = 'LINE-7'")),
                 QStringLiteral("2|2"));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM points p JOIN runs r USING (run_id) WHERE r.serial = 'LINE-7'")),
                 QStringLiteral("62"));

        const QJsonObject a = jsonObject(readFile(at(QStringLiteral("line-a.json"))));
        const QJsonObject b = jsonObject(readFile(at(QStringLiteral("line-b.json"))));
        // Station A's power sweep, its steps in a table of their own; B made none.
        const QJsonArray steps = a.value("power").toObject().value("points").toArray();
        QVERIFY(steps.size() > 10);
        QCOMPARE(sql(QStringLiteral("SELECT r.station, s.ended_by, (SELECT count(*) FROM power_steps p WHERE p.run_id = r.run_id) "
                                    "FROM runs r JOIN power_sweeps s USING (run_id) WHERE r.serial = 'LINE-7'")),
                 QStringLiteral("bench-A|thd|%1").arg(steps.size()));
        QVERIFY(!b.contains("power"));
        QCOMPARE(a.value("station").toString(), QStringLiteral("bench-A"));
        QCOMPARE(b.value("station").toString(), QStringLiteral("bench-B"));

        // From a third place, with the password in ~/.pgpass.
        QVERIFY(putFile(at(QStringLiteral(".pgpass")),
                        QStringLiteral("127.0.0.1:%1:history:station:%2\n").arg(server.port()).arg(server.password()).toUtf8()));
        QVERIFY(QFile::setPermissions(at(QStringLiteral(".pgpass")), QFile::ReadOwner | QFile::WriteOwner));
        const Finished listed =
            tessavox({"--history", "--serial", "LINE-7", "--results", server.address(false)}, QStringLiteral("office"));
        QCOMPARE(listed.exitCode, 0);
        const QStringList rows = rowsOf(listed.out);
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[1].contains(QLatin1String(" bench-B ")) && rows[1].endsWith(b.value("runId").toString()),
                 qPrintable(rows[1]));
        QVERIFY2(rows[2].contains(QLatin1String(" bench-A ")) && rows[2].endsWith(a.value("runId").toString()),
                 qPrintable(rows[2]));
        for (const auto& [id, written] : {std::pair{a.value("runId").toString(), a}, std::pair{b.value("runId").toString(), b}}) {
            const Finished whole =
                tessavox({"--history", "--run", id, "--json", "--results", server.address(false)}, QStringLiteral("office"));
            QCOMPARE(whole.exitCode, 0);
            QCOMPARE(jsonObject(whole.out), written);
        }
        QFile::remove(at(QStringLiteral(".pgpass")));
        QVERIFY(!QFile::exists(at(QStringLiteral("office/tessavox"))));
    }

    // Several processes record at once: batch runs of four stations, and
    // three processes of one station recording many runs each through one
    // outbox. Every run is there, once, and nothing is left waiting.
    void severalProcessesAtOnce()
    {
        QList<QProcess*> batches;
        for (int i = 0; i < 4; ++i)
            batches << startTessavox(batchRun({"--serial", "CONC-1", "--station", QStringLiteral("conc-%1").arg(i),
                                               "--results", server.address(true)}),
                                     QStringLiteral("conc-%1").arg(i));
        Recorders recorders;
        const QString outbox = at(QStringLiteral("recorders/tessavox/history.sqlite"));
        startRecorders(recorders, 3, 15, outbox, server.address(true));
        for (QProcess* process : batches) {
            const Finished run = finish(process);
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QVERIFY2(!run.err.contains("test history"), run.err.constData());
        }
        QString why;
        QStringList recorded = recorders.finish(why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(recorded.size(), 45);

        QCOMPARE(sql(QStringLiteral("SELECT count(*), count(DISTINCT run_id) FROM runs WHERE serial = 'CONC-1'")),
                 QStringLiteral("4|4"));
        QCOMPARE(sql(QStringLiteral("SELECT string_agg(DISTINCT station, ',' ORDER BY station) FROM runs "
                                    "WHERE serial = 'CONC-1'")),
                 QStringLiteral("conc-0,conc-1,conc-2,conc-3"));
        QStringList stored =
            sql(QStringLiteral("SELECT run_id FROM runs WHERE station IN ('p0', 'p1', 'p2') ORDER BY run_id"))
                .split(QLatin1Char('\n'));
        recorded.sort();
        QCOMPARE(stored, recorded);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM points p JOIN runs r USING (run_id) "
                                    "WHERE r.station IN ('p0', 'p1', 'p2')")),
                 QStringLiteral("1395"));

        HistoryDatabase local;
        QVERIFY(local.openLocal(outbox));
        QCOMPARE(local.queued(), std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    }

    void serverStoppedDuringARun_data()
    {
        QTest::addColumn<bool>("byTheNextRun");
        QTest::newRow("sent by tessavox --history --sync") << false;
        QTest::newRow("sent by the next run") << true;
    }
    // The server stops while a run measures (the moment its response sweep's
    // line passes the relay, before the bench has it): the run is kept on
    // the station, and sent, once, when the server is back.
    void serverStoppedDuringARun()
    {
        QFETCH(bool, byTheNextRun);
        const QString data = byTheNextRun ? QStringLiteral("down-next") : QStringLiteral("down-sync");
        const QString serial = QStringLiteral("DOWN-%1").arg(byTheNextRun ? 2 : 1);
        const QString shown =
            QStringLiteral("postgresql://station:***@127.0.0.1:%1/history").arg(server.port());

        SimProcess sim(QStringLiteral(TESSAVOX_SIM));
        const QString where = sim.start(SimServes::Tcp, {"--sim-pace", "instant"});
        QVERIFY2(!where.isEmpty(), "tessavox-sim did not say where it serves");
        LoggingRelay relay(where.section(QLatin1Char(':'), -1).toUShort());
        QVERIFY(relay.port() != 0);
        std::atomic<bool> stopped{false};
        std::atomic<bool> stopDone{false};
        relay.onLine([this, &stopped, &stopDone](const std::string& line) {
            if (line.find("W1") != std::string::npos && !stopped.exchange(true))
                stopDone = server.stopFromAnyThread();
        });
        const Finished run = tessavox({"--batch", "--tcp", QStringLiteral("127.0.0.1:%1").arg(relay.port()), "--serial",
                                       serial, "--results", server.address(true), "--json", data + ".json"},
                                      data);
        QVERIFY(stopped);
        QVERIFY2(stopDone, "the server did not stop");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("The shared test history could not be reached: " + shown.toUtf8() + ' '),
                 run.err.constData());
        const QString id = jsonObject(readFile(at(data + QStringLiteral(".json")))).value("runId").toString();
        QVERIFY(!id.isEmpty());

        // Kept on the station meanwhile.
        const Finished local = tessavox({"--history", "--results", "local"}, data);
        QCOMPARE(local.exitCode, 0);
        QVERIFY(local.out.contains(id.toUtf8()));

        QVERIFY2(server.restart(), qPrintable(server.why()));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = '%1'").arg(id)), QStringLiteral("0"));
        if (byTheNextRun) {
            const Finished next =
                tessavox(batchRun({"--serial", serial, "--results", server.address(true)}), data);
            QVERIFY2(next.exitCode == 0, next.err.constData());
            QVERIFY2(!next.err.contains("test history"), next.err.constData());
        } else {
            const Finished sync = tessavox({"--history", "--sync", "--results", server.address(true)}, data);
            QCOMPARE(sync.exitCode, 0);
            QCOMPARE(sync.err, "tessavox: 1 run sent to " + shown.toUtf8() + "; none waits\n");
        }
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = '%1'").arg(id)), QStringLiteral("1"));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM runs WHERE serial = '%1'").arg(serial)),
                 byTheNextRun ? QStringLiteral("2") : QStringLiteral("1"));

        // Sent once: nothing waits, and a second send sends nothing.
        const Finished again = tessavox({"--history", "--sync", "--results", server.address(true)}, data);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.err, "tessavox: 0 runs sent to " + shown.toUtf8() + "; none waits\n");
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = '%1'").arg(id)), QStringLiteral("1"));
        const Finished shared = tessavox({"--history", "--serial", serial, "--results", server.address(true)}, data);
        QCOMPARE(shared.exitCode, 0);
        QCOMPARE(rowsOf(shared.out).size(), byTheNextRun ? 3 : 2);
    }

    // A password in the settings file is refused, never shown: the run waits
    // on the station, and goes once the password has moved to PGPASSWORD.
    void passwordInTheSettingsFileWaits()
    {
        const QString data = QStringLiteral("settings-password");
        QVERIFY(putFile(at(QStringLiteral("tessavox.ini")),
                        QStringLiteral("[history]\nresults=%1\nstation=bench-S\n").arg(server.address(true)).toUtf8()));
        const Finished run = tessavox(batchRun({"--serial", "SET-1", "--json", "set.json"}), data);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("password in the clear"), run.err.constData());
        const QString id = jsonObject(readFile(at(QStringLiteral("set.json")))).value("runId").toString();
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = '%1'").arg(id)), QStringLiteral("0"));

        QVERIFY(putFile(at(QStringLiteral("tessavox.ini")),
                        QStringLiteral("[history]\nresults=%1\nstation=bench-S\n").arg(server.address(false)).toUtf8()));
        QProcessEnvironment password;
        password.insert(QStringLiteral("PGPASSWORD"), server.password());
        const Finished sync = tessavox({"--history", "--sync"}, data, password);
        QFile::remove(at(QStringLiteral("tessavox.ini")));
        QCOMPARE(sync.exitCode, 0);
        QVERIFY2(sync.err.startsWith("tessavox: 1 run sent to "), sync.err.constData());
        QCOMPARE(sql(QStringLiteral("SELECT station FROM runs WHERE run_id = '%1'").arg(id)), QStringLiteral("bench-S"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (const int child = recorderChildMain(); child >= 0)
        return child;
    TestHistoryPostgresql test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_history_postgresql.moc"
