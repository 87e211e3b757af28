// tessavox-sim as a child process of a test: it serves a pseudo-terminal or a
// TCP port, and its first line on stdout tells where.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QStringList>

// What tessavox-sim serves: a pseudo-terminal or a TCP port.
enum class SimServes { Pty, Tcp };
Q_DECLARE_METATYPE(SimServes)

class SimProcess {
public:
    // program: the tessavox-sim executable.
    explicit SimProcess(QString program);
    ~SimProcess();

    // Keeps what it writes on stderr for errors() instead of passing it on.
    void captureErrors() { captureErrors_ = true; }
    QByteArray errors() { return process_.readAllStandardError(); }

    // Starts it serving a pseudo-terminal or TCP (on any free port) and reads
    // that line; an empty result means it did not come.
    QString start(SimServes serves, QStringList arguments);

    qint64 pid() const { return process_.processId(); }

    // Waits for it to end; true if it ended by itself with exit code 0.
    bool endedCleanly();
    // Asks it to end (SIGTERM); true if it then ended cleanly.
    bool terminate();

    // Every wait on the process ends by then: a guard against a hang only.
    static constexpr int limitMs = 30000;

private:
    QString program_;
    QProcess process_;
    bool captureErrors_ = false;
};
