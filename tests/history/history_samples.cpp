// Sample runs and recording children.
#include "history_samples.h"

#include "core/number_text.h"
#include "history/history_recorder.h"
#include "history/run_identity.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcessEnvironment>

#include <cmath>
#include <cstdio>

namespace {

constexpr const char* childVariable = "TESSAVOX_TEST_RECORDER";
constexpr int waitLimitMs = 120000;

}  // namespace

RunRecord sampleRun(const std::string& serial, const std::string& model, const std::string& station,
                    Outcome outcome, std::int64_t startUtcMs)
{
    HistorySetup setup;
    setup.station = station;
    RunRecord run = beginRun(RunOrigin::Batch, setup,
                             QDateTime::fromMSecsSinceEpoch(startUtcMs, Qt::OffsetFromUTC, 7200));
    endRun(run, QDateTime::fromMSecsSinceEpoch(startUtcMs + 1500, Qt::OffsetFromUTC, 7200));
    run.link = {"simulator", "built-in", 28, true};
    run.dut = {"Line 3", model, serial, "as built, \"checked\""};

    MeasurementRecord& record = run.record;
    TestSettings& settings = record.settings;
    settings.outputLevel = 1.0;
    settings.loadResistanceText = "8";
    settings.startFrequencyText = "2E+01";
    settings.stopFrequencyText = "2E+04";
    settings.pointsPerDecade = 10;
    settings.pointCount = 30;
    settings.thdScaleMax = 0.1;
    settings.responseMaxScale = 10;
    settings.responseMinScale = -40;
    record.gain = 19.99712345;
    record.sourceAmplitudeText = "5.00E-02";
    record.snrText = "80.00";
    record.sweepPlan = planOf(settings);
    for (int i = 0; i <= 30; ++i) {
        SweepPoint& point = record.sweepTable[std::size_t(i)];
        point.frequencyHz = record.sweepPlan->frequency(i);
        point.level = 1.0 / std::sqrt(1 + std::pow(point.frequencyHz / 80000.0, 2)) - 0.001 * i;
        point.thdPercent = 0.003 * (1 + point.frequencyHz / 5000) + 1e-7 * i;
    }
    record.responseSweepCount = 1;
    record.thdSweepCount = 1;

    if (outcome != Outcome::Untested) {
        run.limits.push_back({"gain-min", ">=", "19.997", 19.997, "19", 19, true});
        const bool passed = outcome == Outcome::Pass;
        run.limits.push_back({"thd-max", "<=", "0.0150", 0.015, passed ? "0.05" : "0.01", passed ? 0.05 : 0.01,
                              passed});
    }
    return run;
}

HistorySetup localSetup(const QString& path)
{
    HistorySetup setup;
    setup.kind = HistoryKind::Local;
    setup.localStore = path;
    setup.station = "bench-1";
    return setup;
}

HistorySetup sharedSetup(const QString& address, const QString& path)
{
    HistorySetup setup = localSetup(path);
    const ResultsParse parsed = parseResultsPlace(address);
    setup.kind = HistoryKind::Shared;
    setup.shared = parsed.place.shared;
    return setup;
}

Recorders::~Recorders()
{
    for (QProcess* child : children) {
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(waitLimitMs);
        }
        delete child;
    }
}

QStringList Recorders::finish(QString& why)
{
    QStringList ids;
    for (QProcess* child : children) {
        if (!child->waitForFinished(waitLimitMs) || child->exitStatus() != QProcess::NormalExit
            || child->exitCode() != 0) {
            why = QStringLiteral("a recording child failed (exit %1): %2")
                      .arg(child->exitCode())
                      .arg(QString::fromUtf8(child->readAllStandardError()));
            return {};
        }
        ids += QString::fromUtf8(child->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return ids;
}

void startRecorders(Recorders& recorders, int processes, int count, const QString& storePath, const QString& address)
{
    for (int i = 0; i < processes; ++i) {
        auto* child = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable),
                           QStringLiteral("%1\n%2\n%3\n%4").arg(count).arg(QStringLiteral("p%1").arg(i), storePath, address));
        child->setProcessEnvironment(environment);
        child->start(QCoreApplication::applicationFilePath(), QStringList{});
        recorders.children << child;
    }
}

int recorderChildMain()
{
    if (!qEnvironmentVariableIsSet(childVariable))
        return -1;
    const QStringList parts = qEnvironmentVariable(childVariable).split(QLatin1Char('\n'));
    if (parts.size() != 4)
        return 2;
    const int count = parts[0].toInt();
    const std::string prefix = parts[1].toStdString();
    const HistorySetup setup = parts[3].isEmpty() ? localSetup(parts[2]) : sharedSetup(parts[3], parts[2]);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const RunRecord run = sampleRun(prefix + "-" + std::to_string(i), "PA-100", prefix, Outcome::Pass,
                                        QDateTime::currentMSecsSinceEpoch());
        const Notices notices = recordRun(setup, run);
        for (const Notice& notice : notices)
            std::fprintf(stderr, "%s: %s\n", notice.first.c_str(), notice.second.c_str());
        if (!notices.empty()) {
            ++failures;
            continue;
        }
        std::printf("%s\n", run.runId.c_str());
    }
    return failures == 0 ? 0 : 1;
}
