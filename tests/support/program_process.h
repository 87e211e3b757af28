// A program of this project run as a child process, as from a shell but with
// nothing of the user's: no display, and a home of the test's own.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// How the child ended.
struct Finished {
    bool started = false;
    int exitCode = -1;  // -1 too when it crashed, or did not end in time and was killed
    QByteArray out;
    QByteArray err;
};

struct ChildSetup {
    explicit ChildSetup(QString folder) : folder(std::move(folder)) {}

    QString folder;                          // its working folder and scratch home (scratch_home.h)
    QString data;                            // its XDG_DATA_HOME; empty: folder/data
    QStringList unset;                       // this process's variables it does not get, besides a display's
    QProcessEnvironment extra;               // set over the rest
    std::function<void(QProcess&)> prepare;  // sets the process up further before it starts
    int limitMs = 60000;                     // every wait on it ends by then: a guard against a hang only
};

// Starts the program; finishChild waits for its end.
void startChild(QProcess& process, const QString& program, const QStringList& arguments, const ChildSetup& setup);
// Its end, with what it wrote; a child that does not end within limitMs is
// killed and told by the exit code -1.
Finished finishChild(QProcess& process, int limitMs);
// Both.
Finished runChild(const QString& program, const QStringList& arguments, const ChildSetup& setup);
