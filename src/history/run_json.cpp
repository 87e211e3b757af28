// The JSON document of a run, built from the run alone, so that a stored run
// gives the document its batch run wrote.
#include "history/run_json.h"

#include "core/number_text.h"
#include "core/version.h"
#include "results/figure_text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>
#include <string>

namespace {

// Each string of the record is held as UTF-8 bytes, and fromStdString decodes them as UTF-8, so a
// model, serial or comment with non-ASCII characters keeps them in the document.
QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// A measured value, or null where nothing was measured.
QJsonValue orNull(const std::optional<double>& value)
{
    // A missing value becomes JSON null rather than a dropped key, so every key this helper fills
    // is present in the document whether or not the value was measured.
    return value ? QJsonValue(*value) : QJsonValue();
}

// The load and both frequencies are kept as text in the settings and turned into numbers here
// through numericValue; the level, points per decade and the two scales are numbers already and go
// in as they are.
QJsonObject inputsOf(const TestSettings& settings)
{
    QJsonObject inputs;
    inputs.insert(QStringLiteral("outputLevelVrms"), settings.outputLevel);
    inputs.insert(QStringLiteral("loadOhms"), numericValue(settings.loadResistanceText));
    inputs.insert(QStringLiteral("startHz"), numericValue(settings.startFrequencyText));
    inputs.insert(QStringLiteral("stopHz"), numericValue(settings.stopFrequencyText));
    inputs.insert(QStringLiteral("pointsPerDecade"), settings.pointsPerDecade);
    inputs.insert(QStringLiteral("thdScalePercent"), settings.thdScaleMax);
    inputs.insert(QStringLiteral("responseMaxDb"), settings.responseMaxScale);
    inputs.insert(QStringLiteral("responseMinDb"), settings.responseMinScale);
    return inputs;
}

// Unlike measured values, an empty text here stays an empty string, never null.
QJsonObject dutOf(const DutText& dut)
{
    QJsonObject texts;
    texts.insert(QStringLiteral("heading"), text(dut.heading));
    texts.insert(QStringLiteral("model"), text(dut.model));
    texts.insert(QStringLiteral("serial"), text(dut.serial));
    texts.insert(QStringLiteral("comments"), text(dut.comments));
    return texts;
}

// Without a sweep plan the points array is empty but still present.
QJsonArray pointsOf(const MeasurementRecord& record)
{
    QJsonArray points;
    if (!record.sweepPlan)
        return points;
    const SweepPlan& plan = *record.sweepPlan;
    // The loop runs up to lastStoredPoint inclusive, so a value of 4 gives five entries with
    // indices 0 to 4.
    for (std::size_t i = 0; i <= lastStoredPoint(plan); ++i) {
        const SweepPoint& point = record.sweepTable[i];
        QJsonObject entry;
        entry.insert(QStringLiteral("index"), qint64(i));
        // The frequency is worked out from the plan by index rather than read from the stored
        // point.
        entry.insert(QStringLiteral("frequencyHz"), plan.frequency(int(i)));
        // A point with no level gives null; one with a level is given in dB through levelDb
        // against the plan's output level.
        entry.insert(QStringLiteral("levelDb"),
                     point.level ? QJsonValue(levelDb(*point.level, plan.outputLevel)) : QJsonValue());
        entry.insert(QStringLiteral("thdPercent"), orNull(point.thdPercent));
        points.append(entry);
    }
    return points;
}

// Limits keep the order they were judged in, and limit and passed are always set; only measured
// can be null.
QJsonArray limitsOf(const std::vector<JudgedLimit>& limits)
{
    QJsonArray array;
    for (const JudgedLimit& limit : limits) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), text(limit.name));
        entry.insert(QStringLiteral("measured"), orNull(limit.measured));
        entry.insert(QStringLiteral("relation"), text(limit.relation));
        entry.insert(QStringLiteral("limit"), limit.limit);
        entry.insert(QStringLiteral("passed"), limit.passed);
        array.append(entry);
    }
    return array;
}

// Each mask's verdict with the points it failed at; a bound the mask does
// not set there has no key.
QJsonArray masksOf(const std::vector<JudgedMask>& masks)
{
    QJsonArray array;
    for (const JudgedMask& mask : masks) {
        QJsonArray failures;
        for (const MaskFailure& failure : mask.failures) {
            QJsonObject entry;
            entry.insert(QStringLiteral("x"), failure.x);
            entry.insert(QStringLiteral("value"), failure.value);
            // The bounds are left out when absent rather than written as null, unlike the optional
            // values elsewhere in the document.
            if (failure.low)
                entry.insert(QStringLiteral("low"), *failure.low);
            if (failure.high)
                entry.insert(QStringLiteral("high"), *failure.high);
            failures.append(entry);
        }
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), text(mask.name));
        entry.insert(QStringLiteral("passed"), mask.passed);
        entry.insert(QStringLiteral("failures"), failures);
        array.append(entry);
    }
    return array;
}

QJsonObject powerOf(const PowerSweep& sweep)
{
    QJsonArray steps;
    // Each step's power is not stored but worked out by stepPowerW from the step and the sweep's
    // load, so it is null wherever stepPowerW gives nothing.
    for (const PowerStep& step : sweep.steps) {
        QJsonObject entry;
        entry.insert(QStringLiteral("sourceVrms"), step.sourceVrms);
        entry.insert(QStringLiteral("outputVrms"), orNull(step.outputVrms));
        entry.insert(QStringLiteral("powerW"), orNull(stepPowerW(step, sweep.loadOhms)));
        entry.insert(QStringLiteral("thdPercent"), orNull(step.thdPercent));
        steps.append(entry);
    }
    // The 1 % and 10 % power figures are derived from the whole sweep through powerFigures, not
    // read from it.
    const PowerFigures figures = powerFigures(sweep);
    QJsonObject power;
    power.insert(QStringLiteral("frequencyHz"), sweep.frequencyHz);
    power.insert(QStringLiteral("loadOhms"), sweep.loadOhms);
    power.insert(QStringLiteral("stopThdPercent"), sweep.stopThdPercent);
    power.insert(QStringLiteral("maxPowerW"), orNull(sweep.maxPowerW));
    power.insert(QStringLiteral("end"), QString::fromLatin1(powerSweepEndName(sweep.end)));
    power.insert(QStringLiteral("points"), steps);
    power.insert(QStringLiteral("powerAt1PercentW"), orNull(figures.at1PercentW));
    power.insert(QStringLiteral("powerAt10PercentW"), orNull(figures.at10PercentW));
    return power;
}

// Each curve with its points as [x, y] pairs, y null where it was not read.
QJsonArray curvesOf(const std::vector<Curve>& curves)
{
    QJsonArray array;
    for (const Curve& curve : curves) {
        QJsonArray points;
        for (const CurvePoint& point : curve.points)
            points.append(QJsonArray{point.x, orNull(point.y)});
        QJsonObject entry;
        entry.insert(QStringLiteral("channel"), text(curve.channel));
        entry.insert(QStringLiteral("name"), text(curve.name));
        entry.insert(QStringLiteral("xUnit"), text(curve.xUnit));
        entry.insert(QStringLiteral("yUnit"), text(curve.yUnit));
        entry.insert(QStringLiteral("points"), points);
        array.append(entry);
    }
    return array;
}

// The simulated flag is not part of this object; runJson writes it at the document's top level
// instead.
QJsonObject linkOf(const RunLink& link)
{
    QJsonObject object;
    object.insert(QStringLiteral("driver"), text(link.driver));
    object.insert(QStringLiteral("where"), text(link.where));
    object.insert(QStringLiteral("gpibAddress"), link.gpibAddress);
    return object;
}

// A file the run was set by: its path or name, and the SHA-256 of its bytes.
QJsonObject fileOf(const std::string& named, const std::string& sha256, const char* key)
{
    QJsonObject object;
    object.insert(QLatin1String(key), text(named));
    object.insert(QStringLiteral("sha256"), text(sha256));
    return object;
}

}  // namespace

// Milliseconds since the epoch in UTC as ISO 8601 with milliseconds, so 0 gives
// "1970-01-01T00:00:00.000Z".
QString utcText(std::int64_t utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject runJson(const RunRecord& run)
{
    const MeasurementRecord& record = run.record;
    const SweepFigures sweeps = sweepFigures(record);
    // The end instant shown at the offset the station had when the run ended, so an offset of 3600
    // gives a time ending in "+01:00".
    const QDateTime localEnd = QDateTime::fromMSecsSinceEpoch(run.endUtcMs, Qt::OffsetFromUTC, run.utcOffsetSeconds);

    QJsonObject document;
    document.insert(QStringLiteral("formatVersion"), runJsonFormatVersion);
    document.insert(QStringLiteral("program"), QString::fromLatin1(programName));
    document.insert(QStringLiteral("version"), text(run.version));
    document.insert(QStringLiteral("runId"), text(run.runId));
    // "time" is the local end time without milliseconds, while startUtc and endUtc below carry
    // milliseconds in UTC.
    document.insert(QStringLiteral("time"), localEnd.toString(Qt::ISODate));
    document.insert(QStringLiteral("startUtc"), utcText(run.startUtcMs));
    document.insert(QStringLiteral("endUtc"), utcText(run.endUtcMs));
    document.insert(QStringLiteral("station"), text(run.station));
    document.insert(QStringLiteral("user"), text(run.user));
    document.insert(QStringLiteral("origin"), text(std::string(originName(run.origin))));
    document.insert(QStringLiteral("simulated"), run.link.simulated);
    document.insert(QStringLiteral("link"), linkOf(run.link));
    document.insert(QStringLiteral("inputs"), inputsOf(record.settings));
    document.insert(QStringLiteral("dut"), dutOf(run.dut));
    document.insert(QStringLiteral("gain"), orNull(record.gain));
    // An empty amplitude text gives null instead of passing an empty string to numericValue; the
    // SNR below follows the same rule.
    document.insert(QStringLiteral("sourceAmplitudeV"), record.sourceAmplitudeText.empty()
                                                            ? QJsonValue()
                                                            : QJsonValue(numericValue(record.sourceAmplitudeText)));
    document.insert(QStringLiteral("snrDb"),
                    record.snrText.empty() ? QJsonValue() : QJsonValue(numericValue(record.snrText)));
    // Without a sweep plan pointCount is null, although points is still written as an empty array.
    document.insert(QStringLiteral("pointCount"),
                    record.sweepPlan ? QJsonValue(record.sweepPlan->pointCount) : QJsonValue());
    document.insert(QStringLiteral("points"), pointsOf(record));
    document.insert(QStringLiteral("referencePoint"), qint64(sweeps.referencePoint));
    // The two figures as the summary prints them, read back.
    document.insert(QStringLiteral("flatnessDb"), orNull(shownValue(sweeps.flatnessDb, levelFigureText)));
    document.insert(QStringLiteral("thdMaxPercent"), orNull(shownValue(sweeps.thdMaxPercent, thdFigureText)));
    // A run without a power sweep has no key for it.
    if (record.powerSweep)
        document.insert(QStringLiteral("power"), powerOf(*record.powerSweep));
    // Nor one without curves, so that its document is what it always was.
    if (!record.curves.empty())
        document.insert(QStringLiteral("curves"), curvesOf(record.curves));
    // Limits are always written, as an empty array when none were judged, unlike masks, curves and
    // power, whose keys are left out when empty.
    document.insert(QStringLiteral("limits"), limitsOf(run.limits));
    // The masks only where the run was judged by any.
    if (!run.masks.empty())
        document.insert(QStringLiteral("masks"), masksOf(run.masks));
    // Who tested the unit and what the run was set by, each only where the
    // run has it, so that a run without them gives the document it always did.
    if (!run.operatorName.empty())
        document.insert(QStringLiteral("operator"), text(run.operatorName));
    // The block appears when either the path or the hash is set, and the one not set is written as
    // an empty string.
    if (!run.limitsPath.empty() || !run.limitsSha256.empty())
        document.insert(QStringLiteral("limitsFile"), fileOf(run.limitsPath, run.limitsSha256, "path"));
    if (!run.planName.empty() || !run.planSha256.empty())
        document.insert(QStringLiteral("plan"), fileOf(run.planName, run.planSha256, "name"));
    // The outcome is asked for once, so the result and outcome keys always agree.
    const Outcome outcome = run.outcome();
    // "result" has two values only: Fail gives "fail" and every other outcome gives "pass", while
    // the outcome key carries the outcome's own name.
    document.insert(QStringLiteral("result"),
                    outcome == Outcome::Fail ? QStringLiteral("fail") : QStringLiteral("pass"));
    document.insert(QStringLiteral("outcome"), text(std::string(outcomeName(outcome))));
    return document;
}

QByteArray runJsonText(const RunRecord& run)
{
    // The same document as indented JSON text, as bytes ready to write to a file.
    return QJsonDocument(runJson(run)).toJson(QJsonDocument::Indented);
}
