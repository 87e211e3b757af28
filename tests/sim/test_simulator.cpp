// Tests of the simulated bench: the reading texts, the analyzer's codes and sweeps, the
// amplifier's behaviour as measured, the controller's line handling, timing and faults.
// Time is always given explicitly; nothing here sleeps or looks at a clock.
#include "sim/amplifier_model.h"
#include "sim/bench_simulator.h"
#include "sim/reading_format.h"

#include <QtTest>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using sim::BenchSimulator;
using sim::Clock;
using sim::Fault;
using sim::Pace;
using sim::SimSettings;

namespace {

// Drives a BenchSimulator the way a host would. settingsWith picks the pace and fault,
// connectedBench sends the controller setup, and exchange writes one LF-ended line and collects
// what the bench lets the host read some time later. The returned bytes are cut into 12-byte
// readings by readingsOf and decoded either as a value by valueOf or as a code by errorCodeOf,
// because an error reading would also parse as an ordinary number. Each bench-based test builds a
// fresh bench, so no state carries from one data row to the next. Every time point is an offset
// from t0, one hour past the clock's epoch.
const Clock::time_point t0 = Clock::time_point{} + 1h;

// Controller setup sent before any analyzer line: controller mode, analyzer address 28,
// read-after-write on, then a device clear. The addressing rows show that mode 0 or a non-matching
// address gives no reading. readAfterWriteOff shows that without auto 1 an answer is held until
// ++read.
const char* const connectLines = "++mode 1\n++addr 28\n++auto 1\n++clr\n";
// Level at 1 kHz from a 100 mV source with a single trigger. With the default gain of 20 it reads
// about 2.0 V, the healthy answer several tests compare against.
const char* const gainLine = "AU FR1KZ AP 100MV M1 L1 T3";
// Free run with the source at 0 V and sweep off. It yields one reading unasked, about the 100 uV
// noise, which the tests either purge or show arriving ahead of later answers.
const char* const standbyLine = "W0 AP0VL FR1000HZ M1 T0";
// Signal to noise with a 14140E-5 V = 0.1414 V source. 20 × 0.1414 V = 2.828 V over 100 uV of
// noise is 28280, and 20·log10(28280) ≈ 89.03 dB.
const char* const noiseLine = "AP14140E-5VL FR1KZ S2 L1 T3";
// Level sweep from 20000E-3 Hz = 20 Hz to 20 kHz at ten points per decade (17.4SP). Three decades
// give 30 steps and so 31 readings.
const char* const responseLine = "AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM1 L0 W1 T0";
// The same sweep measuring distortion. In instrumentPace each of its points takes 250 ms, against
// 150 ms for the level sweep.
const char* const thdLine = "AP14140E-5VLFA20000E-3HZFB20000E+0HZ17.4SPM3 L2 W1 T0";

// Copies by size rather than up to a terminator, so embedded NULs such as those in the lineParser
// rows reach the bench.
std::string toStd(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

// Default settings except pace and fault, so a test names only what it varies. Amplifier, bus and
// address stay at their defaults unless the caller changes them.
SimSettings settingsWith(Pace pace, Fault fault = Fault::None)
{
    SimSettings settings;
    settings.pace = pace;
    settings.fault = fault;
    return settings;
}

// The setup lines give no readable reply, as fullExchange checks. Later reads therefore see only
// answers to the test's own lines.
BenchSimulator connectedBench(const SimSettings& settings, Clock::time_point at = t0)
{
    BenchSimulator bench(settings);
    bench.write(connectLines, at);
    return bench;
}

// Writes one line and returns everything readable `wait` later.
std::string exchange(BenchSimulator& bench, std::string_view line, Clock::time_point at,
                     Clock::duration wait = 1min)
{
    // Appends the LF that ends a line; without it the line stays pending, as the "no LF yet" row
    // shows. The 1 MiB read limit exceeds every answer here. The default minute outlasts the
    // slowest sweep, 31 × 250 ms = 7.75 s at instrument pace.
    bench.write(std::string(line) + "\n", at);
    return bench.read(1 << 20, at + wait);
}

std::vector<std::string> readingsOf(const std::string& bytes)
{
    std::vector<std::string> readings;
    // Only whole readings are taken and a shorter tail is dropped, so a 7-byte answer yields no
    // reading at all.
    for (std::size_t i = 0; i + sim::readingBytes <= bytes.size(); i += sim::readingBytes)
        readings.push_back(bytes.substr(i, sim::readingBytes));
    return readings;
}

// The number in a 12-byte reading, or NaN when it is not one.
double valueOf(const std::string& reading)
{
    // Anything but ten text bytes followed by CR LF is rejected, which is how garbled and cut-off
    // answers show up as NaN.
    if (reading.size() != sim::readingBytes || reading.compare(10, 2, "\r\n") != 0)
        return std::numeric_limits<double>::quiet_NaN();
    std::string_view text(reading.data(), 10);
    // std::from_chars rejects a leading '+', so it is stripped; a '-' stays and is parsed. For
    // example, "+20000E-04" parses as 20000e-4 = 2.0.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A parse failure or trailing unparsed text both count as not a number. An error reading such
    // as "+90032E+05" still parses, as 9.0032e9, so callers check errorCodeOf first.
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size())
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// An error reading is "+900", two digits, then "E+05" and CR LF; the digits give the code, so
// "+90032E+05" yields 3 × 10 + 2 = 32. Every other reading, including every ordinary value, yields
// 0, which the tests treat as no error.
int errorCodeOf(const std::string& reading)
{
    if (reading.size() == sim::readingBytes && reading.compare(0, 4, "+900") == 0 &&
        reading.compare(6, 6, "E+05\r\n") == 0)
        return (reading[4] - '0') * 10 + (reading[5] - '0');
    return 0;
}

}  // namespace

// QtTest runs each private slot as a test. A slot named X_data fills a table of rows, and X then
// runs once per row, reading the columns with QFETCH.
class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void formatReading_data();
    void formatReading();
    void errorReading_data();
    void errorReading();
    void roundHalfEven_data();
    void roundHalfEven();

    void sweepReadingCount_data();
    void sweepReadingCount();
    void sweepPointFrequencies();
    void measurementLine_data();
    void measurementLine();
    void distortionRises_data();
    void distortionRises();
    void misbehavingAmplifier_data();
    void misbehavingAmplifier();

    void fullExchange();
    void responseFallsOutsideBand();
    void staleFreeRunReadingUntilPurged();
    void purgeKeepsReadingStillMeasured();
    void newLineCancelsUnsentAnswer_data();
    void newLineCancelsUnsentAnswer();
    void realisticBusKeepsEveryAnswer_data();
    void realisticBusKeepsEveryAnswer();
    void realisticBusLatencyOutlastsAPurge();
    void deviceClearStopsWhatIsNotSent_data();
    void deviceClearStopsWhatIsNotSent();
    void realisticBusDropsNothingWhenFull();
    void addressing_data();
    void addressing();
    void readAfterWriteOff();
    void controllerReplies_data();
    void controllerReplies();

    void faults_data();
    void faults();
    void pullCable_data();
    void pullCable();
    void pullCableTiming();

    void lineParser_data();
    void lineParser();
    void arbitraryBytesStayBounded();

    void instrumentPace_data();
    void instrumentPace();
};

// ---- reading texts ----

void TestSimulator::formatReading_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    const double inf = std::numeric_limits<double>::infinity();
    // A reading is a sign, five mantissa digits and a signed two-digit exponent, then CR LF: 2.0
    // becomes 20000 × 10^-4.
    QTest::newRow("2 V") << 2.0 << QByteArray("+20000E-04\r\n");
    QTest::newRow("zero") << 0.0 << QByteArray("+00000E+00\r\n");
    // Negative zero prints with a '+', the same as zero.
    QTest::newRow("negative zero") << -0.0 << QByteArray("+00000E+00\r\n");
    QTest::newRow("1 uV") << 1e-6 << QByteArray("+10000E-10\r\n");
    QTest::newRow("85.456 dB") << 85.456 << QByteArray("+85456E-03\r\n");
    QTest::newRow("negative") << -3.5 << QByteArray("-35000E-04\r\n");
    QTest::newRow("small negative") << -0.0012345 << QByteArray("-12345E-07\r\n");
    // Values keep five significant digits: 1.234549 drops to 1.2345, and 1.234551 rounds up to
    // 1.2346.
    QTest::newRow("rounds down") << 1.234549 << QByteArray("+12345E-04\r\n");
    QTest::newRow("rounds up") << 1.234551 << QByteArray("+12346E-04\r\n");
    // 9.999996 rounds to 10.000, a sixth digit, so the exponent rises and the mantissa restarts at
    // 10000 × 10^-3. 9.99994 rounds only to 9.9999 and keeps E-04.
    QTest::newRow("carry into sixth digit") << 9.999996 << QByteArray("+10000E-03\r\n");
    QTest::newRow("no carry") << 9.99994 << QByteArray("+99999E-04\r\n");
    QTest::newRow("whole five digits") << 12345.0 << QByteArray("+12345E+00\r\n");
    // 123456789 keeps its five leading digits, rounded to 12346, with exponent +04.
    QTest::newRow("large") << 123456789.0 << QByteArray("+12346E+04\r\n");
    // From 9.9999e103 upward, infinity included, the value pins at the largest reading with its
    // sign. Below the smallest exponent, 10000 × 10^-99 = 1e-95, a value reads as zero.
    QTest::newRow("largest exponent") << 9.9999e103 << QByteArray("+99999E+99\r\n");
    QTest::newRow("too large") << 1e104 << QByteArray("+99999E+99\r\n");
    QTest::newRow("smallest exponent") << 1e-95 << QByteArray("+10000E-99\r\n");
    QTest::newRow("too small") << 1e-100 << QByteArray("+00000E+00\r\n");
    QTest::newRow("infinite") << inf << QByteArray("+99999E+99\r\n");
    QTest::newRow("minus infinite") << -inf << QByteArray("-99999E+99\r\n");
    // NaN does not format as a number; it comes out in the error-reading form with code 31.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN()
                                  << QByteArray("+90031E+05\r\n");
}

void TestSimulator::formatReading()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    const std::string reading = sim::formatReading(value);
    // Every reading, value or error, has the fixed length sim::readingBytes.
    QCOMPARE(reading.size(), sim::readingBytes);
    QCOMPARE(QByteArray::fromStdString(reading), text);
}

void TestSimulator::errorReading_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("out of range") << 20 << QByteArray("+90020E+05\r\n");
    QTest::newRow("too many points") << 32 << QByteArray("+90032E+05\r\n");
    QTest::newRow("no signal") << 96 << QByteArray("+90096E+05\r\n");
    // A one-digit code is zero-padded. Codes outside 0..99 are clamped, so -1 gives 00 and 150
    // gives 99.
    QTest::newRow("one digit") << 5 << QByteArray("+90005E+05\r\n");
    QTest::newRow("below range") << -1 << QByteArray("+90000E+05\r\n");
    QTest::newRow("above range") << 150 << QByteArray("+90099E+05\r\n");
}

void TestSimulator::errorReading()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(sim::errorReading(code)), text);
}

void TestSimulator::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    // Exact ties go to the even neighbour for both signs, so 0.5 rounds to 0 and -1.5 to -2.
    // Values off the tie round to the nearest integer.
    QTest::newRow("half to even below") << 2.5 << 2.0;
    QTest::newRow("half to even above") << 3.5 << 4.0;
    QTest::newRow("half to zero") << 0.5 << 0.0;
    QTest::newRow("negative half") << -1.5 << -2.0;
    QTest::newRow("just below half") << 2.4999999 << 2.0;
    QTest::newRow("just above half") << 2.5000001 << 3.0;
}

void TestSimulator::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(double, rounded);
    QCOMPARE(sim::roundHalfEven(value), rounded);
}

// ---- analyzer codes and measurements ----

void TestSimulator::sweepReadingCount_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("resolution");
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("error");

    // 20 Hz to 20 kHz is exactly three decades, so n points per decade give 3n + 1 readings: 4, 7,
    // 16, 31, 61 and 151.
    const QByteArray audio = "FA20000E-3HZFB20000E+0HZ";
    QTest::newRow("17.0 gives 10 per decade") << audio << QByteArray("17.0SP") << 31 << 0;
    QTest::newRow("17 alone gives 10 per decade") << audio << QByteArray("17SP") << 31 << 0;
    QTest::newRow("17.1: 1 per decade") << audio << QByteArray("17.1SP") << 4 << 0;
    QTest::newRow("17.2: 2 per decade") << audio << QByteArray("17.2SP") << 7 << 0;
    QTest::newRow("17.3: 5 per decade") << audio << QByteArray("17.3SP") << 16 << 0;
    QTest::newRow("17.4: 10 per decade") << audio << QByteArray("17.4SP") << 31 << 0;
    QTest::newRow("17.5: 20 per decade") << audio << QByteArray("17.5SP") << 61 << 0;
    QTest::newRow("17.6: 50 per decade") << audio << QByteArray("17.6SP") << 151 << 0;
    // At 100, 200 or 500 per decade this range would need 301, 601 or 1501 readings, over the
    // limit. The answer is then a single error-32 reading.
    QTest::newRow("17.7: 100 per decade, too many") << audio << QByteArray("17.7SP") << 1 << 32;
    QTest::newRow("17.8: 200 per decade, too many") << audio << QByteArray("17.8SP") << 1 << 32;
    QTest::newRow("17.9: 500 per decade, too many") << audio << QByteArray("17.9SP") << 1 << 32;
    // Over a tenth of a decade the finest resolutions fit: 100, 200, 500 per decade.
    QTest::newRow("17.7 over 1 to 1.1 kHz") << QByteArray("FA1KZFB1100HZ") << QByteArray("17.7SP") << 5 << 0;
    // log10(1.1) ≈ 0.0414 decades gives 4.14, 8.28 and 20.7 steps, rounded to 4, 8 and 21, hence
    // 5, 9 and 22 readings.
    QTest::newRow("17.8 over 1 to 1.1 kHz") << QByteArray("FA1KZFB1100HZ") << QByteArray("17.8SP") << 9 << 0;
    QTest::newRow("17.9 over 1 to 1.1 kHz") << QByteArray("FA1KZFB1100HZ") << QByteArray("17.9SP") << 22 << 0;
    // The step count is rounded to nearest. 20 to 7100 Hz is log10(355) ≈ 2.550 decades: 255 steps
    // and 256 readings, the most allowed. 7200 Hz gives 255.6, rounded to 256 steps and 257
    // readings, which is refused with error 32.
    QTest::newRow("exactly 256 readings") << QByteArray("FA20HZFB7100HZ") << QByteArray("17.7SP") << 256 << 0;
    QTest::newRow("257 readings") << QByteArray("FA20HZFB7200HZ") << QByteArray("17.7SP") << 1 << 32;
    QTest::newRow("kHz units") << QByteArray("FA1KZFB10KZ") << QByteArray("17.4SP") << 11 << 0;
    QTest::newRow("kHz with exponent") << QByteArray("FA20E-3KZ FB20KZ") << QByteArray("17.4SP") << 31 << 0;
    // Whole decades are not required: 20 to 1000 Hz spans 1.699 decades, 16.99 steps rounded to
    // 17, so 18 readings.
    QTest::newRow("fraction of a decade") << QByteArray("FA20HZFB1000HZ") << QByteArray("17.4SP") << 18 << 0;
    // Rounding at half a step: 3162.3 Hz lies just over 1.5 decades above 100 Hz and rounds up to
    // 2 steps. 3162.2 Hz lies just under and gives 1.
    QTest::newRow("just above half a step") << QByteArray("FA100HZFB31623E-1HZ") << QByteArray("17.1SP") << 3 << 0;
    QTest::newRow("just below half a step") << QByteArray("FA100HZFB31622E-1HZ") << QByteArray("17.1SP") << 2 << 0;
    // Equal ends give a single reading. A reversed range, or an end outside 20 Hz to 100 kHz,
    // gives one error-20 reading.
    QTest::newRow("start equals stop") << QByteArray("FA1KZFB1KZ") << QByteArray("17.4SP") << 1 << 0;
    QTest::newRow("stop below start") << QByteArray("FA10KZFB1KZ") << QByteArray("17.4SP") << 1 << 20;
    QTest::newRow("start below 20 Hz") << QByteArray("FA10HZFB1KZ") << QByteArray("17.4SP") << 1 << 20;
    QTest::newRow("stop above 100 kHz") << QByteArray("FA1KZFB200KZ") << QByteArray("17.4SP") << 1 << 20;
}

void TestSimulator::sweepReadingCount()
{
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, resolution);
    QFETCH(int, readings);
    QFETCH(int, error);

    BenchSimulator bench = connectedBench(settingsWith(Pace::Instant));
    // Source and measurement are fixed and only range and resolution vary. With gain 20 every good
    // point reads well above 1 V.
    const std::string line = "AP14140E-5VL" + toStd(range) + toStd(resolution) + "M1 L0 W1 T0";
    const std::string bytes = exchange(bench, line, t0);
    // The byte count proves the number of readings, including that a refused sweep answers exactly
    // one error reading.
    QCOMPARE(bytes.size(), readings * sim::readingBytes);
    const std::vector<std::string> all = readingsOf(bytes);
    for (const std::string& reading : all)
        QCOMPARE(errorCodeOf(reading), error);
    // Values are checked only when there is no error, because error readings also parse as large
    // numbers.
    if (error == 0)
        for (const std::string& reading : all)
            QVERIFY2(valueOf(reading) > 1.0, reading.c_str());
}

void TestSimulator::sweepPointFrequencies()
{
    // A high-pass far above the band makes the level proportional to frequency, so each
    // reading tells the frequency it was taken at.
    SimSettings settings = settingsWith(Pace::Instant);
    // The low corner at 1 MHz sits far above the band. A zero high corner leaves no upper
    // roll-off, and zero noise leaves each 1 V input reading 1000 V times the high-pass loss
    // alone.
    settings.amp.gain = 1000.0;
    settings.amp.lowCornerHz = 1e6;
    settings.amp.highCornerHz = 0.0;
    settings.amp.noiseVolts = 0.0;
    BenchSimulator bench = connectedBench(settings);
    const std::vector<std::string> readings =
        readingsOf(exchange(bench, "AP1VLFA20HZFB20KZ17.4SPM1 W1 T0", t0));
    QCOMPARE(readings.size(), std::size_t{31});
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // x is the high-pass loss, and a first-order magnitude x = f/√(f² + fc²) is solved for f =
        // fc·x/√(1 − x²). At 20 Hz, x ≈ 2e-5, so the reading is about 0.02 V, still printed with
        // five digits.
        const double x = valueOf(readings[i]) / 1000.0;
        const double hz = 1e6 * x / std::sqrt(1.0 - x * x);
        // Point i should fall at 20 Hz × 10^(i/10): 20 Hz, then about 25.2 Hz, up to 20 kHz at i =
        // 30.
        const double expected = 20.0 * std::pow(10.0, static_cast<double>(i) / 10.0);
        QVERIFY2(std::fabs(hz / expected - 1.0) < 5e-4,
                 qPrintable(QStringLiteral("point %1: %2 Hz, expected %3 Hz").arg(i).arg(hz).arg(expected)));
    }
}

void TestSimulator::measurementLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("error");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    // Default amplifier: gain 20, 10 Hz..80 kHz, 100 uV noise, clipping at 30 V.
    QTest::newRow("gain at 1 kHz") << QByteArray(gainLine) << 1 << 0 << 1.995 << 2.0005;
    // Codes run together, lower case, and volts written as 1E-1 all give the same 2.0 V reading.
    QTest::newRow("codes packed") << QByteArray("AUFR1KZAP100MVM1L1T3") << 1 << 0 << 1.995 << 2.0005;
    QTest::newRow("lower case") << QByteArray("au fr1kz ap 100mv m1 l1 t3") << 1 << 0 << 1.995 << 2.0005;
    QTest::newRow("volts in exponent form") << QByteArray("FR1KZ AP1E-1VL M1 T3") << 1 << 0 << 1.995 << 2.0005;
    // The bounds bracket the 89.03 dB worked out for noiseLine.
    QTest::newRow("signal to noise") << QByteArray(noiseLine) << 1 << 0 << 88.98 << 89.08;
    QTest::newRow("THD+N at 1 kHz, percent") << QByteArray("AP14140E-5VL FR1KZ M3 T3") << 1 << 0 << 0.004 << 0.007;
    QTest::newRow("SINAD") << QByteArray("AP14140E-5VL FR1KZ M2 T3") << 1 << 0 << 85.0 << 87.0;
    QTest::newRow("distortion level, volts") << QByteArray("AP14140E-5VL FR1KZ S3 T3") << 1 << 0 << 1.2e-4 << 1.7e-4;
    QTest::newRow("DC level") << QByteArray("S1 T3") << 1 << 0 << 0.0 << 0.0;
    // 6 V × 20 = 120 V would far exceed the 30 V clipping point; the reading stays between 30 and
    // 42.43 V.
    QTest::newRow("level saturates when clipping") << QByteArray("AP6VL FR1KZ M1 T3") << 1 << 0 << 30.0 << 42.43;
    QTest::newRow("distortion when clipping") << QByteArray("AP6VL FR1KZ M3 T3") << 1 << 0 << 10.0 << 100.0;
    QTest::newRow("0 V source reads the noise") << QByteArray(standbyLine) << 1 << 0 << 0.9e-4 << 1.1e-4;
    QTest::newRow("6 V source is allowed") << QByteArray("AP 6000MV M1 T3") << 1 << 0 << 30.0 << 42.43;
    // 6 V is the largest source accepted, so 6001 mV or more gives error 20. So does a frequency
    // outside 20 Hz to 100 kHz.
    QTest::newRow("source above 6 V") << QByteArray("AP 6001MV M1 T3") << 1 << 20 << 0.0 << 0.0;
    QTest::newRow("source far above 6 V") << QByteArray("AP1E9VL M1 T3") << 1 << 20 << 0.0 << 0.0;
    QTest::newRow("frequency below 20 Hz") << QByteArray("FR10HZ M1 T3") << 1 << 20 << 0.0 << 0.0;
    QTest::newRow("frequency above 100 kHz") << QByteArray("FR101KZ M1 T3") << 1 << 20 << 0.0 << 0.0;
    // Error 24 covers malformed text: an unknown code or measurement, a number missing its unit or
    // a code missing its number, a wrong unit, or a signed level.
    QTest::newRow("unknown code") << QByteArray("XX T3") << 1 << 24 << 0.0 << 0.0;
    QTest::newRow("unknown measurement") << QByteArray("M7 T3") << 1 << 24 << 0.0 << 0.0;
    QTest::newRow("number without unit") << QByteArray("FR1000 T3") << 1 << 24 << 0.0 << 0.0;
    QTest::newRow("wrong unit") << QByteArray("AP 100HZ T3") << 1 << 24 << 0.0 << 0.0;
    QTest::newRow("code without number") << QByteArray("FR") << 1 << 24 << 0.0 << 0.0;
    QTest::newRow("signed level") << QByteArray("AP -1VL T3") << 1 << 24 << 0.0 << 0.0;
    // Only the 17.x special functions are checked. An extra digit after the point gives 23, three
    // digits before it give 22, and 3.0SP is accepted without changing the measurement.
    QTest::newRow("special function suffix") << QByteArray("17.12SP T3") << 1 << 23 << 0.0 << 0.0;
    QTest::newRow("special function prefix") << QByteArray("123SP T3") << 1 << 22 << 0.0 << 0.0;
    QTest::newRow("other special function") << QByteArray("3.0SP FR1KZ AP 100MV M1 T3") << 1 << 0 << 1.995 << 2.0005;
    // Lines without a T3 trigger answer nothing: settings only, hold (T1), clear, or sweep off. A
    // CL after T3 cancels that trigger, so nothing is sent.
    QTest::newRow("settings only") << QByteArray("AU FR1KZ AP 100MV M1 L1") << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("hold") << QByteArray("M1 T1") << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("clear") << QByteArray("CL") << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("sweep off") << QByteArray("W0") << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("clear drops the trigger before it") << QByteArray("T3 CL") << 0 << 0 << 0.0 << 0.0;
}

void TestSimulator::measurementLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, readings);
    QFETCH(int, error);
    QFETCH(double, low);
    QFETCH(double, high);

    BenchSimulator bench = connectedBench(settingsWith(Pace::Instant));
    const std::string bytes = exchange(bench, toStd(line), t0);
    // A row expecting no reading ends after the length check; otherwise its single reading is
    // decoded.
    QCOMPARE(bytes.size(), readings * sim::readingBytes);
    if (readings == 0)
        return;
    QCOMPARE(errorCodeOf(bytes), error);
    if (error == 0) {
        const double value = valueOf(bytes);
        QVERIFY2(value >= low && value <= high, bytes.c_str());
    }
}

void TestSimulator::distortionRises_data()
{
    QTest::addColumn<QStringList>("lines");
    // Levels where the amplifier's noise is a small part of THD+N.
    QTest::newRow("with frequency") << QStringList{
        "AP500MV FR20HZ M3 T3", "AP500MV FR1KZ M3 T3", "AP500MV FR5KZ M3 T3", "AP500MV FR20KZ M3 T3"};
    QTest::newRow("towards clipping") << QStringList{
        "AP100MV FR1KZ M3 T3", "AP1VL FR1KZ M3 T3", "AP1300MV FR1KZ M3 T3",
        "AP1500MV FR1KZ M3 T3", "AP3VL FR1KZ M3 T3", "AP6VL FR1KZ M3 T3"};
}

void TestSimulator::distortionRises()
{
    QFETCH(QStringList, lines);
    // A flat response, so only frequency and level change the output.
    SimSettings settings = settingsWith(Pace::Instant);
    settings.amp.lowCornerHz = 0.0;
    settings.amp.highCornerHz = 0.0;
    BenchSimulator bench = connectedBench(settings);
    // Each line goes out a minute after the last and is read at that same instant, which Instant
    // pace allows. Each THD+N percentage must exceed the previous one, starting from 0.
    double previous = 0.0;
    Clock::time_point now = t0;
    for (const QString& line : lines) {
        now += 1min;
        const std::string reading = exchange(bench, line.toStdString(), now, 0s);
        const double value = valueOf(reading);
        QVERIFY2(value > previous, qPrintable(line + ": " + QString::fromStdString(reading)));
        previous = value;
    }
}

void TestSimulator::misbehavingAmplifier_data()
{
    QTest::addColumn<double>("jumpVolts");
    QTest::addColumn<double>("jumpTimes");
    QTest::addColumn<double>("expandVolts");
    QTest::addColumn<double>("inputVolts");  // at gain 20, clipping at 30 V
    QTest::addColumn<double>("low");         // the output level's bounds, V rms
    QTest::addColumn<double>("high");
    // With gain 20, 0.45 V gives 9 V, below the 10 V jump. 0.5 V reaches exactly 10 V and is
    // doubled to 20 V, so the jump applies from its threshold on.
    QTest::newRow("below the jump") << 10.0 << 2.0 << 0.0 << 0.45 << 9.0 << 9.0;
    QTest::newRow("from the jump on, twice") << 10.0 << 2.0 << 0.0 << 0.5 << 20.0 << 20.0;
    // 0.6 V gives 12 V. Tripled to 36 V it passes the 30 V clip, and the bounds only require a
    // value strictly between 30 and 36 V. With a factor of 0.5 it folds back to 6 V.
    QTest::newRow("three times, then clipped") << 10.0 << 3.0 << 0.0 << 0.6 << 30.01 << 35.99;
    QTest::newRow("folded back to half") << 10.0 << 0.5 << 0.0 << 0.6 << 6.0 << 6.0;
    // Expansion starts at 10 V, so 0.4 V stays at 8 V. 1.0 V gives 20 V, twice the threshold,
    // which is expanded to 10 V × 2^1.25 ≈ 23.78 V.
    QTest::newRow("below the expansion") << 0.0 << 2.0 << 10.0 << 0.4 << 8.0 << 8.0;
    // 6 dB of input beyond 10 V gives 7.5 dB of output.
    QTest::newRow("expanded: 1.25 dB per dB") << 0.0 << 2.0 << 10.0 << 1.0 << 23.78 << 23.79;
}

void TestSimulator::misbehavingAmplifier()
{
    QFETCH(double, jumpVolts);
    QFETCH(double, jumpTimes);
    QFETCH(double, expandVolts);
    QFETCH(double, inputVolts);
    QFETCH(double, low);
    QFETCH(double, high);
    sim::AmplifierModel amp;
    amp.lowCornerHz = 0.0;
    amp.highCornerHz = 0.0;
    amp.jumpVolts = jumpVolts;
    amp.jumpTimes = jumpTimes;
    amp.expandVolts = expandVolts;
    // amplify is called directly at 1 kHz with no bench. The 1e-9 margin absorbs floating-point
    // error in the rows whose bounds are exact.
    const sim::AmplifierOutput out = sim::amplify(amp, inputVolts, 1000.0);
    QVERIFY2(out.signalVolts >= low - 1e-9 && out.signalVolts <= high + 1e-9, qPrintable(QString::number(out.signalVolts)));
    // Below clipping the distortion is that of the output so made, as if the
    // gain itself were that much.
    if (out.signalVolts < amp.clipVolts) {
        // A plain amplifier whose gain equals the effective one, for example 6 V / 0.6 V = 10 in
        // the folded row, must give the same harmonic percent. QCOMPARE compares the doubles
        // fuzzily.
        sim::AmplifierModel plain;
        plain.lowCornerHz = 0.0;
        plain.highCornerHz = 0.0;
        plain.gain = out.signalVolts / inputVolts;
        QCOMPARE(sim::amplify(plain, inputVolts, 1000.0).harmonicPercent, out.harmonicPercent);
    }
}

// ---- whole exchanges ----

void TestSimulator::fullExchange()
{
    // The program's own sequence at the instrument's pace, reading when it would.
    BenchSimulator bench(settingsWith(Pace::Instrument));
    Clock::time_point now = t0;
    // write returns true while the cable is in. The setup lines leave nothing to read even 10 s
    // later.
    QVERIFY(bench.write(connectLines, now));
    QCOMPARE(bench.available(now + 10s), std::size_t{0});

    now += 10s;
    bench.write(std::string(gainLine) + "\n", now);
    // Exactly one reading is read 500 ms after the line, past the 300 ms a level takes at
    // instrument pace. T3 gives a single reading, so nothing follows it.
    const std::string gain = bench.read(12, now + 500ms);
    QCOMPARE(gain.size(), sim::readingBytes);
    QVERIFY2(std::fabs(valueOf(gain) - 2.0) < 0.005, gain.c_str());
    QCOMPARE(bench.available(now + 10s), std::size_t{0});

    now += 10s;
    bench.write(std::string(standbyLine) + "\n", now);
    now += 10s;
    // The standby line's free-run reading waits in the output until purged; the sweep that follows
    // must not see it.
    QCOMPARE(bench.available(now), sim::readingBytes);
    bench.purgeOutput(now);
    QCOMPARE(bench.available(now), std::size_t{0});

    bench.write(std::string(responseLine) + "\n", now);
    now += 1min;
    // A minute is ample for 31 points at 150 ms each, 4.65 s in all.
    const std::vector<std::string> response = readingsOf(bench.read(1 << 20, now));
    QCOMPARE(response.size(), std::size_t{31});
    for (const std::string& reading : response) {
        const double value = valueOf(reading);
        // The default band edges pull the end points a little below 2.828 V but not under 2.5 V.
        // Point 15 is 632 Hz (20 Hz × 10^1.5), mid-band, where the level is 20 × 0.1414 V.
        QVERIFY2(value > 2.5 && value < 2.83, reading.c_str());
    }
    QVERIFY2(std::fabs(valueOf(response[15]) - 20.0 * 0.1414) < 0.003, response[15].c_str());

    bench.write(std::string(thdLine) + "\n", now);
    now += 1min;
    const std::vector<std::string> thd = readingsOf(bench.read(1 << 20, now));
    QCOMPARE(thd.size(), std::size_t{31});
    for (const std::string& reading : thd) {
        const double value = valueOf(reading);
        QVERIFY2(value > 0.0 && value < 0.05, reading.c_str());
    }
    // Distortion rises with frequency, so the 20 kHz point exceeds the 20 Hz point.
    QVERIFY(valueOf(thd.back()) > valueOf(thd.front()));

    bench.write(std::string(noiseLine) + "\n", now);
    now += 2s;
    // Two seconds cover the 1000 ms a signal-to-noise measurement takes.
    const std::string noise = bench.read(1 << 20, now);
    QVERIFY2(std::fabs(valueOf(noise) - 89.03) < 0.05, noise.c_str());

    QVERIFY(bench.analyzerRemote());
    // CL and ++loc on one line answer nothing and take the analyzer out of remote. Its settings
    // return to their defaults, as the source level shows.
    QVERIFY(bench.write("CL ++loc\n", now));
    QCOMPARE(bench.available(now + 1min), std::size_t{0});
    QVERIFY(!bench.analyzerRemote());
    QCOMPARE(bench.analyzerSettings().sourceVolts, sim::AnalyzerSettings{}.sourceVolts);

    // The next session connects and measures as before.
    now += 1min;
    bench.write(connectLines, now);
    // After reconnecting, the gain reading matches the first session's byte for byte.
    const std::string again = exchange(bench, gainLine, now, 500ms);
    QCOMPARE(again, gain);
}

void TestSimulator::responseFallsOutsideBand()
{
    SimSettings settings = settingsWith(Pace::Instant);
    // A second-order high-pass at 200 Hz and a low-pass at 5 kHz narrow the band. At 20 Hz, a
    // decade below the low corner, the level falls under 2% of mid-band; at 20 kHz, two octaves
    // above the high corner, it falls under 30%.
    settings.amp.lowCornerHz = 200.0;
    settings.amp.lowOrder = 2;
    settings.amp.highCornerHz = 5000.0;
    BenchSimulator bench = connectedBench(settings);
    const std::vector<std::string> readings = readingsOf(exchange(bench, responseLine, t0));
    QCOMPARE(readings.size(), std::size_t{31});
    const double mid = valueOf(readings[15]);  // 632 Hz, between the corners
    QVERIFY2(mid > 0.9 * 20.0 * 0.1414 && mid < 20.0 * 0.1414, readings[15].c_str());
    QVERIFY2(valueOf(readings.front()) < 0.02 * mid, readings.front().c_str());
    QVERIFY2(valueOf(readings.back()) < 0.3 * mid, readings.back().c_str());
    // Points 0 to 15 (20 to 632 Hz) must rise and points 19 to 30 (about 1.6 to 20 kHz) must fall;
    // the points between are not checked.
    for (std::size_t i = 1; i <= 15; ++i)
        QVERIFY(valueOf(readings[i]) > valueOf(readings[i - 1]));
    for (std::size_t i = 20; i < readings.size(); ++i)
        QVERIFY(valueOf(readings[i]) < valueOf(readings[i - 1]));
}

void TestSimulator::staleFreeRunReadingUntilPurged()
{
    BenchSimulator bench = connectedBench(settingsWith(Pace::Instant));
    // Reference reading taken with no wait, since at Instant pace it is ready at the write time.
    const std::string gain = exchange(bench, gainLine, t0, 0s);

    // Without a purge, the free-run reading comes first and would pose as the gain.
    bench.write(std::string(standbyLine) + "\n", t0 + 1s);
    bench.write(std::string(gainLine) + "\n", t0 + 2s);
    // At Instant pace the free-run reading is ready before the gain line arrives, so the new line
    // does not cancel it and both reach the host.
    const std::vector<std::string> unpurged = readingsOf(bench.read(1 << 20, t0 + 3s));
    QCOMPARE(unpurged.size(), std::size_t{2});
    QVERIFY(valueOf(unpurged[0]) < 1e-3);
    QCOMPARE(unpurged[1], gain);

    bench.write(std::string(standbyLine) + "\n", t0 + 4s);
    // The purge comes after the free-run reading is ready and removes it, leaving the next
    // exchange with only the gain.
    bench.purgeOutput(t0 + 5s);
    QCOMPARE(exchange(bench, gainLine, t0 + 5s, 0s), gain);
}

void TestSimulator::purgeKeepsReadingStillMeasured()
{
    BenchSimulator bench = connectedBench(settingsWith(Pace::Instrument));
    bench.write(std::string(gainLine) + "\n", t0);
    // At instrument pace the level is ready at 300 ms. A purge at 100 ms finds nothing sent yet
    // and leaves the measurement running.
    bench.purgeOutput(t0 + 100ms);
    QCOMPARE(bench.available(t0 + 299ms), std::size_t{0});
    QCOMPARE(bench.available(t0 + 300ms), sim::readingBytes);
    // A purge at 300 ms takes the now-ready reading. With one trigger nothing else is scheduled,
    // so nextReadyTime is empty.
    bench.purgeOutput(t0 + 300ms);
    QCOMPARE(bench.available(t0 + 1min), std::size_t{0});
    QVERIFY(!bench.nextReadyTime());
}

void TestSimulator::newLineCancelsUnsentAnswer_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("secondAfterMs");
    QTest::addColumn<int>("survivingReadings");
    // On the default bus a new line cancels answers the analyzer has not yet made ready. A level
    // ready at 300 ms survives a line at exactly 300 ms but not one at 100 ms. With sweep points
    // every 150 ms, a line at 460 ms keeps those at 150, 300 and 450 ms; one at 149 ms keeps none.
    QTest::newRow("reading still measured") << QByteArray(gainLine) << 100 << 0;
    QTest::newRow("reading just ready") << QByteArray(gainLine) << 300 << 1;
    QTest::newRow("sweep cut after three points") << QByteArray(responseLine) << 460 << 3;
    QTest::newRow("sweep before its first point") << QByteArray(responseLine) << 149 << 0;
}

void TestSimulator::newLineCancelsUnsentAnswer()
{
    QFETCH(QByteArray, first);
    QFETCH(int, secondAfterMs);
    QFETCH(int, survivingReadings);

    BenchSimulator bench = connectedBench(settingsWith(Pace::Instrument));
    bench.write(toStd(first) + "\n", t0);
    bench.write("++ver\n", t0 + std::chrono::milliseconds(secondAfterMs));
    const std::string bytes = bench.read(1 << 20, t0 + 1min);
    const std::string version = std::string(sim::controllerVersion) + "\r\n";
    // The ++ver reply comes last, after whatever readings survived.
    QCOMPARE(bytes.size(), survivingReadings * sim::readingBytes + version.size());
    QCOMPARE(bytes.substr(bytes.size() - version.size()), version);
}

void TestSimulator::realisticBusKeepsEveryAnswer_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("secondAfterMs");
    QTest::addColumn<int>("firstReadings");
    QTest::newRow("reading still measured") << QByteArray(gainLine) << 100 << 1;
    QTest::newRow("reading just ready") << QByteArray(gainLine) << 300 << 1;
    QTest::newRow("sweep under way") << QByteArray(responseLine) << 460 << 31;
    QTest::newRow("sweep before its first point") << QByteArray(responseLine) << 149 << 31;
}

// Nothing is cancelled: the first answer comes whole, and the next line's
// reading only after it, however soon that line follows.
void TestSimulator::realisticBusKeepsEveryAnswer()
{
    QFETCH(QByteArray, first);
    QFETCH(int, secondAfterMs);
    QFETCH(int, firstReadings);

    SimSettings settings = settingsWith(Pace::Instrument);
    settings.bus = sim::Bus::Realistic;
    BenchSimulator bench = connectedBench(settings);
    bench.write(toStd(first) + "\n", t0);
    const Clock::time_point second = t0 + std::chrono::milliseconds(secondAfterMs);
    bench.write(std::string(standbyLine) + "\n", second);
    const std::vector<std::string> readings = readingsOf(bench.read(1 << 20, t0 + 1min));
    // The first answer's readings all come through, followed by exactly one standby reading.
    QCOMPARE(readings.size(), std::size_t(firstReadings + 1));
    // The standby's free-run reading is the noise at 0 V, the last of them all.
    QVERIFY(valueOf(readings.back()) < 1e-3);
    for (int i = 0; i < firstReadings; ++i)
        QVERIFY(valueOf(readings[std::size_t(i)]) > 0.05);

    // The standby's reading comes 300 ms after the first answer's end, 16 ms
    // later at the port.
    BenchSimulator again = connectedBench(settings);
    again.write(std::string(gainLine) + "\n", t0);
    again.write(std::string(standbyLine) + "\n", t0 + 10ms);
    // Gain is ready at 300 ms and reaches the port at 316 ms. Standby is measured from 300 ms,
    // ready at 600 ms and at the port at 616 ms. One millisecond before each edge, one reading
    // fewer is readable.
    QCOMPARE(again.available(t0 + 315ms), std::size_t{0});
    QCOMPARE(again.available(t0 + 316ms), sim::readingBytes);
    QCOMPARE(again.available(t0 + 615ms), sim::readingBytes);
    QCOMPARE(again.available(t0 + 616ms), 2 * sim::readingBytes);
}

// At instant pace an answer is ready at once, but reaches the port only after
// the chip's latency: a purge right after the line leaves it on its way.
void TestSimulator::realisticBusLatencyOutlastsAPurge()
{
    SimSettings settings = settingsWith(Pace::Instant);
    settings.bus = sim::Bus::Realistic;
    BenchSimulator bench = connectedBench(settings);
    bench.write(std::string(standbyLine) + "\n", t0);
    // The reading is ready at t0 but reaches the port only at t0 + 16 ms, so a purge at 1 ms finds
    // nothing to drop.
    bench.purgeOutput(t0 + 1ms);
    QCOMPARE(bench.available(t0 + 15ms), std::size_t{0});
    QCOMPARE(bench.available(t0 + 16ms), sim::readingBytes);

    // On the ideal bus the same reading is there at once, and a purge takes it.
    BenchSimulator ideal = connectedBench(settingsWith(Pace::Instant));
    ideal.write(std::string(standbyLine) + "\n", t0);
    QCOMPARE(ideal.available(t0), sim::readingBytes);
    ideal.purgeOutput(t0);
    QCOMPARE(ideal.available(t0 + 1min), std::size_t{0});
}

void TestSimulator::deviceClearStopsWhatIsNotSent_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("clearAfterMs");
    QTest::addColumn<int>("survivingReadings");
    // At 460 ms the points ready at 150, 300 and 450 ms have been sent. On the realistic bus the
    // third is still 16 ms from the port at the clear, yet it arrives. At 100 ms no point exists
    // yet, so none survives.
    QTest::newRow("ideal, during the sweep") << int(sim::Bus::Ideal) << 460 << 3;
    QTest::newRow("realistic, during the sweep") << int(sim::Bus::Realistic) << 460 << 3;
    QTest::newRow("realistic, before its first point") << int(sim::Bus::Realistic) << 100 << 0;
}

// "++clr" stops the analyzer: what it has sent still arrives, nothing more.
void TestSimulator::deviceClearStopsWhatIsNotSent()
{
    QFETCH(int, bus);
    QFETCH(int, clearAfterMs);
    QFETCH(int, survivingReadings);
    SimSettings settings = settingsWith(Pace::Instrument);
    settings.bus = sim::Bus(bus);
    BenchSimulator bench = connectedBench(settings);
    bench.write(std::string(responseLine) + "\n", t0);
    bench.write("++clr\n", t0 + std::chrono::milliseconds(clearAfterMs));
    QCOMPARE(bench.read(1 << 20, t0 + 1min).size(), survivingReadings * sim::readingBytes);
    // The next line is answered at once after the clear.
    QCOMPARE(readingsOf(exchange(bench, gainLine, t0 + 2min)).size(), std::size_t{1});
}

// A host that reads nothing for a long time loses no answer on the realistic
// bus: the controller stalls the analyzer instead.
void TestSimulator::realisticBusDropsNothingWhenFull()
{
    SimSettings settings = settingsWith(Pace::Instant);
    settings.bus = sim::Bus::Realistic;
    BenchSimulator bench = connectedBench(settings);
    // Each sweep is 31 × 12 = 372 bytes. floor(maxQueuedBytes / 372) + 5 sweeps exceed the queue
    // bound by more than four sweeps.
    const int sweeps = int(sim::maxQueuedBytes / (31 * sim::readingBytes)) + 5;
    for (int i = 0; i < sweeps; ++i)
        bench.write(std::string(responseLine) + "\n", t0);
    // Every byte of every sweep arrives in a single read a minute later.
    QCOMPARE(bench.read(std::size_t(1) << 30, t0 + 1min).size(), std::size_t(sweeps) * 31 * sim::readingBytes);
}

void TestSimulator::addressing_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("analyzerAddress");
    QTest::addColumn<bool>("wrongAddressFault");
    QTest::addColumn<bool>("answered");

    // The bench here is built without connectedBench, so each row's lines are its only setup.
    QTest::newRow("analyzer's address") << QByteArray(connectLines) << 28 << false << true;
    QTest::newRow("another address") << QByteArray("++mode 1\n++addr 9\n++auto 1\n") << 28 << false << false;
    QTest::newRow("analyzer moved to 9") << QByteArray("++mode 1\n++addr 9\n++auto 1\n") << 9 << false << true;
    // An address of 31, one that fails to parse or overflows, or no address at all leaves the
    // controller off the analyzer, so nothing is answered.
    QTest::newRow("address beyond the bus") << QByteArray("++addr 31\n++auto 1\n") << 28 << false << false;
    QTest::newRow("address not a number") << QByteArray("++addr x\n++auto 1\n") << 28 << false << false;
    QTest::newRow("huge address") << QByteArray("++addr 99999999999999999999\n++auto 1\n") << 28 << false << false;
    QTest::newRow("no address given") << QByteArray("++auto 1\n") << 28 << false << false;
    // Readdressing keeps the last valid address and ignores a secondary address after it. ++mode 0
    // stops answers even at the right address, while rows without ++mode still get answers.
    QTest::newRow("readdressed back") << QByteArray("++addr 9\n++addr 28\n++auto 1\n") << 28 << false << true;
    QTest::newRow("secondary address ignored") << QByteArray("++addr 28 96\n++auto 1\n") << 28 << false << true;
    QTest::newRow("device mode") << QByteArray("++mode 0\n++addr 28\n++auto 1\n") << 28 << false << false;
    // Under the wrong-address fault the analyzer answers at 29 instead of its configured 28.
    QTest::newRow("wrong-address fault") << QByteArray(connectLines) << 28 << true << false;
    QTest::newRow("wrong-address fault, next address") << QByteArray("++addr 29\n++auto 1\n") << 28 << true << true;
}

void TestSimulator::addressing()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, analyzerAddress);
    QFETCH(bool, wrongAddressFault);
    QFETCH(bool, answered);

    SimSettings settings = settingsWith(Pace::Instant, wrongAddressFault ? Fault::WrongAddress : Fault::None);
    settings.gpibAddress = analyzerAddress;
    BenchSimulator bench(settings);
    bench.write(toStd(lines), t0);
    const std::string bytes = exchange(bench, gainLine, t0);
    QCOMPARE(bytes.size(), answered ? sim::readingBytes : std::size_t{0});
}

void TestSimulator::readAfterWriteOff()
{
    BenchSimulator bench(settingsWith(Pace::Instrument));
    bench.write("++mode 1\n++addr 28\n++auto 0\n", t0);
    QVERIFY(!bench.readAfterWrite());
    bench.write(std::string(gainLine) + "\n", t0);
    // With read-after-write off, the reading is measured but held: nothing is readable even a
    // minute later.
    QCOMPARE(bench.available(t0 + 1min), std::size_t{0});

    // "++read" fetches the held reading, not before it is measured.
    const Clock::time_point asked = t0 + 100ms;
    bench.write("++read eoi\n", asked);
    QCOMPARE(bench.available(t0 + 299ms), std::size_t{0});
    const std::string reading = bench.read(1 << 20, t0 + 1s);
    QVERIFY2(std::fabs(valueOf(reading) - 2.0) < 0.005, reading.c_str());
    // A second ++read finds nothing held, because the first one took the reading.
    bench.write("++read eoi\n", t0 + 2s);
    QCOMPARE(bench.available(t0 + 1min), std::size_t{0});
}

void TestSimulator::controllerReplies_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("version") << QByteArray("++ver\n") << QByteArray(sim::controllerVersion.data()) + "\r\n";
    // A command with a value sets it silently; the same command alone replies with the current
    // value and CR LF.
    QTest::newRow("address") << QByteArray("++addr 12\n++addr\n") << QByteArray("12\r\n");
    QTest::newRow("mode") << QByteArray("++mode 0\n++mode\n") << QByteArray("0\r\n");
    QTest::newRow("read-after-write") << QByteArray("++auto 1\n++auto\n") << QByteArray("1\r\n");
    // Unknown or unhandled ++ commands, and a bare ++, reply nothing.
    QTest::newRow("other commands are silent") << QByteArray("++eoi 1\n++eos 3\n++ifc\n++savecfg 0\n++frob\n++\n") << QByteArray();
    // Trailing blanks and a CR before the LF are ignored.
    QTest::newRow("blanks around the command") << QByteArray("++ver  \r\n") << QByteArray(sim::controllerVersion.data()) + "\r\n";
    QTest::newRow("local after clear") << QByteArray("CL ++loc\n") << QByteArray();
}

void TestSimulator::controllerReplies()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, reply);
    BenchSimulator bench = connectedBench(settingsWith(Pace::Instant));
    bench.write(toStd(lines), t0);
    QCOMPARE(QByteArray::fromStdString(bench.read(1 << 20, t0 + 1s)), reply);
}

// ---- faults ----

void TestSimulator::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("error");

    const int none = static_cast<int>(Fault::None);
    const int dead = static_cast<int>(Fault::DeadAmplifier);
    // Each row sets one fault. NoReply suppresses even error readings, Garbage keeps the 12-byte
    // length but not a number, and ShortReading cuts the answer to 7 bytes. WrongAddress loses the
    // answer because the bench is addressed at 28.
    QTest::newRow("none") << none << QByteArray(gainLine) << 12 << true << 1.995 << 2.0005 << 0;
    QTest::newRow("no reply") << static_cast<int>(Fault::NoReply) << QByteArray(gainLine) << 0 << false << 0.0 << 0.0 << 0;
    QTest::newRow("no reply to errors either") << static_cast<int>(Fault::NoReply) << QByteArray("XX") << 0 << false << 0.0 << 0.0 << 0;
    QTest::newRow("garbage") << static_cast<int>(Fault::Garbage) << QByteArray(gainLine) << 12 << false << 0.0 << 0.0 << 0;
    QTest::newRow("short reading") << static_cast<int>(Fault::ShortReading) << QByteArray(gainLine) << 7 << false << 0.0 << 0.0 << 0;
    QTest::newRow("wrong address") << static_cast<int>(Fault::WrongAddress) << QByteArray(gainLine) << 0 << false << 0.0 << 0.0 << 0;
    // A dead amplifier passes only noise. A level reads under 1 mV, while S/N and distortion,
    // single or swept, give error-96 readings, 31 of them for the sweep.
    QTest::newRow("dead amplifier, level") << dead << QByteArray(gainLine) << 12 << true << 0.0 << 1e-3 << 0;
    QTest::newRow("dead amplifier, S/N") << dead << QByteArray(noiseLine) << 12 << true << 0.0 << 0.0 << 96;
    QTest::newRow("dead amplifier, distortion") << dead << QByteArray("AP14140E-5VL FR1KZ M3 T3") << 12 << true << 0.0 << 0.0 << 96;
    QTest::newRow("dead amplifier, distortion sweep") << dead << QByteArray(thdLine) << 31 * 12 << true << 0.0 << 0.0 << 96;
}

void TestSimulator::faults()
{
    QFETCH(int, fault);
    QFETCH(QByteArray, line);
    QFETCH(int, bytes);
    QFETCH(bool, numeric);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, error);

    BenchSimulator bench = connectedBench(settingsWith(Pace::Instant, static_cast<Fault>(fault)));
    const std::string answer = exchange(bench, toStd(line), t0);
    QCOMPARE(answer.size(), static_cast<std::size_t>(bytes));
    // Numeric rows check every reading's code and, when there is no error, that its value lies in
    // range.
    if (numeric) {
        for (const std::string& reading : readingsOf(answer)) {
            QCOMPARE(errorCodeOf(reading), error);
            const double value = valueOf(reading);
            if (error == 0)
                QVERIFY2(value >= low && value <= high, reading.c_str());
        }
        return;
    }
    if (bytes == 0)
        return;
    // A faulty answer must not read as a number, and the same answer comes again.
    QVERIFY(std::isnan(valueOf(answer)));
    // Garbage contains no digit at all. A short reading may, because it is the start of a real
    // reading.
    QVERIFY(answer.find_first_of("0123456789") == std::string::npos ||
            static_cast<Fault>(fault) == Fault::ShortReading);
    if (static_cast<Fault>(fault) == Fault::ShortReading) {
        BenchSimulator healthy = connectedBench(settingsWith(Pace::Instant));
        // The short answer must equal the first bytes of what a healthy bench answers to the same
        // line.
        QCOMPARE(answer, exchange(healthy, toStd(line), t0).substr(0, answer.size()));
    }
    // A second bench with the same fault gives the same bytes, so the faulty output repeats
    // exactly.
    BenchSimulator same = connectedBench(settingsWith(Pace::Instant, static_cast<Fault>(fault)));
    QCOMPARE(exchange(same, toStd(line), t0), answer);
}

void TestSimulator::pullCable_data()
{
    QTest::addColumn<int>("atReading");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<bool>("pulled");
    // The sequence: two gain readings, then a sweep of 31.
    QTest::newRow("first reading") << 0 << 0 << true;
    QTest::newRow("second gain reading") << 1 << 1 << true;
    QTest::newRow("first sweep point") << 2 << 2 << true;
    QTest::newRow("inside the sweep") << 7 << 7 << true;
    QTest::newRow("last sweep point") << 32 << 32 << true;
    QTest::newRow("after the last reading") << 33 << 33 << false;
}

void TestSimulator::pullCable()
{
    QFETCH(int, atReading);
    QFETCH(int, delivered);
    QFETCH(bool, pulled);

    SimSettings settings = settingsWith(Pace::Instrument, Fault::PullCable);
    settings.faultAtReading = atReading;
    BenchSimulator bench = connectedBench(settings);
    std::string bytes;
    Clock::time_point now = t0;
    // Each line gets 10 s before it and 10 s before the read, enough for one reading or a 31-point
    // sweep at 150 ms a point.
    for (const char* line : {gainLine, gainLine, responseLine}) {
        now += 10s;
        bench.write(std::string(line) + "\n", now);
        now += 10s;
        bytes += bench.read(1 << 20, now);
    }
    QCOMPARE(bytes.size(), delivered * sim::readingBytes);
    for (const std::string& reading : readingsOf(bytes))
        QVERIFY2(valueOf(reading) > 1.9, reading.c_str());
    QCOMPARE(bench.cablePulled(now), pulled);
    // Once the cable is pulled, writes are refused and nothing more becomes readable; otherwise
    // ++ver is accepted and answered.
    QCOMPARE(bench.write("++ver\n", now), !pulled);
    QCOMPARE(bench.available(now + 1min) > 0, !pulled);

    // Setting the fault again plugs the cable back in and counts afresh.
    bench.setFault(Fault::None);
    QVERIFY(!bench.cablePulled(now));
    // The purge a minute later drops the ++ver reply left from before, so the exchange returns
    // only the gain reading.
    QVERIFY(bench.write(connectLines, now));
    bench.purgeOutput(now + 1min);
    QCOMPARE(exchange(bench, gainLine, now + 1min).size(), sim::readingBytes);
}

void TestSimulator::pullCableTiming()
{
    // The cable comes out when the lost reading would have arrived, not before.
    BenchSimulator bench = connectedBench(settingsWith(Pace::Instrument));
    // The fault is set at run time for reading index 5, the sixth sweep point, due at 6 × 150 ms =
    // 900 ms.
    bench.setFault(Fault::PullCable, 5);
    bench.write(std::string(responseLine) + "\n", t0);
    const Clock::time_point lost = t0 + 6 * 150ms;
    QVERIFY(!bench.cablePulled(lost - 1ms));
    // One millisecond before that, the five points ready at 150 to 750 ms are readable and the
    // cable is still in.
    QCOMPARE(bench.available(lost - 1ms), 5 * sim::readingBytes);
    QVERIFY(bench.cablePulled(lost));
    // Readings already delivered stay readable after the pull, but writes fail.
    QCOMPARE(bench.available(lost + 1min), 5 * sim::readingBytes);
    QVERIFY(!bench.write("++ver\n", lost));
}

// ---- line handling ----

void TestSimulator::lineParser_data()
{
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("error");

    QByteArrayList bytewise;
    // One write per byte of the gain line and its LF.
    for (const char c : QByteArray(gainLine) + "\n")
        bytewise << QByteArray(1, c);
    // maxLineBytes − 2 blanks plus "T3" make a line of exactly maxLineBytes before the LF. One
    // more blank makes it too long, and the whole line is dropped rather than answered.
    const QByteArray longest(static_cast<int>(sim::maxLineBytes) - 2, ' ');

    QTest::newRow("one write") << QByteArrayList{QByteArray(gainLine) + "\n"} << 1 << 0;
    QTest::newRow("split across writes") << QByteArrayList{"AU FR1K", "Z AP 100", "MV M1 L1 T3\n"} << 1 << 0;
    QTest::newRow("byte by byte") << bytewise << 1 << 0;
    // Several lines in one write each get an answer, while a partial line waits for its LF in a
    // later write.
    QTest::newRow("several lines in one write") << QByteArrayList{"T3\nT3\nT3\n"} << 3 << 0;
    QTest::newRow("line and a half") << QByteArrayList{"T3\nT", "3\n"} << 2 << 0;
    QTest::newRow("no LF yet") << QByteArrayList{gainLine} << 0 << 0;
    QTest::newRow("CR LF") << QByteArrayList{"T3\r\n"} << 1 << 0;
    // Blank lines, a bare CR LF and a lone space produce nothing.
    QTest::newRow("empty lines") << QByteArrayList{"\n\n\r\n \n"} << 0 << 0;
    // Stray bytes, a lone letter, or a NUL anywhere in the line give error 24.
    QTest::newRow("junk") << QByteArrayList{"\x01\xfe zz\n"} << 1 << 24;
    QTest::newRow("lone letter") << QByteArrayList{"T\n"} << 1 << 24;
    QTest::newRow("embedded NUL") << QByteArrayList{QByteArray("T\0" "3\n", 4)} << 1 << 24;
    QTest::newRow("NUL after codes") << QByteArrayList{QByteArray("T3\0\n", 4)} << 1 << 24;
    // An exponent without digits is a format error (24). An exponent or mantissa that makes the
    // value out of range gives error 20 instead.
    QTest::newRow("bare exponent") << QByteArrayList{"FR1EKZ T3\n"} << 1 << 24;
    QTest::newRow("huge exponent") << QByteArrayList{"FR1E999999HZ T3\n"} << 1 << 20;
    QTest::newRow("long number") << QByteArrayList{"AP" + QByteArray(200, '9') + "VL T3\n"} << 1 << 20;
    QTest::newRow("longest line kept") << QByteArrayList{longest + "T3\n"} << 1 << 0;
    QTest::newRow("one byte longer dropped") << QByteArrayList{longest + " T3\n"} << 0 << 0;
    // The first LF after an over-long run ends the dropped line, so of the two T3 lines only the
    // second is answered. The 100000-byte write shows the same with its LF in the next write.
    QTest::newRow("over-long line then a good one")
        << QByteArrayList{QByteArray(300, 'A'), "T3\n", "T3\n"} << 1 << 0;
    QTest::newRow("huge write without LF") << QByteArrayList{QByteArray(100000, 'A'), "\nT3\n"} << 1 << 0;
    // purgeInput discards the pending "XX", so the following T3 stands alone.
    QTest::newRow("purged partial line") << QByteArrayList{"XX", "<purge>", "T3\n"} << 1 << 0;
}

void TestSimulator::lineParser()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(int, readings);
    QFETCH(int, error);

    BenchSimulator bench = connectedBench(settingsWith(Pace::Instant));
    for (const QByteArray& bytes : writes) {
        // The "<purge>" marker calls purgeInput instead of being written.
        if (bytes == "<purge>")
            bench.purgeInput();
        else
            QVERIFY(bench.write(toStd(bytes), t0));
        // After every write, however long, the buffered partial line never exceeds maxLineBytes.
        QVERIFY(bench.pendingInputBytes() <= sim::maxLineBytes);
    }
    const std::string answer = bench.read(1 << 20, t0 + 1s);
    QCOMPARE(answer.size(), readings * sim::readingBytes);
    for (const std::string& reading : readingsOf(answer))
        QCOMPARE(errorCodeOf(reading), error);
}

void TestSimulator::arbitraryBytesStayBounded()
{
    // Deterministic noise biased towards code letters, digits and line ends.
    static const char alphabet[] = "APFRFAFBKZHZVLMVSPMSTWLCU0123456789.E+-+ \r\n\n\0\x80\xff";
    std::uint32_t state = 1;
    // A 32-bit linear congruential generator with a fixed seed, so every run writes the same
    // bytes. The low 8 bits, which cycle fastest, are shifted away.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (const Pace pace : {Pace::Instant, Pace::Instrument}) {
        BenchSimulator bench(settingsWith(pace));
        bench.write(connectLines, t0);
        Clock::time_point now = t0;
        for (int round = 0; round < 3000; ++round) {
            // Each round writes 0 to 119 bytes: about a quarter are any byte value, the rest come
            // from the alphabet.
            std::string bytes(next() % 120, '\0');
            for (char& c : bytes)
                c = (next() % 4 == 0) ? static_cast<char>(next()) : alphabet[next() % (sizeof alphabet - 1)];
            bench.write(bytes, now);
            // The bounds must hold after every write: pending input within maxLineBytes, and
            // output ready within the next hour within maxQueuedBytes.
            QVERIFY(bench.pendingInputBytes() <= sim::maxLineBytes);
            QVERIFY(bench.available(now + 1h) <= sim::maxQueuedBytes);
            // Occasional short reads and purges vary the output state between writes.
            if (round % 7 == 0)
                bench.read(next() % 64, now);
            if (round % 50 == 0)
                bench.purgeOutput(now);
            // Time advances 0 to 199 ms per round, so at instrument pace measurements are still
            // running when later writes arrive.
            now += std::chrono::milliseconds(next() % 200);
        }
    }
}

void TestSimulator::instrumentPace_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("pace");
    QTest::addColumn<int>("firstMs");
    QTest::addColumn<int>("lastMs");
    QTest::addColumn<int>("bytes");

    // Times at pace 1.0: 300 ms for a level, 1000 ms for S/N, 600 ms for distortion, 50 ms for an
    // error, 150 or 250 ms per sweep point, 5 ms for a controller reply. A pace of 0.1 turns 300
    // ms into 30 ms, and 0 makes everything immediate.
    QTest::newRow("level") << QByteArray(gainLine) << 1.0 << 300 << 300 << 12;
    QTest::newRow("signal to noise") << QByteArray(noiseLine) << 1.0 << 1000 << 1000 << 12;
    QTest::newRow("distortion") << QByteArray("AP14140E-5VL FR1KZ M3 T3") << 1.0 << 600 << 600 << 12;
    QTest::newRow("error") << QByteArray("AP7VL T3") << 1.0 << 50 << 50 << 12;
    QTest::newRow("response sweep") << QByteArray(responseLine) << 1.0 << 150 << 31 * 150 << 31 * 12;
    QTest::newRow("distortion sweep") << QByteArray(thdLine) << 1.0 << 250 << 31 * 250 << 31 * 12;
    QTest::newRow("controller reply") << QByteArray("++ver") << 1.0 << 5 << 5
                                      << static_cast<int>(sim::controllerVersion.size()) + 2;
    QTest::newRow("ten times faster") << QByteArray(gainLine) << 0.1 << 30 << 30 << 12;
    QTest::newRow("instant") << QByteArray(responseLine) << 0.0 << 0 << 0 << 31 * 12;
}

void TestSimulator::instrumentPace()
{
    QFETCH(QByteArray, line);
    QFETCH(double, pace);
    QFETCH(int, firstMs);
    QFETCH(int, lastMs);
    QFETCH(int, bytes);

    // Pace is built from the row's factor, and the line goes out one second after setup.
    BenchSimulator bench = connectedBench(settingsWith(Pace{pace}));
    const Clock::time_point sent = t0 + 1s;
    bench.write(toStd(line) + "\n", sent);
    const auto ms = [&](int n) { return sent + std::chrono::milliseconds(n); };

    // nextReadyTime reports when the first bytes become readable.
    QCOMPARE(bench.nextReadyTime(), std::optional<Clock::time_point>(ms(firstMs)));
    if (firstMs > 0)
        QCOMPARE(bench.available(ms(firstMs) - 1ns), std::size_t{0});
    QVERIFY(bench.available(ms(firstMs)) > 0);
    // For a sweep, one nanosecond before the last point some bytes are still missing.
    if (lastMs > 0)
        QVERIFY(bench.available(ms(lastMs) - 1ns) < static_cast<std::size_t>(bytes));
    QCOMPARE(bench.available(ms(lastMs)), static_cast<std::size_t>(bytes));

    // Reading before time gives nothing and loses nothing.
    if (firstMs > 0)
        QCOMPARE(bench.read(1 << 20, ms(firstMs) - 1ns), std::string());
    QCOMPARE(bench.read(1 << 20, ms(lastMs)).size(), static_cast<std::size_t>(bytes));
    // Once everything has been read, nothing more is scheduled.
    QVERIFY(!bench.nextReadyTime());
}

// Runs the tests without creating a QCoreApplication or QApplication.
QTEST_APPLESS_MAIN(TestSimulator)
#include "test_simulator.moc"
