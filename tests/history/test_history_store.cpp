// The test history in a station's own SQLite store, in a scratch folder: a
// run stored and read back whole, once per ID; the list by each filter,
// newest first; curves of every shape in their own tables; a store made by
// an older program upgraded with its runs whole, one of a newer program left
// alone; the JSON's curves; two processes recording at once; a store that cannot
// be written; the outbox; where the history lives and what it is called,
// with a password never shown; and the list's forms and options.
#include "history_samples.h"

#include "core/notice.h"
#include "dut/settings_file.h"
#include "history/history_command.h"
#include "history/history_database.h"
#include "history/history_recorder.h"
#include "history/run_json.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(RunFilter)
Q_DECLARE_METATYPE(HistoryKind)

namespace {

// 2024-05-06T05:00:00Z and a minute at a time after it.
constexpr std::int64_t may6 = 1714971600000;
constexpr std::int64_t minute = 60000;

// The names of the store's indexes.
QStringList indexesOf(const QString& path)
{
    QStringList names;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'runs_by_%' "
                                      "ORDER BY name"));
            while (query.next())
                names << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return names;
}

// Runs one statement on the store as another program would.
bool execOn(const QString& path, const QString& sql)
{
    bool done = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        database.setDatabaseName(path);
        done = database.open() && QSqlQuery(database).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return done;
}

// The answer of one count on the store, as another program would ask it; -1
// when it fails.
qint64 countOn(const QString& path, const QString& sql)
{
    qint64 count = -1;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        database.setDatabaseName(path);
        QSqlQuery query(database);
        if (database.open() && query.exec(sql) && query.next())
            count = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

// The schema's version before the curves' tables came, and before the runs
// table kept the operator and the files a run was set by.
constexpr int beforeCurves = 3;
constexpr int beforeTraces = 4;
// And before the limit masks' verdicts were kept.
constexpr int beforeMasks = 5;

// The keys of a run's JSON document before operators and the files a run was
// set by were kept, for a run with neither a power sweep nor curves.
const QStringList plainJsonKeys = {
    "dut", "endUtc", "flatnessDb", "formatVersion", "gain", "inputs", "limits", "link", "origin", "outcome",
    "pointCount", "points", "program", "referencePoint", "result", "runId", "simulated", "snrDb",
    "sourceAmplitudeV", "startUtc", "station", "thdMaxPercent", "time", "user", "version"};

QStringList idsOf(const std::vector<RunSummary>& runs)
{
    QStringList ids;
    for (const RunSummary& run : runs)
        ids << QString::fromStdString(run.runId);
    return ids;
}

}  // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The runs the filters are tried on, in the order they began.
    std::vector<RunRecord> listed;

    QString at(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(at(QStringLiteral("data"))));
        qunsetenv(stationVariable);
        listed = {
            sampleRun("0042", "PA-100", "bench-1", Outcome::Pass, may6),
            sampleRun("0043", "PA-100", "bench-2", Outcome::Fail, may6 + 1 * minute),
            sampleRun("0042", "PA-100", "bench-2", Outcome::Untested, may6 + 2 * minute),
            sampleRun("7", "PA-200", "bench-1", Outcome::Pass, may6 + 3 * 24 * 60 * minute),
            sampleRun("0042", "PA-100", "bench-1", Outcome::Fail, may6 + 4 * 24 * 60 * minute),
        };
        HistoryDatabase database;
        QVERIFY2(database.openLocal(at(QStringLiteral("listed.sqlite"))), qPrintable(database.problem()));
        QVERIFY2(database.prepare(), qPrintable(database.problem()));
        for (const RunRecord& run : listed)
            QVERIFY2(database.store(run), qPrintable(database.problem()));
    }

    void storedAndReadBackWhole()
    {
        RunRecord run = sampleRun("SN\xCE\xA9-7", "PA-100", "bench-1", Outcome::Fail, may6);
        run.dut.comments = std::string("first line\nsecond") + '\0' + "end";
        run.record.sweepTable[3].level.reset();
        run.record.sweepTable[4].thdPercent.reset();
        run.link = {"tcp", "bench.local:1234", 22, false};
        run.origin = RunOrigin::SaveDataFile;
        const QString path = at(QStringLiteral("whole.sqlite"));
        QCOMPARE(recordRun(localSetup(path), run), Notices{});
        QVERIFY(QFile::exists(path));

        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        const std::optional<RunRecord> back = database.read(run.runId);
        QVERIFY2(back, qPrintable(database.problem()));
        // A NUL, which PostgreSQL's text cannot hold, is stored as U+FFFD.
        QCOMPARE(back->dut.comments, std::string("first line\nsecond\xEF\xBF\xBD" "end"));
        run.dut.comments = back->dut.comments;
        QCOMPARE(QJsonDocument(runJson(*back)).toJson(), QJsonDocument(runJson(run)).toJson());
        QCOMPARE(back->runId, run.runId);
        QCOMPARE(back->startUtcMs, run.startUtcMs);
        QCOMPARE(back->endUtcMs, run.endUtcMs);
        QCOMPARE(back->utcOffsetSeconds, 7200);
        QCOMPARE(back->link, run.link);
        QCOMPARE(back->origin, RunOrigin::SaveDataFile);
        QCOMPARE(back->user, run.user);
        QCOMPARE(back->limits, run.limits);
        QCOMPARE(back->outcome(), Outcome::Fail);
        QCOMPARE(back->record.settings.startFrequencyText, run.record.settings.startFrequencyText);
        QCOMPARE(back->record.responseSweepCount, 1);
        for (int i = 0; i <= 30; ++i) {
            const SweepPoint& stored = back->record.sweepTable[std::size_t(i)];
            const SweepPoint& measured = run.record.sweepTable[std::size_t(i)];
            QCOMPARE(stored.frequencyHz, measured.frequencyHz);
            QCOMPARE(stored.level, measured.level);
            QCOMPARE(stored.thdPercent, measured.thdPercent);
        }
        QVERIFY(!database.read("no-such-run"));
        QCOMPARE(database.problem(), QString());
    }

    // A power sweep goes into tables of its own and comes back whole, a step
    // without its THD+N and a limit on a power not reached as they were.
    void powerSweepStoredAndReadBack()
    {
        RunRecord run = sampleRun("0042", "PA-100", "bench-1", Outcome::Pass, may6);
        PowerSweep& sweep = run.record.powerSweep.emplace();
        sweep.loadOhms = 4;
        sweep.stopThdPercent = 3;
        sweep.maxPowerW = 250;
        sweep.end = PowerSweepEnd::OutputNotRising;
        sweep.steps = {{0.1, 2.0, 0.002}, {0.2, 4.0, 0.01}, {0.4, 8.0, 1.5}, {0.5, 8.2, std::nullopt}};
        run.limits.push_back({"power-10pct-min", ">=", "not reached", std::nullopt, "50", 50, false});
        const QString path = at(QStringLiteral("power.sqlite"));
        QCOMPARE(recordRun(localSetup(path), run), Notices{});

        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        const std::optional<RunRecord> back = database.read(run.runId);
        QVERIFY2(back, qPrintable(database.problem()));
        QVERIFY(back->record.powerSweep);
        const PowerSweep& stored = *back->record.powerSweep;
        QCOMPARE(stored.loadOhms, 4.0);
        QCOMPARE(stored.stopThdPercent, 3.0);
        QCOMPARE(stored.maxPowerW, std::optional<double>(250));
        QCOMPARE(stored.end, PowerSweepEnd::OutputNotRising);
        QCOMPARE(int(stored.steps.size()), 4);
        QVERIFY(!stored.steps[3].thdPercent);
        QCOMPARE(back->limits, run.limits);
        QCOMPARE(back->outcome(), Outcome::Fail);
        QCOMPARE(QJsonDocument(runJson(*back)).toJson(), QJsonDocument(runJson(run)).toJson());
        const QJsonObject power = runJson(*back).value("power").toObject();
        QCOMPARE(power.value("end").toString(), QStringLiteral("output-not-rising"));
        QCOMPARE(power.value("points").toArray()[2].toObject().value("powerW").toDouble(), 16.0);
        QVERIFY(power.value("powerAt10PercentW").isNull());
        QVERIFY(power.value("powerAt1PercentW").toDouble() > 4 && power.value("powerAt1PercentW").toDouble() < 16);

        // The runs without one have no rows there, and the JSON no key.
        const RunRecord plain = sampleRun("0043", "PA-100", "bench-1", Outcome::Pass, may6);
        QCOMPARE(recordRun(localSetup(path), plain), Notices{});
        const std::optional<RunRecord> plainBack = database.read(plain.runId);
        QVERIFY(plainBack && !plainBack->record.powerSweep);
        QVERIFY(!runJson(*plainBack).contains("power"));
    }

    // Curves of every shape go into the curves' tables and come back whole,
    // in the order they began, a Y not read as none, beside a power sweep
    // that keeps its own tables.
    void curvesStoredAndReadBack_data()
    {
        QTest::addColumn<std::vector<Curve>>("curves");
        for (const CurveShape& shape : curveShapes())
            QTest::newRow(shape.name) << shape.curves;
    }
    void curvesStoredAndReadBack()
    {
        QFETCH(std::vector<Curve>, curves);
        RunRecord run = sampleRun("0042", "PA-100", "bench-1", Outcome::Pass, may6);
        run.record.powerSweep = samplePowerSweep();
        run.record.curves = curves;
        const QString path = at(QStringLiteral("curves.sqlite"));
        QCOMPARE(recordRun(localSetup(path), run), Notices{});

        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        const std::optional<RunRecord> back = database.read(run.runId);
        QVERIFY2(back, qPrintable(database.problem()));
        const QString difference = curvesDifference(back->record.curves, curves);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(back->record.powerSweep);
        QCOMPARE(back->record.powerSweep->steps.size(), std::size_t(4));
        QCOMPARE(runJsonText(*back), runJsonText(run));

        std::size_t points = 0;
        for (const Curve& curve : curves)
            points += curve.points.size();
        const QString of = QStringLiteral(" WHERE run_id = '%1'").arg(QString::fromStdString(run.runId));
        QCOMPARE(countOn(path, QStringLiteral("SELECT count(*) FROM curves") + of), qint64(curves.size()));
        QCOMPARE(countOn(path, QStringLiteral("SELECT count(*) FROM curve_points") + of), qint64(points));
        QCOMPARE(countOn(path, QStringLiteral("SELECT count(*) FROM power_steps") + of), qint64(4));
    }

    // The JSON gives a run's curves under a key of their own, each point as
    // [x, y] with a Y not read as null; a run without curves has no such
    // key, so its document is what it was before curves were kept.
    void jsonGivesCurvesOnlyWhereThereAreSome()
    {
        RunRecord run = sampleRun("0042", "PA-100", "bench-1", Outcome::Pass, may6);
        const QJsonObject without = runJson(run);
        QVERIFY(!without.contains("curves"));
        QVERIFY(!runJsonText(run).contains("curves"));

        run.record.curves = {{"left", "THD+N at 1 W", "Hz", "%", {{20, 0.5}, {200, std::nullopt}}},
                             {"", "output impedance", "Hz", "\xCE\xA9", {}}};
        const QJsonObject with = runJson(run);
        QCOMPARE(QJsonDocument(with.value("curves").toArray()).toJson(QJsonDocument::Compact),
                 QByteArray("[{\"channel\":\"left\",\"name\":\"THD+N at 1 W\",\"points\":[[20,0.5],[200,null]],"
                            "\"xUnit\":\"Hz\",\"yUnit\":\"%\"},"
                            "{\"channel\":\"\",\"name\":\"output impedance\",\"points\":[],\"xUnit\":\"Hz\","
                            "\"yUnit\":\"\xCE\xA9\"}]"));
        // Nothing else of the document changes with them.
        QJsonObject rest = with;
        rest.remove(QStringLiteral("curves"));
        QCOMPARE(rest, without);
    }

    // A run's ID is its key: stored again, it is still there once.
    void storedOncePerId()
    {
        const QString path = at(QStringLiteral("once.sqlite"));
        const RunRecord run = sampleRun("1", "PA-100", "bench-1", Outcome::Pass, may6);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(recordRun(localSetup(path), run), Notices{});
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        const std::optional<std::vector<RunSummary>> runs = database.list({});
        QVERIFY(runs);
        QCOMPARE(runs->size(), std::size_t(1));
    }

    void filters_data()
    {
        QTest::addColumn<RunFilter>("filter");
        QTest::addColumn<QList<int>>("expected");  // indexes into listed, newest first
        const auto serial = [](const char* text) {
            RunFilter filter;
            filter.serial = text;
            return filter;
        };
        RunFilter none;
        QTest::newRow("no filter: all, newest first") << none << QList<int>{4, 3, 2, 1, 0};
        QTest::newRow("serial") << serial("0042") << QList<int>{4, 2, 0};
        QTest::newRow("serial matches exactly") << serial("004") << QList<int>{};
        RunFilter model;
        model.model = "PA-200";
        QTest::newRow("model") << model << QList<int>{3};
        RunFilter station;
        station.station = "bench-2";
        QTest::newRow("station") << station << QList<int>{2, 1};
        for (const auto& [outcome, expected] :
             {std::pair{Outcome::Pass, QList<int>{3, 0}}, std::pair{Outcome::Fail, QList<int>{4, 1}},
              std::pair{Outcome::Untested, QList<int>{2}}}) {
            RunFilter filter;
            filter.outcome = outcome;
            QTest::newRow(qPrintable(QStringLiteral("outcome %1").arg(QLatin1String(outcomeName(outcome)))))
                << filter << expected;
        }
        RunFilter since;
        since.sinceUtcMs = may6 + 1 * minute;
        QTest::newRow("since, the moment itself included") << since << QList<int>{4, 3, 2, 1};
        RunFilter all = serial("0042");
        all.station = "bench-1";
        all.outcome = Outcome::Fail;
        all.sinceUtcMs = may6;
        QTest::newRow("all at once") << all << QList<int>{4};
        RunFilter nothing = serial("0042");
        nothing.model = "PA-200";
        QTest::newRow("nothing matches") << nothing << QList<int>{};
    }
    void filters()
    {
        QFETCH(RunFilter, filter);
        QFETCH(QList<int>, expected);
        HistoryDatabase database;
        QVERIFY(database.openLocal(at(QStringLiteral("listed.sqlite"))));
        const std::optional<std::vector<RunSummary>> runs = database.list(filter);
        QVERIFY2(runs, qPrintable(database.problem()));
        QStringList wanted;
        for (int index : expected)
            wanted << QString::fromStdString(listed[std::size_t(index)].runId);
        QCOMPARE(idsOf(*runs), wanted);
        for (const RunSummary& summary : *runs) {
            const auto run = std::find_if(listed.begin(), listed.end(),
                                          [&summary](const RunRecord& each) { return each.runId == summary.runId; });
            QCOMPARE(summary.serial, run->dut.serial);
            QCOMPARE(summary.station, run->station);
            QCOMPARE(summary.outcome, std::string(outcomeName(run->outcome())));
            QCOMPARE(summary.startUtcMs, run->startUtcMs);
            QCOMPARE(summary.gain, run->record.gain);
            QCOMPARE(summary.origin, std::string("batch"));
            QVERIFY(summary.simulated);
        }
    }

    // A store an older program made and filled is brought to this version,
    // its runs kept; the indexes come with the step that brings them.
    void upgradedFromAnOlderSchema()
    {
        const QString path = at(QStringLiteral("older.sqlite"));
        const RunRecord old = sampleRun("0042", "PA-100", "bench-1", Outcome::Pass, may6);
        {
            HistoryDatabase older;
            QVERIFY(older.openLocal(path));
            QVERIFY2(older.prepare(1), qPrintable(older.problem()));
            QVERIFY(older.store(old));
            QCOMPARE(older.schemaVersion(), std::optional<int>(1));
        }
        QCOMPARE(indexesOf(path), QStringList{});

        const RunRecord next = sampleRun("0042", "PA-100", "bench-1", Outcome::Fail, may6 + minute);
        QCOMPARE(recordRun(localSetup(path), next), Notices{});
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.schemaVersion(), std::optional<int>(historySchemaVersion));
        QCOMPARE(indexesOf(path),
                 (QStringList{"runs_by_model", "runs_by_serial", "runs_by_start", "runs_by_station"}));
        RunFilter filter;
        filter.serial = "0042";
        const std::optional<std::vector<RunSummary>> runs = database.list(filter);
        QVERIFY(runs);
        QCOMPARE(idsOf(*runs), (QStringList{QString::fromStdString(next.runId), QString::fromStdString(old.runId)}));
        QVERIFY(database.read(old.runId));
    }

    // A store of the version before the curves: this program reads its runs
    // whole as it finds it, and again once it has brought the store to its
    // own version, where the next run keeps its curves. The older tables
    // refuse a run with curves rather than keep it without them.
    void runsOfTheVersionBeforeCurvesReadBackWhole()
    {
        const QString path = at(QStringLiteral("before-curves.sqlite"));
        RunRecord old = sampleRun("0042", "PA-100", "bench-1", Outcome::Fail, may6);
        old.record.powerSweep = samplePowerSweep();
        old.record.sweepTable[3].level.reset();
        const RunRecord plain = sampleRun("0043", "PA-100", "bench-1", Outcome::Untested, may6 + minute);
        RunRecord next = sampleRun("0042", "PA-100", "bench-1", Outcome::Pass, may6 + 2 * minute);
        next.record.curves = curveShapes()[3].curves;
        {
            HistoryDatabase older;
            QVERIFY(older.openLocal(path));
            QVERIFY2(older.prepare(beforeCurves), qPrintable(older.problem()));
            QVERIFY2(older.store(old), qPrintable(older.problem()));
            QVERIFY2(older.store(plain), qPrintable(older.problem()));
            QCOMPARE(older.schemaVersion(), std::optional<int>(beforeCurves));
            const std::optional<RunRecord> asFound = older.read(old.runId);
            QVERIFY2(asFound, qPrintable(older.problem()));
            QCOMPARE(runJsonText(*asFound), runJsonText(old));
            QVERIFY(!older.store(next));
            QVERIFY(!older.read(next.runId));
            QCOMPARE(older.problem(), QString());
        }

        QCOMPARE(recordRun(localSetup(path), next), Notices{});
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.schemaVersion(), std::optional<int>(historySchemaVersion));
        for (const RunRecord* run : std::initializer_list<const RunRecord*>{&old, &plain, &next}) {
            const std::optional<RunRecord> back = database.read(run->runId);
            QVERIFY2(back, qPrintable(database.problem()));
            QCOMPARE(runJsonText(*back), runJsonText(*run));
            QCOMPARE(back->limits, run->limits);
            const QString difference = curvesDifference(back->record.curves, run->record.curves);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    // The window's run: its operator, the limits file it was judged by and
    // the test plan it was set by come back whole, into the JSON as keys of
    // their own and into each form of the list, where the operator stands
    // beside the serial (the table) or last (CSV, after the columns a script
    // may count on).
    void traceOfAWindowRunStoredAndListed()
    {
        const QString path = at(QStringLiteral("traced.sqlite"));
        const RunRecord run = sampleStationRun("SN42", "Zo\xC3\xAB, line \"3\"", may6);
        const RunRecord plain = sampleRun("SN42", "PA-100", "bench-1", Outcome::Pass, may6 - minute);
        QCOMPARE(recordRun(localSetup(path), plain), Notices{});
        QCOMPARE(recordRun(localSetup(path), run), Notices{});

        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        const std::optional<RunRecord> back = database.read(run.runId);
        QVERIFY2(back, qPrintable(database.problem()));
        QCOMPARE(back->origin, RunOrigin::TestAmplifier);
        QCOMPARE(back->operatorName, run.operatorName);
        QCOMPARE(back->limitsPath, run.limitsPath);
        QCOMPARE(back->limitsSha256, run.limitsSha256);
        QCOMPARE(back->planName, run.planName);
        QCOMPARE(back->planSha256, run.planSha256);
        QCOMPARE(runJsonText(*back), runJsonText(run));

        const QJsonObject json = runJson(*back);
        QCOMPARE(json.value("origin").toString(), QStringLiteral("test-amplifier"));
        QCOMPARE(json.value("operator").toString(), QString::fromUtf8("Zo\xC3\xAB, line \"3\""));
        QCOMPARE(json.value("limitsFile").toObject(),
                 (QJsonObject{{"path", QString::fromStdString(run.limitsPath)},
                              {"sha256", QString::fromStdString(run.limitsSha256)}}));
        QCOMPARE(json.value("plan").toObject(), (QJsonObject{{"name", QStringLiteral("PA-100 production")},
                                                            {"sha256", QString::fromStdString(run.planSha256)}}));
        QCOMPARE(json.value("outcome").toString(), QStringLiteral("fail"));

        RunFilter filter;
        filter.serial = "SN42";
        const std::optional<std::vector<RunSummary>> runs = database.list(filter);
        QVERIFY2(runs && runs->size() == 2, qPrintable(database.problem()));
        QCOMPARE((*runs)[0].operatorName, run.operatorName);
        QCOMPARE((*runs)[1].operatorName, std::string());

        const QList<QByteArray> table = historyTable(*runs).split('\n');
        QVERIFY2(table[0].startsWith("started  ") && table[0].contains("  serial  operator  "),
                 table[0].constData());
        const qsizetype column = table[0].indexOf("operator");
        QVERIFY2(table[1].mid(column).startsWith("Zo\xC3\xAB, line \"3\"  fail  "), table[1].constData());
        QVERIFY2(table[1].contains("  PA-100  SN42  ") && table[1].contains(" test-amplifier "),
                 table[1].constData());
        QVERIFY2(table[2].contains("  SN42  ") && table[2].contains(" pass "), table[2].constData());

        const QList<QByteArray> csv = historyCsv(*runs).split('\n');
        QVERIFY(csv[0].endsWith(",thd_max_percent,operator\r"));
        QVERIFY2(csv[1].endsWith(",\"Zo\xC3\xAB, line \"\"3\"\"\"\r"), csv[1].constData());
        QVERIFY2(csv[1].contains(",test-amplifier,1,PA-100,SN42,fail,"), csv[1].constData());
        QVERIFY2(csv[2].endsWith(",\r"), csv[2].constData());

        const QJsonArray list = QJsonDocument::fromJson(historyJson(*runs)).array();
        QCOMPARE(list[0].toObject().value("operator").toString(), QString::fromUtf8("Zo\xC3\xAB, line \"3\""));
        QCOMPARE(list[1].toObject().value("operator").toString(), QString());
    }

    // A run without an operator, limits file or plan gives the document it
    // always did, key for key; each of them alone adds its key alone.
    void jsonKeepsItsKeysWithoutTraces_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");  // the key it adds; empty: none
        QTest::newRow("none") << "" << "";
        QTest::newRow("operator") << "operator" << "operator";
        QTest::newRow("limits path") << "limitsPath" << "limitsFile";
        QTest::newRow("limits hash") << "limitsSha256" << "limitsFile";
        QTest::newRow("plan name") << "planName" << "plan";
        QTest::newRow("plan hash") << "planSha256" << "plan";
    }
    void jsonKeepsItsKeysWithoutTraces()
    {
        QFETCH(QString, field);
        QFETCH(QString, key);
        const RunRecord plain = sampleRun("0042", "PA-100", "bench-1", Outcome::Pass, may6);
        RunRecord run = plain;
        const std::string value = "x";
        if (field == QLatin1String("operator"))
            run.operatorName = value;
        if (field == QLatin1String("limitsPath"))
            run.limitsPath = value;
        if (field == QLatin1String("limitsSha256"))
            run.limitsSha256 = value;
        if (field == QLatin1String("planName"))
            run.planName = value;
        if (field == QLatin1String("planSha256"))
            run.planSha256 = value;
        QJsonObject document = runJson(run);
        QStringList keys = plainJsonKeys;
        if (!key.isEmpty()) {
            keys << key;
            keys.sort();
            // The rest of the document is the one without it, byte for byte.
            document.remove(key);
            QCOMPARE(QJsonDocument(document).toJson(QJsonDocument::Indented), runJsonText(plain));
        }
        QCOMPARE(runJson(run).keys(), keys);
    }

    // A store of the version before the run's operator and files were kept:
    // as found, it keeps and reads back its runs, and refuses a run with an
    // operator rather than lose it; once this program has brought it to its
    // version, the earlier runs read back whole, without them, and the next
    // run keeps them.
    void runsOfTheVersionBeforeTracesReadBackWhole()
    {
        const QString path = at(QStringLiteral("before-traces.sqlite"));
        RunRecord old = sampleRun("SN42", "PA-100", "bench-1", Outcome::Fail, may6);
        old.record.powerSweep = samplePowerSweep();
        old.record.curves = curveShapes()[2].curves;
        const RunRecord next = sampleStationRun("SN42", "Ana", may6 + minute);
        {
            HistoryDatabase older;
            QVERIFY(older.openLocal(path));
            QVERIFY2(older.prepare(beforeTraces), qPrintable(older.problem()));
            QVERIFY2(older.store(old), qPrintable(older.problem()));
            QCOMPARE(older.schemaVersion(), std::optional<int>(beforeTraces));
            const std::optional<RunRecord> asFound = older.read(old.runId);
            QVERIFY2(asFound, qPrintable(older.problem()));
            QCOMPARE(runJsonText(*asFound), runJsonText(old));
            RunFilter filter;
            filter.serial = "SN42";
            const std::optional<std::vector<RunSummary>> listed = older.list(filter);
            QVERIFY2(listed && listed->size() == 1, qPrintable(older.problem()));
            QCOMPARE(listed->front().operatorName, std::string());
            QVERIFY(!older.store(next));
            QVERIFY2(older.problem().contains(QLatin1String("version 4")), qPrintable(older.problem()));
            QVERIFY(!older.read(next.runId));
            QCOMPARE(older.problem(), QString());
        }

        QCOMPARE(recordRun(localSetup(path), next), Notices{});
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.schemaVersion(), std::optional<int>(historySchemaVersion));
        for (const RunRecord* run : std::initializer_list<const RunRecord*>{&old, &next}) {
            const std::optional<RunRecord> back = database.read(run->runId);
            QVERIFY2(back, qPrintable(database.problem()));
            QCOMPARE(runJsonText(*back), runJsonText(*run));
            QCOMPARE(back->operatorName, run->operatorName);
            QCOMPARE(back->limitsSha256, run->limitsSha256);
            QCOMPARE(back->planName, run->planName);
            const QString difference = curvesDifference(back->record.curves, run->record.curves);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        // The earlier run's new columns hold empty texts, not NULL, for a
        // person's query as much as for the program.
        QCOMPARE(countOn(path, QStringLiteral("SELECT count(*) FROM runs WHERE operator_name = '' AND limits_path = '' "
                                              "AND limits_sha256 = '' AND plan_name = '' AND plan_sha256 = ''")),
                 qint64(1));
        QCOMPARE(countOn(path, QStringLiteral("SELECT count(*) FROM runs WHERE operator_name = 'Ana' "
                                              "AND plan_name = 'PA-100 production'")),
                 qint64(1));
    }

    // A run whose limits passed but a mask failed reads back as failed, with
    // its masks and the points they failed at, a bound not set there as
    // none; the JSON gives them under "masks", and the list finds the run
    // among the failed ones.
    void masksStoredAndReadBack()
    {
        RunRecord run = sampleRun("MASK-1", "PA-100", "bench-1", Outcome::Pass, may6);
        QCOMPARE(run.outcome(), Outcome::Pass);
        run.masks = {{"response-mask", false, 31, {{5011.9, -6.2, -1.0, 1.0}, {20000, 1.25, std::nullopt, 1.0}}},
                     {"thd-mask", true, 31, {}},
                     {"power-thd-mask", false, 0, {}}};
        QCOMPARE(run.outcome(), Outcome::Fail);

        const QJsonObject document = runJson(run);
        QCOMPARE(document.value("outcome").toString(), QStringLiteral("fail"));
        QCOMPARE(document.value("result").toString(), QStringLiteral("fail"));
        const QJsonArray masks = document.value("masks").toArray();
        QCOMPARE(masks.size(), 3);
        QCOMPARE(QJsonDocument(masks[0].toObject()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"failures":[{"high":1,"low":-1,"value":-6.2,"x":5011.9},)"
                            R"({"high":1,"value":1.25,"x":20000}],"name":"response-mask","passed":false})"));
        QCOMPARE(QJsonDocument(masks[2].toObject()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"failures":[],"name":"power-thd-mask","passed":false})"));

        const QString path = at(QStringLiteral("masks.sqlite"));
        QCOMPARE(recordRun(localSetup(path), run), Notices{});
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        const std::optional<RunRecord> back = database.read(run.runId);
        QVERIFY2(back, qPrintable(database.problem()));
        QCOMPARE(back->masks, run.masks);
        QCOMPARE(back->limits, run.limits);
        QCOMPARE(back->outcome(), Outcome::Fail);
        QCOMPARE(runJsonText(*back), runJsonText(run));
        RunFilter filter;
        filter.outcome = Outcome::Fail;
        const std::optional<std::vector<RunSummary>> failed = database.list(filter);
        QVERIFY2(failed, qPrintable(database.problem()));
        QCOMPARE(idsOf(*failed), QStringList{QString::fromStdString(run.runId)});
        QCOMPARE(countOn(path, QStringLiteral("SELECT count(*) FROM mask_failures WHERE low IS NULL")), qint64(1));

        // A run without masks has no key for them, and no rows.
        const RunRecord plain = sampleRun("MASK-2", "PA-100", "bench-1", Outcome::Pass, may6 + minute);
        QVERIFY(!runJson(plain).contains("masks"));
        QCOMPARE(runJson(plain).keys(), plainJsonKeys);
        QCOMPARE(recordRun(localSetup(path), plain), Notices{});
        const std::optional<RunRecord> plainBack = database.read(plain.runId);
        QVERIFY(plainBack && plainBack->masks.empty());
        QCOMPARE(countOn(path, QStringLiteral("SELECT count(*) FROM masks")), qint64(3));
    }

    // A store of the version before the masks: as found it refuses a run
    // with masks rather than keep it as passed; brought to this version, its
    // earlier runs read back without masks and the next run keeps them.
    void runsOfTheVersionBeforeMasksReadBackWhole()
    {
        const QString path = at(QStringLiteral("before-masks.sqlite"));
        const RunRecord old = sampleStationRun("SN43", "Ana", may6);
        RunRecord next = sampleRun("SN43", "PA-100", "bench-1", Outcome::Pass, may6 + minute);
        next.masks = {{"response-mask", false, 31, {{10000, -3.5, -1.0, 1.0}}}};
        {
            HistoryDatabase older;
            QVERIFY(older.openLocal(path));
            QVERIFY2(older.prepare(beforeMasks), qPrintable(older.problem()));
            QVERIFY2(older.store(old), qPrintable(older.problem()));
            QVERIFY(!older.store(next));
            QVERIFY2(older.problem().contains(QLatin1String("version 5, which keeps no limit masks")),
                     qPrintable(older.problem()));
            QVERIFY(!older.read(next.runId));
        }
        QCOMPARE(recordRun(localSetup(path), next), Notices{});
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.schemaVersion(), std::optional<int>(historySchemaVersion));
        for (const RunRecord* run : std::initializer_list<const RunRecord*>{&old, &next}) {
            const std::optional<RunRecord> back = database.read(run->runId);
            QVERIFY2(back, qPrintable(database.problem()));
            QCOMPARE(back->masks, run->masks);
            QCOMPARE(back->outcome(), run->outcome());
            QCOMPARE(runJsonText(*back), runJsonText(*run));
        }
    }

    // A newer program's store is not this one's to change: the run is not
    // recorded, and the message says why.
    void newerSchemaLeftAlone()
    {
        const QString path = at(QStringLiteral("newer.sqlite"));
        QCOMPARE(recordRun(localSetup(path), sampleRun("1", "PA-100", "bench-1", Outcome::Pass, may6)), Notices{});
        QVERIFY(execOn(path, QStringLiteral("UPDATE schema_version SET version = 99")));
        const Notices notices = recordRun(localSetup(path), sampleRun("2", "PA-100", "bench-1", Outcome::Pass, may6));
        QCOMPARE(notices.size(), std::size_t(1));
        QCOMPARE(notices[0].id, NoticeId::HistoryNotRecorded);
        QCOMPARE(notices[0].first, path.toStdString());
        QVERIFY2(QString::fromStdString(notices[0].second).contains(QLatin1String("version 99, newer")),
                 notices[0].second.c_str());
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.schemaVersion(), std::optional<int>(99));
        QVERIFY(!database.prepare());
    }

    // Two processes record at once into one store: every run is there, once.
    void twoProcessesRecordAtOnce()
    {
        const QString path = at(QStringLiteral("shared-by-two.sqlite"));
        Recorders recorders;
        startRecorders(recorders, 2, 40, path);
        QString why;
        const QStringList ids = recorders.finish(why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(ids.size(), 80);
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        const std::optional<std::vector<RunSummary>> runs = database.list({});
        QVERIFY(runs);
        QStringList stored = idsOf(*runs);
        QStringList recorded = ids;
        stored.sort();
        recorded.sort();
        QCOMPARE(stored, recorded);
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()).size(), 80);
    }

    void storeThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("blocker");  // what stands in the way, made as a file or a folder
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("store");
        QTest::newRow("a file where its folder goes") << "blocked/tessavox" << false << "blocked/tessavox/history.sqlite";
        QTest::newRow("a folder where the store goes") << "folder-store/history.sqlite" << true
                                                       << "folder-store/history.sqlite";
    }
    void storeThatCannotBeWritten()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, folder);
        QFETCH(QString, store);
        QVERIFY(QDir().mkpath(QFileInfo(at(blocker)).absolutePath()));
        if (folder)
            QVERIFY(QDir().mkpath(at(blocker)));
        else {
            QFile file(at(blocker));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const Notices notices =
            recordRun(localSetup(at(store)), sampleRun("1", "PA-100", "bench-1", Outcome::Pass, may6));
        QCOMPARE(notices.size(), std::size_t(1));
        QCOMPARE(notices[0].id, NoticeId::HistoryNotRecorded);
        QCOMPARE(notices[0].first, at(store).toStdString());
        QVERIFY(!notices[0].second.empty());
        const std::string text = noticeText(notices[0]).text;
        QVERIFY2(text.starts_with("The run could not be recorded in the test history:\n" + at(store).toStdString() + "\n"),
                 text.c_str());
    }

    // A run meant for a shared database that is not used waits in the
    // station's outbox, and leaves it once it is sent.
    void outboxKeepsWhatWaits()
    {
        const QString path = at(QStringLiteral("outbox.sqlite"));
        HistorySetup setup = sharedSetup(QStringLiteral("postgresql://station@127.0.0.1:1/history"), path);
        setup.sharedRefused = Notice::about(NoticeId::HistoryPasswordInSettings, "/etc/xdg/tessavox/tessavox.ini", {});
        const RunRecord first = sampleRun("1", "PA-100", "bench-1", Outcome::Pass, may6);
        const RunRecord second = sampleRun("2", "PA-100", "bench-1", Outcome::Pass, may6 + minute);
        QCOMPARE(recordRun(setup, first), Notices{*setup.sharedRefused});
        QCOMPARE(recordRun(setup, second), Notices{*setup.sharedRefused});
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.queued(), (std::optional<std::vector<std::string>>{{first.runId, second.runId}}));
        QVERIFY(database.unqueue(first.runId));
        QCOMPARE(database.queued(), (std::optional<std::vector<std::string>>{{second.runId}}));
        // Kept here all the same.
        QVERIFY(database.read(first.runId));
        // No send is tried while the address is refused.
        const SendReport report = sendQueuedRuns(setup);
        QVERIFY(!report.reached);
        QCOMPARE(report.sent, 0);
    }

    // An address that cannot be reached: the run is kept and queued, and
    // neither the message nor anything else shows the password.
    void sharedDatabaseOutOfReach()
    {
        const QString path = at(QStringLiteral("unreached.sqlite"));
        const QString secret = QStringLiteral("Sesame-4711");
        // Port 1 of this machine: nothing listens there.
        const HistorySetup setup =
            sharedSetup(QStringLiteral("postgresql://station:%1@127.0.0.1:1/history?connect_timeout=3").arg(secret), path);
        const RunRecord run = sampleRun("1", "PA-100", "bench-1", Outcome::Pass, may6);
        const Notices notices = recordRun(setup, run);
        QCOMPARE(notices.size(), std::size_t(1));
        QCOMPARE(notices[0].id, NoticeId::HistoryKeptLocally);
        QCOMPARE(notices[0].first, std::string("postgresql://station:***@127.0.0.1:1/history?connect_timeout=3"));
        const QString text = QString::fromStdString(noticeText(notices[0]).text);
        QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY2(text.endsWith(QLatin1String("\nThe run is kept on this station and will be sent later.")), qPrintable(text));
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.queued(), (std::optional<std::vector<std::string>>{{run.runId}}));
        const SendReport report = sendQueuedRuns(setup);
        QVERIFY(!report.reached);
        QCOMPARE(report.waiting, 1);
        QVERIFY(!report.problem.contains(secret));
    }

    void resultsPlaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<HistoryKind>("kind");
        QTest::addColumn<QString>("shown");    // the shared address as shown, or the problem's start
        QTest::newRow("local") << "local" << HistoryKind::Local << "";
        QTest::newRow("none") << "none" << HistoryKind::None << "";
        QTest::newRow("whole address") << "postgresql://station:Sesame-4711@db.line.example:5433/history"
                                       << HistoryKind::Shared << "postgresql://station:***@db.line.example:5433/history";
        QTest::newRow("short scheme, default port, no user") << "postgres://db/history" << HistoryKind::Shared
                                                             << "postgresql://db:5432/history";
        QTest::newRow("password with an encoded @") << "postgresql://u:Ses%40me-4711@h/db" << HistoryKind::Shared
                                                     << "postgresql://u:***@h:5432/db";
        QTest::newRow("options") << "postgresql://u@h/db?sslmode=require&connect_timeout=2" << HistoryKind::Shared
                                 << "postgresql://u@h:5432/db?sslmode=require&connect_timeout=2";
        QTest::newRow("no database") << "postgresql://u:Sesame-4711@h:5432" << HistoryKind::Local
                                     << "\"postgresql://u:***@h:5432\" names no database";
        QTest::newRow("another scheme") << "mysql://u:Sesame-4711@h/db" << HistoryKind::Local
                                        << "\"mysql://u:***@h/db\" is neither local, none nor";
        QTest::newRow("a word") << "remote" << HistoryKind::Local << "\"remote\" is neither local, none nor";
        QTest::newRow("an option not taken") << "postgresql://u:Sesame-4711@h/db?host=x" << HistoryKind::Local
                                             << "\"postgresql://u:***@h/db?host=x\": the option host is not taken";
        QTest::newRow("a value that would end the option") << "postgresql://u@h/db?sslmode=a%20b" << HistoryKind::Local
                                                           << "\"postgresql://u@h/db?sslmode=a%20b\": the value";
        QTest::newRow("a password with an unencoded /")
            << "postgresql://u:Ses/ame-4711@h/db" << HistoryKind::Local
            << "\"postgresql://u:***@h/db\" cannot be read as an address: a user name or password writes / @ : ? # "
               "and % as %2F %40 %3A %3F %23 and %25";
        QTest::newRow("a password with an encoded /") << "postgresql://u:Ses%2Fame-4711@h/db" << HistoryKind::Shared
                                                       << "postgresql://u:***@h:5432/db";
        QTest::newRow("a password in the query") << "postgresql://u@h/db?password=Ses&ame-4711" << HistoryKind::Local
                                                 << "\"postgresql://u@h/db?password=***\": the option password";
        QTest::newRow("libpq's key=value form") << "host=h user=u password=Ses/ame-4711 dbname=db" << HistoryKind::Local
                                                << "\"host=h user=u password=*** dbname=db\" is neither local";
    }
    void resultsPlaces()
    {
        QFETCH(QString, text);
        QFETCH(HistoryKind, kind);
        QFETCH(QString, shown);
        const ResultsParse parsed = parseResultsPlace(text);
        QVERIFY2(!parsed.problem.contains(QLatin1String("4711")), qPrintable(parsed.problem));
        if (kind == HistoryKind::Shared) {
            QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem));
            QCOMPARE(parsed.place.kind, kind);
            QCOMPARE(parsed.place.shared.shown(), shown);
        } else if (shown.isEmpty()) {
            QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem));
            QCOMPARE(parsed.place.kind, kind);
        } else {
            QVERIFY2(parsed.problem.startsWith(shown), qPrintable(parsed.problem));
        }
    }

    void maskedAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        const auto row = [](const char* name, const char* text, const char* masked) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(masked);
        };
        row("plain", "postgresql://u:Ses4711@h/db", "postgresql://u:***@h/db");
        row("with /", "postgresql://u:Ses/47/11@h/db", "postgresql://u:***@h/db");
        row("with @", "postgresql://u:Ses@4711@h/db", "postgresql://u:***@h/db");
        row("with :", "postgresql://u:Ses:4711@h:5433/db", "postgresql://u:***@h:5433/db");
        row("with ? and #", "postgresql://u:S?es#4711@h/db", "postgresql://u:***@h/db");
        row("encoded", "postgres://u:Ses%2F%40%3A4711@h/db", "postgres://u:***@h/db");
        row("no user", "postgresql://:Ses4711@h/db", "postgresql://:***@h/db");
        row("the host forgotten", "postgresql://u:Ses4711/db", "postgresql://u:***/db");
        row("a port", "postgresql://u@h:5432/db", "postgresql://u@h:5432/db");
        row("a port of an IPv6 host", "postgresql://[::1]:5432/db", "postgresql://[::1]:5432/db");
        row("in the query", "postgresql://u@h/db?sslmode=require&password=Ses&4711#x",
            "postgresql://u@h/db?sslmode=require&password=***");
        row("key=value", "host=h user=u password=Ses/@:4711 dbname=db", "host=h user=u password=*** dbname=db");
        row("key=value, quoted", "host=h password = 'Ses \\' 4711' dbname=db", "host=h password = *** dbname=db");
        row("sslpassword", "user=u sslpassword=Ses4711", "user=u sslpassword=***");
        row("the scheme forgotten", "station:Ses4711@db/history", "station:***@db/history");
        row("one slash", "postgresql:/u:Ses4711@h/db", "postgresql:***@h/db");
        row("a word", "remote", "remote");
    }
    // Every form an address may be given in, and its password in any
    // characters: what may be a password is masked, and nothing else of a
    // well-formed address.
    void maskedAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(maskedAddress(text), masked);
        // So is every message about it.
        const ResultsParse parsed = parseResultsPlace(text);
        QVERIFY2(!parsed.problem.contains(QLatin1String("4711")), qPrintable(parsed.problem));
        if (parsed.problem.isEmpty() && parsed.place.kind == HistoryKind::Shared)
            QVERIFY2(!parsed.place.shared.shown().contains(QLatin1String("4711")), qPrintable(parsed.place.shared.shown()));
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("settings");  // the [history] section's lines
        QTest::addColumn<int>("connectMs");
        QTest::addColumn<int>("statementMs");
        QTest::addColumn<QString>("refused");      // the refusal's reason, or empty
        QTest::newRow("the defaults") << QByteArray() << 5000 << 10000 << "";
        QTest::newRow("both set") << QByteArray("connect-timeout=2\r\nstatement-timeout=0.25\r\n") << 2000 << 250 << "";
        QTest::newRow("not a number") << QByteArray("statement-timeout=10s\n") << 5000 << 10000
                                      << "statement-timeout=10s is no number of seconds above 0 and at most 3600, so "
                                         "10 s is used";
        QTest::newRow("none at all") << QByteArray("connect-timeout=0\nstatement-timeout=3\n") << 5000 << 3000
                                     << "connect-timeout=0 is no number of seconds above 0 and at most 3600, so 5 s "
                                        "is used";
        QTest::newRow("longer than an hour") << QByteArray("statement-timeout=3601\n") << 5000 << 10000
                                             << "statement-timeout=3601 is no number";
        QTest::newRow("a value like a marker") << QByteArray("connect-timeout=%3\n") << 5000 << 10000
                                               << "connect-timeout=%3 is no number of seconds above 0 and at most "
                                                  "3600, so 5 s is used";
    }
    // The time limits from the settings file: a value that cannot be used
    // leaves the default and is told with every recording, which goes on.
    void limits()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, connectMs);
        QFETCH(int, statementMs);
        QFETCH(QString, refused);
        const QString path = at(QStringLiteral("limits.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[history]\n" + settings);
        file.close();
        const HistorySetup setup = historySetup({}, path.toStdString());
        QCOMPARE(int(setup.limits.connect.count()), connectMs);
        QCOMPARE(int(setup.limits.statement.count()), statementMs);
        if (refused.isEmpty()) {
            QVERIFY(!setup.limitRefused);
            return;
        }
        QVERIFY(setup.limitRefused);
        QCOMPARE(setup.limitRefused->id, NoticeId::HistoryLimitUnusable);
        QVERIFY2(QString::fromStdString(setup.limitRefused->second).startsWith(refused),
                 setup.limitRefused->second.c_str());
        HistorySetup local = setup;
        local.localStore = at(QStringLiteral("limits.sqlite"));
        QCOMPARE(recordRun(local, sampleRun("1", "PA-100", "bench-1", Outcome::Pass, may6)), Notices{*setup.limitRefused});
    }

    // A stop asked for before the run is sent (a signal, the window
    // closing): the run is kept in the outbox at once, and no connection is
    // even tried, so that a host that never answers costs nothing.
    void stopBeforeTheSending()
    {
        const QString path = at(QStringLiteral("stopped.sqlite"));
        // A documentation address, which no packet reaches.
        const HistorySetup setup = sharedSetup(QStringLiteral("postgresql://station:Sesame-4711@192.0.2.1/history"), path);
        const RunRecord run = sampleRun("1", "PA-100", "bench-1", Outcome::Pass, may6);
        const std::atomic<bool> stop{true};
        const Notices notices = recordRun(setup, run, &stop);
        QCOMPARE(notices,
                 Notices{Notice::about(NoticeId::HistorySendStopped, "postgresql://station:***@192.0.2.1:5432/history", {})});
        QCOMPARE(noticeText(notices[0]).text,
                 std::string("The run was stopped before the shared test history had it:\n"
                             "postgresql://station:***@192.0.2.1:5432/history\n"
                             "The run is kept on this station and will be sent later."));
        HistoryDatabase database;
        QVERIFY(database.openLocal(path));
        QCOMPARE(database.queued(), (std::optional<std::vector<std::string>>{{run.runId}}));
    }

    void setupSources_data()
    {
        QTest::addColumn<QByteArray>("settings");    // the settings file's bytes; empty: no file
        QTest::addColumn<QString>("results");        // --results; empty: not given
        QTest::addColumn<QString>("station");        // --station; empty: not given
        QTest::addColumn<QString>("variable");       // TESSAVOX_STATION; empty: not set
        QTest::addColumn<HistoryKind>("kind");
        QTest::addColumn<int>("refusal");            // the NoticeId of a refused address, -1: none
        QTest::addColumn<QString>("expectedStation"); // "*": the host's name
        const QByteArray history = "[history]\r\nresults=postgresql://station@db/history\r\nstation=from-file\r\n";
        const QByteArray withPassword = "[8903_TEXT]\nModel=PA-1\n[history]\nresults=postgresql://station:Sesame-4711@db/history\n";
        QTest::newRow("nothing: local, the host") << QByteArray() << "" << "" << "" << HistoryKind::Local << -1 << "*";
        QTest::newRow("the settings file") << history << "" << "" << "" << HistoryKind::Shared << -1 << "from-file";
        QTest::newRow("the variable over the file") << history << "" << "" << "line-4" << HistoryKind::Shared << -1
                                                   << "line-4";
        QTest::newRow("the options over both") << history << "local" << "bench-9" << "line-4" << HistoryKind::Local
                                               << -1 << "bench-9";
        QTest::newRow("none") << QByteArray("[history]\nresults=none\n") << "" << "" << "" << HistoryKind::None << -1 << "*";
        QTest::newRow("a password in the file is refused")
            << withPassword << "" << "" << "" << HistoryKind::Shared << int(NoticeId::HistoryPasswordInSettings) << "*";
        QTest::newRow("the command line's password is taken")
            << withPassword << "postgresql://station:Sesame-4711@db/history" << "" << "" << HistoryKind::Shared << -1
            << "*";
        QTest::newRow("an address that cannot be read")
            << QByteArray("[history]\nresults=postgres://db\n") << "" << "" << "" << HistoryKind::Shared
            << int(NoticeId::HistorySettingUnusable) << "*";
    }
    void setupSources()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, results);
        QFETCH(QString, station);
        QFETCH(QString, variable);
        QFETCH(HistoryKind, kind);
        QFETCH(int, refusal);
        QFETCH(QString, expectedStation);
        const QString path = at(QStringLiteral("sources.ini"));
        QFile::remove(path);
        if (!settings.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        HistoryChoice choice;
        if (!results.isEmpty())
            choice.results = results;
        if (!station.isEmpty())
            choice.station = station;
        if (!variable.isEmpty())
            qputenv(stationVariable, variable.toUtf8());
        const HistorySetup setup = historySetup(choice, settings.isEmpty() ? std::string() : path.toStdString());
        qunsetenv(stationVariable);
        QCOMPARE(setup.kind, kind);
        QCOMPARE(setup.station, expectedStation == QLatin1String("*") ? hostStation() : expectedStation.toStdString());
        QCOMPARE(setup.localStore, at(QStringLiteral("data/tessavox/history.sqlite")));
        if (refusal < 0) {
            QVERIFY(!setup.sharedRefused);
        } else {
            QVERIFY(setup.sharedRefused);
            QCOMPARE(int(setup.sharedRefused->id), refusal);
            QCOMPARE(setup.sharedRefused->first, path.toStdString());
            // Not used, and so not kept either.
            QVERIFY(setup.shared.password.isEmpty());
            QVERIFY(!QString::fromStdString(noticeText(*setup.sharedRefused).text).contains(QLatin1String("Sesame")));
        }
        if (kind == HistoryKind::Shared && refusal < 0)
            QCOMPARE(setup.shared.shown(),
                     results.isEmpty() ? QStringLiteral("postgresql://station@db:5432/history")
                                       : QStringLiteral("postgresql://station:***@db:5432/history"));
    }

    void listForms()
    {
        HistoryDatabase database;
        QVERIFY(database.openLocal(at(QStringLiteral("listed.sqlite"))));
        RunRecord odd = sampleRun("A,\"B\"", "PA\t100", "bench-1", Outcome::Untested, may6 - minute);
        odd.record.gain.reset();
        odd.record.snrText.clear();
        QVERIFY(database.store(odd));
        RunFilter filter;
        filter.serial = odd.dut.serial;
        const std::optional<std::vector<RunSummary>> runs = database.list(filter);
        QVERIFY(runs && runs->size() == 1);

        const QList<QByteArray> csv = historyCsv(*runs).split('\n');
        QCOMPARE(csv[0], QByteArray("run_id,started_utc,ended_utc,station,user,origin,simulated,model,serial,outcome,"
                                    "gain,snr_db,flatness_db,thd_max_percent,operator\r"));
        QCOMPARE(csv[1], QByteArray(odd.runId.c_str()) + ",2024-05-06T04:59:00.000Z,2024-05-06T04:59:01.500Z,bench-1,"
                             + QByteArray(odd.user.c_str()) + ",batch,1,PA\t100,\"A,\"\"B\"\"\",untested,,,0.386,0.015,\r");

        const QJsonArray json = QJsonDocument::fromJson(historyJson(*runs)).array();
        QCOMPARE(json.size(), 1);
        const QJsonObject entry = json[0].toObject();
        QCOMPARE(entry.value("serial").toString(), QStringLiteral("A,\"B\""));
        QVERIFY(entry.value("gain").isNull());
        QVERIFY(entry.value("snrDb").isNull());
        QCOMPARE(entry.value("startUtc").toString(), QStringLiteral("2024-05-06T04:59:00.000Z"));
        QCOMPARE(entry.value("outcome").toString(), QStringLiteral("untested"));
        QCOMPARE(entry.value("operator"), QJsonValue(QString()));

        // The table spells a tab out, so each run stays one line of its columns.
        const QList<QByteArray> table = historyTable(*runs).split('\n');
        QVERIFY(table[0].startsWith("started  "));
        QVERIFY2(table[1].contains("PA\\t100"), table[1].constData());
        QVERIFY(table[1].endsWith(odd.runId.c_str()));
    }

    void historyOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");  // a part of the message, or empty
        QTest::newRow("plain") << QStringList{"--history"} << "";
        QTest::newRow("every filter") << QStringList{"--history", "--serial", "1", "--model", "M", "--station", "S",
                                                     "--outcome", "untested", "--since", "2024-05-06", "--csv"}
                                      << "";
        QTest::newRow("a moment with its offset") << QStringList{"--history", "--since", "2024-05-06T14:30+02:00"} << "";
        QTest::newRow("a run") << QStringList{"--history", "--run", "0F8E-AB", "--json"} << "";
        QTest::newRow("sync") << QStringList{"--history", "--sync", "--results", "postgresql://u@h/db"} << "";
        QTest::newRow("bad outcome") << QStringList{"--history", "--outcome", "passed"} << "--outcome needs pass";
        QTest::newRow("bad day") << QStringList{"--history", "--since", "2024-13-01"} << "--since needs a day";
        QTest::newRow("words") << QStringList{"--history", "0042"} << "takes no word \"0042\"";
        QTest::newRow("two forms") << QStringList{"--history", "--csv", "--json"} << "give one of them";
        QTest::newRow("a run as CSV") << QStringList{"--history", "--run", "x", "--csv"} << "--run gives the whole run";
        QTest::newRow("a run filtered") << QStringList{"--history", "--run", "x", "--serial", "1"} << "--run takes no filter";
        QTest::newRow("none to read") << QStringList{"--history", "--results", "none"} << "keeps no history";
        QTest::newRow("bad address, masked") << QStringList{"--history", "--results", "pg://u:Sesame-4711@h/db"}
                                             << "--results: \"pg://u:***@h/db\"";
        QTest::newRow("a batch option") << QStringList{"--history", "--csv", "out.csv"} << "takes no word";
        QTest::newRow("an address without --results, masked")
            << QStringList{"--history", "postgresql://u:Ses/ame-4711@h/db"}
            << "takes no word \"postgresql://u:***@h/db\"";
    }
    void historyOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QVERIFY(historyRequested(arguments));
        const HistoryCommand command = parseHistoryCommand(arguments);
        if (error.isEmpty())
            QVERIFY2(command.error.isEmpty(), qPrintable(command.error));
        else
            QVERIFY2(command.error.contains(error), qPrintable(command.error));
        QVERIFY(!command.error.contains(QLatin1String("4711")));
    }

    void sinceReadsLocalDaysAndMoments()
    {
        const HistoryCommand day = parseHistoryCommand({"--history", "--since", "2024-05-06"});
        QCOMPARE(day.filter.sinceUtcMs, std::optional<std::int64_t>(QDateTime(QDate(2024, 5, 6), QTime(0, 0)).toMSecsSinceEpoch()));
        const HistoryCommand moment = parseHistoryCommand({"--history", "--since", "2024-05-06T05:00:00Z"});
        QCOMPARE(moment.filter.sinceUtcMs, std::optional<std::int64_t>(may6));
        const HistoryCommand offset = parseHistoryCommand({"--history", "--since", "2024-05-06T07:00+02:00"});
        QCOMPARE(offset.filter.sinceUtcMs, std::optional<std::int64_t>(may6));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (const int child = recorderChildMain(); child >= 0)
        return child;
    TestHistoryStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_history_store.moc"
