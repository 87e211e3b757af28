// The summary figures and the JSON document, both from the record.
#include "batch/batch_results.h"

#include "core/number_text.h"
#include "core/version.h"
#include "platform/host.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

Figure figure(double value, const char* mask)
{
    Figure shown;
    shown.text = formatNumber(value, mask);
    shown.value = numericValue(shown.text);
    return shown;
}

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// A measured value, or null where nothing was measured.
template <typename Shown>
QJsonValue orNull(const std::optional<double>& value, Shown shown)
{
    return value ? QJsonValue(shown(*value)) : QJsonValue();
}

}  // namespace

BatchSummary summariseRecord(const MeasurementRecord& record)
{
    const SweepFigures sweeps = sweepFigures(record);
    BatchSummary summary;
    summary.referencePoint = sweeps.referencePoint;
    MeasuredFigures& figures = summary.figures;
    figures.gain = figure(record.gain.value_or(0), "#0.000");
    figures.snr.text = record.snrText;
    figures.snr.value = numericValue(record.snrText);
    // Called once every phase has measured every point, so both are there.
    figures.flatness = figure(sweeps.flatnessDb.value_or(0), "#0.000");
    figures.thdMax = figure(sweeps.thdMaxPercent.value_or(0), "#0.0000");
    if (record.powerSweep) {
        const PowerFigures powers = powerFigures(*record.powerSweep);
        const auto power = [](const std::optional<double>& watts) {
            if (!watts)
                return Figure{"not reached", 0, false};
            Figure shown;
            shown.text = powerFigureText(watts);
            shown.value = numericValue(shown.text);
            return shown;
        };
        figures.powerAt1Percent = power(powers.at1PercentW);
        figures.powerAt10Percent = power(powers.at10PercentW);
        summary.powerSwept = true;
    }
    return summary;
}

std::string summaryText(const BatchSummary& summary)
{
    const MeasuredFigures& figures = summary.figures;
    std::string text = "gain " + figures.gain.text + "\n" + "snr " + figures.snr.text + " dB\n" + "flatness "
                       + figures.flatness.text + " dB\n" + "thd-max " + figures.thdMax.text + " %\n";
    if (summary.powerSwept) {
        for (const auto& [name, power] : {std::pair{"power-1pct ", &figures.powerAt1Percent},
                                          std::pair{"power-10pct ", &figures.powerAt10Percent}})
            text += name + power->text + (power->present ? " W\n" : "\n");
    }
    return text;
}

namespace {

QJsonObject powerJson(const PowerSweep& sweep)
{
    QJsonArray steps;
    for (const PowerStep& step : sweep.steps) {
        QJsonObject entry;
        entry.insert(QStringLiteral("sourceVrms"), step.sourceVrms);
        entry.insert(QStringLiteral("outputVrms"), orNull(step.outputVrms, [](double volts) { return volts; }));
        entry.insert(QStringLiteral("powerW"),
                     orNull(stepPowerW(step, sweep.loadOhms), [](double watts) { return watts; }));
        entry.insert(QStringLiteral("thdPercent"), orNull(step.thdPercent, [](double thd) { return thd; }));
        steps.append(entry);
    }
    const PowerFigures figures = powerFigures(sweep);
    const auto watts = [](double value) { return value; };
    QJsonObject power;
    power.insert(QStringLiteral("frequencyHz"), sweep.frequencyHz);
    power.insert(QStringLiteral("loadOhms"), sweep.loadOhms);
    power.insert(QStringLiteral("stopThdPercent"), sweep.stopThdPercent);
    power.insert(QStringLiteral("maxPowerW"), orNull(sweep.maxPowerW, watts));
    power.insert(QStringLiteral("end"), QString::fromLatin1(powerSweepEndName(sweep.end)));
    power.insert(QStringLiteral("points"), steps);
    power.insert(QStringLiteral("powerAt1PercentW"), orNull(figures.at1PercentW, watts));
    power.insert(QStringLiteral("powerAt10PercentW"), orNull(figures.at10PercentW, watts));
    return power;
}

}  // namespace

QByteArray resultsJson(const MeasurementRecord& record, const DutText& dut, const BatchSummary& summary,
                       const std::vector<LimitVerdict>& verdicts)
{
    const TestSettings& settings = record.settings;
    const QDateTime now = platform::localDateTime();

    QJsonObject inputs;
    inputs.insert(QStringLiteral("outputLevelVrms"), settings.outputLevel);
    inputs.insert(QStringLiteral("loadOhms"), numericValue(settings.loadResistanceText));
    inputs.insert(QStringLiteral("startHz"), numericValue(settings.startFrequencyText));
    inputs.insert(QStringLiteral("stopHz"), numericValue(settings.stopFrequencyText));
    inputs.insert(QStringLiteral("pointsPerDecade"), settings.pointsPerDecade);
    inputs.insert(QStringLiteral("thdScalePercent"), settings.thdScaleMax);
    inputs.insert(QStringLiteral("responseMaxDb"), settings.responseMaxScale);
    inputs.insert(QStringLiteral("responseMinDb"), settings.responseMinScale);

    QJsonObject dutTexts;
    dutTexts.insert(QStringLiteral("heading"), text(dut.heading));
    dutTexts.insert(QStringLiteral("model"), text(dut.model));
    dutTexts.insert(QStringLiteral("serial"), text(dut.serial));
    dutTexts.insert(QStringLiteral("comments"), text(dut.comments));

    QJsonArray points;
    const std::size_t stored = record.sweepPlan ? lastStoredPoint(*record.sweepPlan) + 1 : 0;
    for (std::size_t i = 0; i < stored; ++i) {
        const SweepPoint& point = record.sweepTable[i];
        QJsonObject entry;
        entry.insert(QStringLiteral("index"), qint64(i));
        entry.insert(QStringLiteral("frequencyHz"), record.sweepPlan->frequency(int(i)));
        entry.insert(QStringLiteral("levelDb"), orNull(point.level, [&](double level) {
                         return levelDb(level, record.sweepPlan->outputLevel);
                     }));
        entry.insert(QStringLiteral("thdPercent"), orNull(point.thdPercent, [](double thd) { return thd; }));
        points.append(entry);
    }

    QJsonArray limits;
    bool passed = true;
    for (const LimitVerdict& verdict : verdicts) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), text(verdict.name));
        entry.insert(QStringLiteral("measured"),
                     verdict.measured.present ? QJsonValue(verdict.measured.value) : QJsonValue());
        entry.insert(QStringLiteral("relation"), QString::fromLatin1(verdict.relation));
        entry.insert(QStringLiteral("limit"), numericValue(verdict.limitText));
        entry.insert(QStringLiteral("passed"), verdict.passed);
        limits.append(entry);
        passed = passed && verdict.passed;
    }

    QJsonObject document;
    document.insert(QStringLiteral("program"), QString::fromLatin1(programName));
    document.insert(QStringLiteral("version"), QString::fromLatin1(programVersion));
    document.insert(QStringLiteral("time"), now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate));
    document.insert(QStringLiteral("inputs"), inputs);
    document.insert(QStringLiteral("dut"), dutTexts);
    document.insert(QStringLiteral("gain"), orNull(record.gain, [](double gain) { return gain; }));
    document.insert(QStringLiteral("sourceAmplitudeV"),
                    record.sourceAmplitudeText.empty() ? QJsonValue() : QJsonValue(numericValue(record.sourceAmplitudeText)));
    document.insert(QStringLiteral("snrDb"), record.snrText.empty() ? QJsonValue() : QJsonValue(summary.figures.snr.value));
    document.insert(QStringLiteral("pointCount"),
                    record.sweepPlan ? QJsonValue(record.sweepPlan->pointCount) : QJsonValue());
    document.insert(QStringLiteral("points"), points);
    document.insert(QStringLiteral("referencePoint"), qint64(summary.referencePoint));
    document.insert(QStringLiteral("flatnessDb"), summary.figures.flatness.value);
    document.insert(QStringLiteral("thdMaxPercent"), summary.figures.thdMax.value);
    if (record.powerSweep)
        document.insert(QStringLiteral("power"), powerJson(*record.powerSweep));
    document.insert(QStringLiteral("limits"), limits);
    document.insert(QStringLiteral("result"), passed ? QStringLiteral("pass") : QStringLiteral("fail"));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
