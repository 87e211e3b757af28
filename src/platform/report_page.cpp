// The report page on a QPrinter. The painter works in device pixels and this
// file maps page coordinates onto them itself, so fonts keep their point sizes
// and pens their pixel widths however unevenly the two axes are stretched.
// A page for a PDF file is drawn into memory and the file written whole at the
// end, so a full disk cannot leave a cut-off file in place of an earlier report;
// or the file's bytes are handed to a caller that writes it with others.
#include "platform/report_page.h"

#include "platform/prompts.h"
#include "platform/whole_file.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace platform {

ReportPage::~ReportPage() = default;

void ReportPage::dashedLineTo(double x, double y)
{
    lineTo(x, y);
}

double ReportPage::textWidth(const QString& text, const PageFont& font) const
{
    return 9.0 * font.pointSize * double(text.size());
}

struct PrinterPage::Painting {
    std::unique_ptr<QPrinter> printer;
    // Printing to a PDF file: the file, and the page drawn into memory for it.
    QString pdfPath;
    QBuffer pdfBytes;
    std::unique_ptr<QPdfWriter> pdf;
    QPainter painter;
    bool started = false;  // the painter has begun, the page is open
    bool ended = false;    // the document has gone out, or could not begin
    bool failed = false;   // the printer or file would not take the page
    bool keptInMemory = false;  // the PDF file is left to the caller to write
    QByteArray document;        // the PDF file's bytes, once complete, when kept
    double scaleWidth = 0;  // 0: page coordinates are device pixels
    double scaleHeight = 0;
    int penWidth = 1;
    QFont font;
    double x = 0;  // the current position, page coordinates
    double y = 0;
    // Dashed lines: how far, in device pixels, the dashes have run since the
    // dashed polyline began, and where it stands; none when it is broken.
    double dashRun = 0;
    std::optional<QPointF> dashEnd;

    // Opens the page on first use; false once it cannot be drawn on.
    bool ready()
    {
        if (ended)
            return false;
        if (!started) {
            started = true;
            if (!painter.begin(device())) {
                ended = true;
                failed = true;
                return false;
            }
            painter.setRenderHint(QPainter::Antialiasing);
            applyPen();
        }
        return true;
    }

    void applyPen()
    {
        if (painter.isActive())
            painter.setPen(QPen(Qt::black, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }

    QPagedPaintDevice* device() const
    {
        return pdf ? static_cast<QPagedPaintDevice*>(pdf.get()) : printer.get();
    }
    // Where the page goes, for a message.
    QString target() const { return pdf ? pdfPath : printer->printerName(); }

    double unitX() const { return scaleWidth > 0 ? device()->width() / scaleWidth : 1.0; }
    double unitY() const { return scaleHeight > 0 ? device()->height() / scaleHeight : 1.0; }
    QPointF device(double pageX, double pageY) const { return {pageX * unitX(), pageY * unitY()}; }
};

namespace {

bool finite(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b);
}

// Applies the operator's choice to the printer the dialog may already have set up.
// Saying so beats a report that silently never comes out.
void reportUnprinted(const QString& target, const QString& reason = {})
{
    QString text = QStringLiteral("The report could not be printed:\n%1").arg(target);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    showMessage(text.toStdString(), std::nullopt);
}

void attachPdfFile(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(600);
}

bool attachPrinter(QPrinter& printer, const QString& choice)
{
    const QUrl url(choice);
    if (choice.startsWith(QLatin1String("file:/")) && url.isLocalFile()) {
        attachPdfFile(printer, url.toLocalFile());
        return true;
    }
    if (printer.outputFormat() == QPrinter::NativeFormat && printer.printerName() == choice)
        return printer.isValid();
    if (QPrinterInfo::printerInfo(choice).isNull())
        return false;
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(choice);
    return printer.isValid();
}

}  // namespace

PrinterPage::PrinterPage(std::unique_ptr<QPrinter> printer) : painting_(std::make_unique<Painting>())
{
    Painting& p = *painting_;
    p.printer = std::move(printer);
    if (p.printer->outputFormat() != QPrinter::PdfFormat || p.printer->outputFileName().isEmpty())
        return;
    // The same page, engine and resolution as the printer's own PDF output.
    p.pdfPath = p.printer->outputFileName();
    p.pdfBytes.open(QIODevice::WriteOnly);
    p.pdf = std::make_unique<QPdfWriter>(&p.pdfBytes);
    p.pdf->setPdfVersion(p.printer->pdfVersion());
    p.pdf->setPageLayout(p.printer->pageLayout());
    p.pdf->setResolution(p.printer->resolution());
    p.pdf->setTitle(p.printer->docName());
    p.pdf->setCreator(p.printer->creator());
}

PrinterPage::~PrinterPage()
{
    if (painting_->painter.isActive())
        painting_->painter.end();
}

void PrinterPage::setLandscape()
{
    if (!painting_->started)
        painting_->device()->setPageOrientation(QPageLayout::Landscape);
}

void PrinterPage::setPageScale(double width, double height)
{
    if (!finite(width, height) || width <= 0 || height <= 0)
        return;
    painting_->scaleWidth = width;
    painting_->scaleHeight = height;
}

void PrinterPage::setPenWidth(int devicePixels)
{
    painting_->penWidth = devicePixels;
    painting_->applyPen();
}

namespace {

QFont qtFont(const PageFont& font)
{
    QFont chosen(font.face, font.pointSize, font.bold ? QFont::Bold : QFont::Normal);
    chosen.setStyleHint(QFont::SansSerif);
    chosen.setUnderline(font.underline);
    return chosen;
}

}  // namespace

void PrinterPage::setFont(const PageFont& font)
{
    painting_->font = qtFont(font);
}

double PrinterPage::textWidth(const QString& text, const PageFont& font) const
{
    const Painting& p = *painting_;
    return QFontMetricsF(qtFont(font), p.device()).horizontalAdvance(text) / p.unitX();
}

void PrinterPage::moveTo(double x, double y)
{
    painting_->x = x;
    painting_->y = y;
}

void PrinterPage::printText(const QString& text)
{
    Painting& p = *painting_;
    if (!p.ready())
        return;
    const QFontMetricsF metrics(p.font, p.device());
    if (finite(p.x, p.y)) {
        const QPointF topLeft = p.device(p.x, p.y);
        p.painter.setFont(p.font);
        p.painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    }
    p.x += metrics.horizontalAdvance(text) / p.unitX();
}

void PrinterPage::drawRectangle(double left, double top, double right, double bottom)
{
    Painting& p = *painting_;
    if (!p.ready() || !finite(left, top) || !finite(right, bottom))
        return;
    p.painter.save();
    p.painter.setBrush(Qt::NoBrush);
    QPen pen = p.painter.pen();
    pen.setJoinStyle(Qt::MiterJoin);
    p.painter.setPen(pen);
    p.painter.drawRect(QRectF(p.device(left, top), p.device(right, bottom)).normalized());
    p.painter.restore();
}

void PrinterPage::lineTo(double x, double y)
{
    Painting& p = *painting_;
    if (p.ready() && finite(p.x, p.y) && finite(x, y))
        p.painter.drawLine(p.device(p.x, p.y), p.device(x, y));
    moveTo(x, y);
}

void PrinterPage::dashedLineTo(double x, double y)
{
    Painting& p = *painting_;
    if (p.ready() && finite(p.x, p.y) && finite(x, y)) {
        const QPointF from = p.device(p.x, p.y);
        const QPointF to = p.device(x, y);
        if (!p.dashEnd || *p.dashEnd != from)
            p.dashRun = 0;
        p.painter.save();
        QPen pen = p.painter.pen();
        pen.setStyle(Qt::DashLine);
        pen.setCapStyle(Qt::FlatCap);
        // The offset counts in pen widths, the run in device pixels.
        pen.setDashOffset(p.dashRun / std::max(1, p.penWidth));
        p.painter.setPen(pen);
        p.painter.drawLine(from, to);
        p.painter.restore();
        p.dashRun += QLineF(from, to).length();
        p.dashEnd = to;
    } else {
        p.dashEnd.reset();
    }
    p.x = x;
    p.y = y;
}

void PrinterPage::setPixel(double x, double y)
{
    Painting& p = *painting_;
    if (p.ready() && finite(x, y)) {
        const QPointF at = p.device(x, y);
        p.painter.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), Qt::black);
    }
    moveTo(x, y);
}

void PrinterPage::newPage()
{
    Painting& p = *painting_;
    if (!p.ready())
        return;
    if (!p.device()->newPage()) {
        // The printer took no second page: nothing more goes out, and the
        // end of the document says so.
        p.painter.end();
        p.ended = true;
        p.failed = true;
    }
}

void PrinterPage::endDocument()
{
    Painting& p = *painting_;
    if (p.ended && !p.failed)
        return;
    // A page with nothing on it still goes out.
    const bool printed = p.ready() && p.painter.end();
    p.ended = true;
    if (!printed) {
        reportUnprinted(p.target());
        return;
    }
    if (!p.pdf)
        return;
    if (p.pdfBytes.data().isEmpty()) {
        reportUnprinted(p.target(), QStringLiteral("The page came out empty."));
        return;
    }
    if (p.keptInMemory) {
        p.document = p.pdfBytes.data();
        return;
    }
    const WholeFileWrite written = writeWholeFile(p.pdfPath, p.pdfBytes.data());
    if (!written.written)
        reportUnprinted(p.target(), written.explanation());
}

QByteArray PrinterPage::pdfDocument() const
{
    return painting_->document;
}

std::unique_ptr<PrinterPage> pdfPageInMemory(const QString& documentName, const QString& fileName)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentName);
    attachPdfFile(*printer, fileName);
    auto page = std::make_unique<PrinterPage>(std::move(printer));
    page->painting_->keptInMemory = true;
    return page;
}

std::unique_ptr<ReportPage> choosePrinterPage(const QString& documentName, const PdfRefusal& refusePdf)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentName);
    Prompt prompt;
    prompt.kind = Prompt::Kind::PrinterChoice;
    prompt.printer = printer.get();
    const QString choice = ask(prompt);
    if (choice.isEmpty())
        return nullptr;
    if (!attachPrinter(*printer, choice)) {
        reportUnprinted(choice);
        return nullptr;
    }
    if (refusePdf && printer->outputFormat() == QPrinter::PdfFormat) {
        const QString path = printer->outputFileName();
        if (const std::optional<QString> reason = refusePdf(path)) {
            reportUnprinted(path, *reason);
            return nullptr;
        }
    }
    return std::make_unique<PrinterPage>(std::move(printer));
}

}  // namespace platform
