// The printed report: every text, line and pixel through a recording page for
// the awkward cases of the layout, then one real page printed to a PDF file
// and read back with poppler's tools, and PDF files that cannot be written.
#include "core/number_text.h"
#include "file_size_limit.h"
#include "output/report.h"
#include "platform/host.h"
#include "platform/prompts.h"
#include "recording_page.h"
#include "results/measurement_record.h"
#include "results/run_record.h"

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QPrintDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using Kind = PageCall::Kind;

namespace {

// "w<first> ... w<last>", one blank between the words.
QString words(int first, int last)
{
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << QStringLiteral("w%1").arg(i);
    return list.join(QLatin1Char(' '));
}

QString placed(const PageCall& call)
{
    return QStringLiteral("%1,%2 %3").arg(call.x).arg(call.y).arg(call.text);
}

// The default tolerance of 0.01 units matches expected positions that are given to two decimals,
// such as 4933.33.
bool near(double a, double b, double tolerance = 0.01)
{
    return std::fabs(a - b) <= tolerance;
}

// One drawn point of a curve: either the pixel that starts a stretch, or the end of a line drawn
// from the point before. The pen width and dash style are kept so the tests can check the curve
// pen.
struct DrawnPoint {
    double x;
    double y;
    bool pixel;
    int penWidth;
    bool dashed;
};

// A word of pdftotext's -bbox output, in points from the top-left of the page.
struct PdfWord {
    QString text;
    double xMin, yMin, xMax, yMax;
};

}  // namespace

// Q_DECLARE_METATYPE lets these types stand in QTest data columns.
Q_DECLARE_METATYPE(PowerSweepEnd)
Q_DECLARE_METATYPE(std::vector<JudgedLimit>)
Q_DECLARE_METATYPE(std::vector<JudgedMask>)

class TestReport : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingPage> page;
    // init() resets record and dut before each test; draw() and runOf() read them when called, so
    // each test sets them first.
    MeasurementRecord record;
    DutText dut;

    // The record after the default plan, 20 Hz to 20 kHz at 10 points per
    // decade, before anything was measured.
    void setDefaultBench()
    {
        // A fresh record, so sweep tables and power sweeps from an earlier test do not carry over.
        record = MeasurementRecord{};
        TestSettings& settings = record.settings;
        settings.outputLevel = 1;
        settings.loadResistanceText = "8";
        // The frequency texts are a mantissa and a power of ten: 20000E-3 is 20 Hz and 20000E+0 is
        // 20000 Hz, as the scale labels below print them.
        settings.startFrequencyText = "20000E-3";
        settings.stopFrequencyText = "20000E+0";
        settings.pointsPerDecade = 10;
        // 20 Hz to 20 kHz is three decades; at 10 points per decade that is 30 steps, which draw
        // 31 points.
        settings.pointCount = 30;
        settings.thdScaleMax = 0.1;
        settings.responseMaxScale = 10;
        settings.responseMinScale = -40;
        dut = DutText{"Test Bench Results", "AMP-100", "SN 0042", "Quiet and clean"};
    }

    // A null run draws the report without any of the certificate.
    void draw(const RunRecord* run = nullptr) { drawReport(*page, record, dut, run); }

    // A run of the default bench over the serial port, judged by the limits
    // and masks given.
    RunRecord runOf(std::vector<JudgedLimit> limits, std::vector<JudgedMask> masks = {}) const
    {
        // The record and dut are copied in at the time of the call, so a test sets them before
        // calling runOf().
        RunRecord made;
        made.runId = "3f2b8c1e-5d4a-4e6b-9c7d-0a1b2c3d4e5f";
        made.version = "4.2.0";
        made.station = "bench-3";
        made.operatorName = "Dana";
        // The link's fields are driver, where, GPIB address and simulated, as linkTexts shows.
        made.link = RunLink{"port", "/dev/ttyUSB0", 28, false};
        made.dut = dut;
        made.record = record;
        made.limits = std::move(limits);
        made.masks = std::move(masks);
        made.limitsPath = "/srv/limits/amp-100.ini";
        made.planName = "AMP-100 final test";
        return made;
    }

    static JudgedLimit limitOf(const char* name, const char* relation, const char* measured, const char* limit,
                               bool passed)
    {
        // numericValue fills in the numbers beside the texts, so a limit carries both the printed
        // and the numeric forms.
        return JudgedLimit{name, relation, measured, numericValue(measured), limit, numericValue(limit), passed};
    }

    // The texts printed in a band of the page, "x,y text", in order.
    QStringList printedWithin(double left, double top, double right, double bottom) const
    {
        // The band is half-open: left and top are inclusive, right and bottom exclusive.
        QStringList found;
        for (const PageCall& text : page->of(Kind::Text))
            if (text.x >= left && text.x < right && text.y >= top && text.y < bottom)
                found << placed(text);
        return found;
    }

    // Point size separates the texts: 18 for the heading, 12 for the body, 9 for the graph, and 24
    // for the verdict.
    std::vector<PageCall> texts(int pointSize) const
    {
        std::vector<PageCall> found;
        for (const PageCall& call : page->of(Kind::Text))
            if (call.font.pointSize == pointSize)
                found.push_back(call);
        return found;
    }

    // A vertical grid line spans the box from its top at 3000 to its bottom at 8000. The box's own
    // sides are drawn as one rectangle, so they are never counted here.
    std::vector<PageCall> verticalGridLines() const
    {
        std::vector<PageCall> found;
        for (const PageCall& call : page->of(Kind::Line))
            if (call.x == call.x2 && call.y == 3000 && call.y2 == 8000)
                found.push_back(call);
        return found;
    }

    // The curves: each begins where the pen is set to 20 device pixels. The
    // legend's pieces of line, drawn with that pen under the box, are none.
    std::vector<std::vector<DrawnPoint>> curves() const
    {
        // The calls are walked in order. Each switch to the 20-pixel pen opens a new curve; a
        // pixel adds its own point, and a line adds its end point.
        std::vector<std::vector<DrawnPoint>> found;
        for (const PageCall& call : page->calls) {
            if (call.kind == Kind::PenWidth && call.penWidth == 20)
                found.emplace_back();
            else if (!found.empty() && call.kind == Kind::Pixel)
                found.back().push_back({call.x, call.y, true, call.penWidth, false});
            else if (!found.empty() && call.kind == Kind::Line)
                found.back().push_back({call.x2, call.y2, false, call.penWidth, call.dashed});
        }
        // Legend pieces lie wholly below the box, under y 8000. An empty curve is kept, since a
        // pen set with nothing drawn after it is what the tests of missing curves look for.
        std::erase_if(found, [](const std::vector<DrawnPoint>& curve) {
            return !curve.empty()
                   && std::all_of(curve.begin(), curve.end(), [](const DrawnPoint& point) { return point.y > 8000; });
        });
        return found;
    }

    // Output comes back only when the program finishes within 60 s, exits normally and returns
    // code 0. Anything else gives nullopt, so the caller's QVERIFY fails.
    static std::optional<QString> run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private slots:
    void init()
    {
        setDefaultBench();
        page = std::make_unique<RecordingPage>();
        // A fixed clock makes the printed date the same on every run; the expected texts hold its
        // month-day-year form.
        platform::setClockHook([] { return QDateTime(QDate(2026, 3, 5), QTime(9, 30, 0)); });
    }
    // The clock and prompt hooks are cleared so no later test sees this test's fakes.
    void cleanup()
    {
        platform::setClockHook({});
        platform::setPromptHook({});
    }

    // The page begins with landscape, then a scale of 13300 by 10000 layout units, then a 4-pixel
    // pen. It ends with exactly one End call.
    void pageSetUpAndEnd()
    {
        draw();
        const std::vector<PageCall>& calls = page->calls;
        QVERIFY(calls.size() > 3);
        QCOMPARE(calls[0].kind, Kind::Landscape);
        QCOMPARE(calls[1].kind, Kind::Scale);
        // The scale call carries the layout's width in x and its height in y; every position in
        // these tests is in these units.
        QCOMPARE(calls[1].x, 13300.0);
        QCOMPARE(calls[1].y, 10000.0);
        QCOMPARE(calls[2].kind, Kind::PenWidth);
        QCOMPARE(calls[2].penWidth, 4);
        QCOMPARE(calls.back().kind, Kind::End);
        QCOMPARE(page->of(Kind::End).size(), std::size_t(1));
        QCOMPARE(page->of(Kind::Landscape).size(), std::size_t(1));
    }

    // Every text is in the same face. Only 18-point text may be bold; bold in other sizes shows
    // only as the 24-point verdict.
    void fonts()
    {
        dut.comments = "a b";
        record.snrText = "85.46";
        record.gain = 20;
        draw();
        for (const PageCall& text : page->of(Kind::Text)) {
            QCOMPARE(text.font.face, QStringLiteral("Arial"));
            QVERIFY(!text.font.bold || text.font.pointSize == 18);
        }
        const PageCall heading = page->of(Kind::Text).front();
        QCOMPARE(heading.text, QStringLiteral("Test Bench Results"));
        QCOMPARE(heading.font.pointSize, 18);
        QVERIFY(heading.font.bold);
        QVERIFY(heading.font.underline);
        // The heading block and the comments in the body font, the graph's labels in the graph font.
        QCOMPARE(texts(12).size(), std::size_t(21));
        // A comment line always prints 16 blank-separated fields, each followed by one blank, with
        // empty fields filling the rest: "a b" is two fields, so it gets 14 empty fields and 15
        // blanks in all.
        QCOMPARE(texts(12).back().text, QStringLiteral("a b") + QString(15, QLatin1Char(' ')));
        // 14 scale labels, 2 decade labels, 3 axis titles, the legend's 2
        // names, and the footer's version and page number.
        QCOMPARE(texts(9).size(), std::size_t(23));
        for (const PageCall& text : texts(12))
            QVERIFY(!text.font.underline);
    }

    void headingBlock_data()
    {
        // The values column holds, in order, the SNR, Vrms, PPD, gain and load texts expected in
        // the heading block.
        QTest::addColumn<QByteArray>("snrText");
        QTest::addColumn<QVariant>("gain");  // none: not measured
        QTest::addColumn<double>("outputLevel");
        QTest::addColumn<int>("pointsPerDecade");
        QTest::addColumn<QByteArray>("load");
        QTest::addColumn<QStringList>("values");  // SNR, Vrms, PPD, gain, load
        QTest::newRow("measured") << QByteArray("85.46") << QVariant(20.1234) << 2.828 << 10 << QByteArray("8")
                                  << QStringList{"85.46 dB", "2.83", "10", "20.123", "8 ohms"};
        // What was not measured is left blank: no text at all.
        QTest::newRow("nothing measured") << QByteArray() << QVariant() << 0.0 << 0 << QByteArray()
                                          << QStringList{"", "0.00", "0", "", " ohms"};
        // The SNR and Vrms print to two decimals and the gain to three, so 105.999 gives 106.00
        // and 123.4567 gives 123.457. Widths are never cut.
        QTest::newRow("wide numbers are not cut") << QByteArray("105.999") << QVariant(123.4567) << 1234.5 << 500
                                                  << QByteArray("4.7 k")
                                                  << QStringList{"106.00 dB", "1234.50", "500", "123.457", "4.7 k ohms"};
    }
    void headingBlock()
    {
        QFETCH(QByteArray, snrText);
        QFETCH(QVariant, gain);
        QFETCH(double, outputLevel);
        QFETCH(int, pointsPerDecade);
        QFETCH(QByteArray, load);
        QFETCH(QStringList, values);
        // Gain is optional in the record and is set only when the row holds one; otherwise it
        // stays unmeasured.
        record.snrText = snrText.toStdString();
        if (gain.isValid())
            record.gain = gain.toDouble();
        record.settings.outputLevel = outputLevel;
        record.settings.pointsPerDecade = std::uint16_t(pointsPerDecade);
        record.settings.loadResistanceText = load.toStdString();
        draw();

        QStringList printed;
        for (const PageCall& text : page->of(Kind::Text))
            printed << placed(text);
        // Labels stand at x 1500 and their values at 2500, with a second pair of columns at
        // 3550/4250 and a third at 5200/5900. Rows run 225 apart from 625.
        QStringList expected{
            "1500,200 Test Bench Results",
            "1500,625 HP/AGILENT 8903B Essential Specifications",
            "1500,850 Date:",
            "2500,850 03-05-2026",
            "1500,1075 Model #:",
            "2500,1075 AMP-100",
            "1500,1300 Serial #:",
            "2500,1300 SN 0042",
            "1500,1525 Graph:",
            "2500,1525 Frequency Response & THD",
            "1500,1750 SNR:",
            "2500,1750 " + values[0],
            "3550,1750 Vrms:",
            "4250,1750 " + values[1],
            "5200,1750 PPD:",
            "5900,1750 " + values[2],
            "1500,1975 Gain:",
            "2500,1975 " + values[3],
            "3550,1975 Load:",
            "4250,1975 " + values[4],
            "1500,2200 Comments:",
        };
        // An empty SNR or gain draws no text call at all, so their placeholder entries are
        // dropped. A measured value never matches these bare strings.
        expected.removeAll(QStringLiteral("2500,1750 "));
        expected.removeAll(QStringLiteral("2500,1975 "));
        // Only the leading texts are compared; the comments, graph labels and footer follow them.
        QCOMPARE(printed.mid(0, expected.size()), expected);
    }

    void utf8Texts()
    {
        // Multibyte UTF-8 in the device text reaches the page as the same characters.
        dut.model = "Verst\xC3\xA4rker \xE2\x84\xA6";
        draw();
        QCOMPARE(page->textsAt(2500, 1075), QStringList{QString::fromUtf8("Verst\xC3\xA4rker \xE2\x84\xA6")});
    }

    void comments_data()
    {
        // The comment is split at single blanks into fields, 16 to a line. Up to 48 fields fill
        // three lines at 2200, 2425 and 2650; beyond that no comment text is printed at all.
        QTest::addColumn<QString>("comments");
        QTest::addColumn<QStringList>("lines");  // the texts at 2200, 2425 and 2650
        const QString blank(QLatin1Char(' '));
        // 16 words fill a line exactly: 16 fields, each followed by one blank.
        QTest::newRow("16 words: one line") << words(1, 16) << QStringList{words(1, 16) + blank};
        QTest::newRow("17 words: the second line holds the 17th")
            << words(1, 17) << QStringList{words(1, 16) + blank, "w17" + QString(16, ' ')};
        QTest::newRow("45 words: the third line holds 13")
            << words(1, 45)
            << QStringList{words(1, 16) + blank, words(17, 32) + blank, words(33, 45) + QString(4, ' ')};
        QTest::newRow("48 words: three full lines")
            << words(1, 48) << QStringList{words(1, 16) + blank, words(17, 32) + blank, words(33, 48) + blank};
        // 49 fields would need a fourth line, so the comment is left out entirely.
        QTest::newRow("49 words: no comment text") << words(1, 49) << QStringList{};
        QTest::newRow("60 words: no comment text") << words(1, 60) << QStringList{};
        // An empty comment is one empty field, padded to 16 blanks.
        QTest::newRow("empty: a line of 16 blanks") << QString() << QStringList{QString(16, ' ')};
        // Two blanks in a row make an empty field between them: three fields plus 13 empty ones
        // gives "a  b" and 14 blanks.
        QTest::newRow("two blanks give an empty field")
            << "a  b" << QStringList{"a  b" + QString(14, ' ')};
        // The trailing blank makes a 17th, empty field, which starts a second line of 16 blanks.
        QTest::newRow("a trailing blank is a field")
            << words(1, 16) + blank << QStringList{words(1, 16) + blank, QString(16, ' ')};
        QTest::newRow("line breaks are no separators")
            << "one\ntwo three" << QStringList{"one\ntwo three" + QString(15, ' ')};
    }
    void comments()
    {
        QFETCH(QString, comments);
        QFETCH(QStringList, lines);
        dut.comments = comments.toStdString();
        draw();
        QStringList printed;
        for (const PageCall& text : page->of(Kind::Text))
            if (text.x == 2700)
                printed << placed(text);
        QStringList expected;
        // The three comment rows are 225 units apart.
        const double rows[] = {2200, 2425, 2650};
        for (int i = 0; i < lines.size(); ++i)
            expected << QStringLiteral("2700,%1 %2").arg(rows[i]).arg(lines[i]);
        QCOMPARE(printed, expected);
        QCOMPARE(page->textsAt(1500, 2200), QStringList{QStringLiteral("Comments:")});
    }

    void scaleLabels_data()
    {
        // The left labels divide the response scale into five equal steps from top to bottom. From
        // 120 to -100 the step is 44, giving 120, 76, 32, -12, -56 and -100.
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("thdMax");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("stop");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<QStringList>("below");
        // The left labels are right-aligned in nine characters with one decimal; the right ones
        // run from the THD+N maximum down to 0 in fifths.
        QTest::newRow("default scales")
            << 10.0 << -40.0 << 0.1 << QByteArray("20000E-3") << QByteArray("20000E+0")
            << QStringList{"  10.0 dB", "   0.0 dB", " -10.0 dB", " -20.0 dB", " -30.0 dB", " -40.0 dB"}
            << QStringList{"0.1%", "0.08%", "0.06%", "0.04%", "0.02%", "0"} << QStringList{"20", "20000"};
        // The start label drops the fraction: 22500E-3 is 22.5 Hz and prints as "22".
        QTest::newRow("0 to -50, THD 1%, 22.5 Hz")
            << 0.0 << -50.0 << 1.0 << QByteArray("22500E-3") << QByteArray("15000E+0")
            << QStringList{"   0.0 dB", " -10.0 dB", " -20.0 dB", " -30.0 dB", " -40.0 dB", " -50.0 dB"}
            << QStringList{"1.0%", "0.8%", "0.6%", "0.4%", "0.2%", "0"} << QStringList{"22", "15000"};
        // The 120 to -100 labels fill the full nine characters, and 0.125 divides into 0.025
        // steps; nothing is cut.
        QTest::newRow("wide values are not cut")
            << 120.0 << -100.0 << 0.125 << QByteArray("10000E-3") << QByteArray("10000E+0")
            << QStringList{" 120.0 dB", "  76.0 dB", "  32.0 dB", " -12.0 dB", " -56.0 dB", "-100.0 dB"}
            << QStringList{"0.125%", "0.1%", "0.075%", "0.05%", "0.025%", "0"} << QStringList{"10", "10000"};
    }
    void scaleLabels()
    {
        QFETCH(double, top);
        QFETCH(double, bottom);
        QFETCH(double, thdMax);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, stop);
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QFETCH(QStringList, below);
        TestSettings& settings = record.settings;
        settings.responseMaxScale = top;
        settings.responseMinScale = bottom;
        settings.thdScaleMax = thdMax;
        settings.startFrequencyText = start.toStdString();
        settings.stopFrequencyText = stop.toStdString();
        draw();

        QStringList expected;
        // The labels sit 85 units above the horizontal grid rows at 3000, 4000 and so on to 8000:
        // 2915 + 1000 × i.
        for (int i = 0; i < 6; ++i)
            expected << QStringLiteral("770,%1 %2").arg(2915 + 1000 * i).arg(left[i]);
        for (int i = 0; i < 6; ++i)
            expected << QStringLiteral("11900,%1 %2").arg(2915 + 1000 * i).arg(right[i]);
        // The start and stop frequencies stand under the box at 1390 and 11580.
        expected << "1390,8100 " + below[0] << "11580,8100 " + below[1];
        QStringList printed;
        for (const PageCall& text : texts(9))
            printed << placed(text);
        QCOMPARE(printed.mid(0, expected.size()), expected);
    }

    void boxAndHorizontalGrid()
    {
        draw();
        const std::vector<PageCall> boxes = page->of(Kind::Rectangle);
        // One rectangle is the box, from 1500,3000 to 11800,8000, drawn with the 4-pixel pen.
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(QList<double>({boxes[0].x, boxes[0].y, boxes[0].x2, boxes[0].y2}),
                 QList<double>({1500, 3000, 11800, 8000}));
        QCOMPARE(boxes[0].penWidth, 4);
        // Full-width horizontal lines inside the box: the four rows between its top and bottom
        // edges.
        QList<double> rows;
        for (const PageCall& line : page->of(Kind::Line))
            if (line.y == line.y2 && line.x == 1500 && line.x2 == 11800) {
                rows << line.y;
                QCOMPARE(line.penWidth, 4);
            }
        QCOMPARE(rows, QList<double>({4000, 5000, 6000, 7000}));
    }

    void decadeGrid_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("stop");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<double>>("decadeEnds");  // the 10x line of each decade
        QTest::addColumn<QStringList>("labels");
        // Each decade spans 10300 / 3 = 3433.33 units, and nine lines (2x to 10x) make 27 for
        // three decades. The 10x lines fall at 1500 + 3433.33 × k: 4933.33, 8366.33 and 11799.33.
        QTest::newRow("20 Hz to 20 kHz") << QByteArray("20000E-3") << QByteArray("20000E+0") << 27
                                         << QList<double>{4933.33, 8366.33, 11799.33}
                                         << QStringList{"4833,8100  200", "8266,8100  2000"};
        // Only whole decades are drawn. A decade label stands 100 units left of the line it names,
        // at 4833 for the first and 8266 for the second.
        QTest::newRow("10 Hz to 20 kHz: the part decade is left out")
            << QByteArray("10000E-3") << QByteArray("20000E+0") << 27 << QList<double>{4933.33, 8366.33, 11799.33}
            << QStringList{"4833,8100  100", "8266,8100  1000"};
        // 20 Hz to 200 Hz is one decade of 9 lines, the last on the box's right edge at 11800, and
        // no label beyond the start and stop ones.
        QTest::newRow("one decade") << QByteArray("20000E-3") << QByteArray("20000E-2") << 9
                                    << QList<double>{11800} << QStringList{};
        // A start of 0, a stop below the start, or less than a decade gives no vertical lines and
        // no decade labels.
        QTest::newRow("20 Hz to 50 Hz: less than a decade")
            << QByteArray("20000E-3") << QByteArray("50000E-3") << 0 << QList<double>{} << QStringList{};
        QTest::newRow("start 0") << QByteArray("0E+0") << QByteArray("20000E+0") << 0 << QList<double>{}
                                 << QStringList{};
        QTest::newRow("stop below start") << QByteArray("20000E+0") << QByteArray("20000E-3") << 0
                                          << QList<double>{} << QStringList{};
    }
    void decadeGrid()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, stop);
        QFETCH(int, lines);
        QFETCH(QList<double>, decadeEnds);
        QFETCH(QStringList, labels);
        record.settings.startFrequencyText = start.toStdString();
        record.settings.stopFrequencyText = stop.toStdString();
        draw();

        const std::vector<PageCall> vertical = verticalGridLines();
        QCOMPARE(int(vertical.size()), lines);
        for (const PageCall& line : vertical) {
            QCOMPARE(line.penWidth, 4);
            // Every line falls strictly inside the box, with 0.01 of slack for the last line at
            // 11800.
            QVERIFY(line.x > 1500 && line.x < 11800.01);
        }
        // Each listed 10x line must be among the drawn ones, within the default tolerance.
        for (double end : decadeEnds) {
            const bool found = std::any_of(vertical.begin(), vertical.end(),
                                           [end](const PageCall& line) { return near(line.x, end); });
            QVERIFY2(found, qPrintable(QStringLiteral("no line at %1").arg(end)));
        }
        if (lines == 27)  // the 2x line of the first decade: 3433.33 x log10(2) into the box
            QVERIFY(near(vertical.front().x, 1500 + 10300.0 / 3 * std::log10(2.0)));

        QStringList printed;
        for (const PageCall& text : texts(9))
            if (text.y == 8100 && text.x != 1390 && text.x != 11580)
                printed << placed(text);
        QCOMPARE(printed, labels);
    }

    void curveShape_data()
    {
        // A plan of n steps draws n + 1 points, spaced 10300 / n with the fraction dropped: 10300
        // / 30 = 343.33 gives 343, and 10300 / 150 gives 68.
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<int>("points");  // drawn per curve
        QTest::addColumn<double>("spacing");
        QTest::newRow("10 per decade over 3 decades") << 30 << 31 << 343.0;
        QTest::newRow("50 per decade over 3 decades") << 150 << 151 << 68.0;
        // A single step draws two points, one at each side of the box: 1500 and 11800.
        QTest::newRow("a single step") << 1 << 2 << 10300.0;
        QTest::newRow("the full table") << 255 << 256 << 40.0;
        // 300 steps give a spacing of 34, but only the table's 256 entries are read, so 256 points
        // are drawn and the curve stops short of the right edge.
        QTest::newRow("a refused plan of 300 reads only the table") << 300 << 256 << 34.0;
    }
    void curveShape()
    {
        QFETCH(int, pointCount);
        QFETCH(int, points);
        QFETCH(double, spacing);
        record.settings.pointCount = std::uint16_t(pointCount);
        // The curves are drawn against the stored plan, so it is made from the settings first.
        record.sweepPlan = planOf(record.settings);
        // Flat at 0 dB and at half the THD scale; the last table entry stands out.
        for (SweepPoint& point : record.sweepTable)
            point = SweepPoint{1000, 1, 0.05};
        // Entry 255 is a level of 10, +20 dB, and a THD+N of 1, ten times the scale. Both are held
        // to the box's top at 3000.
        record.sweepTable[255] = SweepPoint{1000, 10, 1};
        draw();

        const auto drawn = curves();
        // Two curves are drawn: the response and the THD+N.
        QCOMPARE(drawn.size(), std::size_t(2));
        for (const auto& curve : drawn) {
            QCOMPARE(int(curve.size()), points);
            QVERIFY(curve.front().pixel);
            for (int i = 0; i < points; ++i) {
                QCOMPARE(curve[i].x, 1500 + i * spacing);
                QCOMPARE(curve[i].pixel, i == 0);
                QCOMPARE(curve[i].penWidth, 20);
            }
        }
        // The response scale runs from 10 dB to -40 dB over 5000 units, 100 per dB, so 0 dB lies
        // 1000 below the top at 4000.
        QCOMPARE(drawn[0][1].y, 4000.0);
        // THD+N 0.05 is half of the 0.1 scale, so it lies 2500 above the bottom at 8000: 5500.
        QCOMPARE(drawn[1][1].y, 5500.0);
        // The response solid, THD+N dashed: the two tell apart in black.
        for (int i = 1; i < points; ++i)
            QVERIFY(!drawn[0][i].dashed && drawn[1][i].dashed);
        if (points == 256) {  // the last entry of the table is drawn, on the top edge
            QCOMPARE(drawn[0].back().y, 3000.0);
            QCOMPARE(drawn[1].back().y, 3000.0);
        }
    }

    void noCurvesForPointCountZero()
    {
        // A plan of no steps: the entry in the table must still not be drawn.
        record.settings.pointCount = 0;
        record.sweepPlan = planOf(record.settings);
        record.sweepTable[0] = SweepPoint{20, 1, 0.01};
        draw();
        QCOMPARE(page->of(Kind::Pixel).size(), std::size_t(0));
        const auto drawn = curves();
        QCOMPARE(drawn.size(), std::size_t(1));  // the pen is set, then the curves are skipped
        QVERIFY(drawn.front().empty());
        QCOMPARE(page->calls.back().kind, Kind::End);
    }

    void curveHeights_data()
    {
        // The response is 20 log10 of the level over the output level of 1, at 100 units per dB
        // below 4000; THD+N is placed linearly from 0 at 8000 to 0.1 at 3000.
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("thd");
        QTest::addColumn<double>("responseY");
        QTest::addColumn<double>("thdY");
        QTest::newRow("the output level: 0 dB") << 1.0 << 0.0 << 4000.0 << 8000.0;
        // 20 log10(0.5) is -6.0206 dB, which is 602.06 units below 4000; a THD+N of 0.05 is 5500.
        QTest::newRow("half the output level: -6.02 dB") << 0.5 << 0.05 << 4602.06 << 5500.0;
        QTest::newRow("a reading of 0 prints at 0 dB") << 0.0 << 0.1 << 4000.0 << 3000.0;
        // A reading of 0 or less has no logarithm and is put at 0 dB. THD+N 0.025 is a quarter of
        // the scale: 8000 - 1250 = 6750.
        QTest::newRow("a negative reading prints at 0 dB") << -1.0 << 0.025 << 4000.0 << 6750.0;
        // +13 dB is 3 dB above the 10 dB top and is held to 3000; THD+N 0.2, over the 0.1 scale,
        // is held there too.
        QTest::newRow("3 dB above the top: on the top edge") << std::pow(10.0, 13.0 / 20) << 0.2 << 3000.0 << 3000.0;
        // 1e-4 is -80 dB, below -40, and is held to 8000; a negative THD+N is held to the bottom
        // as well.
        QTest::newRow("below the bottom: on the bottom edge") << 1e-4 << -0.01 << 8000.0 << 8000.0;
    }
    void curveHeights()
    {
        QFETCH(double, level);
        QFETCH(double, thd);
        QFETCH(double, responseY);
        QFETCH(double, thdY);
        record.settings.pointCount = 2;
        record.sweepPlan = planOf(record.settings);
        // Entries 1 and 2 hold the same reading, so the line from point 1 to point 2 is flat, as
        // the last two checks require.
        record.sweepTable[0] = SweepPoint{20, 1, 0};
        record.sweepTable[1] = SweepPoint{632, level, thd};
        record.sweepTable[2] = SweepPoint{20000, level, thd};
        draw();
        const auto drawn = curves();
        QCOMPARE(drawn.size(), std::size_t(2));
        QVERIFY2(near(drawn[0][1].y, responseY), qPrintable(QString::number(drawn[0][1].y)));
        QVERIFY2(near(drawn[1][1].y, thdY), qPrintable(QString::number(drawn[1][1].y)));
        QCOMPARE(drawn[0][2].y, drawn[0][1].y);
        QCOMPARE(drawn[1][2].y, drawn[1][1].y);
    }

    // A table cleared of its measurements (the plan read again from the
    // inputs): nothing was measured, so no curve is drawn at all.
    void noCurveAfterClearGraph()
    {
        record.sweepPlan = planOf(record.settings);
        for (std::size_t i = 0; i <= 30; ++i)
            record.sweepTable[i] = SweepPoint{20.0 * double(i + 1), 0.5, 0.05};
        record.clearMeasurements();
        // pointCount is set to 30 after the clear, so only the cleared readings can explain why no
        // curve is drawn.
        record.settings.pointCount = 30;
        draw();
        QCOMPARE(page->of(Kind::Pixel).size(), std::size_t(0));
        const auto drawn = curves();
        QCOMPARE(drawn.size(), std::size_t(1));  // the pen is set, then the curves are skipped
        QVERIFY(drawn.front().empty());
    }

    // Points not measured break the curve; the measured ones after a gap begin
    // again with a single pixel. The THD sweep that failed after point 1 ends there.
    void gapsInACurve()
    {
        // Four steps give 10300 / 4 = 2575 units between points.
        record.settings.pointCount = 4;
        record.sweepPlan = planOf(record.settings);
        record.sweepTable[0] = SweepPoint{20, 1, 0.05};
        record.sweepTable[1] = SweepPoint{25, std::nullopt, 0.05};
        record.sweepTable[2] = SweepPoint{31, 1, std::nullopt};
        record.sweepTable[3] = SweepPoint{40, 1, std::nullopt};
        draw();
        const auto drawn = curves();
        QCOMPARE(drawn.size(), std::size_t(2));
        // Response: point 0 is a pixel, point 1 is missing, point 2 starts again as a pixel, and
        // point 3 is a line to it. That makes three entries.
        QCOMPARE(drawn[0].size(), std::size_t(3));
        QVERIFY(drawn[0][0].pixel);
        QVERIFY(drawn[0][1].pixel);  // point 2, after the gap at 1
        QVERIFY(!drawn[0][2].pixel);
        // The restarted pixel is point 2, at 1500 + 2 × 2575.
        QCOMPARE(drawn[0][1].x, 1500 + 2 * 2575.0);
        // THD+N: a pixel at point 0 and a line to point 1; points 2 and 3 are missing, so the
        // curve ends there.
        QCOMPARE(drawn[1].size(), std::size_t(2));
        QVERIFY(drawn[1][0].pixel && !drawn[1][1].pixel);
    }

    // The page shows the plan the sweeps ran on and the level they were
    // measured against, not inputs edited since.
    void planOfTheStoredSweeps()
    {
        record.sweepPlan = planOf(record.settings);
        // The stored plan's output level of 2 V, not the setting, is what the readings are set
        // against.
        record.sweepPlan->outputLevel = 2;
        for (std::size_t i = 0; i <= 30; ++i)
            record.sweepTable[i] = SweepPoint{20.0, 2, 0.05};
        // The settings are edited after the sweep: they now differ from the stored plan in start,
        // stop, points per decade and level.
        record.settings.startFrequencyText = "10000E-2";  // edited: 100 Hz
        record.settings.stopFrequencyText = "50000E+0";
        record.settings.pointsPerDecade = 5;
        record.settings.outputLevel = 4;
        draw();
        QStringList printed;
        for (const PageCall& text : page->of(Kind::Text))
            printed << placed(text);
        QVERIFY(printed.contains(QStringLiteral("4250,1750 2.00")));  // Vrms of the sweeps
        QVERIFY(printed.contains(QStringLiteral("5900,1750 10")));    // their points per decade
        QVERIFY(printed.contains(QStringLiteral("1390,8100 20")));
        QVERIFY(printed.contains(QStringLiteral("11580,8100 20000")));
        // Flat at 0 dB against the sweeps' own 2 V.
        const auto drawn = curves();
        QCOMPARE(drawn.size(), std::size_t(2));
        QCOMPARE(drawn[0].size(), std::size_t(31));
        for (const DrawnPoint& point : drawn[0])
            QCOMPARE(point.y, 4000.0);
    }

    void degenerateScales_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("thdMax");
        // A response scale of no height and a THD+N scale of 0 both make a division by zero
        // possible; the points must still land inside the box.
        QTest::newRow("response scale of no height") << 0.0 << 0.0 << 0.1;
        QTest::newRow("THD scale 0") << 10.0 << -40.0 << 0.0;
        QTest::newRow("both") << -10.0 << -10.0 << 0.0;
    }
    void degenerateScales()
    {
        QFETCH(double, top);
        QFETCH(double, bottom);
        QFETCH(double, thdMax);
        record.settings.responseMaxScale = top;
        record.settings.responseMinScale = bottom;
        record.settings.thdScaleMax = thdMax;
        record.settings.pointCount = 3;
        record.sweepPlan = planOf(record.settings);
        // The readings mix a level of 0, THD+N of 0, and THD+N above any scale, so every clamp is
        // reached.
        record.sweepTable[0] = SweepPoint{20, 0.1, 0};
        record.sweepTable[1] = SweepPoint{60, 1, 0.01};
        record.sweepTable[2] = SweepPoint{200, 2, 0};
        record.sweepTable[3] = SweepPoint{600, 0, 1};
        draw();
        const auto drawn = curves();
        QCOMPARE(drawn.size(), std::size_t(2));
        for (const auto& curve : drawn) {
            // Three steps draw four points per curve, and none of them may be dropped.
            QCOMPARE(curve.size(), std::size_t(4));
            for (const DrawnPoint& point : curve)
                QVERIFY2(point.y >= 3000 && point.y <= 8000, qPrintable(QString::number(point.y)));
        }
    }

    // The certificate: the verdict beside the heading block, large and bold,
    // the run's identity under it, the limits' and masks' verdicts under the
    // graph, and the run in the footer. Without a run none of it.
    void certificate_data()
    {
        // Without a run, nothing of the certificate is drawn. With one, the verdict is PASS only
        // when every limit and mask passed, FAIL when any one failed, and UNTESTED when none were
        // given.
        QTest::addColumn<bool>("withRun");
        QTest::addColumn<std::vector<JudgedLimit>>("limits");
        QTest::addColumn<std::vector<JudgedMask>>("masks");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QStringList>("underGraph");
        const JudgedLimit gain = limitOf("gain-min", ">=", "19.979", "10", true);
        const JudgedLimit thd = limitOf("thd-max", "<=", "0.0046", "0.01", true);
        const JudgedLimit thdFailed = limitOf("thd-max", "<=", "0.0146", "0.01", false);
        // A mask is its name, whether it passed, the number of points judged, and its failures.
        const JudgedMask maskPassed{"response-mask", true, 31, {}};
        // Each failure is a frequency, the value measured, a low bound and a high bound.
        const JudgedMask maskFailed{"response-mask", false, 31,
                                    {{5000, -6.2, -1.0, 1.0}, {10000, -9.5, -1.0, 1.0}, {20000, -14, -1.0, 1.0}}};
        // The heading under the graph names the limits file by its last path part, taken from
        // limitsPath. The lines follow it at 8720, 8890 and 9060, 170 apart.
        const QString heading = QStringLiteral("1500,8520 Limits and masks of amp-100.ini:");
        // A limit line reads verdict, name, measured value, relation and limit; a mask that passed
        // adds its point count.
        QTest::newRow("passed") << true << std::vector{gain, thd} << std::vector{maskPassed} << "PASS"
                                << QStringList{heading, "1500,8720 PASS gain-min 19.979 >= 10",
                                               "1500,8890 PASS thd-max 0.0046 <= 0.01",
                                               "1500,9060 PASS response-mask (31 points)"};
        QTest::newRow("failed by a limit") << true << std::vector{gain, thdFailed} << std::vector<JudgedMask>{}
                                           << "FAIL"
                                           << QStringList{heading, "1500,8720 PASS gain-min 19.979 >= 10",
                                                          "1500,8890 FAIL thd-max 0.0146 <= 0.01"};
        QTest::newRow("failed by a mask")
            << true << std::vector{gain} << std::vector{maskFailed} << "FAIL"
            << QStringList{heading, "1500,8720 PASS gain-min 19.979 >= 10",
                           "1500,8890 FAIL response-mask: 3 points outside, first at 5000 Hz -6.2 dB below -1"};
        // With nothing to judge, one sentence takes the place of the heading and the lines.
        QTest::newRow("untested") << true << std::vector<JudgedLimit>{} << std::vector<JudgedMask>{} << "UNTESTED"
                                  << QStringList{"1500,8520 No limits or masks were given: the run is untested."};
        QTest::newRow("no run") << false << std::vector<JudgedLimit>{} << std::vector<JudgedMask>{} << QString()
                                << QStringList{};
    }
    void certificate()
    {
        QFETCH(bool, withRun);
        QFETCH(std::vector<JudgedLimit>, limits);
        QFETCH(std::vector<JudgedMask>, masks);
        QFETCH(QString, verdict);
        QFETCH(QStringList, underGraph);
        const RunRecord judged = runOf(limits, masks);
        // The same record is drawn with or without the judged run.
        draw(withRun ? &judged : nullptr);

        const std::vector<PageCall> large = texts(24);
        if (withRun) {
            QCOMPARE(large.size(), std::size_t(1));
            // The verdict is the only 24-point text, set bold at 7000,625, beside the heading
            // block.
            QCOMPARE(placed(large.front()), "7000,625 " + verdict);
            QVERIFY(large.front().font.bold);
            // The run's identity: labels at 7000, values at 8200, in rows 225 apart from 1075. The
            // analyzer row is the link text that reportLinkText makes.
            QCOMPARE(printedWithin(7000, 1000, 13300, 2200),
                     (QStringList{"7000,1075 Run ID:", "8200,1075 3f2b8c1e-5d4a-4e6b-9c7d-0a1b2c3d4e5f",
                                  "7000,1300 Operator:", "8200,1300 Dana", "7000,1525 Station:",
                                  "8200,1525 bench-3", "7000,1750 Analyzer:",
                                  "8200,1750 HP 8903B at GPIB 28 via serial /dev/ttyUSB0", "7000,1975 Test plan:",
                                  "8200,1975 AMP-100 final test"}));
            // The footer carries the run ID and verdict at x 4000, on the same baseline as the
            // version at 1500.
            QCOMPARE(page->textsAt(4000, 9780),
                     QStringList{"Run ID 3f2b8c1e-5d4a-4e6b-9c7d-0a1b2c3d4e5f: " + verdict});
            // The run's own version, which made the measurements.
            QCOMPARE(page->textsAt(1500, 9780), QStringList{QStringLiteral("Tessavox 4.2.0")});
        } else {
            QVERIFY(large.empty());
            QCOMPARE(printedWithin(7000, 600, 13300, 2200), QStringList{});
            QCOMPARE(page->textsAt(4000, 9780), QStringList{});
            // Without a run a version text still stands in the footer; only its prefix is checked.
            QCOMPARE(page->textsAt(1500, 9780).size(), 1);
            QVERIFY(page->textsAt(1500, 9780).front().startsWith(QLatin1String("Tessavox ")));
        }
        // Below the graph, from 8500 on, stand only the limits' and masks' lines.
        QCOMPARE(printedWithin(0, 8500, 13300, 9700), underGraph);
        // The parts that need no run are there either way.
        for (const QString& text : {QStringLiteral("400,2750 Response (dB)"), QStringLiteral("11900,2750 THD+N (%)"),
                                    QStringLiteral("1980,8300 Response (dB), left scale")})
            QVERIFY2(printedWithin(0, 0, 13300, 10000).contains(text), qPrintable(text));
        // The band is one unit high at y 8300, the line of the axis titles; its last word is the
        // frequency axis title.
        QVERIFY(printedWithin(9000, 8300, 11800, 8301).join(' ').endsWith(QLatin1String(" Frequency (Hz)")));
        // The page number is the last text drawn.
        QCOMPARE(page->of(Kind::Text).back().text, QStringLiteral("Page 1 of 1"));
    }

    // Long texts of the certificate stop short of the next field or the
    // margin with an ellipsis; the heading block's model and serial stop
    // short of the certificate, but only where one stands beside them.
    void longTextsAreCutShort_data()
    {
        // The room is the width a text may take from its x: 5000 for the certificate's values at
        // 8200, 4350 for the model at 2500, and 5800 for a limit line at 1500.
        QTest::addColumn<QString>("field");  // operator, plan, station, model, limit
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("room");
        const QString longName = QString(QStringLiteral("Technician of the second shift, ")).repeated(4);
        QTest::newRow("operator") << "operator" << longName << 8200.0 << 1300.0 << 5000.0;
        QTest::newRow("test plan") << "plan" << longName << 8200.0 << 1975.0 << 5000.0;
        // Characters beyond the BMP are surrogate pairs in a QString, so a cut in the wrong place
        // would split one.
        QTest::newRow("station of characters beyond the BMP")
            << "station" << QString::fromUtf8("\xF0\x9F\x94\x8A").repeated(60) << 8200.0 << 1525.0 << 5000.0;
        // The model is cut only because a certificate stands to its right; without a run it prints
        // whole.
        QTest::newRow("model beside the certificate") << "model" << longName << 2500.0 << 1075.0 << 4350.0;
        // A limit text of 200 digits overruns the left column.
        QTest::newRow("a limit line in the left column")
            << "limit" << QString(QLatin1Char('9')).repeated(200) << 1500.0 << 8720.0 << 5800.0;
    }
    void longTextsAreCutShort()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, room);
        const std::string utf8 = text.toStdString();
        RunRecord judged = runOf({limitOf("gain-min", ">=", "19.979", "10", true)});
        if (field == QLatin1String("operator"))
            judged.operatorName = utf8;
        else if (field == QLatin1String("plan"))
            judged.planName = utf8;
        else if (field == QLatin1String("station"))
            judged.station = utf8;
        else if (field == QLatin1String("model"))
            dut.model = utf8;
        else
            judged.limits.front().limitText = utf8;
        draw(&judged);
        const QStringList printed = page->textsAt(x, y);
        QCOMPARE(printed.size(), 1);
        const PageCall call = *std::find_if(page->calls.begin(), page->calls.end(), [&](const PageCall& c) {
            return c.kind == Kind::Text && c.x == x && c.y == y;
        });
        const QString shown = printed.front();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(page->textWidth(shown, call.font) <= room, qPrintable(shown));
        const QString kept = shown.chopped(1);
        // The kept text is not empty and never ends on half of a surrogate pair.
        QVERIFY(!kept.isEmpty() && !kept.back().isHighSurrogate());
        const QString whole = field == QLatin1String("limit") ? "PASS gain-min 19.979 >= " + text : text;
        QVERIFY2(whole.startsWith(kept), qPrintable(kept));
        // Cut as short as it must be, and no shorter: one more character would not fit.
        const QString next = whole.mid(kept.size(), whole.at(kept.size()).isHighSurrogate() ? 2 : 1);
        // Adding one more character to the ellipsis overruns the room, which shows the cut kept as
        // much as fits.
        QVERIFY(page->textWidth(kept + next + QChar(0x2026), call.font) > room);

        // Without a run the model is printed whole, as it always was.
        if (field == QLatin1String("model")) {
            // A new page, so textsAt sees only the draw without a run.
            page = std::make_unique<RecordingPage>();
            draw();
            QCOMPARE(page->textsAt(x, y), QStringList{text});
        }
    }

    // A mask's verdict in one short line.
    void maskLines_data()
    {
        // Each failure row is x, value, low and high; NaN stands for a bound the mask does not
        // have.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<int>("points");
        QTest::addColumn<QList<QList<double>>>("failures");  // x, value, low (nan: none), high (nan: none)
        QTest::addColumn<QString>("line");
        const double none = std::nan("");
        // A mask that passed prints its point count, in the singular for one point.
        QTest::newRow("passed") << "response-mask" << true << 31 << QList<QList<double>>{}
                                << "PASS response-mask (31 points)";
        QTest::newRow("passed on one point") << "power-thd-mask" << true << 1 << QList<QList<double>>{}
                                             << "PASS power-thd-mask (1 point)";
        // The first failure is the one named, and "below" follows from the value being under its
        // low bound: -6.2 under -1.
        QTest::newRow("below the low bound")
            << "response-mask" << false << 31
            << QList<QList<double>>{{5000, -6.2, -1, 1}, {10000, -9.51, -1, 1}, {20000, -14, -1, 1}}
            << "FAIL response-mask: 3 points outside, first at 5000 Hz -6.2 dB below -1";
        // With one failure "first" is dropped, and a value over the high bound reads "above".
        QTest::newRow("above the high bound, one point")
            << "response-mask" << false << 31 << QList<QList<double>>{{20, 1.25, none, 1}}
            << "FAIL response-mask: 1 point outside, at 20 Hz 1.25 dB above 1";
        // A frequency prints as a whole number (12589.254 gives 12589) and a THD+N value in
        // percent, here 0.0123.
        QTest::newRow("THD+N against frequency")
            << "thd-mask" << false << 31 << QList<QList<double>>{{12589.254, 0.012345, none, 0.01}}
            << "FAIL thd-mask: 1 point outside, at 12589 Hz 0.0123 % above 0.01";
        // The x of a power mask is in watts: 63.214 prints as 63.2 W.
        QTest::newRow("THD+N against power")
            << "power-thd-mask" << false << 12 << QList<QList<double>>{{63.214, 1.5, none, 1}, {80, 3, none, 1}}
            << "FAIL power-thd-mask: 2 points outside, first at 63.2 W 1.5 % above 1";
        // A failed mask with no points judged says that nothing was measured within its span.
        QTest::newRow("nothing measured within its span")
            << "thd-mask" << false << 0 << QList<QList<double>>{}
            << "FAIL thd-mask: no measured point within its span";
    }
    void maskLines()
    {
        QFETCH(QString, name);
        QFETCH(bool, passed);
        QFETCH(int, points);
        QFETCH(QList<QList<double>>, failures);
        QFETCH(QString, line);
        JudgedMask mask{name.toStdString(), passed, std::size_t(points), {}};
        // NaN becomes an empty bound.
        const auto bound = [](double value) { return std::isnan(value) ? std::nullopt : std::optional(value); };
        for (const QList<double>& f : failures)
            mask.failures.push_back({f[0], f[1], bound(f[2]), bound(f[3])});
        QCOMPARE(QString::fromStdString(reportMaskLine(mask)), line);
    }

    void linkTexts_data()
    {
        // The text is built from the driver, where it points, and the GPIB address.
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("text");
        // "port" and "serial" both read as serial, followed by where.
        QTest::newRow("a named port") << "port" << "/dev/ttyUSB0" << 28 << false
                                      << "HP 8903B at GPIB 28 via serial /dev/ttyUSB0";
        QTest::newRow("the n-th serial controller") << "serial" << "device 0" << 5 << false
                                                    << "HP 8903B at GPIB 5 via serial device 0";
        QTest::newRow("D2XX") << "d2xx" << "device 1" << 28 << false << "HP 8903B at GPIB 28 via D2XX device 1";
        QTest::newRow("over the network") << "tcp" << "10.0.0.7:1234" << 28 << false
                                          << "HP 8903B at GPIB 28 via TCP 10.0.0.7:1234";
        // With no driver and no place, the "via" part is dropped.
        QTest::newRow("not known") << "" << "" << 28 << false << "HP 8903B at GPIB 28";
        // A simulated link reads only "simulated bench", whatever the address.
        QTest::newRow("the built-in simulator") << "simulator" << "built-in" << 28 << true << "simulated bench";
    }
    void linkTexts()
    {
        QFETCH(QString, driver);
        QFETCH(QString, where);
        QFETCH(int, address);
        QFETCH(bool, simulated);
        QFETCH(QString, text);
        const RunLink link{driver.toStdString(), where.toStdString(), address, simulated};
        QCOMPARE(QString::fromStdString(reportLinkText(link)), text);
    }

    // A power limit judged on a sweep that met an output it could not
    // believe reads as the batch run printed it, with the reason.
    void limitLineKeepsTheRecordsDoubt()
    {
        PowerSweep& sweep = record.powerSweep.emplace();
        // ImplausibleOutput marks the sweep as ended on an output it could not believe.
        sweep.end = PowerSweepEnd::ImplausibleOutput;
        sweep.steps.push_back(PowerStep{0.005, 0.1, 0.1});
        sweep.steps.push_back(PowerStep{0.0063, 20.0, std::nullopt});
        // The fields are name, relation, measured text, measured number (none here), limit text,
        // limit number, and passed.
        const JudgedLimit limit{"power-1pct-min", ">=", "not reached", std::nullopt, "60", 60, false};
        // The step named is the sweep's second and last one, counted from 1, so the reason reads
        // "at step 2".
        QCOMPARE(QString::fromStdString(reportLimitLine(limit, record)),
                 QStringLiteral("FAIL power-1pct-min not reached >= 60 (power sweep implausible at step 2)"));
        // Ended by the stop THD+N, the sweep gives no reason to add.
        record.powerSweep->end = PowerSweepEnd::StopThd;
        QCOMPARE(QString::fromStdString(reportLimitLine(limit, record)),
                 QStringLiteral("FAIL power-1pct-min not reached >= 60"));
    }

    // The two-page report of a limited run, printed to a PDF file and read
    // back: the verdict, the limits and the run ID, and the pages numbered.
    void printedCertificate()
    {
        // The test needs both poppler tools and skips without them.
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdfinfo.isEmpty() || pdftotext.isEmpty())
            QSKIP("pdfinfo and pdftotext (poppler-utils) are needed to read the printed pages back");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
        record.gain = 19.979;
        record.sweepPlan = planOf(record.settings);
        for (std::size_t i = 0; i <= 30; ++i)
            record.sweepTable[i] = SweepPoint{20.0 * double(i + 1), 1 - double(i) / 100, 0.002 * double(i)};
        PowerSweep& sweep = record.powerSweep.emplace();
        sweep.end = PowerSweepEnd::StopThd;
        // Every step has a THD+N value, so the second page has a curve to draw.
        for (const auto& [output, thd] : {std::pair{1.0, 0.05}, std::pair{20.0, 1.0}, std::pair{30.0, 12.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        RunRecord judged = runOf({limitOf("gain-min", ">=", "19.979", "10", true),
                               limitOf("thd-max", "<=", "0.06", "0.05", false)},
                              {JudgedMask{"response-mask", true, 31, {}}});
        // An operator name of 200 letters overruns its room in the certificate, so it must be cut
        // with an ellipsis.
        judged.operatorName = std::string(200, 'O');
        // reportPdf returns the PDF's bytes, and the test writes them to the file itself before
        // the tools read it.
        const QByteArray bytes = reportPdf(record, dut, pdf, &judged);
        QVERIFY(bytes.startsWith("%PDF"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        const std::optional<QString> info = run(pdfinfo, {pdf});
        QVERIFY(info);
        // A power sweep in the record makes a second page, so pdfinfo must report two pages.
        QVERIFY2(info->contains(QRegularExpression(QStringLiteral("^Pages:\\s+2$"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(*info));
        // -f and -l pick a single page, and "-" sends the text to stdout. A failed run gives an
        // empty string, so the checks that follow fail and show the text.
        const auto pageText = [&](int number) {
            const QString n = QString::number(number);
            return run(pdftotext, {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")})
                .value_or(QString());
        };
        const QString first = pageText(1);
        const QString second = pageText(2);
        const QString runId = QStringLiteral("3f2b8c1e-5d4a-4e6b-9c7d-0a1b2c3d4e5f");
        // The first page holds the whole certificate, the graph's axis titles, and the footer with
        // the run's version and "Page 1 of 2".
        for (const QString& text : {QStringLiteral("FAIL"), QStringLiteral("PASS gain-min 19.979 >= 10"),
                                    QStringLiteral("FAIL thd-max 0.06 <= 0.05"),
                                    QStringLiteral("PASS response-mask (31 points)"), runId,
                                    QStringLiteral("HP 8903B at GPIB 28 via serial /dev/ttyUSB0"),
                                    QStringLiteral("AMP-100 final test"), QStringLiteral("Frequency (Hz)"),
                                    QStringLiteral("Response (dB), left scale"), QStringLiteral("Page 1 of 2"),
                                    QStringLiteral("Tessavox 4.2.0")})
            QVERIFY2(first.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + first));
        // The operator's long name is cut short before the margin.
        QVERIFY2(first.contains(QRegularExpression(QStringLiteral("OOOO\u2026"))), qPrintable(first));
        // The full 200-letter name never appears.
        QVERIFY(!first.contains(QString(200, QLatin1Char('O'))));
        for (const QString& text : {QStringLiteral("THD+N against Output Power"), QStringLiteral("Output power (W)"),
                                    "Run ID " + runId + ": FAIL", QStringLiteral("Page 2 of 2")})
            QVERIFY2(second.contains(text), qPrintable(text + QStringLiteral(" not in:\n") + second));
        // The second page carries its own number only.
        QVERIFY(!second.contains(QStringLiteral("Page 1 of 2")));
    }

    void printerChoiceDeclined_data()
    {
        // An empty answer means the choice was cancelled; a printer name or a file URL is taken as
        // where the report goes.
        QTest::addColumn<QString>("answer");   // "<missing>" stands for a PDF in a missing folder
        QTest::addColumn<bool>("reported");
        QTest::newRow("cancelled") << QString() << false;
        QTest::newRow("a printer that is not there") << QStringLiteral("No Such Printer 8903") << true;
        QTest::newRow("a PDF file in a missing folder") << QStringLiteral("<missing>") << true;
    }
    void printerChoiceDeclined()
    {
        QFETCH(QString, answer);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString previous = QDir::currentPath();
        // The working folder is the temporary one, so any file the print leaves by accident shows
        // up in the empty-folder check.
        QDir::setCurrent(dir.path());
        const QString missing = dir.filePath(QStringLiteral("gone/report.pdf"));
        if (answer == QLatin1String("<missing>"))
            answer = QUrl::fromLocalFile(missing).toString();
        int asked = 0;
        bool withPrinter = false;
        QStringList messages;
        // The hook records messages and counts printer choices. It answers only the printer
        // choice, with the row's answer, and returns empty text to every other prompt.
        platform::setPromptHook([&](const platform::Prompt& prompt) {
            if (prompt.kind == platform::Prompt::Kind::Message)
                messages << prompt.text;
            if (prompt.kind != platform::Prompt::Kind::PrinterChoice)
                return QString();
            ++asked;
            // The printer choice must come with a printer object.
            withPrinter = prompt.printer != nullptr;
            return answer;
        });
        printReport(record, dut);
        // The working folder is restored before any check, so a failing check cannot leave it
        // changed for later tests.
        QDir::setCurrent(previous);
        QCOMPARE(asked, 1);
        QVERIFY(withPrinter);
        // Neither a cancel nor a failed print leaves any file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
        // A report that cannot go out says so, naming where it was to go; a
        // cancelled choice says nothing.
        QCOMPARE(messages.size(), reported ? 1 : 0);
        if (reported) {
            const QStringList lines = messages.first().split(QLatin1Char('\n'));
            QCOMPARE(lines.value(0), QStringLiteral("The report could not be printed:"));
            // The message's second line names the path or printer the report was to go to.
            QCOMPARE(lines.value(1), answer.startsWith(QLatin1String("file:")) ? missing : answer);
        }
    }

    // A PDF file that cannot be written whole, on a full disk or where a named
    // pipe stands: an earlier report of that name is as it was, the pipe stays
    // a pipe with nothing written into it, and the message says why.
    void unwritablePdf_data()
    {
        QTest::addColumn<QString>("target");  // "full disk", "new on a full disk" or "pipe"
        QTest::addColumn<QString>("reason");
        QTest::newRow("over an earlier report, disk full") << "full disk" << "File too large";
        QTest::newRow("a new report, disk full") << "new on a full disk" << "File too large";
        QTest::newRow("a named pipe") << "pipe" << "It is not a plain file; nothing was written to it.";
    }
    void unwritablePdf()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        // The earlier report's bytes must read back unchanged after the failed write.
        const QByteArray earlier = "%PDF-1.4 an earlier report, which must survive\n%%EOF\n";
        int reader = -1;
        // The guard closes the pipe's read end on every way out, including a failed check.
        auto closeReader = qScopeGuard([&] {
            if (reader != -1)
                ::close(reader);
        });
        if (target == QLatin1String("full disk")) {
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(earlier), earlier.size());
        } else if (target == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(pdf).constData(), 0600), 0);
            // A non-blocking open of the read end returns at once without a writer, and holding it
            // open lets the read below show whether any byte arrived.
            reader = ::open(QFile::encodeName(pdf).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(reader != -1);
        }
        QStringList messages;
        platform::setPromptHook([&](const platform::Prompt& prompt) {
            if (prompt.kind == platform::Prompt::Kind::Message)
                messages << prompt.text;
            return prompt.kind == platform::Prompt::Kind::PrinterChoice ? QUrl::fromLocalFile(pdf).toString()
                                                                         : QString();
        });
        {
            // The file size limit is held by an object that lives only in this inner block, so the
            // checks after it run outside it; active() confirms the limit took hold.
            std::optional<FileSizeLimit> full;
            // The pipe is refused for what it is, so it needs no size limit.
            if (target != QLatin1String("pipe"))
                QVERIFY(full.emplace(1024).active());
            printReport(record, dut);
        }
        // The message is the header line, the path, and the reason, one to a line.
        QCOMPARE(messages, QStringList{QStringLiteral("The report could not be printed:\n%1\n%2").arg(pdf, reason)});
        if (target == QLatin1String("full disk")) {
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), earlier);
        }
        if (target == QLatin1String("pipe")) {
            struct stat status {};
            QCOMPARE(::lstat(QFile::encodeName(pdf).constData(), &status), 0);
            QVERIFY(S_ISFIFO(status.st_mode));
            char byte = 0;
            QVERIFY2(::read(reader, &byte, 1) <= 0, "bytes were written into the pipe");
        }
        const QStringList left =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
        // A new report on a full disk leaves no file at all; over an earlier report, only the old
        // file remains, and the pipe is left as a pipe.
        QCOMPARE(left, target == QLatin1String("new on a full disk") ? QStringList{} : QStringList{"report.pdf"});
    }

    void realPrinterDialogCancelled()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        bool seen = false;
        // pageRange starts true and toFile false, so the checks pass only if the dialog was seen
        // and its options were read.
        bool pageRange = true;
        bool toFile = false;
        QTimer driver;
        // The timer looks every 20 ms for a visible print dialog. It handles the first one only:
        // it reads two of its options, then rejects it.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QPrintDialog*>(widget);
                if (dialog && dialog->isVisible() && !seen) {
                    seen = true;
                    pageRange = dialog->testOption(QAbstractPrintDialog::PrintPageRange);
                    toFile = dialog->testOption(QAbstractPrintDialog::PrintToFile);
                    // The reject is queued, so it runs after the timer's slot returns, inside the
                    // dialog's own event loop.
                    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                }
            }
        });
        driver.start(20);
        // printReport blocks while the dialog is open; the timer's events still run, so the dialog
        // is found and closed.
        printReport(record, dut);
        driver.stop();
        QDir::setCurrent(previous);
        QVERIFY(seen);
        QVERIFY(!pageRange);
        QVERIFY(toFile);
        // A cancelled dialog leaves no file in the working folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    }


    // No power sweep: the one page as ever, and no second page.
    void noPowerPageWithoutAPowerSweep_data()
    {
        QTest::addColumn<bool>("begun");
        QTest::newRow("none made") << false;
        // A sweep begun with no step in it draws no second page.
        QTest::newRow("begun, no step in") << true;
    }
    void noPowerPageWithoutAPowerSweep()
    {
        QFETCH(bool, begun);
        if (begun)
            record.powerSweep.emplace();
        draw();
        QVERIFY(page->of(Kind::NewPage).empty());
        const std::vector<PageCall> first = page->calls;
        page = std::make_unique<RecordingPage>();
        record.powerSweep.reset();
        draw();
        // The page is drawn with the same number of calls as with no sweep at all.
        QCOMPARE(page->calls.size(), first.size());
    }

    // After a power sweep the first page is drawn as without one, then a
    // second page holds the sweep: its settings and figures, and THD+N against
    // power on logarithmic axes in the first page's box.
    void powerPage()
    {
        draw();
        const std::vector<PageCall> firstAlone = page->calls;
        page = std::make_unique<RecordingPage>();
        PowerSweep& sweep = record.powerSweep.emplace();
        sweep.loadOhms = 8;
        sweep.stopThdPercent = 10;
        // Output volts squared over 8 ohms: 0.08 / 8 = 0.01 W, 80 / 8 = 10 W, 800 / 8 = 100 W and
        // 1600 / 8 = 200 W.
        sweep.end = PowerSweepEnd::StopThd;
        // 0.2828 V is 10 mW, 8.944 V 10 W, 28.284 V 100 W.
        for (const auto& [output, thd] : {std::pair{std::sqrt(0.08), 0.1}, std::pair{std::sqrt(80.0), 0.01},
                                          std::pair{std::sqrt(800.0), 1.0}, std::pair{std::sqrt(1600.0), 20.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        draw();
        const std::vector<PageCall>& calls = page->calls;
        const auto newPage = std::find_if(calls.begin(), calls.end(),
                                          [](const PageCall& call) { return call.kind == Kind::NewPage; });
        QVERIFY(newPage != calls.end());
        QCOMPARE(page->of(Kind::NewPage).size(), std::size_t(1));
        QCOMPARE(page->of(Kind::End).size(), std::size_t(1));
        QCOMPARE(calls.back().kind, Kind::End);
        // The first page, call for call, but for the count of pages.
        QCOMPARE(std::size_t(newPage - calls.begin()), firstAlone.size() - 1);
        for (std::size_t i = 0; i + 1 < firstAlone.size(); ++i) {
            QCOMPARE(calls[i].kind, firstAlone[i].kind);
            QCOMPARE(calls[i].x, firstAlone[i].x);
            QCOMPARE(calls[i].y, firstAlone[i].y);
            // The only change to the first page is its count of pages.
            if (firstAlone[i].text == QLatin1String("Page 1 of 1"))
                QCOMPARE(calls[i].text, QStringLiteral("Page 1 of 2"));
            else
                QCOMPARE(calls[i].text, firstAlone[i].text);
        }

        // The second page's calls: everything after NewPage.
        std::vector<PageCall> second(newPage + 1, calls.end());
        const auto textAt = [&](double x, double y) {
            QStringList found;
            for (const PageCall& call : second)
                if (call.kind == Kind::Text && call.x == x && call.y == y)
                    found << call.text;
            return found.join(QLatin1Char('|'));
        };
        // The second page's rows start at 400 and stand 225 apart.
        const auto row = [](int r) { return 400.0 + 225 * r; };
        QCOMPARE(textAt(1500, 200), QStringLiteral("Test Bench Results"));
        QCOMPARE(textAt(1500, row(1)), QStringLiteral("THD+N against Output Power"));
        QCOMPARE(textAt(3800, row(2)), QStringLiteral("03-05-2026"));
        QCOMPARE(textAt(3800, row(3)), QStringLiteral("AMP-100"));
        QCOMPARE(textAt(3800, row(4)), QStringLiteral("SN 0042"));
        // 1 % lies midway between 10 W and 100 W on both axes, 10 % likewise
        // between 100 W and 200 W.
        QCOMPARE(textAt(1500, row(5)), QStringLiteral("Power at 1% THD+N:"));
        QCOMPARE(textAt(3800, row(5)), QStringLiteral("100.00 W"));
        // On log axes between 100 W at 1 % and 200 W at 20 %, 10 % lies log10(10) / log10(20) =
        // 0.769 of the way, so power is 100 × 2^0.769, about 170.4 W.
        const double at10 = 100 * std::pow(2.0, std::log10(10.0) / std::log10(20.0));
        QCOMPARE(textAt(3800, row(6)), QString::fromStdString(formatNumber(at10, "#0.00")) + QStringLiteral(" W"));
        QCOMPARE(textAt(3800, row(7)), QStringLiteral("THD+N reached the stop value"));
        QCOMPARE(textAt(3800, row(8)), QStringLiteral("4"));
        QCOMPARE(textAt(8400, row(5)), QStringLiteral("1000 Hz"));
        QCOMPARE(textAt(8400, row(6)), QStringLiteral("8 ohms"));
        QCOMPARE(textAt(8400, row(7)), QStringLiteral("10 %"));
        // No maximum power was set in the sweep.
        QCOMPARE(textAt(8400, row(8)), QStringLiteral("none"));
        // THD+N decades down the left, 100 % at the box's top.
        QCOMPARE(textAt(770, 3000 - 85), QStringLiteral("100%"));
        QCOMPARE(textAt(770, 8000 - 85), QStringLiteral("0.001%"));
        // From 10 mW to 1 kW: five decades of 2060 units.
        QCOMPARE(textAt(1500 - 150, 8100), QStringLiteral("0.01 W"));
        QCOMPARE(textAt(11800 - 150, 8100), QStringLiteral("1000 W"));

        // The curve, at the curve pen, through each step.
        std::vector<PageCall> curve;
        // Only calls made while the 20-pixel pen is set belong to the curve; any other pen width
        // ends it.
        bool inCurve = false;
        for (const PageCall& call : second) {
            if (call.kind == Kind::PenWidth)
                inCurve = call.penWidth == 20;
            else if (inCurve && (call.kind == Kind::Pixel || call.kind == Kind::Line))
                curve.push_back(call);
        }
        // Four steps give a starting pixel and three lines.
        QCOMPARE(int(curve.size()), 4);
        QCOMPARE(curve[0].kind, Kind::Pixel);
        // A decade is 10300 / 5 = 2060 units, and x = 1500 + 2060 × (log10 W + 2), so 0.01 W falls
        // at 1500.
        const double decade = (11800 - 1500) / 5.0;
        const auto expectX = [&](double watts) { return 1500 + decade * (std::log10(watts) + 2); };
        // y = 8000 - 1000 × (log10 THD+N + 3): 0.1 % gives 6000, and 20 % gives about 3699.
        const auto expectY = [](double thd) { return 8000 - 1000 * (std::log10(thd) + 3); };
        QVERIFY(near(curve[0].x, expectX(0.01)) && near(curve[0].y, expectY(0.1)));
        QVERIFY(near(curve[1].x2, expectX(10)) && near(curve[1].y2, expectY(0.01)));
        QVERIFY(near(curve[2].x2, expectX(100)) && near(curve[2].y2, expectY(1)));
        QVERIFY(near(curve[3].x2, expectX(200)) && near(curve[3].y2, expectY(20)));
        for (const PageCall& call : curve)
            QCOMPARE(call.penWidth, 20);
    }

    // Figures the sweep did not reach say so; a maximum power is shown.
    void powerPageOfAShortSweep()
    {
        // One step at a 0.1 V output is about 1.25 mW into 8 ohms, far short of either figure.
        PowerSweep& sweep = record.powerSweep.emplace();
        sweep.maxPowerW = 50;
        sweep.end = PowerSweepEnd::MaxPower;
        sweep.steps.push_back(PowerStep{0.005, 0.1, 0.1});
        draw();
        const auto rowTexts = [&](double x, int r) { return page->textsAt(x, 400.0 + 225 * r); };
        // Rows 5 and 6 hold the powers at 1 % and 10 % THD+N; neither was reached.
        QVERIFY(rowTexts(3800, 5).contains(QStringLiteral("not reached")));
        QVERIFY(rowTexts(3800, 6).contains(QStringLiteral("not reached")));
        QVERIFY(rowTexts(3800, 7).contains(QStringLiteral("the maximum power")));
        // With a maximum power set, row 8 of the right column shows it instead of "none".
        QVERIFY(rowTexts(8400, 8).contains(QStringLiteral("50 W")));
    }

    // A sweep ended by an amplifier it could not believe, or by a step past
    // the maximum power, says so; the step that ended it gives no figure.
    void powerPageOfAnAmplifierThatMisbehaved_data()
    {
        QTest::addColumn<PowerSweepEnd>("end");
        QTest::addColumn<QString>("endedBy");
        QTest::newRow("implausible output") << PowerSweepEnd::ImplausibleOutput << "an implausible output level";
        QTest::newRow("a step past the maximum") << PowerSweepEnd::MaxPowerPassed << "a step past the maximum power";
    }
    void powerPageOfAnAmplifierThatMisbehaved()
    {
        QFETCH(PowerSweepEnd, end);
        QFETCH(QString, endedBy);
        PowerSweep& sweep = record.powerSweep.emplace();
        sweep.maxPowerW = 50;
        sweep.end = end;
        sweep.steps.push_back(PowerStep{0.005, 0.1, 0.1});
        // The second step has no THD+N, so it gives no figure.
        sweep.steps.push_back(PowerStep{0.0063, 20.0, std::nullopt});
        draw();
        const auto rowTexts = [&](double x, int r) { return page->textsAt(x, 400.0 + 225 * r); };
        QVERIFY(rowTexts(3800, 5).contains(QStringLiteral("not reached")));
        QVERIFY(rowTexts(3800, 7).contains(endedBy));
        // The step count includes the step that ended the sweep.
        QVERIFY(rowTexts(3800, 8).contains(QStringLiteral("2")));
    }

    // A power sweep prints as a second page of the same PDF file.
    void printedPdfWithAPowerPage()
    {
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdfinfo.isEmpty() || pdftotext.isEmpty())
            QSKIP("pdfinfo and pdftotext (poppler-utils) are needed to read the printed pages back");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        PowerSweep& sweep = record.powerSweep.emplace();
        sweep.end = PowerSweepEnd::StopThd;
        for (const auto& [output, thd] : {std::pair{1.0, 0.05}, std::pair{20.0, 1.0}, std::pair{30.0, 12.0}})
            sweep.steps.push_back(PowerStep{0.1, output, thd});
        // The printer choice is answered with a file URL, so printReport writes the PDF there.
        platform::setPromptHook([&](const platform::Prompt& prompt) {
            return prompt.kind == platform::Prompt::Kind::PrinterChoice ? QUrl::fromLocalFile(pdf).toString()
                                                                         : QString();
        });
        printReport(record, dut);
        const std::optional<QString> info = run(pdfinfo, {pdf});
        QVERIFY(info);
        QVERIFY2(info->contains(QRegularExpression(QStringLiteral("^Pages:\\s+2$"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(*info));
        const std::optional<QString> first =
            run(pdftotext, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf,
                            QStringLiteral("-")});
        const std::optional<QString> second =
            run(pdftotext, {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"), pdf,
                            QStringLiteral("-")});
        QVERIFY(first && second);
        // The first page is the frequency report alone; the power graph's title stands only on the
        // second.
        QVERIFY(first->contains(QStringLiteral("HP/AGILENT 8903B")));
        QVERIFY(!first->contains(QStringLiteral("THD+N against")));
        QVERIFY(second->contains(QStringLiteral("THD+N against Output Power")));
        QVERIFY(second->contains(QStringLiteral("AMP-100")));
        QVERIFY(second->contains(QStringLiteral("0.001%")));
    }

    void printedPdf()
    {
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdfinfo.isEmpty() || pdftotext.isEmpty())
            QSKIP("pdfinfo and pdftotext (poppler-utils) are needed to read the printed page back");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        record.snrText = "85.46";
        record.gain = 20.1234;
        // All 31 entries hold readings, so both curves are drawn on the printed page.
        for (int i = 0; i <= 30; ++i)
            record.sweepTable[std::size_t(i)] = SweepPoint{0, 1 - i / 100.0, 0.002 * i};
        platform::setPromptHook([&](const platform::Prompt& prompt) {
            return prompt.kind == platform::Prompt::Kind::PrinterChoice ? QUrl::fromLocalFile(pdf).toString()
                                                                         : QString();
        });
        printReport(record, dut);
        QVERIFY(QFileInfo::exists(pdf));

        const std::optional<QString> info = run(pdfinfo, {pdf});
        QVERIFY(info);
        QVERIFY2(info->contains(QRegularExpression(QStringLiteral("^Pages:\\s+1$"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(*info));
        // The page size line gives width and height in points; a landscape page is the wider.
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(*info);
        QVERIFY(size.hasMatch());
        const double pageWidth = size.captured(1).toDouble();
        const double pageHeight = size.captured(2).toDouble();
        // This confirms the Landscape call reached the printed page.
        QVERIFY2(pageWidth > pageHeight, "the page is not landscape");

        const QString html = dir.filePath(QStringLiteral("words.html"));
        // -bbox writes each word with its box, in points from the page's top-left corner.
        QVERIFY(run(pdftotext, {QStringLiteral("-bbox"), pdf, html}));
        QFile file(html);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString bbox = QString::fromUtf8(file.readAll());
        std::vector<PdfWord> found;
        // Each word's box and text are read out of the -bbox output in document order.
        const QRegularExpression wordPattern(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        for (auto it = wordPattern.globalMatch(bbox); it.hasNext();) {
            const auto m = it.next();
            found.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                             m.captured(3).toDouble(), m.captured(4).toDouble()});
        }
        // nth picks a repeat of the same word: 0 is the first.
        const auto word = [&](const QString& text, int nth = 0) -> std::optional<PdfWord> {
            for (const PdfWord& w : found)
                if (w.text == text && nth-- == 0)
                    return w;
            return std::nullopt;
        };

        // Two words far apart fix the page scale; the others must fall where it puts them.
        const auto agilent = word(QStringLiteral("HP/AGILENT"));
        const auto stopLabel = word(QStringLiteral("20000"));
        QVERIFY(agilent && stopLabel);
        // The heading block's second line starts at layout 1500,625 and the stop label at
        // 11580,8100. Their distance fixes points per layout unit on each axis, and the offsets
        // place the layout's origin on the page.
        const double perUnitX = (stopLabel->xMin - agilent->xMin) / (11580 - 1500);
        const double perUnitY = (stopLabel->yMin - agilent->yMin) / (8100 - 625);
        const double left = agilent->xMin - 1500 * perUnitX;
        const double top = agilent->yMin - 625 * perUnitY;
        // The layout fills most of the landscape page and stays on it.
        QVERIFY(left >= 0 && left + 13300 * perUnitX <= pageWidth);
        QVERIFY(top >= 0 && top + 10000 * perUnitY <= pageHeight);
        // The layout covers more than 80 % of the page in each direction.
        QVERIFY(13300 * perUnitX > 0.8 * pageWidth);
        QVERIFY(10000 * perUnitY > 0.8 * pageHeight);

        struct Expected {
            QString text;
            double x, y;
        };
        const Expected expected[] = {
            {"Test", 1500, 200}, {"Date:", 1500, 850}, {"03-05-2026", 2500, 850}, {"85.46", 2500, 1750},
            {"PPD:", 5200, 1750}, {"Load:", 3550, 1975}, {"Comments:", 1500, 2200}, {"Quiet", 2700, 2200},
            {"-40.0", 770, 7915}, {"0.1%", 11900, 2915}, {"20", 1390, 8100},
        };
        for (const Expected& e : expected) {
            const auto w = word(e.text);
            QVERIFY2(w, qPrintable(e.text));
            const double x = left + e.x * perUnitX;
            const double y = top + e.y * perUnitY;
            // "-40.0" is right-aligned behind a fill blank, so it starts one blank further right.
            const double slack = e.text == QLatin1String("-40.0") ? 4 : 1.5;
            QVERIFY2(w->xMin >= x - 1.5 && w->xMin <= x + slack,
                     qPrintable(QStringLiteral("%1 at x %2, expected %3").arg(e.text).arg(w->xMin).arg(x)));
            // Vertically, each word must start within 2 points of where the scale puts it.
            QVERIFY2(std::fabs(w->yMin - y) < 2,
                     qPrintable(QStringLiteral("%1 at y %2, expected %3").arg(e.text).arg(w->yMin).arg(y)));
        }
        // The heading's font is larger than the body's, the body's than the graph's.
        const auto heading = word(QStringLiteral("Test"));
        const auto graphLabel = word(QStringLiteral("20"));
        // Word box heights follow font size: the 18-point heading is taller than the 12-point
        // body, and the body is taller than the 9-point graph labels.
        QVERIFY(heading->yMax - heading->yMin > agilent->yMax - agilent->yMin);
        QVERIFY(agilent->yMax - agilent->yMin > graphLabel->yMax - graphLabel->yMin);
    }
};

QTEST_MAIN(TestReport)
#include "test_report.moc"
