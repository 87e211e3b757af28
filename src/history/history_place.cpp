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
    // The user part ends at the last "@" before the path; a ":" in it starts
    // the password.
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return text;
    const qsizetype start = scheme + 3;
    qsizetype end = text.indexOf(QLatin1Char('/'), start);
    if (end < 0)
        end = text.size();
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start)
        return text;
    const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > at)
        return text;
    return text.left(colon + 1) + QStringLiteral("***") + text.mid(at);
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
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))) {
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
