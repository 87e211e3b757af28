// PRINT LAST DATA PAIR: a landscape report of the last tests. Its first page
// holds the DUT texts, the date, the 1 kHz results and settings and the
// comments above a graph of the last response and THD sweeps, with its axis
// titles and a legend; when a power sweep was made, a second page holds its
// settings, the powers at 1 % and 10 % THD+N and its graph of THD+N against
// power. Every page ends with the program's version and its page number.
// When the run the measurements were recorded as is known, the report is its
// test certificate: the verdict, the run ID, operator, station, the analyzer
// and how it was reached and the test plan beside the heading block, the
// limits and masks with their verdicts under the graph, and the run ID and
// verdict on every page. All in black; the THD+N curve is dashed.
#pragma once

#include "platform/report_page.h"
#include "results/measurement_record.h"
#include "results/run_record.h"

#include <QByteArray>
#include <QString>

// The fixed geometry of the page, in page units: x from 0 (left) to 13300
// (right), y from 0 (top) to 10000 (bottom) of the printable area.
struct ReportLayout {
    static constexpr double pageWidth = 13300;
    static constexpr double pageHeight = 10000;
    static constexpr double headingTop = 200;
    static constexpr double rowTop = 400;  // row r lies at rowTop + rowPitch * r
    static constexpr double rowPitch = 225;
    static constexpr double labelColumn = 1500;
    static constexpr double valueColumn = 2500;
    static constexpr double secondLabelColumn = 3550;
    static constexpr double secondValueColumn = 4250;
    static constexpr double thirdLabelColumn = 5200;
    static constexpr double thirdValueColumn = 5900;
    static constexpr double commentColumn = 2700;
    static constexpr double boxLeft = 1500;
    static constexpr double boxTop = 3000;
    static constexpr double boxRight = 11800;
    static constexpr double boxBottom = 8000;
    static constexpr int gridPen = 4;  // device pixels
    static constexpr int curvePen = 20;
    // The power page: its value columns, wider for its longer labels, and
    // the caption under its graph; the box is the first page's.
    static constexpr double powerValueColumn = 3800;
    static constexpr double powerSecondLabelColumn = 6800;
    static constexpr double powerSecondValueColumn = 8400;
    static constexpr double powerCaptionRow = 8400;
    // The certificate beside the heading block: the verdict over rows 1 and
    // 2, then a label and a value on each of rows 3 to 7 (row 8 onwards is
    // the comments'), all kept left of the right margin.
    static constexpr double certificateColumn = 7000;
    static constexpr double certificateValueColumn = 8200;
    static constexpr double rightMargin = 13200;
    // Above the box, the scale columns' titles.
    static constexpr double axisTitleRow = 2750;
    static constexpr double leftAxisTitleColumn = 400;
    // Under the box: the legend and the frequency axis's title, then the
    // limits' heading and their verdicts in two columns, then the footer.
    static constexpr double legendRow = 8300;
    static constexpr double limitsHeadingRow = 8520;
    static constexpr double limitsTop = 8720;
    static constexpr double limitsPitch = 170;
    static constexpr int limitsRows = 6;
    static constexpr double limitsSecondColumn = 7400;
    static constexpr double footerRow = 9780;
    static constexpr double footerRunColumn = 4000;
};

// A limit's verdict as the batch run prints it: "PASS gain-min 19.979 >= 10",
// "FAIL power-1pct-min not reached >= 60 (power sweep implausible at step
// 27)"; the reason in brackets is the record's.
std::string reportLimitLine(const JudgedLimit& limit, const MeasurementRecord& record);

// A mask's verdict in one short line: "PASS response-mask (31 points)",
// "FAIL response-mask: 3 points outside, first at 5000 Hz -6.2 dB below -1".
std::string reportMaskLine(const JudgedMask& mask);

// The analyzer and how it was reached: "HP 8903B at GPIB 28 via serial
// /dev/ttyUSB0", "simulated bench".
std::string reportLinkText(const RunLink& link);

// Lets the operator choose a printer and prints the page. A cancelled choice
// prints nothing and shows nothing; a printer that is not there, or a PDF file
// that cannot be written or that refusePdf refuses (a file the program keeps),
// prints nothing and says so in a message.
// run, when given, is the run the record was recorded as.
void printReport(const MeasurementRecord& record, const DutText& dut, const RunRecord* run = nullptr,
                 const platform::PdfRefusal& refusePdf = {});

// The PDF file that printing the report to fileName would write, in memory,
// for a caller that writes it itself; empty when the page could not be drawn,
// which a message naming fileName says.
QByteArray reportPdf(const MeasurementRecord& record, const DutText& dut, const QString& fileName,
                     const RunRecord* run = nullptr);

// The pages themselves, from turning the first sideways to ending the
// document: the second only when the record holds a power sweep's step.
void drawReport(platform::ReportPage& page, const MeasurementRecord& record, const DutText& dut,
                const RunRecord* run = nullptr);
