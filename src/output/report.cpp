// The report, drawn in page units through the page layer: the heading block,
// the comments in up to three lines of 16 words, the scale labels, the box
// with its grids, and the two curves held inside the box, the axes' titles
// and the legend; then, after a power sweep, its page: the heading, its
// settings and figures, and THD+N against power in the same box, on
// logarithmic axes. A run known adds its certificate to the first page, and
// every page ends with a footer.
#include "output/report.h"

#include "core/number_text.h"
#include "core/version.h"
#include "platform/host.h"
#include "platform/report_page.h"
#include "results/figure_text.h"
#include "results/measured_figures.h"
#include "verdict/limits.h"

#include <QDate>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using L = ReportLayout;
using platform::PageFont;
using platform::ReportPage;

// Where "Arial" is missing the page layer takes the nearest sans serif.
const PageFont headingFont{QStringLiteral("Arial"), 18, true, true};
const PageFont bodyFont{QStringLiteral("Arial"), 12, false, false};
const PageFont graphFont{QStringLiteral("Arial"), 9, false, false};
const PageFont verdictFont{QStringLiteral("Arial"), 24, true, false};

// Comments go out in at most three lines of 16 fields; a text of more than
// 48 fields prints none of them.
constexpr std::size_t wordsPerLine = 16;
constexpr std::size_t commentLines = 3;
using WordList = std::array<std::string, 50>;

// The grid lines' fractions of the response range, top to bottom.
constexpr std::array<double, 4> gridFractions{0.8, 0.6, 0.4, 0.2};
// Labels stand 85 units above the line they name.
constexpr double labelRaise = 85;
constexpr double responseLabelColumn = 770;
constexpr double thdLabelColumn = 11900;
constexpr double frequencyLabelRow = 8100;
constexpr double startLabelColumn = 1390;
constexpr double stopLabelColumn = 11580;

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString formatted(double value, const char* mask)
{
    return fromUtf8(formatNumber(value, mask));
}

void printAt(ReportPage& page, double x, double y, const QString& text)
{
    page.moveTo(x, y);
    page.printText(text);
}

double rowY(int row)
{
    return L::rowTop + L::rowPitch * row;
}

// The text as it fits into room page units in the font: whole, or cut short
// with an ellipsis after it (never inside a character of two UTF-16 units).
QString fitted(const ReportPage& page, const PageFont& font, const QString& text, double room)
{
    if (page.textWidth(text, font) <= room)
        return text;
    const QString ellipsis(QChar(0x2026));
    const auto cutAt = [&text](qsizetype length) {
        QString cut = text.left(length);
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
        return cut;
    };
    // The longest beginning that fits with the ellipsis, by halving.
    qsizetype fits = 0;
    qsizetype tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype middle = (fits + tooLong) / 2;
        if (page.textWidth(cutAt(middle) + ellipsis, font) <= room)
            fits = middle;
        else
            tooLong = middle;
    }
    return cutAt(fits) + ellipsis;
}

// Prints the text so that it ends at x; in the font set, which is font.
void printEndingAt(ReportPage& page, const PageFont& font, double x, double y, const QString& text)
{
    printAt(page, x - page.textWidth(text, font), y, text);
}

// With a certificate beside the block, a long model or serial stops short of it.
void drawHeadingBlock(ReportPage& page, const MeasurementRecord& record, const DutText& dut, bool certificate)
{
    const TestSettings& settings = record.settings;
    const auto unitText = [&](const std::string& text) {
        const QString whole = fromUtf8(text);
        return certificate ? fitted(page, bodyFont, whole, L::certificateColumn - 150 - L::valueColumn) : whole;
    };

    page.setFont(headingFont);
    printAt(page, L::labelColumn, L::headingTop, fromUtf8(dut.heading));
    page.setFont(bodyFont);
    printAt(page, L::labelColumn, rowY(1), QStringLiteral("HP/AGILENT 8903B Essential Specifications"));
    printAt(page, L::labelColumn, rowY(2), QStringLiteral("Date:"));
    printAt(page, L::valueColumn, rowY(2),
            platform::localDateTime().date().toString(QStringLiteral("MM-dd-yyyy")));
    printAt(page, L::labelColumn, rowY(3), QStringLiteral("Model #:"));
    printAt(page, L::valueColumn, rowY(3), unitText(dut.model));
    printAt(page, L::labelColumn, rowY(4), QStringLiteral("Serial #:"));
    printAt(page, L::valueColumn, rowY(4), unitText(dut.serial));
    printAt(page, L::labelColumn, rowY(5), QStringLiteral("Graph:"));
    printAt(page, L::valueColumn, rowY(5), QStringLiteral("Frequency Response & THD"));
    // What was not measured is left blank. The level and plan are those the
    // stored sweeps ran on, when there are any.
    const std::optional<SweepPlan>& plan = record.sweepPlan;
    printAt(page, L::labelColumn, rowY(6), QStringLiteral("SNR:"));
    if (!record.snrText.empty())
        printAt(page, L::valueColumn, rowY(6),
                fromUtf8(decibelFigureText(numericValue(record.snrText))) + QStringLiteral(" dB"));
    printAt(page, L::secondLabelColumn, rowY(6), QStringLiteral("Vrms:"));
    printAt(page, L::secondValueColumn, rowY(6),
            formatted(plan ? plan->outputLevel : settings.outputLevel, "##0.00"));
    printAt(page, L::thirdLabelColumn, rowY(6), QStringLiteral("PPD:"));
    printAt(page, L::thirdValueColumn, rowY(6),
            formatted(plan ? plan->pointsPerDecade : settings.pointsPerDecade, "###"));
    printAt(page, L::labelColumn, rowY(7), QStringLiteral("Gain:"));
    if (record.gain)
        printAt(page, L::valueColumn, rowY(7), fromUtf8(gainFigureText(record.gain)));
    printAt(page, L::secondLabelColumn, rowY(7), QStringLiteral("Load:"));
    printAt(page, L::secondValueColumn, rowY(7),
            fromUtf8(settings.loadResistanceText) + QStringLiteral(" ohms"));
    printAt(page, L::labelColumn, rowY(8), QStringLiteral("Comments:"));
}

// Splits at every blank (two blanks in a row give an empty field), keeps the
// first 50 fields and returns how many there are.
std::size_t splitComments(const std::string& comments, WordList& words)
{
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = comments.find(' ', start);
        if (count < words.size())
            words[count] = comments.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        ++count;
        if (blank == std::string::npos)
            return count;
        start = blank + 1;
    }
}

void drawComments(ReportPage& page, const DutText& dut)
{
    WordList words;
    const std::size_t count = splitComments(dut.comments, words);
    if (count > wordsPerLine * commentLines)
        return;
    const std::size_t lines = (count + wordsPerLine - 1) / wordsPerLine;
    for (std::size_t line = 0; line < lines; ++line) {
        // Each of the line's 16 entries with one blank after it, empty ones too.
        std::string text;
        for (std::size_t entry = 0; entry < wordsPerLine; ++entry)
            text += words[line * wordsPerLine + entry] + ' ';
        printAt(page, L::commentColumn, rowY(8 + int(line)), fromUtf8(text));
    }
}

// The frequency axis: the stored sweeps' plan, or the inputs when no sweep is stored.
struct FrequencyAxis {
    std::string start;
    std::string stop;
};

FrequencyAxis axisOf(const MeasurementRecord& record)
{
    if (record.sweepPlan)
        return {record.sweepPlan->startFrequencyText, record.sweepPlan->stopFrequencyText};
    return {record.settings.startFrequencyText, record.settings.stopFrequencyText};
}

void drawScaleLabels(ReportPage& page, const TestSettings& settings, const FrequencyAxis& axis)
{
    const double top = settings.responseMaxScale;
    const double bottom = settings.responseMinScale;
    const char* dBMask = "* ##.0\" dB";
    const auto lineY = [](int band) { return L::boxTop + 1000 * band - labelRaise; };

    printAt(page, responseLabelColumn, lineY(0), formatted(top, dBMask));
    for (std::size_t i = 0; i < gridFractions.size(); ++i)
        printAt(page, responseLabelColumn, lineY(int(i) + 1),
                formatted(bottom + gridFractions[i] * (top - bottom), dBMask));
    printAt(page, responseLabelColumn, lineY(5), formatted(bottom, dBMask));

    const QString percent = QStringLiteral("%");
    printAt(page, thdLabelColumn, lineY(0), formatted(settings.thdScaleMax, "0.0##") + percent);
    for (std::size_t i = 0; i < gridFractions.size(); ++i)
        printAt(page, thdLabelColumn, lineY(int(i) + 1),
                formatted(gridFractions[i] * settings.thdScaleMax, "0.0##") + percent);
    printAt(page, thdLabelColumn, lineY(5), QStringLiteral("0"));

    printAt(page, startLabelColumn, frequencyLabelRow, formatted(numericValue(axis.start), "######"));
    printAt(page, stopLabelColumn, frequencyLabelRow, formatted(numericValue(axis.stop), "######"));
}

void drawBoxAndGrid(ReportPage& page)
{
    page.drawRectangle(L::boxLeft, L::boxTop, L::boxRight, L::boxBottom);
    for (double y = L::boxTop + 1000; y < L::boxBottom; y += 1000) {
        page.moveTo(L::boxLeft, y);
        page.lineTo(L::boxRight, y);
    }
}

// Lines at 2x to 10x of every whole decade, the inner decade boundaries
// labelled; a part decade left over is not drawn, the whole ones fill the box.
void drawReportDecadeGrid(ReportPage& page, const FrequencyAxis& axis)
{
    const double start = numericValue(axis.start);
    const double stop = numericValue(axis.stop);
    const double decades = floorToWhole(log10OrZero(stop / start));
    if (decades < 1)
        return;
    const double width = (L::boxRight - L::boxLeft) / decades;
    const double step = roundToWhole(width);
    for (double k = 0; k < decades; ++k) {
        const double x = L::boxLeft + k * step;
        for (int j = 2; j <= 10; ++j) {
            const double lineX = x + width * std::log10(double(j));
            page.moveTo(lineX, L::boxTop);
            page.lineTo(lineX, L::boxBottom);
        }
        if (k >= 1)
            printAt(page, x - 100, frequencyLabelRow, fromUtf8(plainNumberText(start * std::pow(10.0, k))));
    }
}

// A value beyond the scale lies on the top or bottom edge. A scale of no
// height gives no position at all; such a point goes to the bottom edge.
double insideBox(double y)
{
    if (std::isnan(y))
        return L::boxBottom;
    return std::clamp(y, L::boxTop, L::boxBottom);
}

// A polyline through the measured points of the plan, each run of them
// beginning with a single pixel; a point not measured breaks the line.
enum class Stroke { Solid, Dashed };

void drawCurve(ReportPage& page, const MeasurementRecord& record, Stroke stroke,
               const std::function<std::optional<double>(const SweepPoint&)>& yOf)
{
    const SweepPlan& plan = *record.sweepPlan;
    if (plan.pointCount == 0)
        return;
    const double spacing = floorToWhole((L::boxRight - L::boxLeft) / plan.pointCount);
    // The table ends at index 255 whatever a refused plan left in pointCount;
    // the points it holds keep their places on the plan's axis.
    const std::size_t lastPoint = lastStoredPoint(plan);
    bool drawing = false;
    for (std::size_t i = 0; i <= lastPoint; ++i) {
        const std::optional<double> y = yOf(record.sweepTable[i]);
        if (!y) {
            drawing = false;
            continue;
        }
        const double x = L::boxLeft + double(i) * spacing;
        if (!std::exchange(drawing, true))
            page.setPixel(x, insideBox(*y));
        else if (stroke == Stroke::Dashed)
            page.dashedLineTo(x, insideBox(*y));
        else
            page.lineTo(x, insideBox(*y));
    }
}

void drawCurves(ReportPage& page, const MeasurementRecord& record)
{
    const TestSettings& settings = record.settings;
    const double top = settings.responseMaxScale;
    const double bottom = settings.responseMinScale;
    const double height = L::boxBottom - L::boxTop;

    page.setPenWidth(L::curvePen);
    if (!record.sweepPlan || record.sweepPlan->pointCount == 0)
        return;
    const double outputLevel = record.sweepPlan->outputLevel;
    drawCurve(page, record, Stroke::Solid, [&](const SweepPoint& point) -> std::optional<double> {
        if (!point.level)
            return std::nullopt;
        const double dB = levelDb(*point.level, outputLevel);
        return L::boxBottom - height * (dB - bottom) / (top - bottom);
    });
    page.setPenWidth(L::curvePen);
    drawCurve(page, record, Stroke::Dashed, [&](const SweepPoint& point) -> std::optional<double> {
        if (!point.thdPercent)
            return std::nullopt;
        return L::boxBottom - height * *point.thdPercent / settings.thdScaleMax;
    });
}

// The power page's rows, its labels at the label column.
void printPair(ReportPage& page, double labelX, double valueX, int row, const QString& label, const QString& value)
{
    printAt(page, labelX, rowY(row), label);
    printAt(page, valueX, rowY(row), value);
}

QString powerText(const std::optional<double>& watts)
{
    return watts ? fromUtf8(powerFigureText(watts)) + QStringLiteral(" W") : QStringLiteral("not reached");
}

QString endText(PowerSweepEnd end)
{
    switch (end) {
    case PowerSweepEnd::StopThd:
        return QStringLiteral("THD+N reached the stop value");
    case PowerSweepEnd::MaxPower:
        return QStringLiteral("the maximum power");
    case PowerSweepEnd::SourceLimit:
        return QStringLiteral("the source's 6 V");
    case PowerSweepEnd::OutputNotRising:
        return QStringLiteral("the output stopped rising");
    case PowerSweepEnd::StepLimit:
        return QStringLiteral("the most steps a sweep takes");
    case PowerSweepEnd::Stopped:
        return QStringLiteral("STOP");
    case PowerSweepEnd::ImplausibleOutput:
        return QStringLiteral("an implausible output level");
    case PowerSweepEnd::MaxPowerPassed:
        return QStringLiteral("a step past the maximum power");
    case PowerSweepEnd::Unfinished:
        break;
    }
    return QStringLiteral("a failed reading");
}

void drawPowerHeading(ReportPage& page, const PowerSweep& sweep, const DutText& dut)
{
    page.setFont(headingFont);
    printAt(page, L::labelColumn, L::headingTop, fromUtf8(dut.heading));
    page.setFont(bodyFont);
    const double value = L::powerValueColumn;
    const double secondLabel = L::powerSecondLabelColumn;
    const double secondValue = L::powerSecondValueColumn;
    printAt(page, L::labelColumn, rowY(1), QStringLiteral("THD+N against Output Power"));
    printPair(page, L::labelColumn, value, 2, QStringLiteral("Date:"),
              platform::localDateTime().date().toString(QStringLiteral("MM-dd-yyyy")));
    printPair(page, L::labelColumn, value, 3, QStringLiteral("Model #:"), fromUtf8(dut.model));
    printPair(page, L::labelColumn, value, 4, QStringLiteral("Serial #:"), fromUtf8(dut.serial));
    const PowerFigures figures = powerFigures(sweep);
    printPair(page, L::labelColumn, value, 5, QStringLiteral("Power at 1% THD+N:"), powerText(figures.at1PercentW));
    printPair(page, L::labelColumn, value, 6, QStringLiteral("Power at 10% THD+N:"), powerText(figures.at10PercentW));
    printPair(page, L::labelColumn, value, 7, QStringLiteral("Ended by:"), endText(sweep.end));
    printPair(page, secondLabel, secondValue, 5, QStringLiteral("Frequency:"),
              fromUtf8(bareNumberText(sweep.frequencyHz, 7)) + QStringLiteral(" Hz"));
    printPair(page, secondLabel, secondValue, 6, QStringLiteral("Load:"),
              fromUtf8(bareNumberText(sweep.loadOhms, 7)) + QStringLiteral(" ohms"));
    printPair(page, secondLabel, secondValue, 7, QStringLiteral("Stop at THD+N:"),
              fromUtf8(bareNumberText(sweep.stopThdPercent, 7)) + QStringLiteral(" %"));
    printPair(page, secondLabel, secondValue, 8, QStringLiteral("Maximum Power:"),
              sweep.maxPowerW ? fromUtf8(bareNumberText(*sweep.maxPowerW, 7)) + QStringLiteral(" W")
                              : QStringLiteral("none"));
    printPair(page, L::labelColumn, value, 8, QStringLiteral("Steps:"),
              QString::number(qulonglong(sweep.steps.size())));
}

// THD+N over its fixed five decades, a thousand units each, and power over
// the sweep's own decades, each line with its label.
void drawPowerGrid(ReportPage& page, const PowerAxis& axis)
{
    drawBoxAndGrid(page);
    const auto lineY = [](int band) { return L::boxTop + 1000 * band - labelRaise; };
    const char* thdLabels[] = {"100%", "10%", "1%", "0.1%", "0.01%", "0.001%"};
    for (int band = 0; band <= 5; ++band)
        printAt(page, responseLabelColumn, lineY(band), QString::fromLatin1(thdLabels[band]));
    const int decades = axis.lastDecade - axis.firstDecade;
    const double width = (L::boxRight - L::boxLeft) / decades;
    for (int k = 0; k < decades; ++k) {
        const double x = L::boxLeft + k * width;
        for (int j = 2; j <= 9; ++j) {
            const double lineX = x + width * std::log10(double(j));
            page.moveTo(lineX, L::boxTop);
            page.lineTo(lineX, L::boxBottom);
        }
        if (k >= 1) {
            page.moveTo(x, L::boxTop);
            page.lineTo(x, L::boxBottom);
        }
    }
    for (int k = 0; k <= decades; ++k)
        printAt(page, L::boxLeft + k * width - 150, frequencyLabelRow,
                fromUtf8(powerDecadeText(axis.firstDecade + k)));
    printAt(page, L::boxLeft, L::powerCaptionRow,
            QStringLiteral("THD+N (%) against output power (W), both on logarithmic scales"));
}

// The steps with both values above 0, joined in the order measured.
void drawPowerCurve(ReportPage& page, const PowerSweep& sweep, const PowerAxis& axis)
{
    page.setPenWidth(L::curvePen);
    const double width = (L::boxRight - L::boxLeft) / (axis.lastDecade - axis.firstDecade);
    bool drawing = false;
    for (const PowerStep& step : sweep.steps) {
        const std::optional<double> watts = stepPowerW(step, sweep.loadOhms);
        if (!watts || !(*watts > 0) || !step.thdPercent || !(*step.thdPercent > 0))
            continue;
        const double x = L::boxLeft + width * (std::log10(*watts) - axis.firstDecade);
        const double y = insideBox(L::boxBottom - 1000 * (std::log10(*step.thdPercent) + 3));
        if (!std::exchange(drawing, true))
            page.setPixel(x, y);
        else
            page.lineTo(x, y);
    }
}

void drawPowerPage(ReportPage& page, const PowerSweep& sweep, const DutText& dut)
{
    page.setPenWidth(L::gridPen);
    drawPowerHeading(page, sweep, dut);
    page.setFont(graphFont);
    const PowerAxis axis = powerAxisFor(sweep);
    drawPowerGrid(page, axis);
    drawPowerCurve(page, sweep, axis);
    // The axes' titles: THD+N over its scale, the power under the axis's end.
    printAt(page, L::leftAxisTitleColumn, L::axisTitleRow, QStringLiteral("THD+N (%)"));
    printEndingAt(page, graphFont, L::boxRight, L::powerCaptionRow, QStringLiteral("Output power (W)"));
}

// The first page's axis titles over the two scales and under the frequency
// axis's end, and the legend under the box: a piece of each curve's line
// with its name.
void drawGraphTitles(ReportPage& page)
{
    page.setFont(graphFont);
    printAt(page, L::leftAxisTitleColumn, L::axisTitleRow, QStringLiteral("Response (dB)"));
    printAt(page, thdLabelColumn, L::axisTitleRow, QStringLiteral("THD+N (%)"));
    printEndingAt(page, graphFont, L::boxRight, L::legendRow, QStringLiteral("Frequency (Hz)"));

    constexpr double sampleLength = 400;
    constexpr double gap = 80;
    const double lineY = L::legendRow + 80;
    page.setPenWidth(L::curvePen);
    double x = L::boxLeft;
    for (const auto& [stroke, name] : {std::pair{Stroke::Solid, QStringLiteral("Response (dB), left scale")},
                                       std::pair{Stroke::Dashed, QStringLiteral("THD+N (%), right scale")}}) {
        page.moveTo(x, lineY);
        if (stroke == Stroke::Dashed)
            page.dashedLineTo(x + sampleLength, lineY);
        else
            page.lineTo(x + sampleLength, lineY);
        x += sampleLength + gap;
        printAt(page, x, L::legendRow, name);
        x += page.textWidth(name, graphFont) + 4 * gap;
    }
    page.setPenWidth(L::gridPen);
}

QString verdictText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pass:
        return QStringLiteral("PASS");
    case Outcome::Fail:
        return QStringLiteral("FAIL");
    case Outcome::Untested:
        break;
    }
    return QStringLiteral("UNTESTED");
}

QString givenOr(const std::string& text, const char* missing)
{
    return text.empty() ? QString::fromLatin1(missing) : fromUtf8(text);
}

// Right of the heading block: the verdict, large, then who, where and with
// what the run was made, each value cut short of the right margin.
void drawCertificate(ReportPage& page, const RunRecord& run)
{
    page.setFont(verdictFont);
    printAt(page, L::certificateColumn, rowY(1), verdictText(run.outcome()));
    page.setFont(bodyFont);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Run ID:"), givenOr(run.runId, "none")},
        {QStringLiteral("Operator:"), givenOr(run.operatorName, "not given")},
        {QStringLiteral("Station:"), givenOr(run.station, "not given")},
        {QStringLiteral("Analyzer:"), fromUtf8(reportLinkText(run.link))},
        {QStringLiteral("Test plan:"), givenOr(run.planName, "none")},
    };
    int row = 3;
    for (const auto& [label, value] : rows) {
        printAt(page, L::certificateColumn, rowY(row), label);
        printAt(page, L::certificateValueColumn, rowY(row),
                fitted(page, bodyFont, value, L::rightMargin - L::certificateValueColumn));
        ++row;
    }
}

// Under the graph: which limits the run was judged by, then every limit's
// and mask's verdict, down the left column and on down the right one. What
// does not fit is counted in the last place.
void drawLimitVerdicts(ReportPage& page, const RunRecord& run)
{
    page.setFont(graphFont);
    std::vector<QString> lines;
    for (const JudgedLimit& limit : run.limits)
        lines.push_back(fromUtf8(reportLimitLine(limit, run.record)));
    for (const JudgedMask& mask : run.masks)
        lines.push_back(fromUtf8(reportMaskLine(mask)));
    QString heading;
    if (lines.empty())
        heading = QStringLiteral("No limits or masks were given: the run is untested.");
    else if (run.limitsPath.empty())
        heading = QStringLiteral("Limits and masks:");
    else
        heading = QStringLiteral("Limits and masks of %1:").arg(QFileInfo(fromUtf8(run.limitsPath)).fileName());
    printAt(page, L::boxLeft, L::limitsHeadingRow,
            fitted(page, graphFont, heading, L::rightMargin - L::boxLeft));

    const std::size_t places = 2 * std::size_t(L::limitsRows);
    if (lines.size() > places) {
        const std::size_t more = lines.size() - (places - 1);
        lines.resize(places - 1);
        lines.push_back(QStringLiteral("and %1 more").arg(more));
    }
    const double columns[] = {L::boxLeft, L::limitsSecondColumn};
    const double rooms[] = {L::limitsSecondColumn - 100 - L::boxLeft, L::rightMargin - L::limitsSecondColumn};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t column = i / std::size_t(L::limitsRows);
        const double y = L::limitsTop + L::limitsPitch * double(i % std::size_t(L::limitsRows));
        printAt(page, columns[column], y, fitted(page, graphFont, lines[i], rooms[column]));
    }
}

// The foot of every page: the program and its version, the run and its
// verdict where known, and the page's number.
void drawFooter(ReportPage& page, int number, int count, const RunRecord* run)
{
    page.setFont(graphFont);
    const QString version = run && !run->version.empty() ? fromUtf8(run->version) : QString::fromLatin1(programVersion);
    printAt(page, L::boxLeft, L::footerRow, QString::fromLatin1(programName) + QLatin1Char(' ') + version);
    if (run)
        printAt(page, L::footerRunColumn, L::footerRow,
                QStringLiteral("Run ID %1: %2").arg(fromUtf8(run->runId), verdictText(run->outcome())));
    printEndingAt(page, graphFont, L::rightMargin, L::footerRow, QStringLiteral("Page %1 of %2").arg(number).arg(count));
}

// A figure of a mask's line: three significant digits, but a number of
// more digits before the point whole: 5000, 12589, -6.2, 0.0046.
std::string shortNumber(double value)
{
    if (value == 0)
        return "0";
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    const int decimals = std::clamp(2 - int(std::floor(std::log10(std::fabs(value)))), 0, 6);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.toStdString();
}

}  // namespace

std::string reportLimitLine(const JudgedLimit& limit, const MeasurementRecord& record)
{
    std::string line = std::string(limit.passed ? "PASS " : "FAIL ") + limit.name + " " + limit.measuredText + " "
                       + limit.relation + " " + limit.limitText;
    // The run keeps the figure, not the doubt about it, which the record tells again.
    const std::vector<LimitVerdict> again =
        judgeLimits({Limit{limit.name, limit.limit, limit.limitText}}, measuredFigures(record));
    if (!again.empty() && !again.front().measured.doubt.empty())
        line += " (" + again.front().measured.doubt + ")";
    return line;
}

std::string reportMaskLine(const JudgedMask& mask)
{
    const auto points = [](std::size_t count) {
        return std::to_string(count) + (count == 1 ? " point" : " points");
    };
    if (mask.passed)
        return "PASS " + mask.name + " (" + points(mask.pointsJudged) + ")";
    if (mask.failures.empty())
        return "FAIL " + mask.name + ": no measured point within its span";
    const MaskFailure& first = mask.failures.front();
    const bool power = mask.name == "power-thd-mask";
    const bool response = mask.name == "response-mask";
    std::string line = "FAIL " + mask.name + ": " + points(mask.failures.size()) + " outside, "
                       + (mask.failures.size() == 1 ? "at " : "first at ") + shortNumber(first.x)
                       + (power ? " W " : " Hz ") + shortNumber(first.value) + (response ? " dB" : " %");
    if (first.low && first.value < *first.low)
        line += " below " + shortNumber(*first.low);
    else if (first.high && first.value > *first.high)
        line += " above " + shortNumber(*first.high);
    return line;
}

std::string reportLinkText(const RunLink& link)
{
    if (link.simulated)
        return "simulated bench";
    std::string text = "HP 8903B at GPIB " + std::to_string(link.gpibAddress);
    if (link.driver.empty())
        return text;
    // A port named by the operator is a serial port too.
    const std::string via = link.driver == "port" ? "serial"
                            : link.driver == "d2xx" ? "D2XX"
                            : link.driver == "tcp"  ? "TCP"
                                                    : link.driver;
    text += " via " + via;
    if (!link.where.empty())
        text += " " + link.where;
    return text;
}

void drawReport(ReportPage& page, const MeasurementRecord& record, const DutText& dut, const RunRecord* run)
{
    const bool powerPage = record.powerSweep && !record.powerSweep->steps.empty();
    const int pages = powerPage ? 2 : 1;
    page.setLandscape();
    page.setPageScale(L::pageWidth, L::pageHeight);
    page.setPenWidth(L::gridPen);
    drawHeadingBlock(page, record, dut, run != nullptr);
    drawComments(page, dut);
    page.setFont(graphFont);
    const FrequencyAxis axis = axisOf(record);
    drawScaleLabels(page, record.settings, axis);
    drawBoxAndGrid(page);
    drawReportDecadeGrid(page, axis);
    drawCurves(page, record);
    drawGraphTitles(page);
    if (run) {
        drawCertificate(page, *run);
        drawLimitVerdicts(page, *run);
    }
    drawFooter(page, 1, pages, run);
    if (powerPage) {
        page.newPage();
        drawPowerPage(page, *record.powerSweep, dut);
        drawFooter(page, 2, pages, run);
    }
    page.endDocument();
}

namespace {

// The print job's name, which a PDF file keeps as its title.
QString reportDocumentName()
{
    return QStringLiteral("Tessavox report");
}

}  // namespace

void printReport(const MeasurementRecord& record, const DutText& dut, const RunRecord* run,
                 const platform::PdfRefusal& refusePdf)
{
    const std::unique_ptr<ReportPage> page = platform::choosePrinterPage(reportDocumentName(), refusePdf);
    if (page)
        drawReport(*page, record, dut, run);
}

QByteArray reportPdf(const MeasurementRecord& record, const DutText& dut, const QString& fileName,
                     const RunRecord* run)
{
    const std::unique_ptr<platform::PrinterPage> page = platform::pdfPageInMemory(reportDocumentName(), fileName);
    drawReport(*page, record, dut, run);
    return page->pdfDocument();
}
