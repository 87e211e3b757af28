// The report, drawn in page units through the page layer: the heading block,
// the comments in up to three lines of 16 words, the scale labels, the box
// with its grids, and the two curves held inside the box; then, after a power
// sweep, its page: the heading, its settings and figures, and THD+N against
// power in the same box, on logarithmic axes.
#include "output/report.h"

#include "core/number_text.h"
#include "platform/host.h"
#include "platform/report_page.h"
#include "results/figure_text.h"

#include <QDate>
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

void drawHeadingBlock(ReportPage& page, const MeasurementRecord& record, const DutText& dut)
{
    const TestSettings& settings = record.settings;

    page.setFont(headingFont);
    printAt(page, L::labelColumn, L::headingTop, fromUtf8(dut.heading));
    page.setFont(bodyFont);
    printAt(page, L::labelColumn, rowY(1), QStringLiteral("HP/AGILENT 8903B Essential Specifications"));
    printAt(page, L::labelColumn, rowY(2), QStringLiteral("Date:"));
    printAt(page, L::valueColumn, rowY(2),
            platform::localDateTime().date().toString(QStringLiteral("MM-dd-yyyy")));
    printAt(page, L::labelColumn, rowY(3), QStringLiteral("Model #:"));
    printAt(page, L::valueColumn, rowY(3), fromUtf8(dut.model));
    printAt(page, L::labelColumn, rowY(4), QStringLiteral("Serial #:"));
    printAt(page, L::valueColumn, rowY(4), fromUtf8(dut.serial));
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
void drawCurve(ReportPage& page, const MeasurementRecord& record,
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
    drawCurve(page, record, [&](const SweepPoint& point) -> std::optional<double> {
        if (!point.level)
            return std::nullopt;
        const double dB = levelDb(*point.level, outputLevel);
        return L::boxBottom - height * (dB - bottom) / (top - bottom);
    });
    page.setPenWidth(L::curvePen);
    drawCurve(page, record, [&](const SweepPoint& point) -> std::optional<double> {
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
}

}  // namespace

void drawReport(ReportPage& page, const MeasurementRecord& record, const DutText& dut)
{
    page.setLandscape();
    page.setPageScale(L::pageWidth, L::pageHeight);
    page.setPenWidth(L::gridPen);
    drawHeadingBlock(page, record, dut);
    drawComments(page, dut);
    page.setFont(graphFont);
    const FrequencyAxis axis = axisOf(record);
    drawScaleLabels(page, record.settings, axis);
    drawBoxAndGrid(page);
    drawReportDecadeGrid(page, axis);
    drawCurves(page, record);
    if (record.powerSweep && !record.powerSweep->steps.empty()) {
        page.newPage();
        drawPowerPage(page, *record.powerSweep, dut);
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

void printReport(const MeasurementRecord& record, const DutText& dut, const platform::PdfRefusal& refusePdf)
{
    const std::unique_ptr<ReportPage> page = platform::choosePrinterPage(reportDocumentName(), refusePdf);
    if (page)
        drawReport(*page, record, dut);
}

QByteArray reportPdf(const MeasurementRecord& record, const DutText& dut, const QString& fileName)
{
    const std::unique_ptr<platform::PrinterPage> page = platform::pdfPageInMemory(reportDocumentName(), fileName);
    drawReport(*page, record, dut);
    return page->pdfDocument();
}
