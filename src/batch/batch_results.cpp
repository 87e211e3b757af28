// The summary figures and the JSON document, both from the bench state.
#include "batch/batch_results.h"

#include "core/bench_state.h"
#include "core/number_text.h"
#include "platform/host.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

#ifndef TESSAVOX_VERSION
#error "TESSAVOX_VERSION must name the program's version"
#endif

namespace {

// The data file's roundings: dB to 3 decimals, THD to 4, halfway cases to even.
double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return roundToWhole(value * scale) / scale;
}

double levelDb(const SweepPoint& point)
{
    return 20 * log10OrZero(point.level / benchState.testSettings.outputLevel);
}

Figure figure(double value, const char* mask)
{
    Figure shown;
    shown.text = formatNumber(value, mask);
    shown.value = numericValue(shown.text);
    return shown;
}

std::size_t lastPoint()
{
    return std::min<std::size_t>(benchState.testSettings.pointCount, sweepTableSize - 1);
}

std::size_t pointNearestOneKilohertz()
{
    std::size_t nearest = 0;
    double distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i <= lastPoint(); ++i) {
        const double frequency = benchState.sweepTable[i].frequencyHz;
        const double away = frequency > 0 ? std::fabs(std::log10(frequency / 1000)) : distance;
        if (away < distance) {
            distance = away;
            nearest = i;
        }
    }
    return nearest;
}

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

}  // namespace

BatchSummary summariseBench()
{
    BatchSummary summary;
    summary.referencePoint = pointNearestOneKilohertz();
    const double reference = roundedTo(levelDb(benchState.sweepTable[summary.referencePoint]), 3);
    double flatness = 0;
    double thdMax = 0;
    for (std::size_t i = 0; i <= lastPoint(); ++i) {
        const SweepPoint& point = benchState.sweepTable[i];
        flatness = std::max(flatness, std::fabs(roundedTo(levelDb(point), 3) - reference));
        thdMax = std::max(thdMax, roundedTo(point.thdPercent, 4));
    }
    MeasuredFigures& figures = summary.figures;
    figures.gain = figure(benchState.gain, "#0.000");
    figures.snr.text = benchState.snrText;
    figures.snr.value = numericValue(benchState.snrText);
    figures.flatness = figure(flatness, "#0.000");
    figures.thdMax = figure(thdMax, "#0.0000");
    return summary;
}

std::string summaryText(const BatchSummary& summary)
{
    const MeasuredFigures& figures = summary.figures;
    return "gain " + figures.gain.text + "\n" + "snr " + figures.snr.text + " dB\n" + "flatness "
           + figures.flatness.text + " dB\n" + "thd-max " + figures.thdMax.text + " %\n";
}

QByteArray resultsJson(const BatchSummary& summary, const std::vector<LimitVerdict>& verdicts)
{
    const TestSettings& settings = benchState.testSettings;
    const DutText& dut = benchState.dutText;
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
    for (std::size_t i = 0; i <= lastPoint(); ++i) {
        const SweepPoint& point = benchState.sweepTable[i];
        QJsonObject entry;
        entry.insert(QStringLiteral("index"), qint64(i));
        entry.insert(QStringLiteral("frequencyHz"), point.frequencyHz);
        entry.insert(QStringLiteral("levelDb"), levelDb(point));
        entry.insert(QStringLiteral("thdPercent"), point.thdPercent);
        points.append(entry);
    }

    QJsonArray limits;
    bool passed = true;
    for (const LimitVerdict& verdict : verdicts) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), text(verdict.name));
        entry.insert(QStringLiteral("measured"), verdict.measured.value);
        entry.insert(QStringLiteral("relation"), QString::fromLatin1(verdict.relation));
        entry.insert(QStringLiteral("limit"), numericValue(verdict.limitText));
        entry.insert(QStringLiteral("passed"), verdict.passed);
        limits.append(entry);
        passed = passed && verdict.passed;
    }

    QJsonObject document;
    document.insert(QStringLiteral("program"), QStringLiteral("Tessavox"));
    document.insert(QStringLiteral("version"), QStringLiteral(TESSAVOX_VERSION));
    document.insert(QStringLiteral("time"), now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate));
    document.insert(QStringLiteral("inputs"), inputs);
    document.insert(QStringLiteral("dut"), dutTexts);
    document.insert(QStringLiteral("gain"), benchState.gain);
    document.insert(QStringLiteral("sourceAmplitudeV"), numericValue(benchState.sourceAmplitudeText));
    document.insert(QStringLiteral("snrDb"), summary.figures.snr.value);
    document.insert(QStringLiteral("pointCount"), settings.pointCount);
    document.insert(QStringLiteral("points"), points);
    document.insert(QStringLiteral("referencePoint"), qint64(summary.referencePoint));
    document.insert(QStringLiteral("flatnessDb"), summary.figures.flatness.value);
    document.insert(QStringLiteral("thdMaxPercent"), summary.figures.thdMax.value);
    document.insert(QStringLiteral("limits"), limits);
    document.insert(QStringLiteral("result"), passed ? QStringLiteral("pass") : QStringLiteral("fail"));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
