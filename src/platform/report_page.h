// The printed page, as the report sees it: a landscape page in its own
// coordinates, with a pen, a font, a current position and the few primitives
// the report is drawn with. PrinterPage puts them on a QPrinter (a printer or a
// PDF file); tests draw on a recording stand-in instead.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;

namespace platform {

// A font by face, size in points, weight and underline. A face that is not
// installed is replaced by the closest sans serif the desktop has.
struct PageFont {
    QString face;
    int pointSize = 12;
    bool bold = false;
    bool underline = false;
};

// Until setPageScale, page coordinates are device pixels of the printable area.
// Texts are anchored at the top-left corner of their first character.
class ReportPage {
public:
    ReportPage() = default;
    ReportPage(const ReportPage&) = delete;
    ReportPage& operator=(const ReportPage&) = delete;
    virtual ~ReportPage();

    // Turns the page sideways; only before anything is drawn. A printer that
    // cannot print landscape keeps its orientation.
    virtual void setLandscape() = 0;
    // The printable area becomes x 0 (left) to width (right), y 0 (top) to
    // height (bottom); the two axes scale independently.
    virtual void setPageScale(double width, double height) = 0;
    // Lines and outlines from now on, in device pixels.
    virtual void setPenWidth(int devicePixels) = 0;
    virtual void setFont(const PageFont& font) = 0;
    virtual void moveTo(double x, double y) = 0;
    // The text at the current position, which then moves to the text's end, so
    // a text printed next continues on the same line.
    virtual void printText(const QString& text) = 0;
    // An outline with square corners, not filled; the current position stays.
    virtual void drawRectangle(double left, double top, double right, double bottom) = 0;
    // A line from the current position to (x, y), which becomes the current position.
    virtual void lineTo(double x, double y) = 0;
    // The one device pixel at (x, y), which becomes the current position.
    virtual void setPixel(double x, double y) = 0;
    // As lineTo, but dashed; dashed lines drawn one after the other keep
    // their dashes in step, so a polyline of short steps still reads as
    // dashed. A page that draws no dashes draws the line whole.
    virtual void dashedLineTo(double x, double y);
    // How wide the text would print in the font, in page units. A page that
    // does not measure takes every character of a font of p points as 9 p
    // units wide: an average one on a letter or A4 page in the report's scale.
    virtual double textWidth(const QString& text, const PageFont& font) const;
    // Ends the page and begins the next one of the document, turned and
    // scaled as this one; the pen, the font and the position stay.
    virtual void newPage() = 0;
    // Ends the page and the document, so the page goes out, and lets the
    // printer go. Nothing drawn afterwards goes anywhere.
    virtual void endDocument() = 0;
};

// A page on a QPrinter, in black. Coordinates that are not finite numbers draw
// nothing (the current position still moves). A printer set to print to a PDF
// file gets the file whole at endDocument, or not at all: an earlier file of
// that name stays as it was when the new one cannot be written. A page that
// cannot go out is reported in a message naming the printer or file, with the
// reason where one is known.
class PrinterPage final : public ReportPage {
public:
    explicit PrinterPage(std::unique_ptr<QPrinter> printer);
    ~PrinterPage() override;

    void setLandscape() override;
    void setPageScale(double width, double height) override;
    void setPenWidth(int devicePixels) override;
    void setFont(const PageFont& font) override;
    void moveTo(double x, double y) override;
    void printText(const QString& text) override;
    void drawRectangle(double left, double top, double right, double bottom) override;
    void lineTo(double x, double y) override;
    void setPixel(double x, double y) override;
    void dashedLineTo(double x, double y) override;
    double textWidth(const QString& text, const PageFont& font) const override;
    void newPage() override;
    void endDocument() override;

    // The PDF file of a page made by pdfPageInMemory, after endDocument; empty
    // before, and when the page could not be drawn.
    QByteArray pdfDocument() const;

private:
    friend std::unique_ptr<PrinterPage> pdfPageInMemory(const QString& documentName, const QString& fileName);

    struct Painting;
    std::unique_ptr<Painting> painting_;
};

// The page choosePrinterPage opens for a PDF file, the same to the byte, but
// the file is not written: pdfDocument holds it after endDocument, for the
// caller to write. fileName is the file it is meant for, which a message
// about a page that could not be drawn names.
std::unique_ptr<PrinterPage> pdfPageInMemory(const QString& documentName, const QString& fileName);

// Asks the operator for a printer (platform::ask, kind PrinterChoice) and opens
// a page on it for a print job of the given name. nullptr when the operator
// cancelled (nothing is shown), or when the chosen printer is not there (a
// message names it). A PDF file is written at 600 dots per inch, the
// resolution of a common office printer, so device-pixel pens come out the
// same width as on paper.
// refusePdf, when given, may refuse a PDF file chosen: its reason is shown
// with the path, and nothing is printed.
using PdfRefusal = std::function<std::optional<QString>(const QString& path)>;
std::unique_ptr<ReportPage> choosePrinterPage(const QString& documentName, const PdfRefusal& refusePdf = {});

}  // namespace platform
