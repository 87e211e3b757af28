// The connection to the history's database: the station's own SQLite store
// or a shared PostgreSQL server, each with its time limits, the stop that
// cuts a shared database's statement short, and the statements run on it
// with what went wrong said in one line.
#include "history/history_database.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#endif

namespace {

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

// One line, for a message: a driver's text may run over several.
QString oneLineText(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text.simplified();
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
    version_.reset();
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

bool HistoryDatabase::abandon()
{
    const QString problem = problem_;
    rollback();
    problem_ = problem;
    return false;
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
