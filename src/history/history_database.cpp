// The history's tables. Both databases get the same tables and the same
// statements; only the type of a double, the write lock a transaction takes
// and the outbox (a station's store alone) differ. Times are ISO 8601 texts
// in UTC to the millisecond ("2024-05-06T05:08:09.000Z"), which sort as the
// moments they name, in either database and in a person's query.
#include "history/history_database.h"

#include "core/number_text.h"
#include "history/run_json.h"
#include "results/figure_text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QSqlRecord>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#endif

namespace {

// Taken by every upgrade of a shared database, so that two stations
// starting at once make the schema one after the other ("tessavox").
constexpr qint64 schemaLockKey = 8387236820441001848;

// libpq's own calls on the connection Qt's PostgreSQL driver holds, found in
// the library that driver has loaded; declared here from libpq's public
// interface, so that building the program needs no libpq header. Missing
// calls leave a stop to the statement time limit.
struct LibpqCalls {
    int (*socket)(const void* connection) = nullptr;  // PQsocket
    int (*status)(const void* connection) = nullptr;  // PQstatus: 0 for CONNECTION_OK
};

const LibpqCalls& libpq()
{
    static const LibpqCalls calls = [] {
        LibpqCalls found;
        const QString library = QStringLiteral("pq");
        found.socket = reinterpret_cast<int (*)(const void*)>(QLibrary::resolve(library, 5, "PQsocket"));
        found.status = reinterpret_cast<int (*)(const void*)>(QLibrary::resolve(library, 5, "PQstatus"));
        return found;
    }();
    return calls;
}

// The driver's PGconn, or nullptr.
const void* postgresConnection(const QSqlDatabase& database)
{
    if (!database.isValid() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    // The name Qt registers it under follows libpq's struct, not its typedef.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<const void* const*>(handle.constData());
}

// Whole seconds, as libpq's connect_timeout takes them.
qint64 wholeSeconds(std::chrono::milliseconds limit)
{
    return std::chrono::ceil<std::chrono::seconds>(limit).count();
}

QString secondsText(std::chrono::milliseconds limit)
{
    return QString::number(double(limit.count()) / 1000, 'g', 6);
}

QString newConnectionName()
{
    static std::atomic<int> count{0};
    return QStringLiteral("tessavox-history-%1").arg(++count);
}

// A text as stored. PostgreSQL's text holds no NUL, which a DUT text read
// from a file might: it is stored as U+FFFD, so the run is never refused.
QVariant textValue(const std::string& utf8)
{
    QString text = QString::fromStdString(utf8);
    text.replace(QChar(0), QChar(0xFFFD));
    return text;
}

QVariant optionalValue(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

std::optional<double> optionalDouble(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

std::string utf8(const QVariant& value)
{
    return value.toString().toStdString();
}

std::int64_t utcMsOf(const QVariant& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// The runs table's columns, in the order runValues gives and runFrom reads them.
const QStringList& runColumns()
{
    static const QStringList columns = {
        "run_id", "started_utc", "ended_utc", "utc_offset_s", "program_version", "station", "os_user",
        "origin", "link_driver", "link_where", "gpib_address", "simulated",
        "heading", "model", "serial", "comments",
        "output_level_vrms", "load_ohms", "start_frequency", "stop_frequency", "points_per_decade",
        "point_count", "thd_scale_percent", "response_max_db", "response_min_db",
        "gain", "source_amplitude", "snr_text", "snr_db",
        "sweep_start_frequency", "sweep_stop_frequency", "sweep_points_per_decade", "sweep_point_count",
        "sweep_output_level_vrms", "response_sweeps", "thd_sweeps",
        "reference_point", "flatness_db", "thd_max_percent", "outcome"};
    return columns;
}

QList<QVariant> runValues(const RunRecord& run)
{
    const MeasurementRecord& record = run.record;
    const TestSettings& settings = record.settings;
    const std::optional<SweepPlan>& plan = record.sweepPlan;
    const SweepFigures figures = sweepFigures(record);
    return {
        textValue(run.runId), utcText(run.startUtcMs), utcText(run.endUtcMs), run.utcOffsetSeconds,
        textValue(run.version), textValue(run.station), textValue(run.user),
        textValue(std::string(originName(run.origin))), textValue(run.link.driver), textValue(run.link.where),
        run.link.gpibAddress, int(run.link.simulated),
        textValue(run.dut.heading), textValue(run.dut.model), textValue(run.dut.serial),
        textValue(run.dut.comments),
        settings.outputLevel, textValue(settings.loadResistanceText), textValue(settings.startFrequencyText),
        textValue(settings.stopFrequencyText), int(settings.pointsPerDecade), int(settings.pointCount),
        settings.thdScaleMax, settings.responseMaxScale, settings.responseMinScale,
        optionalValue(record.gain), textValue(record.sourceAmplitudeText), textValue(record.snrText),
        record.snrText.empty() ? QVariant() : QVariant(numericValue(record.snrText)),
        plan ? textValue(plan->startFrequencyText) : QVariant(),
        plan ? textValue(plan->stopFrequencyText) : QVariant(),
        plan ? QVariant(int(plan->pointsPerDecade)) : QVariant(),
        plan ? QVariant(int(plan->pointCount)) : QVariant(),
        plan ? QVariant(plan->outputLevel) : QVariant(),
        record.responseSweepCount, record.thdSweepCount,
        plan ? QVariant(qint64(figures.referencePoint)) : QVariant(),
        optionalValue(shownValue(figures.flatnessDb, levelFigureText)),
        optionalValue(shownValue(figures.thdMaxPercent, thdFigureText)),
        textValue(std::string(outcomeName(run.outcome()))),
    };
}

RunRecord runFrom(const QSqlQuery& query)
{
    int column = 0;
    const auto next = [&query, &column] { return query.value(column++); };
    RunRecord run;
    run.runId = utf8(next());
    run.startUtcMs = utcMsOf(next());
    run.endUtcMs = utcMsOf(next());
    run.utcOffsetSeconds = next().toInt();
    run.version = utf8(next());
    run.station = utf8(next());
    run.user = utf8(next());
    run.origin = originNamed(utf8(next())).value_or(RunOrigin::Batch);
    run.link.driver = utf8(next());
    run.link.where = utf8(next());
    run.link.gpibAddress = next().toInt();
    run.link.simulated = next().toInt() != 0;
    run.dut.heading = utf8(next());
    run.dut.model = utf8(next());
    run.dut.serial = utf8(next());
    run.dut.comments = utf8(next());
    MeasurementRecord& record = run.record;
    TestSettings& settings = record.settings;
    settings.outputLevel = next().toDouble();
    settings.loadResistanceText = utf8(next());
    settings.startFrequencyText = utf8(next());
    settings.stopFrequencyText = utf8(next());
    settings.pointsPerDecade = std::uint16_t(next().toInt());
    settings.pointCount = std::uint16_t(next().toInt());
    settings.thdScaleMax = next().toDouble();
    settings.responseMaxScale = next().toDouble();
    settings.responseMinScale = next().toDouble();
    record.gain = optionalDouble(next());
    record.sourceAmplitudeText = utf8(next());
    record.snrText = utf8(next());
    next();  // snr_db: the text's value, for a person's query
    const QVariant planStart = next();
    const QVariant planStop = next();
    const QVariant planPerDecade = next();
    const QVariant planCount = next();
    const QVariant planLevel = next();
    if (!planStart.isNull()) {
        SweepPlan plan;
        plan.startFrequencyText = utf8(planStart);
        plan.stopFrequencyText = utf8(planStop);
        plan.pointsPerDecade = std::uint16_t(planPerDecade.toInt());
        plan.pointCount = std::uint16_t(planCount.toInt());
        plan.outputLevel = planLevel.toDouble();
        record.sweepPlan = plan;
    }
    record.responseSweepCount = next().toInt();
    record.thdSweepCount = next().toInt();
    // The figures and the outcome derive from what was read.
    return run;
}

// The list's columns, in the order summaryFrom reads them.
const char* const summaryColumns =
    "run_id, started_utc, ended_utc, utc_offset_s, station, os_user, origin, model, serial, outcome, "
    "simulated, gain, snr_text, flatness_db, thd_max_percent";

RunSummary summaryFrom(const QSqlQuery& query)
{
    RunSummary summary;
    summary.runId = utf8(query.value(0));
    summary.startUtcMs = utcMsOf(query.value(1));
    summary.endUtcMs = utcMsOf(query.value(2));
    summary.utcOffsetSeconds = query.value(3).toInt();
    summary.station = utf8(query.value(4));
    summary.user = utf8(query.value(5));
    summary.origin = utf8(query.value(6));
    summary.model = utf8(query.value(7));
    summary.serial = utf8(query.value(8));
    summary.outcome = utf8(query.value(9));
    summary.simulated = query.value(10).toInt() != 0;
    summary.gain = optionalDouble(query.value(11));
    summary.snrText = utf8(query.value(12));
    summary.flatnessDb = optionalDouble(query.value(13));
    summary.thdMaxPercent = optionalDouble(query.value(14));
    return summary;
}

// One line, for a message: a driver's text may run over several.
QString oneLineText(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text.simplified();
}

// The schema's steps: the statements that take it from version n - 1 to n.
// REAL stands for the database's 8-byte double.
QStringList schemaStep(int version, bool sqlite)
{
    QStringList statements;
    switch (version) {
    case 1:
        statements = {
            "CREATE TABLE schema_version (version INTEGER NOT NULL)",
            "CREATE TABLE runs ("
            "run_id TEXT PRIMARY KEY, started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL, "
            "utc_offset_s INTEGER NOT NULL, program_version TEXT NOT NULL, station TEXT NOT NULL, "
            "os_user TEXT NOT NULL, origin TEXT NOT NULL, link_driver TEXT NOT NULL, link_where TEXT NOT NULL, "
            "gpib_address INTEGER NOT NULL, simulated INTEGER NOT NULL, "
            "heading TEXT NOT NULL, model TEXT NOT NULL, serial TEXT NOT NULL, comments TEXT NOT NULL, "
            "output_level_vrms REAL NOT NULL, load_ohms TEXT NOT NULL, start_frequency TEXT NOT NULL, "
            "stop_frequency TEXT NOT NULL, points_per_decade INTEGER NOT NULL, point_count INTEGER NOT NULL, "
            "thd_scale_percent REAL NOT NULL, response_max_db REAL NOT NULL, response_min_db REAL NOT NULL, "
            "gain REAL, source_amplitude TEXT NOT NULL, snr_text TEXT NOT NULL, snr_db REAL, "
            "sweep_start_frequency TEXT, sweep_stop_frequency TEXT, sweep_points_per_decade INTEGER, "
            "sweep_point_count INTEGER, sweep_output_level_vrms REAL, "
            "response_sweeps INTEGER NOT NULL, thd_sweeps INTEGER NOT NULL, "
            "reference_point INTEGER, flatness_db REAL, thd_max_percent REAL, outcome TEXT NOT NULL)",
            "CREATE TABLE points ("
            "run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE, point_index INTEGER NOT NULL, "
            "frequency_hz REAL NOT NULL, level_v REAL, level_db REAL, thd_percent REAL, "
            "PRIMARY KEY (run_id, point_index))",
            "CREATE TABLE limits ("
            "run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE, position INTEGER NOT NULL, "
            "name TEXT NOT NULL, relation TEXT NOT NULL, measured REAL, measured_text TEXT NOT NULL, "
            "limit_value REAL NOT NULL, limit_text TEXT NOT NULL, passed INTEGER NOT NULL, "
            "PRIMARY KEY (run_id, position))",
        };
        if (sqlite)
            statements << "CREATE TABLE outbox ("
                          "run_id TEXT PRIMARY KEY REFERENCES runs (run_id) ON DELETE CASCADE, "
                          "queued_utc TEXT NOT NULL)";
        break;
    case 2:
        // Each filter of the list with the order it gives, so a look-up by
        // serial reads only that serial's runs, however many are stored.
        statements = {
            "CREATE INDEX runs_by_serial ON runs (serial, started_utc)",
            "CREATE INDEX runs_by_model ON runs (model, started_utc)",
            "CREATE INDEX runs_by_station ON runs (station, started_utc)",
            "CREATE INDEX runs_by_start ON runs (started_utc)",
        };
        break;
    case 3:
        // The power sweep: its settings, what ended it and its two figures,
        // then its steps; a run without one has no row in either.
        statements = {
            "CREATE TABLE power_sweeps ("
            "run_id TEXT PRIMARY KEY REFERENCES runs (run_id) ON DELETE CASCADE, "
            "frequency_hz REAL NOT NULL, load_ohms REAL NOT NULL, stop_thd_percent REAL NOT NULL, "
            "max_power_w REAL, ended_by TEXT NOT NULL, power_1pct_w REAL, power_10pct_w REAL)",
            "CREATE TABLE power_steps ("
            "run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE, step_index INTEGER NOT NULL, "
            "source_vrms REAL NOT NULL, output_vrms REAL, power_w REAL, thd_percent REAL, "
            "PRIMARY KEY (run_id, step_index))",
        };
        break;
    default:
        break;
    }
    if (!sqlite)
        statements.replaceInStrings(QStringLiteral(" REAL"), QStringLiteral(" DOUBLE PRECISION"));
    return statements;
}

}  // namespace

// Cuts a shared database's connection once a stop is asked for, so that a
// statement waiting for a lock or for a silent server ends at once: the
// socket is shut down beneath libpq, which then finds the connection lost.
// The watch ends before the connection is closed, so the socket it cuts is
// always the connection's own.
class HistoryDatabase::StopWatch {
public:
    StopWatch(const std::atomic<bool>& stop, int socket) : stop_(stop), socket_(socket)
    {
        thread_ = std::thread([this] { watch(); });
    }
    ~StopWatch()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The stop comes from a signal handler or another thread as a flag
        // alone, so it is looked at often rather than waited for.
        while (!ended_) {
            if (stop_.load()) {
#if defined(Q_OS_UNIX)
                ::shutdown(socket_, SHUT_RDWR);
#endif
                return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    const std::atomic<bool>& stop_;
    const int socket_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread thread_;
};

HistoryDatabase::HistoryDatabase() : connection_(newConnectionName()) {}

HistoryDatabase::~HistoryDatabase()
{
    close();
}

void HistoryDatabase::close()
{
    watch_.reset();
    {
        QSqlDatabase database = QSqlDatabase::database(connection_, false);
        if (database.isValid())
            database.close();
    }
    if (QSqlDatabase::contains(connection_))
        QSqlDatabase::removeDatabase(connection_);
}

bool HistoryDatabase::fail(const QString& problem)
{
    problem_ = oneLineText(problem);
    // libpq does not quote a password, but a driver's text is not ours to trust.
    if (secret_.size() >= 3)
        problem_.replace(secret_, QStringLiteral("***"));
    return false;
}

bool HistoryDatabase::failWith(const QSqlError& error)
{
    if (dialect_ == Dialect::Postgres) {
        // What the driver says of a connection cut by the stop is not the news.
        if (stopped()) {
            unanswered_ = true;
            return fail(QStringLiteral("the run was not sent, since the recording was stopped"));
        }
        const QString state = error.nativeErrorCode();
        const void* connection = postgresConnection(QSqlDatabase::database(connection_, false));
        if (state == QLatin1String("57014") || state == QLatin1String("55P03")
            || (connection && libpq().status && libpq().status(connection) != 0))
            unanswered_ = true;
    }
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    if (text.isEmpty())
        text = QStringLiteral("the database gave no reason");
    // Which limit was reached, and where it is set.
    const QString state = error.nativeErrorCode();
    if (dialect_ == Dialect::Postgres && (state == QLatin1String("57014") || state == QLatin1String("55P03")))
        text = QStringLiteral("no answer within the statement time limit of %1 s (statement-timeout in the "
                              "settings file's [history] section): %2")
                   .arg(secondsText(limits_.statement), text);
    return fail(text);
}

bool HistoryDatabase::exec(QSqlQuery& query, const QString& sql, const QList<QVariant>& values)
{
    // Once stopped, a shared database gets nothing more; the station's
    // store finishes what it does, so that the run is kept.
    if (dialect_ == Dialect::Postgres && stopped()) {
        unanswered_ = true;
        return fail(QStringLiteral("the run was not sent, since the recording was stopped"));
    }
    if (values.isEmpty()) {
        if (!query.exec(sql))
            return failWith(query.lastError());
        return true;
    }
    if (!query.prepare(sql))
        return failWith(query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return failWith(query.lastError());
    return true;
}

bool HistoryDatabase::exec(const QString& sql, const QList<QVariant>& values)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    return exec(query, sql, values);
}

bool HistoryDatabase::begin(bool write)
{
    // SQLite: a writer takes the write lock at once, so that two writers
    // queue on the busy time-out instead of one failing when it would
    // upgrade its read lock.
    return exec(dialect_ == Dialect::Sqlite && write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

bool HistoryDatabase::commit()
{
    if (exec(QStringLiteral("COMMIT")))
        return true;
    const QString problem = problem_;
    rollback();
    problem_ = problem;
    return false;
}

void HistoryDatabase::rollback()
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.exec(QStringLiteral("ROLLBACK"));
}

bool HistoryDatabase::openLocal(const QString& path, std::chrono::milliseconds busy)
{
    close();
    dialect_ = Dialect::Sqlite;
    problem_.clear();
    unanswered_ = false;
    stop_ = nullptr;
    if (path.isEmpty())
        return fail(QStringLiteral("the system names no folder for the program's data"));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("Qt's SQLite driver is not installed (Debian package libqt6sql6-sqlite)"));
    const QFileInfo file(path);
    if (!QDir().mkpath(file.absolutePath()))
        return fail(QStringLiteral("%1: the folder cannot be made").arg(file.absolutePath()));
    if (file.exists() && !file.isFile())
        return fail(QStringLiteral("%1: not a plain file").arg(path));
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    database.setDatabaseName(path);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qint64(busy.count())));
    if (!database.open())
        return failWith(database.lastError());
    // WAL lets readers and one writer work at once; FULL syncs each commit,
    // so a recorded run survives a power cut as the result files do.
    QSqlQuery query(database);
    if (!exec(query, QStringLiteral("PRAGMA journal_mode=WAL")))
        return fail(path + QStringLiteral(": ") + problem_);
    return exec(QStringLiteral("PRAGMA synchronous=FULL")) && exec(QStringLiteral("PRAGMA foreign_keys=ON"));
}

bool HistoryDatabase::openShared(const SharedDatabase& address, const HistoryLimits& limits,
                                 const std::atomic<bool>* stop)
{
    close();
    dialect_ = Dialect::Postgres;
    problem_.clear();
    unanswered_ = false;
    secret_ = address.password;
    limits_ = limits;
    stop_ = stop;
    if (stopped()) {
        unanswered_ = true;
        return fail(QStringLiteral("the run was not sent, since the recording was stopped"));
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return fail(QStringLiteral("Qt's PostgreSQL driver is not installed (Debian package libqt6sql6-psql)"));
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    database.setHostName(address.host);
    database.setPort(address.port);
    database.setDatabaseName(address.database);
    database.setUserName(address.user);
    // Without one libpq looks in PGPASSWORD, then ~/.pgpass (or PGPASSFILE).
    if (!address.password.isEmpty())
        database.setPassword(address.password);
    QStringList options = address.options;
    const auto given = [&options](const QString& key) {
        return options.indexOf(QRegularExpression(QRegularExpression::anchoredPattern(key + QStringLiteral("=.*"))))
               >= 0;
    };
    const bool ownConnectLimit = given(QStringLiteral("connect_timeout"));
    if (!ownConnectLimit)
        options << QStringLiteral("connect_timeout=%1").arg(wholeSeconds(limits.connect));
    if (!given(QStringLiteral("application_name")))
        options << QStringLiteral("application_name=tessavox");
    database.setConnectOptions(options.join(QLatin1Char(';')));
    if (!database.open()) {
        failWith(database.lastError());
        if (!ownConnectLimit && problem_.contains(QLatin1String("timeout expired")))
            problem_ += QStringLiteral(" (the connect time limit of %1 s: connect-timeout in the settings file's "
                                       "[history] section, or the address's connect_timeout)")
                            .arg(wholeSeconds(limits.connect));
        return false;
    }
    const void* connection = postgresConnection(database);
    if (stop && connection && libpq().socket) {
        if (const int socket = libpq().socket(connection); socket >= 0)
            watch_ = std::make_unique<StopWatch>(*stop, socket);
    }
    // "already exists, skipping" and the like are no news to anyone. A lock
    // waited for counts in a statement's time, and lock_timeout ends such a
    // wait too, whichever of the two the server sees first.
    const qint64 statementMs = qint64(limits.statement.count());
    return exec(QStringLiteral("SET client_min_messages = warning"))
           && exec(QStringLiteral("SET statement_timeout = %1").arg(statementMs))
           && exec(QStringLiteral("SET lock_timeout = %1").arg(statementMs));
}

std::optional<bool> HistoryDatabase::tableExists(const QString& name)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    const QString sql = dialect_ == Dialect::Sqlite
        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?")
        : QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                         "AND table_name = ?");
    if (!exec(query, sql, {name}))
        return std::nullopt;
    return query.next();
}

std::optional<int> HistoryDatabase::schemaVersion()
{
    const std::optional<bool> exists = tableExists(QStringLiteral("schema_version"));
    if (!exists)
        return std::nullopt;
    if (!*exists)
        return 0;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!exec(query, QStringLiteral("SELECT version FROM schema_version")))
        return std::nullopt;
    return query.next() ? query.value(0).toInt() : 0;
}

bool HistoryDatabase::upgradeStep(int version)
{
    for (const QString& statement : schemaStep(version, dialect_ == Dialect::Sqlite))
        if (!exec(statement))
            return false;
    return true;
}

bool HistoryDatabase::prepare(int version)
{
    const auto newer = [this](int found) {
        return fail(QStringLiteral("its schema is version %1, newer than this program's %2: a newer Tessavox "
                                   "keeps it, and this one leaves it alone")
                        .arg(found)
                        .arg(historySchemaVersion));
    };
    // Nearly always the schema is there already: no write lock for that.
    std::optional<int> found = schemaVersion();
    if (!found)
        return false;
    if (*found > historySchemaVersion)
        return newer(*found);
    if (*found >= version)
        return true;

    if (!begin())
        return false;
    const auto abandon = [this] {
        const QString problem = problem_;
        rollback();
        problem_ = problem;
        return false;
    };
    if (dialect_ == Dialect::Postgres && !exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(schemaLockKey)))
        return abandon();
    // Another process may have made it meanwhile.
    found = schemaVersion();
    if (!found)
        return abandon();
    if (*found > historySchemaVersion) {
        newer(*found);
        return abandon();
    }
    for (int step = *found + 1; step <= version; ++step)
        if (!upgradeStep(step))
            return abandon();
    if (*found < version) {
        const bool written = *found == 0 ? exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version})
                                         : exec(QStringLiteral("UPDATE schema_version SET version = ?"), {version});
        if (!written)
            return abandon();
    }
    return commit();
}

bool HistoryDatabase::storeRows(const QString& table, const QStringList& columns, const QList<QList<QVariant>>& rows)
{
    if (rows.isEmpty())
        return true;
    const QString row = QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))
                        + QLatin1Char(')');
    if (dialect_ == Dialect::Sqlite) {
        // One statement prepared once and run per row: SQLite has no round
        // trips to save, and Qt's driver looks up each of a statement's
        // parameters by a walk over all of them, which over a whole sweep's
        // rows in one statement costs more than the commit's sync.
        QSqlQuery insert(QSqlDatabase::database(connection_, false));
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                .arg(table, columns.join(QStringLiteral(", ")), row)))
            return failWith(insert.lastError());
        for (const QList<QVariant>& each : rows) {
            for (int i = 0; i < each.size(); ++i)
                insert.bindValue(i, each[i]);
            if (!insert.exec())
                return failWith(insert.lastError());
        }
        return true;
    }
    // All rows in one statement: one round trip to a shared database.
    QList<QVariant> values;
    for (const QList<QVariant>& each : rows)
        values += each;
    return exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                    .arg(table, columns.join(QStringLiteral(", ")), QStringList(rows.size(), row).join(QLatin1Char(','))),
                values);
}

bool HistoryDatabase::store(const RunRecord& run, bool queue)
{
    problem_.clear();
    if (!begin())
        return false;
    const auto abandon = [this] {
        const QString problem = problem_;
        rollback();
        problem_ = problem;
        return false;
    };
    const QStringList& columns = runColumns();
    QSqlQuery insert(QSqlDatabase::database(connection_, false));
    // The run's ID is the key: a run sent twice (by two processes emptying
    // one outbox, or by a send whose answer was lost) is stored once.
    if (!exec(insert,
              QStringLiteral("INSERT INTO runs (%1) VALUES (%2) ON CONFLICT (run_id) DO NOTHING")
                  .arg(columns.join(QStringLiteral(", ")), QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))),
              runValues(run)))
        return abandon();
    if (insert.numRowsAffected() == 1) {
        const MeasurementRecord& record = run.record;
        QList<QList<QVariant>> points;
        if (record.sweepPlan) {
            const SweepPlan& plan = *record.sweepPlan;
            for (std::size_t i = 0; i <= lastStoredPoint(plan); ++i) {
                const SweepPoint& point = record.sweepTable[i];
                points.append({textValue(run.runId), qint64(i), point.frequencyHz, optionalValue(point.level),
                               point.level ? QVariant(levelDb(*point.level, plan.outputLevel)) : QVariant(),
                               optionalValue(point.thdPercent)});
            }
        }
        QList<QList<QVariant>> limits;
        for (std::size_t i = 0; i < run.limits.size(); ++i) {
            const JudgedLimit& limit = run.limits[i];
            limits.append({textValue(run.runId), qint64(i), textValue(limit.name), textValue(limit.relation),
                           optionalValue(limit.measured), textValue(limit.measuredText), limit.limit, textValue(limit.limitText),
                           int(limit.passed)});
        }
        QList<QList<QVariant>> powerSweep;
        QList<QList<QVariant>> powerSteps;
        if (const std::optional<PowerSweep>& sweep = record.powerSweep) {
            const PowerFigures figures = powerFigures(*sweep);
            powerSweep.append({textValue(run.runId), sweep->frequencyHz, sweep->loadOhms, sweep->stopThdPercent,
                               optionalValue(sweep->maxPowerW), QString::fromLatin1(powerSweepEndName(sweep->end)),
                               optionalValue(figures.at1PercentW), optionalValue(figures.at10PercentW)});
            for (std::size_t i = 0; i < sweep->steps.size(); ++i) {
                const PowerStep& step = sweep->steps[i];
                powerSteps.append({textValue(run.runId), qint64(i), step.sourceVrms, optionalValue(step.outputVrms),
                                   optionalValue(stepPowerW(step, sweep->loadOhms)), optionalValue(step.thdPercent)});
            }
        }
        if (!storeRows(QStringLiteral("points"),
                       {"run_id", "point_index", "frequency_hz", "level_v", "level_db", "thd_percent"}, points)
            || !storeRows(QStringLiteral("limits"),
                          {"run_id", "position", "name", "relation", "measured", "measured_text", "limit_value",
                           "limit_text", "passed"},
                          limits)
            || !storeRows(QStringLiteral("power_sweeps"),
                          {"run_id", "frequency_hz", "load_ohms", "stop_thd_percent", "max_power_w", "ended_by",
                           "power_1pct_w", "power_10pct_w"},
                          powerSweep)
            || !storeRows(QStringLiteral("power_steps"),
                          {"run_id", "step_index", "source_vrms", "output_vrms", "power_w", "thd_percent"}, powerSteps))
            return abandon();
    }
    if (queue && dialect_ == Dialect::Sqlite
        && !exec(QStringLiteral("INSERT INTO outbox (run_id, queued_utc) VALUES (?, ?) ON CONFLICT (run_id) DO NOTHING"),
                 {textValue(run.runId), utcText(QDateTime::currentMSecsSinceEpoch())}))
        return abandon();
    return commit();
}

std::optional<RunRecord> HistoryDatabase::read(const std::string& runId)
{
    problem_.clear();
    const QSqlDatabase database = QSqlDatabase::database(connection_, false);
    // One snapshot for the run and its rows.
    if (!begin(false))
        return std::nullopt;
    std::optional<RunRecord> run;
    const auto done = [this, &run] {
        rollback();
        return problem_.isEmpty() ? run : std::nullopt;
    };
    // The run's row, or its rows of one table; nothing when the query failed.
    const auto select = [&](const QString& sql) {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        if (!exec(query, sql, {textValue(runId)}))
            return std::optional<QSqlQuery>();
        return std::optional<QSqlQuery>(std::move(query));
    };

    std::optional<QSqlQuery> runs =
        select(QStringLiteral("SELECT %1 FROM runs WHERE run_id = ?").arg(runColumns().join(QStringLiteral(", "))));
    if (!runs || !runs->next())
        return done();
    run = runFrom(*runs);

    std::optional<QSqlQuery> points =
        select(QStringLiteral("SELECT point_index, frequency_hz, level_v, thd_percent FROM points WHERE run_id = ? "
                              "ORDER BY point_index"));
    if (!points)
        return done();
    while (points->next()) {
        const qint64 index = points->value(0).toLongLong();
        if (index < 0 || index >= qint64(sweepTableSize))
            continue;
        SweepPoint& point = run->record.sweepTable[std::size_t(index)];
        point.frequencyHz = points->value(1).toDouble();
        point.level = optionalDouble(points->value(2));
        point.thdPercent = optionalDouble(points->value(3));
    }

    std::optional<QSqlQuery> limits =
        select(QStringLiteral("SELECT name, relation, measured, measured_text, limit_value, limit_text, passed "
                              "FROM limits WHERE run_id = ? ORDER BY position"));
    if (!limits)
        return done();
    while (limits->next()) {
        JudgedLimit limit;
        limit.name = utf8(limits->value(0));
        limit.relation = utf8(limits->value(1));
        limit.measured = optionalDouble(limits->value(2));
        limit.measuredText = utf8(limits->value(3));
        limit.limit = limits->value(4).toDouble();
        limit.limitText = utf8(limits->value(5));
        limit.passed = limits->value(6).toInt() != 0;
        run->limits.push_back(limit);
    }

    std::optional<QSqlQuery> power =
        select(QStringLiteral("SELECT frequency_hz, load_ohms, stop_thd_percent, max_power_w, ended_by "
                              "FROM power_sweeps WHERE run_id = ?"));
    if (!power || !power->next())
        return done();
    PowerSweep& sweep = run->record.powerSweep.emplace();
    sweep.frequencyHz = power->value(0).toDouble();
    sweep.loadOhms = power->value(1).toDouble();
    sweep.stopThdPercent = power->value(2).toDouble();
    sweep.maxPowerW = optionalDouble(power->value(3));
    sweep.end = powerSweepEndNamed(utf8(power->value(4))).value_or(PowerSweepEnd::Unfinished);
    std::optional<QSqlQuery> steps = select(
        QStringLiteral("SELECT source_vrms, output_vrms, thd_percent FROM power_steps WHERE run_id = ? ORDER BY step_index"));
    if (!steps)
        return done();
    while (steps->next()) {
        PowerStep step;
        step.sourceVrms = steps->value(0).toDouble();
        step.outputVrms = optionalDouble(steps->value(1));
        step.thdPercent = optionalDouble(steps->value(2));
        sweep.steps.push_back(step);
    }
    return done();
}

std::optional<std::vector<RunSummary>> HistoryDatabase::list(const RunFilter& filter)
{
    problem_.clear();
    QStringList conditions;
    QList<QVariant> values;
    const auto where = [&](const char* condition, const QVariant& value) {
        conditions << QString::fromLatin1(condition);
        values << value;
    };
    if (filter.serial)
        where("serial = ?", textValue(*filter.serial));
    if (filter.model)
        where("model = ?", textValue(*filter.model));
    if (filter.station)
        where("station = ?", textValue(*filter.station));
    if (filter.outcome)
        where("outcome = ?", textValue(std::string(outcomeName(*filter.outcome))));
    if (filter.sinceUtcMs)
        where("started_utc >= ?", utcText(*filter.sinceUtcMs));
    QString sql = QStringLiteral("SELECT %1 FROM runs").arg(QLatin1String(summaryColumns));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY started_utc DESC, ended_utc DESC, run_id DESC");

    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!exec(query, sql, values))
        return std::nullopt;
    std::vector<RunSummary> runs;
    while (query.next())
        runs.push_back(summaryFrom(query));
    if (query.lastError().isValid()) {
        failWith(query.lastError());
        return std::nullopt;
    }
    return runs;
}

std::optional<std::vector<std::string>> HistoryDatabase::queued()
{
    problem_.clear();
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!exec(query, QStringLiteral("SELECT run_id FROM outbox ORDER BY queued_utc, run_id")))
        return std::nullopt;
    std::vector<std::string> runs;
    while (query.next())
        runs.push_back(utf8(query.value(0)));
    return runs;
}

bool HistoryDatabase::unqueue(const std::string& runId)
{
    problem_.clear();
    return exec(QStringLiteral("DELETE FROM outbox WHERE run_id = ?"), {textValue(runId)});
}
