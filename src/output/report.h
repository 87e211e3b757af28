// PRINT LAST DATA PAIR: a landscape report of the last tests. Its first page
// holds the DUT texts, the date, the 1 kHz results and settings and the
// comments above a graph of the last response and THD sweeps; when a power
// sweep was made, a second page holds its settings, the powers at 1 % and
// 10 % THD+N and its graph of THD+N against power. All in black.
#pragma once

#include "platform/report_page.h"
#include "results/measurement_record.h"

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
};

// Lets the operator choose a printer and prints the page. A cancelled choice
// prints nothing and shows nothing; a printer that is not there, or a PDF file
// that cannot be written or that refusePdf refuses (a file the program keeps),
// prints nothing and says so in a message.
void printReport(const MeasurementRecord& record, const DutText& dut, const platform::PdfRefusal& refusePdf = {});

// The PDF file that printing the report to fileName would write, in memory,
// for a caller that writes it itself; empty when the page could not be drawn,
// which a message naming fileName says.
QByteArray reportPdf(const MeasurementRecord& record, const DutText& dut, const QString& fileName);

// The pages themselves, from turning the first sideways to ending the
// document: the second only when the record holds a power sweep's step.
void drawReport(platform::ReportPage& page, const MeasurementRecord& record, const DutText& dut);
