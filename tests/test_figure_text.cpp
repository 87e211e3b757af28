// The figures as shown: each figure's decimals and where its halfway cases go,
// a blank for what was not measured, signs, the far ends of the doubles, the
// roundings the files keep, and the values the texts read back as. The power
// figure's own steps (two decimals from a watt, more below a milliwatt) are
// the power graph's test; formatNumber's and bareNumberText's mechanics are
// test_number_text's.
#include "core/number_text.h"
#include "results/figure_text.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

struct NamedFigure {
    const char* name;
    FigureText text;
};
constexpr NamedFigure namedFigures[] = {
    {"gain", gainFigureText},
    {"level", levelFigureText},
    {"thd", thdFigureText},
    {"decibel", decibelFigureText},
    {"power", powerFigureText},
    {"frequency", frequencyFigureText},
    {"file", fileFigureText},
};

FigureText figureNamed(const QByteArray& name)
{
    for (const NamedFigure& figure : namedFigures) {
        if (name == figure.name)
            return figure.text;
    }
    qFatal("no figure named %s", name.constData());
}

}  // namespace

class TestFigureText : public QObject {
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<QByteArray>("figure");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");

        const auto row = [](const char* figure, const char* label, double value, const char* text) {
            QTest::addRow("%s | %s", figure, label) << QByteArray(figure) << true << value << QByteArray(text);
        };
        // The halves below are exact binary fractions, so each is a true tie at
        // the figure's last decimal and goes to the even digit.
        row("gain", "three decimals", 19.97849, "19.978");
        row("gain", "whole", 20.0, "20.000");
        row("gain", "tie down", 0.0625, "0.062");
        row("gain", "tie up", 0.1875, "0.188");
        row("gain", "inverting", -0.5, "-0.500");
        row("gain", "tiny negative keeps its sign", -1e-7, "-0.000");
        row("gain", "huge", 1e20, "100000000000000000000.000");
        row("level", "three decimals", -6.0206, "-6.021");
        row("level", "tie down", 0.0625, "0.062");
        row("level", "tie up", -0.1875, "-0.188");
        row("level", "far below", -400.0, "-400.000");
        row("thd", "four decimals", 0.00456, "0.0046");
        row("thd", "tie down", 0.03125, "0.0312");
        row("thd", "tie up", 0.09375, "0.0938");
        row("thd", "clipping", 150.0, "150.0000");
        row("thd", "below the last decimal", 1e-9, "0.0000");
        row("thd", "infinite", inf, "inf");
        row("decibel", "two decimals", 89.2149, "89.21");
        row("decibel", "tie down", 0.125, "0.12");
        row("decibel", "tie up", 0.375, "0.38");
        row("decibel", "a fall", -8.0236, "-8.02");
        row("decibel", "not a number", notANumber, "nan");
        row("power", "huge", 1e20, "100000000000000000000.00");
        row("power", "tie down", 2.125, "2.12");
        row("power", "tie up", 2.375, "2.38");
        row("power", "negative", -0.5, "-0.5");
        row("power", "infinite", inf, "inf");
        row("power", "not a number", notANumber, "nan");
        // A frequency is rounded to 0.1 Hz (the data file's rounding, ties to
        // even on the value times ten) and written bare.
        row("frequency", "tenths", 31.6227766, "31.6");
        row("frequency", "tie down", 20.25, "20.2");
        row("frequency", "tie up", 20.75, "20.8");
        row("frequency", "whole", 20000.04, "20000");
        row("frequency", "below 1 Hz", 0.5, ".5");
        row("frequency", "beyond 15 digits", 1e15, "1E+15");
        row("file", "bare", 0.0046, ".0046");
        row("file", "negative", -6.021, "-6.021");
        row("file", "zero", 0.0, "0");
        row("file", "negative zero", -0.0, "0");
        row("file", "fifteen digits", 2.0 / 3.0, ".666666666666667");
        row("file", "tiny", 1e-20, "1E-20");
        for (const NamedFigure& figure : namedFigures)
            QTest::addRow("%s | none", figure.name) << QByteArray(figure.name) << false << 0.0 << QByteArray();
    }
    void texts()
    {
        QFETCH(QByteArray, figure);
        QFETCH(bool, measured);
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        const std::optional<double> figureValue = measured ? std::optional<double>(value) : std::nullopt;
        QCOMPARE(QByteArray::fromStdString(figureNamed(figure)(figureValue)), text);
    }

    // The tooltip shows a point through the figures' texts and the data file
    // writes it bare, both at the same rounding: they must read as the same
    // number, however the rounding and the texts' decimals are set.
    void pointTextsAgreeWithTheDataFile()
    {
        for (int k = -20000; k <= 20000; k += 7) {
            const double value = k * 0.00123456789 + (k % 3) * 1e-5;
            const double level = roundedLevelDb(value);
            const double thd = roundedThdPercent(std::fabs(value) / 100);
            QCOMPARE(numericValue(levelFigureText(level)), numericValue(fileFigureText(level)));
            QCOMPARE(numericValue(thdFigureText(thd)), numericValue(fileFigureText(thd)));
        }
    }

    void roundings_data()
    {
        QTest::addColumn<QByteArray>("figure");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("frequency to 0.1 Hz") << QByteArray("frequency") << 39.91 << 39.9;
        QTest::newRow("frequency tie to even") << QByteArray("frequency") << 20.25 << 20.2;
        QTest::newRow("level to 0.001 dB") << QByteArray("level") << -6.0206 << -6.021;
        QTest::newRow("level tie to even") << QByteArray("level") << 0.0625 << 0.062;
        QTest::newRow("THD to 0.0001 %") << QByteArray("thd") << 0.012345 << 0.0123;
        QTest::newRow("THD tie to even") << QByteArray("thd") << 0.09375 << 0.0938;
        QTest::newRow("THD far below") << QByteArray("thd") << 1e-9 << 0.0;
        // Five significant digits at every size.
        QTest::newRow("power of nanowatts") << QByteArray("power") << 1.23456e-9 << 1.2346e-9;
        QTest::newRow("power of kilowatts") << QByteArray("power") << 123456.78905 << 123460.0;
        QTest::newRow("power tie carries a digit") << QByteArray("power") << 99999.5 << 100000.0;
        QTest::newRow("power of 1 W") << QByteArray("power") << 1.0 << 1.0;
        // What no logarithm takes is left as it is.
        QTest::newRow("power of 0 W") << QByteArray("power") << 0.0 << 0.0;
        QTest::newRow("negative power") << QByteArray("power") << -2.345678 << -2.345678;
        QTest::newRow("infinite power") << QByteArray("power") << inf << inf;
    }
    void roundings()
    {
        QFETCH(QByteArray, figure);
        QFETCH(double, value);
        QFETCH(double, rounded);
        if (figure == "frequency")
            QCOMPARE(roundedFrequencyHz(value), rounded);
        else if (figure == "level")
            QCOMPARE(roundedLevelDb(value), rounded);
        else if (figure == "thd")
            QCOMPARE(roundedThdPercent(value), rounded);
        else
            QCOMPARE(roundedPowerW(value), std::optional<double>(rounded));
    }

    void powerRoundingLeavesNoneAndNotANumber()
    {
        QVERIFY(!roundedPowerW(std::nullopt));
        const std::optional<double> rounded = roundedPowerW(notANumber);
        QVERIFY(rounded && std::isnan(*rounded));
    }

    // What the history keeps and the batch judges is the figure as shown.
    void shownValues_data()
    {
        QTest::addColumn<QByteArray>("figure");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("shown");
        QTest::newRow("flatness") << QByteArray("level") << true << 0.08149 << 0.081;
        QTest::newRow("flatness tie") << QByteArray("level") << true << 0.0625 << 0.062;
        QTest::newRow("largest THD") << QByteArray("thd") << true << 0.00456 << 0.0046;
        QTest::newRow("gain") << QByteArray("gain") << true << 19.97851 << 19.979;
        QTest::newRow("power") << QByteArray("power") << true << 0.000632 << 0.00063;
        QTest::newRow("no flatness") << QByteArray("level") << false << 0.0 << 0.0;
        QTest::newRow("no THD") << QByteArray("thd") << false << 0.0 << 0.0;
    }
    void shownValues()
    {
        QFETCH(QByteArray, figure);
        QFETCH(bool, measured);
        QFETCH(double, value);
        QFETCH(double, shown);
        const std::optional<double> figureValue = measured ? std::optional<double>(value) : std::nullopt;
        const std::optional<double> read = shownValue(figureValue, figureNamed(figure));
        QCOMPARE(read, measured ? std::optional<double>(shown) : std::nullopt);
    }
};

QTEST_MAIN(TestFigureText)
#include "test_figure_text.moc"
