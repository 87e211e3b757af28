// A PostgreSQL server of a test's own, from Debian's postgresql package: a
// cluster made with initdb in a scratch folder and the server run as a child
// of the test on a free port of 127.0.0.1, with a login role that owns one
// database and signs in with a password. PostgreSQL refuses to run as root,
// so under root (as in CI) both run as the unprivileged user nobody; the
// server gets a signal to shut down should the test die, and the folder goes
// with the object.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes the cluster, starts the server and makes the role and its
    // database. False, with why(), when any of it fails.
    bool start();
    // Fast shutdown: sessions are ended, and the server is gone when it
    // returns. Safe from any thread (a relay's, in the middle of a run).
    bool stopFromAnyThread();
    // Starts the server again on the same port, stopping it first if it runs.
    bool restart();
    // Whether it runs and takes connections.
    bool running();

    // "postgresql://station@127.0.0.1:PORT/history", with the password when asked.
    QString address(bool withPassword = true) const;
    QString user() const { return QStringLiteral("station"); }
    QString password() const { return password_; }
    quint16 port() const { return port_; }
    // What went wrong, with the end of the server's log.
    QString why() const { return why_; }

    // The answer of one statement, as psql prints it unaligned and without
    // headers; none when it fails (why() says).
    std::optional<QString> query(const QString& sql);

    // Every wait on a child ends by then: a guard against a hang only.
    static constexpr int limitMs = 60000;

private:
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr);
    bool startServer();
    bool waitUntilReady();
    bool portAnswers() const;
    QString tool(const QString& name) const;
    QString logTail() const;

    QTemporaryDir scratch_;
    QString bin_;        // the folder of initdb, postgres, psql and pg_isready
    QString password_;
    quint16 port_ = 0;
    QProcess server_;
    qint64 serverPid_ = 0;
    QString why_;
};
