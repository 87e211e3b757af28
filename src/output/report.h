// PRINT LAST DATA PAIR: a one-page landscape report of the last test. The DUT
// texts, the date, the 1 kHz results and settings and the comments above a
// graph of the last response and THD sweeps, all in black.
#pragma once

#include "results/measurement_record.h"

#include <QByteArray>
#include <QString>

namespace platform {
class ReportPage;
}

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
};

// Lets the operator choose a printer and prints the page. A cancelled choice
// prints nothing and shows nothing; a printer that is not there, or a PDF file
// that cannot be written, prints nothing and says so in a message.
void printReport(const MeasurementRecord& record, const DutText& dut);

// The PDF file that printing the report to fileName would write, in memory,
// for a caller that writes it itself; empty when the page could not be drawn,
// which a message naming fileName says.
QByteArray reportPdf(const MeasurementRecord& record, const DutText& dut, const QString& fileName);

// The page itself, from turning it sideways to ending the document.
void drawReport(platform::ReportPage& page, const MeasurementRecord& record, const DutText& dut);
