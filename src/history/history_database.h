// The test history's tables through Qt SQL, in the station's own SQLite store
// or a shared PostgreSQL database: the schema with its version, made on first
// use and upgraded in steps (history_schema.cpp); storing a run in one
// transaction, once per run ID, reading a run back whole, listing runs by
// serial, model, station, outcome and time, newest first, and the station's
// outbox of runs that wait for the shared database (history_rows.cpp); and
// the connection with its time limits and stop (history_connection.cpp).
#pragma once

#include "history/history_place.h"
#include "results/run_record.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The schema's version this program makes. Version 1 holds the runs with
// their points and limits (and, in a station's store, the outbox); version 2
// adds the indexes the history's filters use; version 3 the power sweep's
// tables; version 4 the curves' pair of tables, which hold every curve of the
// record, whatever it shows (a later measurement keeps its X-Y results there;
// one with rows of another shape comes as a step of its own); version 5 the
// run's operator and the files it was set by, the limits file and the test
// plan, each with its content hash; version 6 the limit masks' verdicts with
// the points each failed at.
inline constexpr int historySchemaVersion = 6;

// A run as the list shows it.
struct RunSummary {
    std::string runId;
    std::int64_t startUtcMs = 0;
    std::int64_t endUtcMs = 0;
    std::int32_t utcOffsetSeconds = 0;
    std::string station;
    std::string user;
    std::string operatorName;  // empty: none given, as in a batch run or a run stored before operators were
    std::string origin;
    std::string model;
    std::string serial;
    std::string outcome;
    bool simulated = false;
    std::optional<double> gain;
    std::string snrText;  // as measured, "##0.00"; empty: none
    std::optional<double> flatnessDb;
    std::optional<double> thdMaxPercent;
};

// Runs that match all that is given; texts match exactly.
struct RunFilter {
    std::optional<std::string> serial;
    std::optional<std::string> model;
    std::optional<std::string> station;
    std::optional<Outcome> outcome;
    std::optional<std::int64_t> sinceUtcMs;  // started at or after
};

class HistoryDatabase {
public:
    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // The station's own store, its folder and file made when missing. It runs
    // in WAL mode, waiting up to busy for another process's write, so that
    // several processes of the station read and write it at once, and syncs
    // every transaction.
    bool openLocal(const QString& path, std::chrono::milliseconds busy = HistoryLimits{}.statement);
    // A shared database, waiting at most the address's connect_timeout (or
    // the limits' connect) for the connection, and the limits' statement for
    // each statement, a lock it waits for included. Once stop is set no
    // statement is begun, and the one under way ends at once: its connection
    // is cut, and the server rolls its transaction back.
    bool openShared(const SharedDatabase& address, const HistoryLimits& limits = {},
                    const std::atomic<bool>* stop = nullptr);
    // Ends the connection; the object may open another.
    void close();

    // Makes the schema or upgrades it to the version, each step and the new
    // version in one transaction; several processes may try at once. A
    // schema newer than this program's is refused: what a newer program keeps
    // there is not this one's to change. Tests ask for an older version.
    bool prepare(int version = historySchemaVersion);
    // The schema's version, 0 for a database without the history's tables.
    std::optional<int> schemaVersion();

    // Stores the run, with its points, limits, power sweep and curves, in one
    // transaction, unless a run of its ID is stored already; with queue (the
    // station's store only) it is put into the outbox as well. On a failure
    // nothing of it is stored. A store of an older version (a test's) takes
    // what its tables hold and refuses a run with more (its curves, its
    // operator, its limits file or plan).
    bool store(const RunRecord& run, bool queue = false);
    // The run of that ID, whole, from whatever version the schema is; none,
    // with an empty problem(), when there is none.
    std::optional<RunRecord> read(const std::string& runId);
    std::optional<std::vector<RunSummary>> list(const RunFilter& filter);

    // The runs in the station's outbox, queued first first.
    std::optional<std::vector<std::string>> queued();
    bool unqueue(const std::string& runId);

    // What went wrong last, in one line, never with a password.
    const QString& problem() const { return problem_; }
    // Whether that failure leaves the shared database unfit for more now: it
    // did not answer within its time limit, the connection was lost, or a
    // stop cut it. A refused run does not.
    bool unanswered() const { return unanswered_; }

private:
    enum class Dialect { Sqlite, Postgres };

    // The connection's.
    bool fail(const QString& problem);
    bool failWith(const class QSqlError& error);
    bool exec(class QSqlQuery& query, const QString& sql, const QList<QVariant>& values = {});
    bool exec(const QString& sql, const QList<QVariant>& values = {});
    bool begin(bool write = true);
    bool commit();
    void rollback();
    // Rolls the transaction back, keeping the problem that made it fail: false.
    bool abandon();
    // The schema's.
    std::optional<bool> tableExists(const QString& name);
    bool upgradeStep(int version);
    // The schema's version, asked again until it is this program's.
    std::optional<int> knownVersion();
    // The rows'.
    bool storeRows(const QString& table, const QStringList& columns, const QList<QList<QVariant>>& rows);
    bool storeCurves(const RunRecord& run);
    // The masks' verdicts and their failed points, in the masks' two tables.
    bool storeMasks(const RunRecord& run);

    bool stopped() const { return stop_ && stop_->load(); }

    class StopWatch;

    QString connection_;
    Dialect dialect_ = Dialect::Sqlite;
    QString secret_;  // the password, masked out of every problem
    QString problem_;
    bool unanswered_ = false;
    HistoryLimits limits_;
    const std::atomic<bool>* stop_ = nullptr;
    std::unique_ptr<StopWatch> watch_;  // while a shared database is open with a stop to heed
    std::optional<int> version_;        // the schema's, once known on this connection
};
