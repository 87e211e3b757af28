// Where the test history is kept: the station's own SQLite store (the
// default, in the user's data folder), a PostgreSQL database that a line of
// stations shares, or nowhere. Read from --results, or else from the settings
// file's [history] section, with the station's name beside it. An address is
// only ever shown with its password masked.
#pragma once

#include "core/notice.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The settings file's section for the history, and its keys.
inline constexpr std::string_view historySection = "history";
inline constexpr std::string_view resultsKey = "results";
inline constexpr std::string_view stationKey = "station";
inline constexpr std::string_view connectTimeoutKey = "connect-timeout";
inline constexpr std::string_view statementTimeoutKey = "statement-timeout";

// The environment variable that names the station when --station does not.
inline constexpr const char* stationVariable = "TESSAVOX_STATION";

// A shared database, from "postgresql://user:password@host:port/database".
struct SharedDatabase {
    QString user;
    QString password;      // empty: libpq's own (PGPASSWORD, ~/.pgpass or PGPASSFILE)
    QString host;          // empty: libpq's default, the local socket
    int port = 5432;
    QString database;
    QStringList options;   // libpq options from the address's query, "key=value"

    // The address with "***" in place of a password.
    QString shown() const;
};

enum class HistoryKind {
    Local,   // the station's own store
    Shared,  // a shared database, the station's own store as its outbox
    None,    // nothing is recorded
};

struct ResultsPlace {
    HistoryKind kind = HistoryKind::Local;
    SharedDatabase shared;
};

// How long the history waits. A shared database is given connect to answer
// a connection (libpq's connect_timeout, unless the address names its own)
// and statement for each statement (the session's statement_timeout, which
// a lock wait counts in); the station's store waits statement for another
// process's write (SQLite's busy time-out). Past a limit the run stays in
// the station's outbox.
struct HistoryLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds statement{10000};
};
// The longest either may be set to, in seconds.
inline constexpr int maxHistoryLimitSeconds = 3600;

// "local", "none", or a postgresql:// (or postgres://) address with a
// database. problem is set, in words that never hold the password, when the
// text is none of these.
struct ResultsParse {
    ResultsPlace place;
    QString problem;
};
ResultsParse parseResultsPlace(const QString& text);

// A text that may hold an address, its password masked whatever characters
// it holds: "postgresql://u:***@h/db", a "password=" of the query or of
// libpq's key=value form, and what stands after a ":" where a port cannot be.
// Anything that may be a password is masked, even at the cost of a part of
// a malformed address.
QString maskedAddress(const QString& text);

// What the command line chose; none: not given.
struct HistoryChoice {
    std::optional<QString> results;  // --results, already checked
    std::optional<QString> station;  // --station
};

// Where a run is recorded, all sources weighed.
struct HistorySetup {
    HistoryKind kind = HistoryKind::Local;
    SharedDatabase shared;
    // The settings file named a shared database that is not used (its address
    // holds a password, or cannot be read): runs are kept in the station's
    // store and wait in its outbox, and every recording says why.
    std::optional<Notice> sharedRefused;
    HistoryLimits limits;
    // A time limit of the settings file that cannot be used; its default
    // stands, and every recording says why.
    std::optional<Notice> limitRefused;
    QString localStore;   // the station's own store; empty when there is no data folder
    std::string station;
};

// --results first, then the settings file's [history] results key; the
// station from --station, then TESSAVOX_STATION, then the settings file's
// station key, then the host's name; the time limits from the settings
// file's connect-timeout and statement-timeout (seconds). settingsPath may
// be empty: no file.
HistorySetup historySetup(const HistoryChoice& choice, const std::string& settingsPath);

// $XDG_DATA_HOME/tessavox/history.sqlite, or its fallback ~/.local/share/...;
// empty when the system names no data folder.
QString localStorePath();

// The files that make up the station's store at path: the database and
// SQLite's write-ahead log, its shared memory and its rollback journal beside
// it, which no result file may replace. Empty for an empty path.
QStringList localStoreFiles(const QString& path);

// The host's name, which names the station unless something else does.
std::string hostStation();

// The operating-system user running the program.
std::string operatingSystemUser();
