// Running a PostgreSQL server for a test.
#include "postgres_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QVersionNumber>

#include <algorithm>
#include <csignal>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The account the server runs as when the test is root.
uid_t serverUid = 0;
gid_t serverGid = 0;

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// In the child, before it runs the tool: give up root, and have the server
// shut down should the test end without stopping it. Only async-signal-safe
// calls here.
void dropToServerUser()
{
    if (::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(serverGid) != 0 || ::setuid(serverUid) != 0))
        ::_exit(125);
    // Set after the change of user, which clears it.
    ::prctl(PR_SET_PDEATHSIG, SIGINT);
}

// A free TCP port of 127.0.0.1 now. Another process may take it before the
// server does, so the server's start is tried again on a new one.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

}  // namespace

bool PostgresServer::portAnswers() const
{
    // A plain socket: this may run on a thread without an event loop.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answered;
}

bool PostgresServer::running()
{
    return server_.state() != QProcess::NotRunning && serverPid_ != 0 && portAnswers();
}

PostgresServer::PostgresServer() : scratch_(QDir::tempPath() + QStringLiteral("/tessavox-pg-XXXXXX"))
{
    // The newest PostgreSQL that Debian's package installed.
    QVersionNumber newest;
    for (const QString& version : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/postgres").arg(version)) && number > newest) {
            newest = number;
            bin_ = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        }
    }
    password_ = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

PostgresServer::~PostgresServer()
{
    if (server_.state() != QProcess::NotRunning) {
        ::kill(pid_t(server_.processId()), SIGQUIT);
        server_.waitForFinished(limitMs);
    }
}

QString PostgresServer::tool(const QString& name) const
{
    return bin_ + QLatin1Char('/') + name;
}

QString PostgresServer::logTail() const
{
    QFile log(scratch_.filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = log.readAll();
    return QString::fromLocal8Bit(text.right(2000));
}

bool PostgresServer::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setWorkingDirectory(scratch_.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("PGPASSWORD"), password_);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(dropToServerUser);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(limitMs);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why_ = QStringLiteral("%1 %2 failed (exit %3): %4 %5")
                   .arg(program, arguments.join(QLatin1Char(' ')))
                   .arg(process.exitCode())
                   .arg(out, err);
        if (process.exitCode() == 125)
            why_ += QStringLiteral(" (could not become the unprivileged user)");
        return false;
    }
    if (output)
        *output = out;
    return true;
}

bool PostgresServer::start()
{
    if (!scratch_.isValid()) {
        why_ = QStringLiteral("no scratch folder");
        return false;
    }
    if (bin_.isEmpty()) {
        why_ = QStringLiteral("PostgreSQL is not installed (Debian's postgresql package; scripts/lib.sh installs it)");
        return false;
    }
    if (runningAsRoot()) {
        const passwd* account = ::getpwnam("nobody");
        if (!account) {
            why_ = QStringLiteral("there is no user nobody to run the server as");
            return false;
        }
        serverUid = account->pw_uid;
        serverGid = account->pw_gid;
        if (::chown(QFile::encodeName(scratch_.path()).constData(), serverUid, serverGid) != 0) {
            why_ = QStringLiteral("the scratch folder cannot be given to nobody");
            return false;
        }
    }
    const QString passwordFile = scratch_.filePath(QStringLiteral("password"));
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(password_.toUtf8() + '\n') <= 0) {
            why_ = QStringLiteral("the password file cannot be written");
            return false;
        }
    }
    if (runningAsRoot() && ::chown(QFile::encodeName(passwordFile).constData(), serverUid, serverGid) != 0) {
        why_ = QStringLiteral("the password file cannot be given to nobody");
        return false;
    }
    // Password sign-in over TCP, as a station of a line signs in.
    if (!run(tool(QStringLiteral("initdb")),
             {"-D", scratch_.filePath(QStringLiteral("data")), "-U", "admin", "--pwfile", passwordFile,
              "--auth-host=scram-sha-256", "--auth-local=trust", "-E", "UTF8", "--locale=C", "--no-sync"}))
        return false;
    if (!startServer())
        return false;
    // The stations' role: no superuser, owner of the history's database.
    return query(QStringLiteral("CREATE ROLE station LOGIN PASSWORD '%1'").arg(password_)).has_value()
           && query(QStringLiteral("CREATE DATABASE history OWNER station")).has_value();
}

bool PostgresServer::startServer()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (port_ == 0 || attempt > 0)
            port_ = freePort();
        server_.setWorkingDirectory(scratch_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        server_.setProcessEnvironment(environment);
        server_.setStandardOutputFile(scratch_.filePath(QStringLiteral("server.log")), QIODevice::Append);
        server_.setStandardErrorFile(scratch_.filePath(QStringLiteral("server.log")), QIODevice::Append);
        server_.setChildProcessModifier(dropToServerUser);
        // Durability is the test machine's least concern: no syncs.
        server_.start(tool(QStringLiteral("postgres")),
                      {"-D", scratch_.filePath(QStringLiteral("data")), "-p", QString::number(port_), "-c",
                       "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + scratch_.path(), "-c",
                       "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                       "max_connections=40"});
        if (!server_.waitForStarted(limitMs)) {
            why_ = QStringLiteral("postgres did not start: %1").arg(server_.errorString());
            return false;
        }
        serverPid_ = server_.processId();
        if (waitUntilReady())
            return true;
        // Most likely the port was taken meanwhile.
        if (server_.state() != QProcess::NotRunning) {
            ::kill(pid_t(serverPid_), SIGQUIT);
            server_.waitForFinished(limitMs);
        }
    }
    why_ = QStringLiteral("the server did not start: %1").arg(logTail());
    return false;
}

bool PostgresServer::waitUntilReady()
{
    const QString isReady = tool(QStringLiteral("pg_isready"));
    for (int waited = 0; waited < limitMs; waited += 100) {
        if (server_.state() == QProcess::NotRunning)
            return false;
        QProcess probe;
        probe.start(isReady, {"-q", "-h", "127.0.0.1", "-p", QString::number(port_), "-d", "postgres"});
        if (probe.waitForFinished(limitMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool PostgresServer::stopFromAnyThread()
{
    if (serverPid_ == 0)
        return true;
    // SIGINT: fast shutdown. The server removes postmaster.pid as the last
    // thing it does; the test's main thread collects the ended process later.
    ::kill(pid_t(serverPid_), SIGINT);
    const QString pidFile = scratch_.filePath(QStringLiteral("data/postmaster.pid"));
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (!QFile::exists(pidFile) && !portAnswers()) {
            serverPid_ = 0;
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

bool PostgresServer::restart()
{
    if (serverPid_ != 0 && !stopFromAnyThread()) {
        why_ = QStringLiteral("the server did not stop");
        return false;
    }
    if (server_.state() != QProcess::NotRunning && !server_.waitForFinished(limitMs)) {
        why_ = QStringLiteral("the server did not stop");
        return false;
    }
    return startServer();
}

QString PostgresServer::address(bool withPassword) const
{
    return QStringLiteral("postgresql://station%1@127.0.0.1:%2/history")
        .arg(withPassword ? QLatin1Char(':') + password_ : QString())
        .arg(port_);
}

std::optional<QString> PostgresServer::query(const QString& sql)
{
    QString output;
    const QString database = sql.startsWith(QLatin1String("CREATE ROLE")) || sql.startsWith(QLatin1String("CREATE DATABASE"))
                                 ? QStringLiteral("postgres")
                                 : QStringLiteral("history");
    if (!run(tool(QStringLiteral("psql")),
             {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", scratch_.path(), "-p", QString::number(port_),
              "-U", "admin", "-d", database, "-c", sql},
             &output))
        return std::nullopt;
    return output.trimmed();
}
