// Reading where the history lives. The password of an address in the settings
// file is refused rather than used: a settings file is read by every user of
// the station and copied between stations, and libpq takes the password from
// ~/.pgpass or PGPASSWORD without it ever being written into the file.
#include "history/history_place.h"

#include "dut/settings_file.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QtGlobal>

#include <array>
#include <cmath>

#if defined(Q_OS_UNIX)
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// The libpq options an address may carry in its query; others are refused,
// so that a typing error is told at once rather than by every connection.
constexpr std::array<const char*, 8> addressOptions = {
    "sslmode", "sslrootcert", "sslcert", "sslkey", "sslcrl", "connect_timeout", "application_name",
    "target_session_attrs"};

bool knownOption(const QString& key)
{
    for (const char* known : addressOptions)
        if (key == QLatin1String(known))
            return true;
    return false;
}

}  // namespace

QString SharedDatabase::shown() const
{
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty() || !password.isEmpty()) {
        text += QString::fromUtf8(QUrl::toPercentEncoding(user));
        if (!password.isEmpty())
            text += QStringLiteral(":***");
        text += QLatin1Char('@');
    }
    text += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    text += QStringLiteral(":%1/").arg(port) + database;
    if (!options.isEmpty())
        text += QLatin1Char('?') + options.join(QLatin1Char('&'));
    return text;
}

QString maskedAddress(const QString& text)
{
    QString masked = text;
    // libpq's key=value form (sslpassword too), and a "password=" in an
    // address's query, to the next blank: in a query it may hold an "&".
    static const QRegularExpression keyValue(QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|\\S*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    masked.replace(keyValue, QStringLiteral("\\1***"));

    // The user part runs to the last "@", its password from its first ":":
    // a password may hold "/", "@", ":" or "?" unencoded, which no parser
    // reads as meant, and is masked all the same. Without "://" the text may
    // have lost its scheme ("station:secret@db/history").
    const qsizetype slashes = masked.indexOf(QStringLiteral("://"));
    const qsizetype at = masked.lastIndexOf(QLatin1Char('@'));
    const qsizetype start = slashes >= 0 && (at < 0 || slashes < at) ? slashes + 3 : 0;
    if (at >= start) {
        const qsizetype colon = masked.indexOf(QLatin1Char(':'), start);
        if (colon < 0 || colon > at)
            return masked;
        return masked.left(colon + 1) + QStringLiteral("***") + masked.mid(at);
    }
    // No user part: "user:secret/db" (the "@host" forgotten) reads as a host
    // and a port, and a port is digits alone.
    qsizetype end = start;
    while (end < masked.size() && masked[end] != QLatin1Char('/') && masked[end] != QLatin1Char('?')
           && masked[end] != QLatin1Char('#'))
        ++end;
    const QString authority = masked.mid(start, end - start);
    const qsizetype closing = authority.startsWith(QLatin1Char('[')) ? authority.indexOf(QLatin1Char(']')) : -1;
    const qsizetype colon = authority.indexOf(QLatin1Char(':'), closing < 0 ? 0 : closing);
    if (colon < 0)
        return masked;
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    if (digits.match(authority.mid(colon + 1)).hasMatch())
        return masked;
    return masked.left(start + colon + 1) + QStringLiteral("***") + masked.mid(end);
}

ResultsParse parseResultsPlace(const QString& text)
{
    ResultsParse parsed;
    if (text == QLatin1String("local")) {
        parsed.place.kind = HistoryKind::Local;
        return parsed;
    }
    if (text == QLatin1String("none")) {
        parsed.place.kind = HistoryKind::None;
        return parsed;
    }
    const QString shown = QLatin1Char('"') + maskedAddress(text) + QLatin1Char('"');
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool postgres = scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres");
    if (!url.isValid() && postgres && text.contains(QLatin1Char('@'))) {
        // Put together, not through arg(): the escapes read as its markers.
        parsed.problem = shown
                         + QStringLiteral(" cannot be read as an address: a user name or password writes / @ : ? # "
                                          "and % as %2F %40 %3A %3F %23 and %25");
        return parsed;
    }
    if (!url.isValid() || !postgres) {
        parsed.problem = QStringLiteral("%1 is neither local, none nor a postgresql:// address").arg(shown);
        return parsed;
    }
    SharedDatabase& shared = parsed.place.shared;
    shared.user = url.userName(QUrl::FullyDecoded);
    shared.password = url.password(QUrl::FullyDecoded);
    shared.host = url.host(QUrl::FullyDecoded);
    shared.port = url.port(5432);
    shared.database = url.path(QUrl::FullyDecoded).mid(1);
    if (shared.database.isEmpty() || shared.database.contains(QLatin1Char('/'))) {
        parsed.problem = QStringLiteral("%1 names no database (postgresql://user@host:port/database)").arg(shown);
        return parsed;
    }
    if (url.hasFragment()) {
        parsed.problem = QStringLiteral("%1 has a # part, which an address does not take").arg(shown);
        return parsed;
    }
    // Each value goes into libpq's option string, where a blank or a quote
    // would end it early.
    static const QRegularExpression plainValue(QStringLiteral("^[A-Za-z0-9._/:+-]*$"));
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!knownOption(key)) {
            parsed.problem = QStringLiteral("%1: the option %2 is not taken (only sslmode, sslrootcert, sslcert, "
                                            "sslkey, sslcrl, connect_timeout, application_name and "
                                            "target_session_attrs)")
                                 .arg(shown, key);
            return parsed;
        }
        if (!plainValue.match(value).hasMatch()) {
            parsed.problem = QStringLiteral("%1: the value of %2 holds characters an option cannot").arg(shown, key);
            return parsed;
        }
        shared.options << key + QLatin1Char('=') + value;
    }
    parsed.place.kind = HistoryKind::Shared;
    return parsed;
}

QString localStorePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return QDir(data).filePath(QStringLiteral("tessavox/history.sqlite"));
}

QStringList localStoreFiles(const QString& path)
{
    if (path.isEmpty())
        return {};
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")};
}

std::string hostStation()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? std::string("station") : name.toStdString();
}

std::string operatingSystemUser()
{
#if defined(Q_OS_UNIX)
    // The account itself, whatever USER says (sudo and su may leave it).
    if (const passwd* account = ::getpwuid(::geteuid()); account && account->pw_name && *account->pw_name)
        return account->pw_name;
    return "uid " + std::to_string(::geteuid());
#else
    return qEnvironmentVariable("USERNAME").toStdString();
#endif
}

HistorySetup historySetup(const HistoryChoice& choice, const std::string& settingsPath)
{
    HistorySetup setup;
    setup.localStore = localStorePath();

    const auto setting = [&settingsPath](std::string_view key) {
        if (settingsPath.empty())
            return QString();
        return QString::fromStdString(readSetting(settingsPath, historySection, key, "")).trimmed();
    };

    if (choice.results) {
        const ResultsParse parsed = parseResultsPlace(*choice.results);
        setup.kind = parsed.place.kind;
        setup.shared = parsed.place.shared;
    } else if (const QString fromFile = setting(resultsKey); !fromFile.isEmpty()) {
        const ResultsParse parsed = parseResultsPlace(fromFile);
        const std::string path = settingsPath;
        if (!parsed.problem.isEmpty()) {
            // Meant for somewhere else, perhaps a line's database: kept here
            // and queued, so that nothing is lost once the file is put right.
            setup.kind = HistoryKind::Shared;
            setup.sharedRefused = Notice::about(NoticeId::HistorySettingUnusable, path, parsed.problem.toStdString());
        } else {
            setup.kind = parsed.place.kind;
            setup.shared = parsed.place.shared;
            if (setup.kind == HistoryKind::Shared && !setup.shared.password.isEmpty()) {
                setup.shared.password.clear();
                setup.sharedRefused = Notice::about(NoticeId::HistoryPasswordInSettings, path, {});
            }
        }
    }

    // The time limits, in seconds; a value that cannot be used leaves the
    // default, and says so, rather than a limit no one meant.
    const auto limit = [&](std::string_view key, std::chrono::milliseconds& into) {
        const QString text = setting(key);
        if (text.isEmpty())
            return;
        bool number = false;
        const double seconds = text.toDouble(&number);
        if (number && seconds > 0 && seconds <= maxHistoryLimitSeconds) {
            into = std::chrono::milliseconds(qint64(std::ceil(seconds * 1000)));
            return;
        }
        if (!setup.limitRefused)
            setup.limitRefused = Notice::about(
                NoticeId::HistoryLimitUnusable, settingsPath,
                QStringLiteral("%1=%2 is no number of seconds above 0 and at most %3, so %4 s is used")
                    .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), text,
                         QString::number(maxHistoryLimitSeconds), QString::number(double(into.count()) / 1000))
                    .toStdString());
    };
    limit(connectTimeoutKey, setup.limits.connect);
    limit(statementTimeoutKey, setup.limits.statement);

    if (choice.station && !choice.station->isEmpty())
        setup.station = choice.station->toStdString();
    else if (const QString variable = qEnvironmentVariable(stationVariable).trimmed(); !variable.isEmpty())
        setup.station = variable.toStdString();
    else if (const QString fromFile = setting(stationKey); !fromFile.isEmpty())
        setup.station = fromFile.toStdString();
    else
        setup.station = hostStation();
    return setup;
}
