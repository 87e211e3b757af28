// The test history in a real PostgreSQL server that the test starts itself
// (tests/support/postgres_server.h): two stations' batch runs of one serial
// in one database, listed and given whole from a third place, the password
// from the command line, PGPASSWORD or ~/.pgpass and never shown; several
// processes recording at once, every run there once; and the server stopped
// in the middle of a run, which is kept on the station and sent later, once,
// by tessavox --history --sync or by the next run. Curves of every shape
// stored and read back whole, and databases of the versions before them and
// before a run's operator and files were kept brought to this one with their
// runs whole. With the runs table
// locked by another session: a batch run, tessavox --history and the window
// each end within their time limits, a SIGTERM ends a recording batch run at
// once, and the window takes every action while it records, and closes
// without waiting, each run kept in the station's outbox. A password of any
// characters, in every form of the address, is never shown. A server that
// cannot be started fails the test.
#include "history_samples.h"
#include "logging_relay.h"
#include "postgres_server.h"
#include "program_process.h"
#include "scratch_home.h"
#include "sim_process.h"
#include "window_run.h"

#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "core/control_ids.h"
#include "history/history_database.h"
#include "history/history_place.h"
#include "history/history_recorder.h"
#include "history/run_json.h"
#include "link/sim_transport.h"
#include "platform/host.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <memory>

#include <signal.h>

namespace {

// Every wait on a child process ends by then: a guard against a hang only.
constexpr int processLimitMs = 120000;

QJsonObject jsonObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QStringList rowsOf(const QByteArray& table)
{
    return QString::fromUtf8(table).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A second session that holds the runs table locked in an open transaction,
// as another program's long report or migration would, until it goes.
class RunsTableLock {
public:
    explicit RunsTableLock(const PostgresServer& server)
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        database.setHostName(QStringLiteral("127.0.0.1"));
        database.setPort(server.port());
        database.setDatabaseName(QStringLiteral("history"));
        database.setUserName(server.user());
        database.setPassword(server.password());
        if (!database.open()) {
            why = database.lastError().text();
            return;
        }
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("BEGIN")) || !query.exec(QStringLiteral("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE")))
            why = query.lastError().text();
    }
    ~RunsTableLock()
    {
        {
            QSqlDatabase database = QSqlDatabase::database(name, false);
            if (database.isOpen())
                QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            database.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    RunsTableLock(const RunsTableLock&) = delete;
    RunsTableLock& operator=(const RunsTableLock&) = delete;

    QString why;  // empty: locked

private:
    const QString name = QStringLiteral("runs-table-lock");
};

// The runs waiting in a station's outbox.
std::vector<std::string> outboxOf(const QString& store)
{
    HistoryDatabase local;
    if (!local.openLocal(store))
        return {};
    return local.queued().value_or(std::vector<std::string>{});
}

// A password of every character an address treats as its own.
const QString oddPassword = QStringLiteral("Pa/ss@w:rd%x?#&y");

}  // namespace

class TestHistoryPostgresql : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    PostgresServer server;

    QString at(const QString& name) const { return dir.filePath(name); }

    QProcess* startTessavox(const QStringList& arguments, const QString& data, const QProcessEnvironment& extra = {})
    {
        ChildSetup setup(dir.path());
        setup.data = at(data);
        setup.unset = QStringList{QStringLiteral("PGPASSWORD"), QStringLiteral("PGPASSFILE"), stationVariable};
        setup.extra = extra;
        auto* process = new QProcess(this);
        startChild(*process, QStringLiteral(TESSAVOX_EXECUTABLE), arguments, setup);
        return process;
    }

    Finished finish(QProcess* process)
    {
        Finished finished = finishChild(*process, processLimitMs);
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

    // The rows a statement gives in one of the server's databases, as the
    // station's role reads them: fields joined by "|", rows by line breaks.
    QString sqlIn(const QString& name, const QString& statement)
    {
        QString rows;
        const QString connection = QStringLiteral("look-") + name;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            database.setHostName(QStringLiteral("127.0.0.1"));
            database.setPort(server.port());
            database.setDatabaseName(name);
            database.setUserName(server.user());
            database.setPassword(server.password());
            QSqlQuery query(database);
            if (!database.open() || !query.exec(statement)) {
                rows = QStringLiteral("(failed: %1 %2)").arg(database.lastError().text(), query.lastError().text());
            } else {
                QStringList lines;
                while (query.next()) {
                    QStringList fields;
                    for (int i = 0; i < query.record().count(); ++i)
                        fields << query.value(i).toString();
                    lines << fields.join(QLatin1Char('|'));
                }
                rows = lines.join(QLatin1Char('\n'));
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return rows;
    }

    // The history's tables, made as a first run makes them.
    bool schemaMade()
    {
        HistoryDatabase database;
        return database.openShared(parseResultsPlace(server.address(true)).place.shared) && database.prepare();
    }

    // The settings file the processes (and the window) find in their folder,
    // with the history's time limits; removed when the guard goes.
    [[nodiscard]] auto limitsInSettings(const QByteArray& limits)
    {
        putFile(at(QStringLiteral("tessavox.ini")), "[history]\n" + limits);
        return qScopeGuard([this] { QFile::remove(at(QStringLiteral("tessavox.ini"))); });
    }

    // Until a session waits for a lock on the runs table.
    bool someoneWaitsForTheRunsTable()
    {
        return QTest::qWaitFor(
            [this] {
                return sql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = "
                                          "'runs'::regclass")) != QLatin1String("0");
            },
            processLimitMs);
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

    // Curves of every shape go into the shared database's curves tables and
    // come back whole, the long one over more than one statement.
    void curvesStoredAndReadBack_data()
    {
        QTest::addColumn<std::vector<Curve>>("curves");
        for (const CurveShape& shape : curveShapes())
            QTest::newRow(shape.name) << shape.curves;
    }
    void curvesStoredAndReadBack()
    {
        QFETCH(std::vector<Curve>, curves);
        RunRecord run = sampleRun("CURVES-1", "PA-100", "curves", Outcome::Pass, QDateTime::currentMSecsSinceEpoch());
        run.record.powerSweep = samplePowerSweep();
        run.record.curves = curves;
        HistoryDatabase database;
        QVERIFY2(database.openShared(parseResultsPlace(server.address(true)).place.shared) && database.prepare(),
                 qPrintable(database.problem()));
        QVERIFY2(database.store(run), qPrintable(database.problem()));
        const std::optional<RunRecord> back = database.read(run.runId);
        QVERIFY2(back, qPrintable(database.problem()));
        const QString difference = curvesDifference(back->record.curves, curves);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(runJsonText(*back), runJsonText(run));

        std::size_t points = 0;
        std::size_t notRead = 0;
        for (const Curve& curve : curves)
            for (const CurvePoint& point : curve.points) {
                ++points;
                notRead += point.y ? 0 : 1;
            }
        QCOMPARE(sql(QStringLiteral("SELECT (SELECT count(*) FROM curves WHERE run_id = '%1'), "
                                    "(SELECT count(*) FROM curve_points WHERE run_id = '%1'), "
                                    "(SELECT count(*) FROM curve_points WHERE run_id = '%1' AND y IS NULL)")
                         .arg(QString::fromStdString(run.runId))),
                 QStringLiteral("%1|%2|%3").arg(curves.size()).arg(points).arg(notRead));
    }

    // A run failed by a mask alone is stored in the shared database with its
    // masks and failed points, a bound not set there as NULL, and reads back
    // failed, as the batch run judged it.
    void masksStoredAndReadBack()
    {
        RunRecord run = sampleRun("MASKS-1", "PA-100", "masks", Outcome::Pass, QDateTime::currentMSecsSinceEpoch());
        run.masks = {{"response-mask", false, 31, {{5011.9, -6.2, -1.0, 1.0}, {20000, 1.25, std::nullopt, 1.0}}},
                     {"thd-mask", true, 31, {}}};
        HistoryDatabase database;
        QVERIFY2(database.openShared(parseResultsPlace(server.address(true)).place.shared) && database.prepare(),
                 qPrintable(database.problem()));
        QVERIFY2(database.store(run), qPrintable(database.problem()));
        const std::optional<RunRecord> back = database.read(run.runId);
        QVERIFY2(back, qPrintable(database.problem()));
        QCOMPARE(back->masks, run.masks);
        QCOMPARE(back->outcome(), Outcome::Fail);
        QCOMPARE(runJsonText(*back), runJsonText(run));
        QCOMPARE(sql(QStringLiteral("SELECT r.outcome, (SELECT count(*) FROM masks m WHERE m.run_id = r.run_id), "
                                    "(SELECT count(*) FROM mask_failures f WHERE f.run_id = r.run_id AND f.low IS NULL) "
                                    "FROM runs r WHERE r.serial = 'MASKS-1'")),
                 QStringLiteral("fail|2|1"));
    }

    // A shared database of the version before the curves, with runs in it,
    // is brought to this version by the next station that records; its runs
    // read back whole, and the new run keeps its curves.
    void runsOfTheVersionBeforeCurvesReadBackWhole()
    {
        QVERIFY2(server.query(QStringLiteral("CREATE DATABASE before_curves OWNER station")), qPrintable(server.why()));
        QString address = server.address(true);
        address.replace(QStringLiteral("/history"), QStringLiteral("/before_curves"));
        const SharedDatabase shared = parseResultsPlace(address).place.shared;
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        RunRecord old = sampleRun("OLD-1", "PA-100", "curves", Outcome::Fail, now);
        old.record.powerSweep = samplePowerSweep();
        const RunRecord plain = sampleRun("OLD-2", "PA-100", "curves", Outcome::Untested, now + 1);
        RunRecord next = sampleRun("OLD-3", "PA-100", "curves", Outcome::Pass, now + 2);
        next.record.curves = curveShapes()[3].curves;
        {
            HistoryDatabase older;
            QVERIFY2(older.openShared(shared) && older.prepare(3), qPrintable(older.problem()));
            QVERIFY2(older.store(old) && older.store(plain), qPrintable(older.problem()));
            QCOMPARE(older.schemaVersion(), std::optional<int>(3));
            const std::optional<RunRecord> asFound = older.read(old.runId);
            QVERIFY2(asFound, qPrintable(older.problem()));
            QCOMPARE(runJsonText(*asFound), runJsonText(old));
        }

        QCOMPARE(recordRun(sharedSetup(address, at(QStringLiteral("before-curves/history.sqlite"))), next), Notices{});
        HistoryDatabase database;
        QVERIFY2(database.openShared(shared), qPrintable(database.problem()));
        QCOMPARE(database.schemaVersion(), std::optional<int>(historySchemaVersion));
        for (const RunRecord* run : std::initializer_list<const RunRecord*>{&old, &plain, &next}) {
            const std::optional<RunRecord> back = database.read(run->runId);
            QVERIFY2(back, qPrintable(database.problem()));
            QCOMPARE(runJsonText(*back), runJsonText(*run));
            const QString difference = curvesDifference(back->record.curves, run->record.curves);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    // A shared database of the version before the run's operator and files
    // were kept: as found it refuses a run with an operator rather than lose
    // it; the next station that records brings it to this version, its
    // earlier runs read back whole with empty texts in the new columns, and
    // the new run keeps its operator, limits file and plan.
    void runsOfTheVersionBeforeTracesReadBackWhole()
    {
        QVERIFY2(server.query(QStringLiteral("CREATE DATABASE before_traces OWNER station")), qPrintable(server.why()));
        QString address = server.address(true);
        address.replace(QStringLiteral("/history"), QStringLiteral("/before_traces"));
        const SharedDatabase shared = parseResultsPlace(address).place.shared;
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        RunRecord old = sampleRun("TRACE-1", "PA-100", "traces", Outcome::Fail, now);
        old.record.powerSweep = samplePowerSweep();
        old.record.curves = curveShapes()[2].curves;
        const RunRecord next = sampleStationRun("TRACE-1", "J\xC3\xB8rn O'Neil", now + 1);
        {
            HistoryDatabase older;
            QVERIFY2(older.openShared(shared) && older.prepare(4), qPrintable(older.problem()));
            QVERIFY2(older.store(old), qPrintable(older.problem()));
            QCOMPARE(older.schemaVersion(), std::optional<int>(4));
            QVERIFY(!older.store(next));
            QVERIFY2(older.problem().contains(QLatin1String("version 4")), qPrintable(older.problem()));
            QVERIFY(!older.read(next.runId));
        }

        QCOMPARE(recordRun(sharedSetup(address, at(QStringLiteral("before-traces/history.sqlite"))), next), Notices{});
        HistoryDatabase database;
        QVERIFY2(database.openShared(shared), qPrintable(database.problem()));
        QCOMPARE(database.schemaVersion(), std::optional<int>(historySchemaVersion));
        for (const RunRecord* run : std::initializer_list<const RunRecord*>{&old, &next}) {
            const std::optional<RunRecord> back = database.read(run->runId);
            QVERIFY2(back, qPrintable(database.problem()));
            QCOMPARE(runJsonText(*back), runJsonText(*run));
            QCOMPARE(back->origin, run->origin);
            QCOMPARE(back->operatorName, run->operatorName);
            QCOMPARE(back->limitsPath, run->limitsPath);
            QCOMPARE(back->limitsSha256, run->limitsSha256);
            QCOMPARE(back->planName, run->planName);
            QCOMPARE(back->planSha256, run->planSha256);
            const QString difference = curvesDifference(back->record.curves, run->record.curves);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        RunFilter filter;
        filter.serial = "TRACE-1";
        const std::optional<std::vector<RunSummary>> listed = database.list(filter);
        QVERIFY2(listed && listed->size() == 2, qPrintable(database.problem()));
        QCOMPARE(listed->at(0).operatorName, next.operatorName);
        QCOMPARE(listed->at(1).operatorName, std::string());
        // As a person's query finds them.
        const QString query = QStringLiteral(
            "SELECT serial, origin, operator_name, limits_sha256 = '%1', plan_name FROM runs ORDER BY started_utc");
        const QString rows = sqlIn(QStringLiteral("before_traces"), query.arg(QString::fromStdString(next.limitsSha256)));
        QCOMPARE(rows, QString::fromUtf8("TRACE-1|batch||false|\nTRACE-1|test-amplifier|J\xC3\xB8rn O'Neil|true|PA-100 production"));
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

    // The runs table locked by another session, short time limits set in
    // the settings file: the batch run ends as a good run with the run in
    // its outbox, tessavox --history says it could not read the history, and
    // the run goes once the lock has.
    void lockedRunsTableIsWaitedForNoLonger()
    {
        QVERIFY(schemaMade());
        const QString data = QStringLiteral("locked");
        const QString shown = QStringLiteral("postgresql://station:***@127.0.0.1:%1/history").arg(server.port());
        const auto settings = limitsInSettings("connect-timeout=2\nstatement-timeout=1\n");
        auto lock = std::make_optional<RunsTableLock>(server);
        QVERIFY2(lock->why.isEmpty(), qPrintable(lock->why));

        const Finished run = tessavox(batchRun({"--serial", "LOCK-1", "--results", server.address(true), "--json",
                                                "locked.json"}),
                                      data);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.err.contains("The shared test history could not be reached: " + shown.toUtf8()
                                  + " no answer within the statement time limit of 1 s"),
                 run.err.constData());
        QVERIFY2(run.err.contains("The run is kept on this station and will be sent later."), run.err.constData());
        const std::string id =
            jsonObject(readFile(at(QStringLiteral("locked.json")))).value("runId").toString().toStdString();
        const QString store = at(data + QStringLiteral("/tessavox/history.sqlite"));
        QCOMPARE(outboxOf(store), std::vector<std::string>{id});

        // It tries the outbox, then the list; each gives up at its limit.
        const Finished listed = tessavox({"--history", "--serial", "LOCK-1", "--results", server.address(true)}, data);
        QCOMPARE(listed.exitCode, 3);
        QVERIFY2(listed.err.contains("tessavox: the test history at " + shown.toUtf8()
                                     + " could not be read: no answer within the statement time limit of 1 s"),
                 listed.err.constData());
        QCOMPARE(outboxOf(store), std::vector<std::string>{id});

        lock.reset();
        const Finished sync = tessavox({"--history", "--sync", "--results", server.address(true)}, data);
        QCOMPARE(sync.exitCode, 0);
        QCOMPARE(sync.err, "tessavox: 1 run sent to " + shown.toUtf8() + "; none waits\n");
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM runs WHERE serial = 'LOCK-1'")), QStringLiteral("1"));
    }

    // A SIGTERM while the run waits for the locked table, with a statement
    // limit far beyond the guard on the process: it ends at once, as any run
    // a signal stops (128 + 15), its files written and the run in the outbox.
    void sigtermEndsARecordingBatchRun()
    {
        QVERIFY(schemaMade());
        const QString data = QStringLiteral("terminated");
        const auto settings = limitsInSettings("statement-timeout=3600\n");
        auto lock = std::make_optional<RunsTableLock>(server);
        QVERIFY2(lock->why.isEmpty(), qPrintable(lock->why));

        QProcess* process = startTessavox(
            batchRun({"--serial", "TERM-1", "--results", server.address(true), "--json", "term.json"}), data);
        QVERIFY(process->waitForStarted(processLimitMs));
        QVERIFY2(someoneWaitsForTheRunsTable(), "the run never came to record");
        QCOMPARE(::kill(pid_t(process->processId()), SIGTERM), 0);
        const Finished run = finish(process);
        QVERIFY2(run.exitCode == 128 + SIGTERM, run.err.constData());
        QVERIFY2(run.err.contains("The run was stopped before the shared test history had it: postgresql://station:***@"),
                 run.err.constData());
        QVERIFY2(run.err.contains("tessavox: the run was interrupted after it was measured; it is kept on this "
                                  "station; the files were written: --json term.json\n"),
                 run.err.constData());
        const std::string id =
            jsonObject(readFile(at(QStringLiteral("term.json")))).value("runId").toString().toStdString();
        QVERIFY(!id.empty());
        QCOMPARE(outboxOf(at(data + QStringLiteral("/tessavox/history.sqlite"))), std::vector<std::string>{id});
        // The session it left was ended with it; the lock alone stays.
        lock.reset();
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM runs WHERE serial = 'TERM-1'")), QStringLiteral("0"));
    }

    // The window records RUN ALL TESTS while the runs table is locked: it
    // takes the next action and STOP meanwhile, and its close does not wait
    // for the database, which the statement limit alone would make it do
    // for an hour; the run is in the station's outbox.
    void windowStaysFreeWhileRecording()
    {
        QVERIFY(schemaMade());
        const QString data = at(QStringLiteral("window-data"));
        useScratchXdgHome(dir.path(), data);
        const QString previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const auto backHome = qScopeGuard([&previousFolder] { QDir::setCurrent(previousFolder); });
        const auto settings = limitsInSettings("statement-timeout=3600\n");
        auto lock = std::make_optional<RunsTableLock>(server);
        QVERIFY2(lock->why.isEmpty(), qPrintable(lock->why));

        QStringList messages;
        platform::setCommandTail({});
        platform::PromptHook previous = platform::setPromptHook([&messages](const platform::Prompt& prompt) {
            if (prompt.kind == platform::Prompt::Kind::Message)
                messages << prompt.text;
            return QString();
        });
        const auto hookBack = qScopeGuard([&previous] { platform::setPromptHook(std::move(previous)); });
        sim::SimSettings bench;
        bench.pace = sim::Pace{0.05};
        WindowRecording recording;
        recording.history.results = server.address(true);
        recording.history.station = QStringLiteral("window-line");
        std::unique_ptr<platform::DialogWindow> window = createMainWindow();
        MainWindowHandler& handler = installMainWindowHandler(*window, std::make_unique<SimTransport>(bench),
                                                              std::chrono::seconds(30), recording);
        window->show();
        const auto click = [&window](int id) {
            auto* button = qobject_cast<QPushButton*>(window->control(id));
            QVERIFY(button && button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        };
        const auto idle = [&handler] { return QTest::qWaitFor([&handler] { return !handler.busy(); }, processLimitMs); };

        click(control::gpibConnectButton);
        QVERIFY(idle());
        click(control::runAllTestsButton);
        QVERIFY(idle());
        QVERIFY2(someoneWaitsForTheRunsTable(), "the window never came to record");
        QVERIFY(handler.recording());
        QVERIFY(!window->isEnabled(control::stopButton));

        // The next action, and STOP in the one after it.
        click(control::signalToNoiseButton);
        QVERIFY(idle());
        QVERIFY(!window->text(control::snrReadout).empty());
        click(control::sweepResponseButton);
        QVERIFY(handler.busy());
        click(control::stopButton);
        QVERIFY(idle());
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('|')));
        QVERIFY(handler.recording());

        window->close();
        QVERIFY(QTest::qWaitFor([&window] { return !window->isVisible(); }, processLimitMs));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(QStringLiteral("The run was stopped before the shared test history had it:\n"
                                                       "postgresql://station:***@127.0.0.1:")),
                 qPrintable(messages[0]));
        window.reset();

        const QString store = data + QStringLiteral("/tessavox/history.sqlite");
        const std::vector<std::string> waiting = outboxOf(store);
        QCOMPARE(waiting.size(), std::size_t(1));
        HistoryDatabase local;
        QVERIFY(local.openLocal(store));
        const std::optional<RunRecord> kept = local.read(waiting[0]);
        QVERIFY(kept);
        QCOMPARE(kept->origin, RunOrigin::RunAllTests);
        QCOMPARE(kept->station, std::string("window-line"));

        lock.reset();
        HistorySetup setup = sharedSetup(server.address(true), store);
        const SendReport sent = sendQueuedRuns(setup);
        QVERIFY2(sent.problem.isEmpty(), qPrintable(sent.problem));
        QCOMPARE(sent.sent, 1);
        QCOMPARE(sql(QStringLiteral("SELECT origin FROM runs WHERE station = 'window-line'")),
                 QStringLiteral("run-all-tests"));
    }

    void oddPasswordNeverShown_data()
    {
        QTest::addColumn<QString>("where");      // "option" (--results) or "settings" (results=)
        QTest::addColumn<QString>("address");    // %1: the password as the row writes it, %2: the port
        QTest::addColumn<QString>("password");   // "raw", "encoded", or "wrong" (encoded, and refused)
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");       // a part of standard error
        QTest::addColumn<bool>("stored");        // the shared database has the run
        const QString url = QStringLiteral("postgresql://odd:%1@127.0.0.1:%2/history");
        QTest::newRow("encoded, on the command line") << "option" << url << "encoded" << 0 << "" << true;
        QTest::newRow("as typed, on the command line")
            << "option" << url << "raw" << 2
            << "tessavox: --results: \"postgresql://odd:***@127.0.0.1:%2/history\" cannot be read as an address" << false;
        QTest::newRow("key=value form")
            << "option" << "host=127.0.0.1 port=%2 user=odd password=%1 dbname=history" << "raw" << 2
            << "\"host=127.0.0.1 port=%2 user=odd password=*** dbname=history\" is neither local" << false;
        QTest::newRow("in the query") << "option" << "postgresql://odd@127.0.0.1:%2/history?password=%1" << "encoded"
                                      << 2 << "\"postgresql://odd@127.0.0.1:%2/history?password=***\": the option "
                                      << false;
        QTest::newRow("refused by the server")
            << "option" << url << "wrong" << 0
            << "The shared test history could not be reached: postgresql://odd:***@127.0.0.1:%2/history " << false;
        QTest::newRow("encoded, in the settings file") << "settings" << url << "encoded" << 0
                                                       << "holds the shared test history's password in the clear"
                                                       << false;
        QTest::newRow("as typed, in the settings file")
            << "settings" << url << "raw" << 0
            << "names the test history so that it cannot be used: \"postgresql://odd:***@127.0.0.1:%2/history\" "
               "cannot be read as an address"
            << false;
    }
    // A password that holds "/", "@", ":", "%", "?", "#" and "&": the forms
    // the program takes record, the others are refused, and no output of a
    // run, of tessavox --history or of the run's JSON shows any part of it.
    void oddPasswordNeverShown()
    {
        QFETCH(QString, where);
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(bool, stored);
        if (sql(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = 'odd'")) == QLatin1String("0")) {
            QVERIFY(schemaMade());
            QVERIFY2(server.query(QStringLiteral("CREATE ROLE odd LOGIN PASSWORD '%1'").arg(oddPassword)), qPrintable(server.why()));
            QVERIFY2(server.query(QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA public TO odd")), qPrintable(server.why()));
        }
        const QString written = password == QLatin1String("raw")       ? oddPassword
                                : password == QLatin1String("encoded") ? QString::fromLatin1(QUrl::toPercentEncoding(oddPassword))
                                                                        : QString::fromLatin1(QUrl::toPercentEncoding(oddPassword + "-no"));
        // In one pass: the encoded password holds "%2F" and the like.
        const QString text = address.arg(written, QString::number(server.port()));
        const QString serial = QStringLiteral("ODD-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString data = QStringLiteral("odd-data");
        std::optional<QScopeGuard<std::function<void()>>> settings;
        if (where == QLatin1String("settings")) {
            QVERIFY(putFile(at(QStringLiteral("tessavox.ini")), ("[history]\nresults=" + text + "\n").toUtf8()));
            settings.emplace([this] { QFile::remove(at(QStringLiteral("tessavox.ini"))); });
        }
        QStringList arguments = batchRun({"--serial", serial, "--json", "odd.json"});
        if (where == QLatin1String("option"))
            arguments << "--results" << text;
        QFile::remove(at(QStringLiteral("odd.json")));
        const Finished run = tessavox(arguments, data);
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        const QString saidHere = said.contains(QLatin1String("%2")) ? said.arg(server.port()) : said;
        QVERIFY2(run.err.contains(saidHere.toUtf8()), run.err.constData());
        QVERIFY2(sql(QStringLiteral("SELECT count(*) FROM runs WHERE serial = '%1'").arg(serial))
                     == (stored ? QLatin1String("1") : QLatin1String("0")),
                 run.err.constData());
        QStringList answers{QString::fromUtf8(run.out + run.err), QString::fromUtf8(readFile(at(QStringLiteral("odd.json"))))};
        if (stored) {
            const Finished listed = tessavox({"--history", "--serial", serial, "--results", text}, data);
            QCOMPARE(listed.exitCode, 0);
            QCOMPARE(rowsOf(listed.out).size(), 2);
            answers << QString::fromUtf8(listed.out + listed.err);
        }
        // Not whole, not encoded, and no piece of it either.
        for (const QString& answer : answers)
            for (const QString& piece : {oddPassword, QString::fromLatin1(QUrl::toPercentEncoding(oddPassword)),
                                         QStringLiteral("ss@w"), QStringLiteral("rd%x"), QStringLiteral("Pa%2F")})
                QVERIFY2(!answer.contains(piece), qPrintable(answer));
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
    // Widgets for the window's test.
    QApplication application(argc, argv);
    if (const int child = recorderChildMain(); child >= 0)
        return child;
    TestHistoryPostgresql test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_history_postgresql.moc"
