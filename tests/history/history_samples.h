// What the history's tests share: runs made up to a pattern (a plan of 31
// points with each value measured, limits that pass or fail), a scratch
// history for the process, and the test program's own second life as a
// child process that records runs, so that several processes record at once.
#pragma once

#include "history/history_place.h"
#include "results/run_record.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// A whole run as a batch run would make it. Its ID is new; its start is
// startUtcMs and it ends 1.5 s later, at UTC+2.
RunRecord sampleRun(const std::string& serial, const std::string& model, const std::string& station,
                    Outcome outcome, std::int64_t startUtcMs);

// A setup that records in the station's store at path.
HistorySetup localSetup(const QString& path);
// A setup that records in the shared database at address, the station's store
// at path as its outbox.
HistorySetup sharedSetup(const QString& address, const QString& path);

// Children of this test program that each record count runs, serials
// "prefix-N", into the history of setup (address empty: the store alone),
// all started before any is waited for. Each prints the IDs it recorded.
struct Recorders {
    QList<QProcess*> children;
    ~Recorders();
    // Waits for them all; every ID they recorded, or an empty list and why
    // when one of them failed.
    QStringList finish(QString& why);
};
void startRecorders(Recorders& recorders, int processes, int count, const QString& storePath,
                    const QString& address = {});

// In main, before the tests: when this process is such a child, it records
// and returns its exit code; otherwise -1.
int recorderChildMain();
