// Tests for the number texts: reading typed and received numbers, the data-file
// form, the report form and the display masks, with the values the program
// really passes them, plus the halfway cases, carries and hostile inputs that a
// printf-based or floating-point shortcut would get wrong.
#include "core/number_text.h"

#include <QtTest>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double denormMin = std::numeric_limits<double>::denorm_min();

QByteArray shown(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Equal including the sign of zero; NaN equals NaN.
bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

std::string_view view(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// The data file stores readings rounded to n decimals before writing them.
double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return roundToWhole(value * scale) / scale;
}

// Response-plot label at fraction f of the range, with f a float as in the plot code.
double labelValue(double max, double min, float fraction)
{
    return min + double(fraction) * (max - min);
}

// A mix of doubles: any bit pattern, everyday magnitudes, and exact binary
// fractions that sit on or next to decimal halfway points.
double randomDouble(std::mt19937_64& random)
{
    switch (random() % 4) {
    case 0: {
        double value = 0;
        do {
            value = std::bit_cast<double>(random());
        } while (!std::isfinite(value));
        return value;
    }
    case 1:
        return std::uniform_real_distribution<double>(-2000.0, 2000.0)(random);
    case 2:
        return double(std::int64_t(random() % 2000001) - 1000000) / 1024.0;
    default: {
        const double base = (double(random() % 200001) - 100000.0 + 0.5) / 1000.0;
        return base * std::pow(10.0, int(random() % 21) - 10);
    }
    }
}

} // namespace

class TestNumberText : public QObject {
    Q_OBJECT

private slots:
    void numericValue_data();
    void numericValue();
    void numericValueLongAndExtreme_data();
    void numericValueLongAndExtreme();

    void bareNumberText_data();
    void bareNumberText();
    void plainNumberText_data();
    void plainNumberText();
    void bareNumberTextAgreesWithExactExpansion();

    void formatNumber_data();
    void formatNumber();
    void formatNumberEdges_data();
    void formatNumberEdges();
    void formatNumberAgreesWithPrintf();
    void arbitraryMasksKeepTheLiteral();

    void wholeAndLog_data();
    void wholeAndLog();
};

void TestNumberText::numericValue_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("blanks, tab, trailing letters") << QByteArray("  \t42abc") << 42.0;
    QTest::newRow("letters only") << QByteArray("abc") << 0.0;
    QTest::newRow("empty") << QByteArray("") << 0.0;
    QTest::newRow("blanks only") << QByteArray(12, ' ') << 0.0;
    QTest::newRow("comma stops") << QByteArray("1,5") << 1.0;
    QTest::newRow("unit after blank") << QByteArray("12 V") << 12.0;
    QTest::newRow("D exponent") << QByteArray("2.5D3") << 2500.0;
    QTest::newRow("d exponent") << QByteArray("1d2") << 100.0;
    QTest::newRow("analyzer reading with CR LF") << QByteArray("+20000E-04\r\n") << 2.0;
    QTest::newRow("leading line feeds") << QByteArray("\n\n7") << 7.0;
    QTest::newRow("carriage return is not skipped") << QByteArray("\r5") << 0.0;
    QTest::newRow("vertical tab is not skipped") << QByteArray("\v5") << 0.0;
    QTest::newRow("negative fraction without zero") << QByteArray("-.5") << -0.5;
    QTest::newRow("plus fraction") << QByteArray("+.25") << 0.25;
    QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
    QTest::newRow("point alone") << QByteArray(".") << 0.0;
    QTest::newRow("minus point") << QByteArray("-.") << 0.0;
    QTest::newRow("sign alone") << QByteArray("+") << 0.0;
    QTest::newRow("blank after sign") << QByteArray("- 5") << 0.0;
    QTest::newRow("second point stops") << QByteArray("1.2.3") << 1.2;
    QTest::newRow("leading zeros") << QByteArray("00012") << 12.0;
    QTest::newRow("exponent letter alone") << QByteArray("1e") << 1.0;
    QTest::newRow("exponent sign alone") << QByteArray("1e+") << 1.0;
    QTest::newRow("exponent minus alone") << QByteArray("1E-x") << 1.0;
    QTest::newRow("negative exponent") << QByteArray("15e-1") << 1.5;
    QTest::newRow("hex prefix") << QByteArray("&H10") << 0.0;
    QTest::newRow("octal prefix after blank") << QByteArray(" &O17") << 0.0;
    QTest::newRow("negative zero") << QByteArray("-0") << -0.0;
    QTest::newRow("correctly rounded 0.1") << QByteArray("0.1") << 0.1;
    QTest::newRow("correctly rounded 2.2250738585072011e-308")
        << QByteArray("2.2250738585072011e-308") << 2.2250738585072011e-308;
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << DBL_MAX;
    QTest::newRow("smallest subnormal") << QByteArray("4.9406564584124654e-324") << denormMin;
    QTest::newRow("just above half the smallest subnormal") << QByteArray("2.5e-324") << denormMin;
    QTest::newRow("overflow") << QByteArray("1e400") << inf;
    QTest::newRow("overflow just past the largest") << QByteArray("1.8e308") << inf;
    QTest::newRow("negative overflow") << QByteArray("-1e309") << -inf;
    QTest::newRow("underflow") << QByteArray("1e-400") << 0.0;
    QTest::newRow("negative underflow") << QByteArray("-2e-324") << -0.0;
}

void TestNumberText::numericValue()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    const double actual = ::numericValue(view(text));
    QVERIFY2(sameDouble(actual, expected), shown(actual) + " instead of " + shown(expected));
}

void TestNumberText::numericValueLongAndExtreme_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("huge exponent") << QByteArray("1e999999999999") << inf;
    QTest::newRow("huge exponent beyond 64 bits") << QByteArray("1e99999999999999999999999999") << inf;
    QTest::newRow("huge negative exponent") << QByteArray("-1e-999999999999999999999") << -0.0;
    QTest::newRow("zero with huge exponent") << QByteArray("0e999999999999") << 0.0;
    QTest::newRow("thousand zeros then shifted back")
        << QByteArray("1" + QByteArray(1000, '0') + "e-1000") << 1.0;
    QTest::newRow("half a million fraction zeros")
        << QByteArray("0." + QByteArray(500000, '0') + "1e500001") << 1.0;
    QTest::newRow("ten thousand nines") << QByteArray(QByteArray(10000, '9') + "e-9999") << 10.0;
    QTest::newRow("ten thousand digits, no exponent") << QByteArray(10000, '7') << inf;
    // 1 + 2^-53 lies exactly halfway between 1 and the next double: ties go to 1,
    // but any nonzero digit far behind must tip it up.
    QTest::newRow("exact halfway goes to even")
        << QByteArray("1.00000000000000011102230246251565404236316680908203125") << 1.0;
    QTest::newRow("halfway with a far nonzero tail")
        << QByteArray("1.00000000000000011102230246251565404236316680908203125" + QByteArray(2000, '0') + "1")
        << 1.0 + DBL_EPSILON;
    // Digits far behind a run of zeros only nudge the value, however far out.
    QTest::newRow("0.1, 799 zeros, 1") << QByteArray("0.1" + QByteArray(799, '0') + "1") << 0.1;
    QTest::newRow("2, 900 zeros, 1, shifted back")
        << QByteArray("2" + QByteArray(900, '0') + "1e-901") << 2.0;
    QTest::newRow("0.3, 5000 zeros, 7") << QByteArray("0.3" + QByteArray(5000, '0') + "7") << 0.3;
    // Just below the halfway point between 1 and the next double, by a digit
    // behind 1000 nines: rounds down.
    QTest::newRow("just below halfway, far out")
        << QByteArray("1.00000000000000011102230246251565404236316680908203124" + QByteArray(1000, '9'))
        << 1.0;
}

void TestNumberText::numericValueLongAndExtreme()
{
    numericValue();
}

void TestNumberText::bareNumberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QByteArray>("expected");

    // Values as the data file writes them.
    QTest::newRow("20.2") << 20.2 << 15 << QByteArray("20.2");
    QTest::newRow("0.0023") << 0.0023 << 15 << QByteArray(".0023");
    QTest::newRow("31.6") << 31.6 << 15 << QByteArray("31.6");
    QTest::newRow("30 with 7") << 30.0 << 7 << QByteArray("30");
    QTest::newRow("-6.021") << -6.021 << 15 << QByteArray("-6.021");
    QTest::newRow("zero") << 0.0 << 15 << QByteArray("0");
    QTest::newRow("0.05") << 0.05 << 15 << QByteArray(".05");
    QTest::newRow("frequency 20.25 to one decimal") << roundedTo(20.25, 1) << 15 << QByteArray("20.2");
    QTest::newRow("frequency 20.75 to one decimal") << roundedTo(20.75, 1) << 15 << QByteArray("20.8");
    QTest::newRow("frequency 31.6227766 to one decimal") << roundedTo(31.6227766, 1) << 15 << QByteArray("31.6");
    QTest::newRow("distortion 0.00234 to four decimals") << roundedTo(0.00234, 4) << 15 << QByteArray(".0023");
    QTest::newRow("half level in dB to three decimals")
        << roundedTo(20 * std::log10(0.5), 3) << 15 << QByteArray("-6.021");
    QTest::newRow("point count with 7") << roundToWhole(10 * log10OrZero(20000.0 / 20)) << 7 << QByteArray("30");

    // Plain and exponent forms.
    QTest::newRow("negative below one") << -0.123 << 15 << QByteArray("-.123");
    QTest::newRow("20000") << 20000.0 << 15 << QByteArray("20000");
    QTest::newRow("1.5e20") << 1.5e20 << 15 << QByteArray("1.5E+20");
    QTest::newRow("1e20") << 1e20 << 15 << QByteArray("1E+20");
    QTest::newRow("1e-20") << 1e-20 << 15 << QByteArray("1E-20");
    QTest::newRow("15 integer digits stay plain") << 999999999999999.0 << 15 << QByteArray("999999999999999");
    QTest::newRow("16 integer digits need the exponent") << 1e15 << 15 << QByteArray("1E+15");
    QTest::newRow("15 fraction digits stay plain") << 1e-15 << 15 << QByteArray(".000000000000001");
    QTest::newRow("16 fraction digits need the exponent") << 1e-16 << 15 << QByteArray("1E-16");
    QTest::newRow("long fraction in exponent form") << 0.000123456789012345 << 15 << QByteArray("1.23456789012345E-4");
    QTest::newRow("negative exponent form") << -1.5e-17 << 2 << QByteArray("-1.5E-17");
    QTest::newRow("negative zero") << -0.0 << 15 << QByteArray("0");
    QTest::newRow("largest double") << DBL_MAX << 15 << QByteArray("1.79769313486232E+308");
    QTest::newRow("most negative double") << -DBL_MAX << 3 << QByteArray("-1.8E+308");

    // Decided by the first dropped digit of the exact expansion, 5 to even.
    QTest::newRow("0.15 is below the tie") << 0.15 << 1 << QByteArray(".1");
    QTest::newRow("2.5 to even") << 2.5 << 1 << QByteArray("2");
    QTest::newRow("3.5 to even") << 3.5 << 1 << QByteArray("4");
    QTest::newRow("0.25 to even") << 0.25 << 1 << QByteArray(".2");
    QTest::newRow("0.35 is below the tie") << 0.35 << 1 << QByteArray(".3");
    QTest::newRow("0.45 first dropped 5 to even") << 0.45 << 1 << QByteArray(".4");
    QTest::newRow("0.251 first dropped 5 to even") << 0.251 << 1 << QByteArray(".2");
    QTest::newRow("0.351 first dropped 5 to even") << 0.351 << 1 << QByteArray(".4");
    QTest::newRow("smallest subnormal, first dropped 5")
        << denormMin << 15 << QByteArray("4.94065645841246E-324");
    QTest::newRow("rounds up at the 15th digit") << 123456789012345.6 << 15 << QByteArray("123456789012346");

    // Carries.
    QTest::newRow("9.99 with 2") << 9.99 << 2 << QByteArray("10");
    QTest::newRow("99.96 with 3") << 99.96 << 3 << QByteArray("100");
    QTest::newRow("-0.0996 with 2") << -0.0996 << 2 << QByteArray("-.1");
    QTest::newRow("carry into the exponent form") << 999999999999999.6 << 15 << QByteArray("1E+15");
    QTest::newRow("carry in exponent form") << 9.96e-30 << 2 << QByteArray("1E-29");

    // Digit counts outside 1..17 are brought into it.
    QTest::newRow("zero digits means one") << 2.5 << 0 << QByteArray("2");
    QTest::newRow("negative digits means one") << 36.0 << -5 << QByteArray("40");
    QTest::newRow("smallest int digits") << 36.0 << std::numeric_limits<int>::min() << QByteArray("40");
    QTest::newRow("many digits means 17") << 1.0 / 3 << 1000 << QByteArray("3.3333333333333331E-1");
    QTest::newRow("largest int digits") << 0.1 << std::numeric_limits<int>::max() << QByteArray(".1");

    QTest::newRow("infinity") << inf << 15 << QByteArray("inf");
    QTest::newRow("negative infinity") << -inf << 15 << QByteArray("-inf");
    QTest::newRow("nan") << notANumber << 15 << QByteArray("nan");
}

void TestNumberText::bareNumberText()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(::bareNumberText(value, digits)), expected);
}

void TestNumberText::plainNumberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("28") << 28.0 << QByteArray(" 28");
    QTest::newRow("152") << 152.0 << QByteArray(" 152");
    QTest::newRow("-3") << -3.0 << QByteArray("-3");
    QTest::newRow("0.5") << 0.5 << QByteArray(" .5");
    QTest::newRow("-0.25") << -0.25 << QByteArray("-.25");
    QTest::newRow("0") << 0.0 << QByteArray(" 0");
    QTest::newRow("negative zero") << -0.0 << QByteArray(" 0");
    QTest::newRow("1e20") << 1e20 << QByteArray(" 1E+20");
    QTest::newRow("-1e-20") << -1e-20 << QByteArray("-1E-20");
    QTest::newRow("100") << 100.0 << QByteArray(" 100");
    for (int k = 1; k <= 3; ++k) {
        const double value = 20 * std::pow(10.0, k);
        QTest::addRow("report 20*10^%d", k) << value << QByteArray(" 2" + QByteArray(k + 1, '0'));
    }
    QTest::newRow("infinity") << inf << QByteArray(" inf");
    QTest::newRow("negative infinity") << -inf << QByteArray("-inf");
    QTest::newRow("nan") << notANumber << QByteArray(" nan");
}

void TestNumberText::plainNumberText()
{
    QFETCH(double, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(::plainNumberText(value)), expected);
}

// glibc writes the exact expansion of a double, and its %.14e rounds that to 15
// digits the same way as the data file does whenever the first dropped digit is
// not 5. The written text must also read back to (nearly) the same value, and
// numericValue must read it exactly as strtod does.
void TestNumberText::bareNumberTextAgreesWithExactExpansion()
{
    std::mt19937_64 random(20240611);
    static char exact[1200];
    for (int i = 0; i < 20000; ++i) {
        const double value = randomDouble(random);
        const std::string text = ::bareNumberText(value, 15);

        char* end = nullptr;
        const double back = std::strtod(text.c_str(), &end);
        QVERIFY2(*end == '\0', text.c_str());
        QVERIFY2(std::fabs(back - value) <= 1e-14 * std::fabs(value),
                 QByteArray(text.c_str()) + " from " + shown(value));
        QVERIFY2(sameDouble(::numericValue(text), back), text.c_str());

        std::snprintf(exact, sizeof exact, "%.1100e", value);
        const char firstDropped = exact[value < 0 ? 17 : 16];
        if (firstDropped != '5') {
            char rounded[64];
            std::snprintf(rounded, sizeof rounded, "%.14e", value);
            QVERIFY2(back == std::strtod(rounded, nullptr),
                     QByteArray(text.c_str()) + " but printf gives " + rounded);
        }
    }
}

void TestNumberText::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char* mask, const char* label, double value, const char* expected) {
        QTest::addRow("%s | %s", mask, label) << value << QByteArray(mask) << QByteArray(expected);
    };

    const char* sci = "####0E+00";
    row(sci, "20", 20, "20000E-3");
    row(sci, "20000", 20000, "20000E+0");
    row(sci, "1000", 1000, "10000E-1");
    row(sci, "0.5", 0.5, "50000E-5");
    row(sci, "123456", 123456, "12346E+1");
    row(sci, "0.0000012345", 0.0000012345, "12345E-10");
    row(sci, "25.1", 25.1, "25100E-3");
    row(sci, "12345.6", 12345.6, "12346E+0");
    row(sci, "22.5", 22.5, "22500E-3");
    row(sci, "2.828/20", 2.828 / 20, "14140E-5");
    row(sci, "10/1.8", 10 / 1.8, "55556E-4");
    row(sci, "10/2", 10.0 / 2, "50000E-4");
    row(sci, "0.894", 0.894, "89400E-5");

    row("######", "20", 20, "20");
    row("######", "22.5", 22.5, "22");
    row("######", "20000", 20000, "20000");
    row("######", "-5.5", -5.5, "-6");
    row("######", "12346", 12346, "12346");
    row("###", "10", 10, "10");

    row("##0.00", "85.456", 85.456, "85.46");
    row("##0.00", "105.999", 105.999, "106.00");
    row("##0.00", "0", 0, "0.00");
    row("##0.00", "92.3", 92.3, "92.30");
    row("##0.00", "123456", 123456, "123456.00");
    row("##0.00", "45.5", 45.5, "45.50");
    row("##0.00", "0.05", 0.05, "0.05");

    row("#0.000", "20.1234", 20.1234, "20.123");
    row("#0.000", "0.04", 0.04, "0.040");
    row("#0.000", "20", 20, "20.000");
    row("#0.000", "0", 0, "0.000");
    row("#0.000", "12.345", 12.345, "12.345");
    row("#0.000", "gain 2/0.1", 2.0 / 0.1, "20.000");
    row("#0.000", "gain 0.004/0.1", 0.004 / 0.1, "0.040");

    row("##0.0", "1", 1, "1.0");
    row("##0.0", "12.5", 12.5, "12.5");
    row("##0.0", "-5.5", -5.5, "-5.5");
    row("##0.0", "0", 0, "0.0");
    row("##0.0", "2.828^2/8", 2.828 * 2.828 / 8, "1.0");
    row("##0.0", "6.325^2/8", 6.325 * 6.325 / 8, "5.0");

    row("0.0##", "0.1", 0.1, "0.1");
    row("0.0##", "0.08", 0.08, "0.08");
    row("0.0##", "0.125", 0.125, "0.125");
    row("0.0##", "1", 1, "1.0");
    row("0.0##", "0.8f*0.1", double(0.8f) * 0.1, "0.08");
    row("0.0##", "0.6f*0.1", double(0.6f) * 0.1, "0.06");
    row("0.0##", "0.4f*0.1", double(0.4f) * 0.1, "0.04");
    row("0.0##", "0.2f*0.1", double(0.2f) * 0.1, "0.02");
    row("0.0##", "0.8f*1", double(0.8f) * 1, "0.8");

    const char* dB = "##.0\" dB";
    row(dB, "10", 10, "10.0 dB");
    row(dB, "-40", -40, "-40.0 dB");
    row(dB, "0", 0, "0.0 dB");
    row(dB, "10..-40 at 0.8f", labelValue(10, -40, 0.8f), "0.0 dB");
    row(dB, "10..-40 at 0.6f", labelValue(10, -40, 0.6f), "-10.0 dB");
    row(dB, "10..-40 at 0.4f", labelValue(10, -40, 0.4f), "-20.0 dB");
    row(dB, "10..-40 at 0.2f", labelValue(10, -40, 0.2f), "-30.0 dB");
    row(dB, "0..-50 at 0.8f", labelValue(0, -50, 0.8f), "-10.0 dB");
    row(dB, "0..-50 at 0.6f", labelValue(0, -50, 0.6f), "-20.0 dB");
    row(dB, "0..-50 at 0.4f", labelValue(0, -50, 0.4f), "-30.0 dB");
    row(dB, "0..-50 at 0.2f", labelValue(0, -50, 0.2f), "-40.0 dB");

    const char* filled = "* ##.0\" dB";
    row(filled, "10", 10, "  10.0 dB");
    row(filled, "0", 0, "   0.0 dB");
    row(filled, "-40", -40, " -40.0 dB");
    row(filled, "-10", -10, " -10.0 dB");
    row(filled, "123.4", 123.4, " 123.4 dB");
    row(filled, "12345", 12345, "12345.0 dB");
}

void TestNumberText::formatNumber()
{
    QFETCH(double, value);
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(::formatNumber(value, view(mask))), expected);
}

void TestNumberText::formatNumberEdges_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char* mask, const char* label, double value, const char* expected) {
        QTest::addRow("%s | %s", mask, label) << value << QByteArray(mask) << QByteArray(expected);
    };

    const char* sci = "####0E+00";

    // Halfway cases are judged on the value the double really holds.
    row("##0.00", "0.125 is a tie", 0.125, "0.12");
    row("##0.00", "0.375 is a tie", 0.375, "0.38");
    row("##0.00", "1.005 is below", 1.005, "1.00");
    row("##0.00", "2.675 is below", 2.675, "2.67");
    row("##0.00", "-0.005 is above", -0.005, "-0.01");
    row("0.0", "0.05 is above", 0.05, "0.1");
    row("0.0", "0.25 is a tie", 0.25, "0.2");
    row("0.0", "0.35 is below", 0.35, "0.3");
    row("######", "2.5", 2.5, "2");
    row("######", "3.5", 3.5, "4");
    row("######", "0.5", 0.5, "0");
    row("", "22.5", 22.5, "22");
    row("", "23.5", 23.5, "24");

    // Carries.
    row("##0.00", "999.995 carries", 999.995, "1000.00");
    row("0.0##", "9.9996 carries", 9.9996, "10.0");
    row(sci, "99999.5 carries into the power", 99999.5, "10000E+1");
    row(sci, "99998.5 stays", 99998.5, "99998E+0");
    row(sci, "99999.4 stays", 99999.4, "99999E+0");

    // Signs and zeros.
    row("##0.00", "small negative keeps its sign", -0.001, "-0.00");
    row("######", "-0.5 keeps its sign", -0.5, "-0");
    row("##.0\" dB", "-0.04 keeps its sign", -0.04, "-0.0 dB");
    row("* ##.0\" dB", "-0.04 keeps its sign after the fill", -0.04, "  -0.0 dB");
    row("#0.000", "-0.0004 keeps its sign", -0.0004, "-0.000");
    row("##.0\" dB", "negative zero", -0.0, "0.0 dB");
    row("##0.00", "negative zero", -0.0, "0.00");
    row(sci, "zero", 0.0, "0E+0");
    row(sci, "negative zero", -0.0, "0E+0");
    row(sci, "negative", -20.0, "-20000E-3");

    // Digit positions.
    row("000", "leading zeros", 5, "005");
    row("000", "never cut", 12345, "12345");
    row("#0#", "zeros from the first 0", 5, "05");
    row("######", "wide number", 1e20, "100000000000000000000");
    row("#.##", "integer digit always shown", 0.5, "0.5");
    row("#.##", "no point without decimals", 1.0, "1");
    row("0.#0", "required after optional", 1.5, "1.50");
    row("*x####", "fill", 12, "xxxx12");
    row("*x####", "fill before the sign", -12, "xxx-12");

    // Scientific forms.
    row(sci, "three-digit power", 1e300, "10000E+296");
    row(sci, "three-digit negative power", 1e-300, "10000E-304");
    row(sci, "smallest subnormal", denormMin, "49407E-328");
    row(sci, "largest double", DBL_MAX, "17977E+304");
    row("####0E-00", "no plus sign", 20000, "20000E0");
    row("####0E-00", "minus sign", 20, "20000E-3");
    row("0.00E+00", "decimals", 12345, "1.23E+4");
    row("0.00E+000", "padded power", 12345, "1.23E+04");
    row("0.0#E+00", "optional decimal dropped", 1.2, "1.2E+0");
    row("0.0#E+00", "optional decimal kept", 1.25, "1.25E+0");

    // Infinities and NaN keep the literal.
    row("##0.00", "infinity", inf, "inf");
    row("##.0\" dB", "negative infinity", -inf, "-inf dB");
    row(sci, "nan", notANumber, "nan");
    row("* ##.0\" dB", "nan", notANumber, "nan dB");

    // Odd masks.
    row("abc", "unknown characters", 5, "5");
    row("#,##0", "comma", 12345, "12345");
    row("*", "lone asterisk", 5, "5");
    row("*\"#", "quote right after the asterisk", 5, "5#");
    row("\"", "empty literal", 5, "5");
    row("\"\"\"", "quotes inside the literal", 5, "5\"\"");
    row("..##", "second point", 1.25, "1.25");
    row("E+", "exponent alone", 5, "5E+0");
    row("E", "letter without sign", 5, "5");
}

void TestNumberText::formatNumberEdges()
{
    formatNumber();
}

// glibc's %.*f writes the exactly rounded value with ties to even, and a "-"
// for every negative value, which is what the masks promise; only its "-0.00"
// for a negative zero differs on purpose.
void TestNumberText::formatNumberAgreesWithPrintf()
{
    std::mt19937_64 random(8903);
    static char expected[1400];
    for (int i = 0; i < 20000; ++i) {
        const double value = randomDouble(random);
        const int decimals = i % 2 == 0 ? 2 : int(random() % 25);
        QByteArray mask = "##0";
        if (decimals > 0)
            mask += "." + QByteArray(decimals, '0');

        std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
        QByteArray wanted(expected);
        if (value == 0)
            wanted.remove(0, wanted.startsWith('-') ? 1 : 0);
        const QByteArray actual = bytes(::formatNumber(value, view(mask)));
        QVERIFY2(actual == wanted, actual + " instead of " + wanted + " for " + shown(value) + " under " + mask);
    }
}

// Whatever the mask, a number (or inf/nan) is written and the text after the
// first quote ends the result unchanged.
void TestNumberText::arbitraryMasksKeepTheLiteral()
{
    static constexpr char alphabet[] = "#0.*Ee+-\"x ,%\\";
    const double values[] = {0.0, -0.0, 1.0, -2.5, 12345.678, 1e-300, -1e300, DBL_MAX, -DBL_MAX,
                             denormMin, inf, -inf, notANumber};
    std::mt19937_64 random(1);
    for (int i = 0; i < 20000; ++i) {
        std::string mask;
        const auto length = random() % 24;
        for (std::size_t k = 0; k < length; ++k)
            mask += alphabet[random() % (sizeof alphabet - 1)];
        const double value = i % 3 == 0 ? randomDouble(random)
                                        : values[random() % std::size(values)];

        const std::string text = ::formatNumber(value, mask);
        const auto quote = mask.find('"');
        const std::string literal = quote == std::string::npos ? std::string() : mask.substr(quote + 1);
        QVERIFY2(text.size() > literal.size()
                     && text.compare(text.size() - literal.size(), literal.size(), literal) == 0,
                 (text + " from mask " + mask).c_str());
        const std::string number = text.substr(0, text.size() - literal.size());
        QVERIFY2(number.find_first_of("0123456789") != std::string::npos
                     || number.find("inf") != std::string::npos || number == "nan",
                 (text + " from mask " + mask).c_str());
    }
}

void TestNumberText::wholeAndLog_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    auto row = [](const char* function, double value, double expected) {
        QTest::addRow("%s(%.17g)", function, value) << QString(function) << value << expected;
    };

    row("round", 27.5, 28);
    row("round", 26.5, 26);
    row("round", 28.75, 29);
    row("round", -2.5, -2);
    row("round", -3.5, -4);
    row("round", 0.5, 0);
    row("round", 1.5, 2);
    row("round", -0.4, 0);
    row("round", 0.49999999999999994, 0);          // x + 0.5 would round this up
    row("round", 4503599627370495.5, 4503599627370496); // and this to the odd neighbour
    row("round", 9007199254740993.0, 9007199254740993.0);
    row("round", inf, inf);
    row("round", -inf, -inf);
    row("round", notANumber, notANumber);
    row("floor", 10.9, 10);
    row("floor", -0.5, -1);
    row("floor", 3, 3);
    row("floor", -inf, -inf);
    row("floor", notANumber, notANumber);
    row("log", 0, 0);
    row("log", -1, 0);
    row("log", 1, 0);
    row("log", 1000, 3);
    row("log", 20000.0 / 20, 3);
    row("log", 100, 2);
    row("log", inf, 0);
    row("log", -inf, 0);
    row("log", notANumber, 0);
    // Points per sweep: ten a decade over the swept span.
    row("points", 20000, 30);
    row("points", 15000, 29);
}

void TestNumberText::wholeAndLog()
{
    QFETCH(QString, function);
    QFETCH(double, value);
    QFETCH(double, expected);
    double actual = 0;
    if (function == "round")
        actual = roundToWhole(value);
    else if (function == "floor")
        actual = floorToWhole(value);
    else if (function == "log")
        actual = log10OrZero(value);
    else
        actual = roundToWhole(10 * log10OrZero(value / 20));
    QVERIFY2(actual == expected || (std::isnan(actual) && std::isnan(expected)),
             shown(actual) + " instead of " + shown(expected));
}

QTEST_APPLESS_MAIN(TestNumberText)
#include "test_number_text.moc"
