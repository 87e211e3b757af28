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

// Builds fixed sample records for history tests (a frequency run with optional limits, a station
// variant, a power sweep and a set of curve shapes), turns a mismatch between curve lists into
// readable text, and drives child processes that record runs side by side. startRecorders
// relaunches this executable with a four-line environment variable; recorderChildMain, when that
// variable is set, records runs and prints each run id on its own line. Recorders::finish then
// waits for each child in turn and gathers those ids, while the destructor kills and deletes any
// child still running.
constexpr const char* childVariable = "TESSAVOX_TEST_RECORDER";
// Each wait on a child, in finish and in the destructor, gives up after 120000 ms.
constexpr int waitLimitMs = 120000;

}  // namespace

RunRecord sampleRun(const std::string& serial, const std::string& model, const std::string& station,
                    Outcome outcome, std::int64_t startUtcMs)
{
    HistorySetup setup;
    setup.station = station;
    // Both timestamps carry a fixed offset of 7200 seconds from UTC, and the end is 1500 ms after
    // the start, so the run's times depend only on startUtcMs.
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
    // Fills table entries 0 through 30, 31 in all, taking each frequency from the plan built from
    // these settings.
    for (int i = 0; i <= 30; ++i) {
        SweepPoint& point = record.sweepTable[std::size_t(i)];
        point.frequencyHz = record.sweepPlan->frequency(i);
        // Level rolls off around 80 kHz and THD+N rises with frequency; the 0.001 * i and 1e-7 * i
        // terms shift each point by its index, so at i = 0 and 20 Hz THD+N is 0.003 * (1 + 0.004)
        // = 0.003012.
        point.level = 1.0 / std::sqrt(1 + std::pow(point.frequencyHz / 80000.0, 2)) - 0.001 * i;
        point.thdPercent = 0.003 * (1 + point.frequencyHz / 5000) + 1e-7 * i;
    }
    record.responseSweepCount = 1;
    record.thdSweepCount = 1;

    // Untested runs carry no limits; Pass and Fail differ only in the THD+N limit, whose measured
    // figure is 0.05 with the flag set or 0.01 with it cleared.
    if (outcome != Outcome::Untested) {
        run.limits.push_back({"gain-min", ">=", "19.997", 19.997, "19", 19, true});
        const bool passed = outcome == Outcome::Pass;
        run.limits.push_back({"thd-max", "<=", "0.0150", 0.015, passed ? "0.05" : "0.01", passed ? 0.05 : 0.01,
                              passed});
    }
    return run;
}

RunRecord sampleStationRun(const std::string& serial, const std::string& operatorName, std::int64_t startUtcMs)
{
    // A Fail sample given a station origin, an operator and the paths and digests of its limits
    // and plan.
    RunRecord run = sampleRun(serial, "PA-100", "bench-1", Outcome::Fail, startUtcMs);
    run.origin = RunOrigin::TestAmplifier;
    run.operatorName = operatorName;
    run.limitsPath = "/srv/line-3/PA-100 limits, rev B.ini";
    run.limitsSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    run.planName = "PA-100 production";
    run.planSha256 = "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752";
    return run;
}

PowerSweep samplePowerSweep()
{
    PowerSweep sweep;
    sweep.loadOhms = 4;
    sweep.stopThdPercent = 3;
    sweep.maxPowerW = 250;
    sweep.end = PowerSweepEnd::OutputNotRising;
    // The last step's third value is empty, so it carries no THD+N.
    sweep.steps = {{0.1, 2.0, 0.002}, {0.2, 4.0, 0.01}, {0.4, 8.0, 1.5}, {0.5, 8.2, std::nullopt}};
    return sweep;
}

std::vector<CurveShape> curveShapes()
{
    std::vector<CurvePoint> longCurve;
    // Frequency rises a decade every 2000 points, so point 6000 is 20 * 10^3 = 20000 Hz; each
    // point whose index leaves 3 modulo 7 has no Y.
    for (int i = 0; i < 6001; ++i)
        longCurve.push_back({20 * std::pow(10.0, i / 2000.0), i % 7 == 3 ? std::nullopt : std::optional<double>(i / 3.0)});
    return {
        {"none", {}},
        {"one curve without points", {{"", "THD+N at 1 W", "Hz", "%", {}}}},
        {"several, some Y not read",
         {{"", "THD+N at 0.1 W", "Hz", "%", {{20, 0.1 + 0.2}, {200, std::nullopt}, {2000, 1.0 / 3}, {20000, 1e-12}}},
          {"", "THD+N at 1 W", "Hz", "%", {{20, std::nullopt}, {200, std::nullopt}}},
          {"", "THD+N at 10 W", "Hz", "%", {{123456.789012345, -0.0625}, {-273.15, 6.02214076e23}}}}},
        {"two channels",
         {{"left", "THD+N at 1 W", "Hz", "%", {{1000, 0.01}, {2000, 0.02}}},
          {"right", "THD+N at 1 W", "Hz", "%", {{1000, 0.011}}},
          {"left", "output impedance", "Hz", "\xCE\xA9", {{1000, 0.05}, {10000, std::nullopt}}},
          {"right", "output impedance \"loaded\"", "Hz", "\xCE\xA9", {}}}},
        {"a long curve", {{"", "response", "Hz", "dB", longCurve}}},
    };
}

// Returns an empty string when the lists match; otherwise reports the first difference found,
// checking the curve count, then each curve's names, point count and points in order. Numbers
// print with 17 significant digits so unequal doubles never print alike; a missing Y prints as
// none.
QString curvesDifference(const std::vector<Curve>& got, const std::vector<Curve>& wanted)
{
    if (got.size() != wanted.size())
        return QStringLiteral("%1 curves, not %2").arg(got.size()).arg(wanted.size());
    const auto y = [](const std::optional<double>& value) {
        return value ? QString::number(*value, 'g', 17) : QStringLiteral("none");
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Curve& a = got[i];
        const Curve& b = wanted[i];
        const auto names = [](const Curve& curve) {
            return QString::fromStdString(curve.channel + "|" + curve.name + "|" + curve.xUnit + "|" + curve.yUnit);
        };
        if (names(a) != names(b))
            return QStringLiteral("curve %1: %2, not %3").arg(i).arg(names(a), names(b));
        if (a.points.size() != b.points.size())
            return QStringLiteral("curve %1: %2 points, not %3").arg(i).arg(a.points.size()).arg(b.points.size());
        for (std::size_t j = 0; j < a.points.size(); ++j)
            if (!(a.points[j] == b.points[j]))
                return QStringLiteral("curve %1, point %2: (%3, %4), not (%5, %6)")
                    .arg(i)
                    .arg(j)
                    .arg(QString::number(a.points[j].x, 'g', 17), y(a.points[j].y),
                         QString::number(b.points[j].x, 'g', 17), y(b.points[j].y));
    }
    return {};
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
        // Only children still running are killed and waited for, but every child is deleted, as
        // startRecorders creates each with new.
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
        // A child that times out, crashes or exits nonzero makes finish return an empty list with
        // why set, dropping ids from earlier children and not waiting for later ones.
        if (!child->waitForFinished(waitLimitMs) || child->exitStatus() != QProcess::NormalExit
            || child->exitCode() != 0) {
            why = QStringLiteral("a recording child failed (exit %1): %2")
                      .arg(child->exitCode())
                      .arg(QString::fromUtf8(child->readAllStandardError()));
            return {};
        }
        // A child prints one run id per line; empty pieces are dropped.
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
        // Relaunches this executable with no arguments; the child learns its role only from the
        // variable.
        child->start(QCoreApplication::applicationFilePath(), QStringList{});
        recorders.children << child;
    }
}

int recorderChildMain()
{
    // -1 marks a process that is not a child, apart from the codes 0, 1 and 2 a child returns.
    if (!qEnvironmentVariableIsSet(childVariable))
        return -1;
    const QStringList parts = qEnvironmentVariable(childVariable).split(QLatin1Char('\n'));
    if (parts.size() != 4)
        return 2;
    const int count = parts[0].toInt();
    const std::string prefix = parts[1].toStdString();
    // An empty address means a local store at the given path.
    const HistorySetup setup = parts[3].isEmpty() ? localSetup(parts[2]) : sharedSetup(parts[3], parts[2]);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        // Serials run p0-0, p0-1 and so on; the prefix is also the station, so each child's runs
        // name their own station.
        const RunRecord run = sampleRun(prefix + "-" + std::to_string(i), "PA-100", prefix, Outcome::Pass,
                                        QDateTime::currentMSecsSinceEpoch());
        const Notices notices = recordRun(setup, run);
        for (const Notice& notice : notices)
            std::fprintf(stderr, "%s: %s\n", notice.first.c_str(), notice.second.c_str());
        // A run with any notice counts as a failure and its id is not printed, so finish sees only
        // ids of runs recorded without notices, and one failure makes the exit code 1.
        if (!notices.empty()) {
            ++failures;
            continue;
        }
        std::printf("%s\n", run.runId.c_str());
    }
    return failures == 0 ? 0 : 1;
}
