// The tessavox program writing its graphs as a file in a batch run against
// its own simulator, with no display: --plot as SVG (read back by an XML
// reader) and as PNG by the name's ending, with the power plot after a power
// sweep; an ending of neither refused before the run; and --reference drawing
// a run an earlier batch run recorded in a scratch test history, an unknown
// run ID refused before anything is measured or recorded.
#include "file_bytes.h"
#include "program_process.h"

#include "history/history_place.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The texts of an SVG document, or none when an XML reader cannot read it.
std::optional<QStringList> svgTexts(const QByteArray& svg)
{
    QStringList texts;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts << xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    return texts;
}

bool anyStartsWith(const QStringList& texts, const QString& start)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return text.startsWith(start); });
}

}  // namespace

class TestPlotProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString at(const QString& name) const { return dir.filePath(name); }

    // A batch run against the simulator in the test's folder, its settings
    // and test history inside it.
    Finished batch(const QStringList& arguments)
    {
        ChildSetup setup(dir.path());
        setup.data = at(QStringLiteral("data"));
        setup.unset = QStringList{stationVariable};
        return runChild(QStringLiteral(TESSAVOX_EXECUTABLE),
                        QStringList{"--batch", "--simulate", "--sim-pace", "instant"} + arguments, setup);
    }

    // The runs the scratch history holds, one CSV line each.
    int storedRuns()
    {
        ChildSetup setup(dir.path());
        setup.data = at(QStringLiteral("data"));
        const Finished list = runChild(QStringLiteral(TESSAVOX_EXECUTABLE), {"--history", "--csv"}, setup);
        return int(list.out.count('\n')) - 1;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void plotFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("powerSweep");
        QTest::newRow("SVG") << "out.svg" << false;
        QTest::newRow("SVG with the power plot") << "power.SVG" << true;
        QTest::newRow("PNG") << "out.png" << false;
        QTest::newRow("PNG in capitals, with the power plot") << "power.PNG" << true;
    }
    // The graphs of the run, with their axis titles, tick labels and legend;
    // after a power sweep the power plot below the frequency plot.
    void plotFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, powerSweep);
        QStringList arguments{"--serial", "SN-PLOT", "--plot", name};
        if (powerSweep)
            arguments << "--power-sweep";
        const Finished run = batch(arguments);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QByteArray bytes = readFile(at(name));
        QVERIFY(!bytes.isEmpty());
        if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            QImage image;
            QVERIFY(image.loadFromData(bytes, "PNG"));
            QCOMPARE(image.height(), powerSweep ? 2 * image.width() * 750 / 1200 : image.width() * 750 / 1200);
            return;
        }
        const std::optional<QStringList> texts = svgTexts(bytes);
        QVERIFY(texts);
        for (const char* text : {"Frequency (Hz)", "20", "100", "1k", "10k", "20k", "Response (dB re 1 kHz)", "THD+N (%)"})
            QVERIFY2(texts->contains(QString::fromLatin1(text)), text);
        QVERIFY2(anyStartsWith(*texts, QStringLiteral("SN-PLOT response 20")), qPrintable(texts->join('|')));
        QVERIFY(anyStartsWith(*texts, QStringLiteral("SN-PLOT THD+N 20")));
        QCOMPARE(texts->contains(QStringLiteral("Output power (W)")), powerSweep);
        if (powerSweep)
            QVERIFY(anyStartsWith(*texts, QStringLiteral("1 %: ")));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("a PDF") << QStringList{"--plot", "out.pdf"}
                               << "tessavox: --plot needs a file name ending in .svg or .png, not \"out.pdf\"\n";
        QTest::newRow("no ending") << QStringList{"--plot", "svg"}
                                   << "tessavox: --plot needs a file name ending in .svg or .png, not \"svg\"\n";
        QTest::newRow("a reference without a plot")
            << QStringList{"--reference", "0f0e0d0c-0b0a-4000-8000-000000000000"}
            << "tessavox: --reference is drawn in the plot file, and there is none (--plot FILE)\n";
        QTest::newRow("the plot over the JSON") << QStringList{"--json", "same.svg", "--plot", "same.svg"}
                                                << "tessavox: --json and --plot name the same file, same.svg\n";
    }
    // Refused before anything is sent to the bench, like any bad option:
    // nothing is written or recorded.
    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const int before = storedRuns();
        const Finished run = batch(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
        QVERIFY(!QFile::exists(at(arguments.last())));
        QCOMPARE(storedRuns(), before);
    }

    // A run recorded by an earlier batch run, drawn under this one's curves
    // with its own legend entries; an ID the history does not hold is
    // refused before the bench is touched.
    void reference()
    {
        const Finished earlier = batch({"--serial", "REF-1", "--json", "earlier.json"});
        QVERIFY2(earlier.exitCode == 0, earlier.err.constData());
        const QString id = QJsonDocument::fromJson(readFile(at(QStringLiteral("earlier.json"))))
                               .object()
                               .value("runId")
                               .toString();
        QVERIFY(!id.isEmpty());

        const Finished run = batch({"--serial", "NEW-1", "--plot", "reference.svg", "--reference", id.toUpper()});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const std::optional<QStringList> texts = svgTexts(readFile(at(QStringLiteral("reference.svg"))));
        QVERIFY(texts);
        QVERIFY(anyStartsWith(*texts, QStringLiteral("NEW-1 response 20")));
        const auto referenceEntry = [&](const QString& measurement) {
            return std::any_of(texts->begin(), texts->end(), [&](const QString& text) {
                return text.startsWith(QStringLiteral("REF-1 %1 20").arg(measurement))
                       && text.endsWith(QLatin1String(" (reference)"));
            });
        };
        QVERIFY2(referenceEntry(QStringLiteral("response")), qPrintable(texts->join('|')));
        QVERIFY(referenceEntry(QStringLiteral("THD+N")));

        const int before = storedRuns();
        const QString unknown = QStringLiteral("0f0e0d0c-0b0a-4000-8000-000000000000");
        const Finished refused = batch({"--plot", "unknown.svg", "--reference", id, "--reference", unknown});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("tessavox: --reference %1: no such run in the test history at %2\n")
                                          .arg(unknown, at(QStringLiteral("data/tessavox/history.sqlite")))
                                          .toUtf8()),
                 refused.err.constData());
        QVERIFY(!QFile::exists(at(QStringLiteral("unknown.svg"))));
        QCOMPARE(storedRuns(), before);
    }
};

QTEST_GUILESS_MAIN(TestPlotProcess)
#include "test_plot_process.moc"
