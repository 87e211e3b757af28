// The history's schema: the tables each version adds, made on first use and
// upgraded one step at a time. Both databases get the same tables; only the
// type of a double and the outbox (a station's store alone) differ.
#include "history/history_database.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Taken by every upgrade of a shared database, so that two stations
// starting at once make the schema one after the other ("tessavox").
constexpr qint64 schemaLockKey = 8387236820441001848;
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
    case 4:
        // Every curve of the record, whatever it shows: one row per curve
        // with its name and units, numbered in the run in the order the
        // curves began, then one per point in the order measured. A Y that
        // could not be read is NULL; a run without curves has no rows here.
        statements = {
            "CREATE TABLE curves ("
            "run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE, channel TEXT NOT NULL, "
            "curve INTEGER NOT NULL, name TEXT NOT NULL, x_unit TEXT NOT NULL, y_unit TEXT NOT NULL, "
            "PRIMARY KEY (run_id, channel, curve))",
            "CREATE TABLE curve_points ("
            "run_id TEXT NOT NULL, channel TEXT NOT NULL, curve INTEGER NOT NULL, point_index INTEGER NOT NULL, "
            "x REAL NOT NULL, y REAL, "
            "PRIMARY KEY (run_id, channel, curve, point_index), "
            "FOREIGN KEY (run_id, channel, curve) REFERENCES curves (run_id, channel, curve) ON DELETE CASCADE)",
        };
        break;
    case 5:
        // Who tested the unit, and what the run was set by: the limits
        // file's absolute path and the test plan's name, each with the
        // SHA-256 of its bytes. Empty in a run without them, a run stored
        // before this step included.
        for (const char* column : {"operator_name", "limits_path", "limits_sha256", "plan_name", "plan_sha256"})
            statements << QStringLiteral("ALTER TABLE runs ADD COLUMN %1 TEXT NOT NULL DEFAULT ''")
                              .arg(QLatin1String(column));
        break;
    case 6:
        // The limit masks' verdicts: one row per mask in the order judged,
        // with how many measured points lay within its span, then one per
        // point it failed at; a bound the mask does not set there is NULL.
        statements = {
            "CREATE TABLE masks ("
            "run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE, position INTEGER NOT NULL, "
            "name TEXT NOT NULL, points_judged INTEGER NOT NULL, passed INTEGER NOT NULL, "
            "PRIMARY KEY (run_id, position))",
            "CREATE TABLE mask_failures ("
            "run_id TEXT NOT NULL, position INTEGER NOT NULL, failure_index INTEGER NOT NULL, "
            "x REAL NOT NULL, value REAL NOT NULL, low REAL, high REAL, "
            "PRIMARY KEY (run_id, position, failure_index), "
            "FOREIGN KEY (run_id, position) REFERENCES masks (run_id, position) ON DELETE CASCADE)",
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

std::optional<int> HistoryDatabase::knownVersion()
{
    // Only this program's own version is kept: an older one may be upgraded
    // by another process meanwhile, and a run it stores then read whole.
    if (version_ && *version_ >= historySchemaVersion)
        return version_;
    version_ = schemaVersion();
    return version_;
}
