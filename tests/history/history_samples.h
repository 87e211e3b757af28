// What the history's tests share: runs made up to a pattern (a plan of 31
// points with each value measured, limits that pass or fail), curves of
// every shape a run may hold, a scratch
// history for the process, and the test program's own second life as a
// child process that records runs, so that several processes record at once.
#pragma once

#include "history/history_place.h"
#include "results/run_record.h"

#include <QByteArray>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// A whole run as a batch run would make it. Its ID is new; its start is
// startUtcMs and it ends 1.5 s later, at UTC+2.
RunRecord sampleRun(const std::string& serial, const std::string& model, const std::string& station,
                    Outcome outcome, std::int64_t startUtcMs);

// A run of the window's TEST AMPLIFIER, as sampleRun's with a failed limit,
// with its operator, the limits file it was judged by and the test plan it
// was set by, each hash of 64 hex digits.
RunRecord sampleStationRun(const std::string& serial, const std::string& operatorName, std::int64_t startUtcMs);

// A power sweep of four steps, the last without its THD+N.
PowerSweep samplePowerSweep();

// The curves a run may hold, each shape with its name: none; one that began
// and got no point; several on one channel, some Y not read, with values
// that only an exact double keeps; two channels with a curve of the same
// name each, begun in turns; and one longer than a statement of PostgreSQL
// binds in one go.
struct CurveShape {
    const char* name;
    std::vector<Curve> curves;
};
std::vector<CurveShape> curveShapes();
// Empty when both hold the same curves; otherwise the first difference.
QString curvesDifference(const std::vector<Curve>& got, const std::vector<Curve>& wanted);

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

Q_DECLARE_METATYPE(std::vector<Curve>)
