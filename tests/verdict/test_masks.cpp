// The limit masks: their sections of the limits file read or refused with a
// message that names the line, their bounds joined between the corners on
// the graphs' axes, and their verdicts on the points a record measured.
#include "results/figure_text.h"
#include "results/power_sweep.h"
#include "file_bytes.h"
#include "verdict/limits.h"
#include "verdict/masks.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Gives the empty string for a missing bound, so a mask's text and the bound checks show an absent
// side as nothing at all.
QString boundText(const std::optional<double>& bound)
{
    return bound ? QString::number(*bound) : QString();
}

// "response-mask 20=-1,1 20000=,1": each mask with its corners, in the order read.
QStringList maskTexts(const std::vector<LimitMask>& masks)
{
    QStringList texts;
    for (const LimitMask& mask : masks) {
        QString text = QString::fromLatin1(maskName(mask.kind));
        for (const MaskCorner& corner : mask.corners) {
            text += QStringLiteral(" %1=").arg(corner.x);
            // Only a response corner prints both sides as LOW,HIGH; a THD or power corner prints
            // just its high. A response corner without a high comes out as "20=-3,".
            text += mask.kind == MaskKind::Response ? boundText(corner.low) + QLatin1Char(',') + boundText(corner.high)
                                                    : boundText(corner.high);
        }
        texts << text;
    }
    return texts;
}

// Builds a mask from its kind and corners, so the tests can write corner lists inline as {x, low,
// high}.
LimitMask mask(MaskKind kind, std::vector<MaskCorner> corners)
{
    return LimitMask{kind, std::move(corners)};
}

// A sweep of 1 point per decade from 10 Hz to 100 kHz (10, 100, 1k, 10k,
// 100k): output level 1 V, the levels in dB and THD in percent as given.
MeasurementRecord sweepRecord(const std::vector<std::optional<double>>& levelsDb,
                              const std::vector<std::optional<double>>& thdPercent)
{
    MeasurementRecord record;
    // The two ends are written in exponent form; the points come from the plan's own frequency(),
    // not from constants here.
    record.sweepPlan = SweepPlan{"10000E-3", "10000E+1", 1, 4, 1};
    for (std::size_t i = 0; i < 5; ++i) {
        SweepPoint& point = record.sweepTable[i];
        point.frequencyHz = record.sweepPlan->frequency(int(i));
        // Turns dB into a level as 10^(dB/20), so 6 dB becomes about 1.995. A missing or absent dB
        // leaves the point's level unset.
        if (i < levelsDb.size() && levelsDb[i])
            point.level = std::pow(10.0, *levelsDb[i] / 20);
        // The THD copies across even when it is nullopt; a shorter list leaves the later points
        // without THD.
        if (i < thdPercent.size())
            point.thdPercent = thdPercent[i];
    }
    return record;
}

}  // namespace

// The temporary directory lives as long as the test object, and each maskSections row writes over
// the same masks.ini in it.
class TestMasks : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void maskSections_data()
    {
        // Each row gives the file's bytes, a part of the expected error, and the masks read back
        // on success.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");     // a part of the message, or empty
        QTest::addColumn<QStringList>("masks");  // as maskTexts gives them
        // A file with masks and no [limits] section is accepted.
        QTest::newRow("response mask alone, no [limits]")
            << QByteArray("[response-mask]\n20 = -1, 1\n20000 = -1, 1\n") << ""
            << QStringList{"response-mask 20=-1,1 20000=-1,1"};
        // Section names match whatever their case, keys such as 1e3 read as 1000, and the corners
        // come back sorted by rising x whatever order they were written in.
        QTest::newRow("corners in any order, blanks, one side empty")
            << QByteArray("[Response-Mask]\n 20000 = ,1 \n1e3=-0.5,0.5\n20=-3,\n") << ""
            << QStringList{"response-mask 20=-3, 1000=-0.5,0.5 20000=,1"};
        // The masks come back in a fixed order (response, THD, power), not in the order their
        // sections appear.
        QTest::newRow("all three beside the limits, in their order")
            << QByteArray("[power-thd-mask]\n0.1=0.05\n100=1\n[limits]\ngain-min=19\n[thd-mask]\n20=0.1\n20000=0.5\n"
                          "[response-mask]\n20=-1,1\n20000=-1,1\n")
            << ""
            << QStringList{"response-mask 20=-1,1 20000=-1,1", "thd-mask 20=0.1 20000=0.5",
                           "power-thd-mask 0.1=0.05 100=1"};
        QTest::newRow("neither limits nor masks") << QByteArray("[other]\nx=1\n") << "has no [limits] section"
                                                  << QStringList{};
        // A bad [limits] entry still refuses the whole file, even beside well-formed masks.
        QTest::newRow("a [limits] error comes as before")
            << QByteArray("[response-mask]\n20=-1,1\n20000=-1,1\n[limits]\ngain-min=x\n")
            << "gain-min needs a number, not \"x\"" << QStringList{};
        QTest::newRow("key not a number") << QByteArray("[response-mask]\n1k = -1, 1\n20000=-1,1\n")
                                          << "[response-mask] line \"1k = -1, 1\": the key must be a frequency in Hz "
                                             "above 0"
                                          << QStringList{};
        // A line is quoted rebuilt as "KEY = VALUE", so "0=1" shows as "0 = 1".
        QTest::newRow("key of 0") << QByteArray("[thd-mask]\n0=1\n20000=1\n")
                                  << "[thd-mask] line \"0 = 1\": the key must be a frequency in Hz above 0"
                                  << QStringList{};
        QTest::newRow("negative power") << QByteArray("[power-thd-mask]\n-1=1\n10=1\n")
                                        << "[power-thd-mask] line \"-1 = 1\": the key must be a power in W above 0"
                                        << QStringList{};
        // Duplicate keys are found by their value, not their text: 1e3 clashes with 1000.
        QTest::newRow("key twice, written otherwise") << QByteArray("[thd-mask]\n1000=1\n20=1\n1e3=2\n")
                                                      << "[thd-mask] line \"1e3 = 2\": a corner at 1000 is given twice"
                                                      << QStringList{};
        // A line without "=" is quoted just as written.
        QTest::newRow("line without =") << QByteArray("[response-mask]\n20 -1 1\n20000=-1,1\n")
                                        << "[response-mask] line \"20 -1 1\": a corner is written FREQ = LOW, HIGH"
                                        << QStringList{};
        QTest::newRow("value not a number") << QByteArray("[response-mask]\n20=-1 dB,1\n20000=-1,1\n")
                                            << "[response-mask] line \"20 = -1 dB,1\": \"-1 dB\" is not a number"
                                            << QStringList{};
        QTest::newRow("response with one value") << QByteArray("[response-mask]\n20=1\n20000=-1,1\n")
                                                 << "[response-mask] line \"20 = 1\": needs two values, LOW, HIGH "
                                                    "(either may be empty)"
                                                 << QStringList{};
        QTest::newRow("response with three values") << QByteArray("[response-mask]\n20=-1,0,1\n20000=-1,1\n")
                                                    << "line \"20 = -1,0,1\": needs two values" << QStringList{};
        QTest::newRow("THD with two values") << QByteArray("[thd-mask]\n20=0.1,1\n20000=1\n")
                                             << "[thd-mask] line \"20 = 0.1,1\": needs one value, the most THD+N in "
                                                "percent"
                                             << QStringList{};
        QTest::newRow("THD empty") << QByteArray("[thd-mask]\n20=\n20000=1\n")
                                   << "[thd-mask] line \"20 = \": \"\" is not a number" << QStringList{};
        QTest::newRow("THD of 0") << QByteArray("[thd-mask]\n20=0\n20000=1\n")
                                  << "[thd-mask] line \"20 = 0\": the most THD+N must be above 0 %" << QStringList{};
        // Blanks around the value are trimmed before it is quoted, so "20= , " shows as "20 = ,".
        QTest::newRow("neither side") << QByteArray("[response-mask]\n20= , \n20000=-1,1\n")
                                      << "[response-mask] line \"20 = ,\": gives neither a low nor a high"
                                      << QStringList{};
        QTest::newRow("low above high") << QByteArray("[response-mask]\n20=1,-1\n20000=-1,1\n")
                                        << "[response-mask] line \"20 = 1,-1\": the low lies above the high, so no "
                                           "amplifier could pass"
                                        << QStringList{};
        // The message gives the corner count, in the singular for 1.
        QTest::newRow("one corner") << QByteArray("[thd-mask]\n1000=0.1\n")
                                    << "[thd-mask] has 1 corner; a mask needs at least two" << QStringList{};
        QTest::newRow("empty mask") << QByteArray("[limits]\ngain-min=1\n[response-mask]\n")
                                    << "[response-mask] has 0 corners; a mask needs at least two" << QStringList{};
        // "[THD-MASK]" counts as the same section as "[thd-mask]".
        QTest::newRow("section twice") << QByteArray("[thd-mask]\n20=1\n20000=1\n[THD-MASK]\n20=2\n20000=2\n")
                                       << "the [thd-mask] section is given 2 times" << QStringList{};
        // A control character is quoted escaped as \x1b, so the message stays on one printable
        // line.
        QTest::newRow("control character quoted") << QByteArray("[thd-mask]\n20=1\x1b\n20000=1\n")
                                                  << "[thd-mask] line \"20 = 1\\x1b\": \"1\\x1b\" is not a number"
                                                  << QStringList{};
    }
    // Writes each row's bytes to disk and reads them back through readLimitsFile, checking the
    // error path and the success path apart.
    void maskSections()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(QStringList, masks);
        const QString path = dir.filePath(QStringLiteral("masks.ini"));
        QVERIFY(putFile(path, content));
        const LimitsRead read = readLimitsFile(path);
        if (!error.isEmpty()) {
            // contains() lets a row give just the telling part of the message, not the whole text.
            QVERIFY2(read.error.contains(error), qPrintable(read.error));
            QVERIFY(read.error.startsWith(QStringLiteral("limits file ")));
            // A refused file carries no digest. An accepted one carries 64 characters, the length
            // of a hex SHA-256 digest.
            QVERIFY(read.sha256.empty());
            return;
        }
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(maskTexts(read.masks), masks);
        QCOMPARE(read.sha256.size(), std::size_t(64));
    }

    // Joined on a log x axis: halfway between 100 Hz and 10 kHz is 1 kHz;
    // the response straight in dB, THD+N straight in log percent.
    void boundsBetweenCorners_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("low");   // empty: none
        // "outside" is a marker, not a bound: it means maskBoundsAt must return no bounds at all.
        QTest::addColumn<QString>("high");  // empty: none; "outside": no bounds at all
        QTest::newRow("response at a corner") << int(MaskKind::Response) << 100.0 << "-3" << "1";
        // 1 kHz lies halfway in log x between 100 Hz and 10 kHz, so the low runs straight from -3
        // to -1 and gives -2, while the high stays at 1.
        QTest::newRow("response halfway on log x") << int(MaskKind::Response) << 1000.0 << "-2" << "1";
        // The last corner has a low of -2 and no high, so only the low holds there.
        QTest::newRow("response at the last corner") << int(MaskKind::Response) << 20000.0 << "-2" << "";
        // log(15000/10000)/log(2) = 0.58496 of the way from -1 to -2 gives -1.58496. The high
        // ended at 10 kHz.
        QTest::newRow("response high without its second corner") << int(MaskKind::Response) << 15000.0 << "-1.58496"
                                                                 << "";
        // Just outside the corners' span from 100 Hz to 20 kHz there are no bounds at all, not
        // even open ones.
        QTest::newRow("below the span") << int(MaskKind::Response) << 99.9 << "" << "outside";
        QTest::newRow("above the span") << int(MaskKind::Response) << 20000.1 << "" << "outside";
        // Halfway in log between 0.01 % and 1 % is sqrt(0.01 * 1) = 0.1.
        QTest::newRow("THD halfway: geometric mean") << int(MaskKind::Thd) << 1000.0 << "" << "0.1";
        // At 10^2.5 Hz, a quarter of the way, the bound is 10^(-2 + 0.25 * 2) = 10^-1.5 =
        // 0.0316228.
        QTest::newRow("THD a quarter of the way") << int(MaskKind::Thd) << std::pow(10.0, 2.5) << "" << "0.0316228";
        // Power is joined the same way: 10 W is halfway from 1 W to 100 W, so the bound is 0.1.
        QTest::newRow("power halfway") << int(MaskKind::PowerThd) << 10.0 << "" << "0.1";
    }
    void boundsBetweenCorners()
    {
        QFETCH(int, kind);
        QFETCH(double, x);
        QFETCH(QString, low);
        QFETCH(QString, high);
        // The response's high is not given at 20 kHz, so it ends at 10 kHz.
        const LimitMask response = mask(MaskKind::Response, {{100, -3, 1}, {10000, -1, 1}, {20000, -2, std::nullopt}});
        const LimitMask thd = mask(MaskKind::Thd, {{100, std::nullopt, 0.01}, {10000, std::nullopt, 1}});
        const LimitMask power = mask(MaskKind::PowerThd, {{1, std::nullopt, 0.01}, {100, std::nullopt, 1}});
        // The int column chooses which of the three fixed masks is probed.
        const LimitMask& chosen = kind == int(MaskKind::Response) ? response : kind == int(MaskKind::Thd) ? thd : power;
        const std::optional<MaskBounds> bounds = maskBoundsAt(chosen, x);
        if (high == QLatin1String("outside")) {
            QVERIFY(!bounds);
            return;
        }
        QVERIFY(bounds);
        // The comparison goes through QString::number's default of 6 significant digits, so
        // -1.58496 matches without a tolerance.
        QCOMPARE(boundText(bounds->low), low);
        QCOMPARE(boundText(bounds->high), high);
    }

    // A side's bound needs both corners of a segment. A corner whose neighbours lack that side
    // bounds nothing, not even at its own x.
    void cornerAloneBoundsOnlyItself()
    {
        // A 20 kHz corner's high beside a 10 kHz corner without one: the high
        // joins nothing, so it holds nowhere, not even at 20 kHz.
        const LimitMask response = mask(MaskKind::Response, {{100, -3, 1}, {10000, -1, std::nullopt}, {20000, -1, 2}});
        const std::optional<MaskBounds> at = maskBoundsAt(response, 20000);
        QVERIFY(at && !at->high);
        QCOMPARE(boundText(at->low), QStringLiteral("-1"));
        const std::optional<MaskBounds> between = maskBoundsAt(response, 5000);
        QVERIFY(between && !between->high && between->low);
        // The only high here, at 1 kHz, has no high on either side, so even at 1 kHz no high is
        // returned.
        const LimitMask lonely = mask(MaskKind::Response, {{100, -3, std::nullopt}, {1000, -1, 1}, {10000, -1, std::nullopt}});
        const std::optional<MaskBounds> corner = maskBoundsAt(lonely, 1000);
        QVERIFY(corner && !corner->high);
        QCOMPARE(boundText(corner->low), QStringLiteral("-1"));
    }

    // The response judged in dB against the point nearest 1 kHz: a curve
    // 6 dB up everywhere is flat, and passes a +/-1 dB mask.
    void responseRelativeToOneKilohertz()
    {
        // A ±1 dB mask from 20 Hz to 20 kHz.
        const LimitMask flat = mask(MaskKind::Response, {{20, -1, 1}, {20000, -1, 1}});
        const MeasurementRecord raised = sweepRecord({6, 6, 6, 6, 6}, {});
        // judgeMasks returns one JudgedMask for each mask given.
        std::vector<JudgedMask> judged = judgeMasks(raised, {flat});
        QCOMPARE(judged.size(), std::size_t(1));
        QCOMPARE(judged[0].name, std::string("response-mask"));
        QVERIFY(judged[0].passed);
        // 10 Hz and 100 kHz lie outside the span.
        QCOMPARE(judged[0].pointsJudged, std::size_t(3));

        // Falling off above 1 kHz: 10 kHz is 6.2 dB down.
        const MeasurementRecord falling = sweepRecord({0, 0, 0, -6.2, -20}, {});
        judged = judgeMasks(falling, {flat});
        // Against 1 kHz at 0 dB, 10 kHz reads -6.2 dB, below -1. 100 kHz at -20 is outside the
        // span, so it is not a failure.
        QVERIFY(!judged[0].passed);
        // A failure holds x, the measured value, then the low and high that held there.
        QCOMPARE(judged[0].failures, (std::vector<MaskFailure>{{10000, -6.2, -1.0, 1.0}}));
        QCOMPARE(maskVerdictLines(judged[0]),
                 (std::vector<std::string>{"FAIL response-mask at 10000 Hz: -6.2 dB, below -1"}));

        // Exactly on a bound passes: the data file's 3 decimals leave no remainder.
        const MeasurementRecord onTheBound = sweepRecord({0, 0.3, -0.7, -1.7, 0}, {});
        judged = judgeMasks(onTheBound, {mask(MaskKind::Response, {{100, -1, 1}, {10000, -1, 1}})});
        // If the check fails, the verdict line is shown as the message.
        QVERIFY2(judged[0].passed, maskVerdictLines(judged[0]).front().c_str());
        QCOMPARE(maskVerdictLines(judged[0]), (std::vector<std::string>{"PASS response-mask (3 points)"}));
    }

    void thdAndPowerMasks()
    {
        // THD at 10, 100, 1k, 10k and 100k Hz. The mask spans 100 Hz to 10 kHz, so three points
        // are judged.
        const MeasurementRecord record = sweepRecord({0, 0, 0, 0, 0}, {0.01, 0.01, 0.02, 0.5, 2});
        const LimitMask thd = mask(MaskKind::Thd, {{100, std::nullopt, 0.05}, {10000, std::nullopt, 0.2}});
        std::vector<JudgedMask> judged = judgeMasks(record, {thd});
        QCOMPARE(judged[0].pointsJudged, std::size_t(3));
        // At 1 kHz the bound is sqrt(0.05 * 0.2) = 0.1, so 0.02 passes. At 10 kHz 0.5 exceeds 0.2.
        // A THD failure has no low.
        QCOMPARE(judged[0].failures, (std::vector<MaskFailure>{{10000, 0.5, std::nullopt, 0.2}}));
        QCOMPARE(maskVerdictLines(judged[0]),
                 (std::vector<std::string>{"FAIL thd-mask at 10000 Hz: 0.5 %, above 0.2"}));

        // Steps of 1, 4 and 16 W into 4 ohms at rising THD+N; one without a
        // reading is not judged.
        MeasurementRecord powered;
        PowerSweep& sweep = powered.powerSweep.emplace();
        sweep.loadOhms = 4;
        // The second field with the 4 ohm load gives the power as V²/R: 2²/4 = 1 W, 4²/4 = 4 W,
        // 6²/4 = 9 W and 8²/4 = 16 W. The 9 W step has no THD+N.
        sweep.steps = {{0.1, 2.0, 0.01}, {0.2, 4.0, 0.05}, {0.3, 6.0, std::nullopt}, {0.4, 8.0, 3.0}};
        const LimitMask power = mask(MaskKind::PowerThd, {{1, std::nullopt, 0.1}, {100, std::nullopt, 1}});
        // Between 1 W at 0.1 % and 100 W at 1 %, the log join gives a bound of 0.1 * sqrt(P), so
        // 0.4 at 16 W, and 3 % fails.
        judged = judgeMasks(powered, {power});
        QCOMPARE(judged[0].name, std::string("power-thd-mask"));
        QCOMPARE(judged[0].pointsJudged, std::size_t(3));
        QCOMPARE(judged[0].failures.size(), std::size_t(1));
        QCOMPARE(judged[0].failures[0].x, 16.0);
        QCOMPARE(judged[0].failures[0].value, 3.0);
        // Only the start of the verdict line is checked.
        QVERIFY(maskVerdictLines(judged[0]).front().starts_with("FAIL power-thd-mask at 16 W: 3 %, above 0.4"));
    }

    // Nothing measured within a mask's span shows nothing it asks for: it fails.
    void maskWithoutMeasuredPointsFails_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("response without a sweep") << int(MaskKind::Response);
        QTest::newRow("THD without a THD sweep") << int(MaskKind::Thd);
        QTest::newRow("power without a power sweep") << int(MaskKind::PowerThd);
    }
    void maskWithoutMeasuredPointsFails()
    {
        QFETCH(int, kind);
        // The response and power rows judge an empty record. The THD row has a sweep whose points
        // carry levels but no THD, so 10 Hz and 100 Hz lie within the span yet nothing can be
        // judged.
        MeasurementRecord record;
        if (kind == int(MaskKind::Thd))
            record = sweepRecord({0, 0, 0, 0, 0}, {});
        // One 1 to 100 mask serves all three kinds, its x read as Hz or W by kind.
        const std::vector<JudgedMask> judged =
            judgeMasks(record, {mask(MaskKind(kind), {{1, std::nullopt, 1}, {100, std::nullopt, 1}})});
        QCOMPARE(judged.size(), std::size_t(1));
        QVERIFY(!judged[0].passed);
        QCOMPARE(judged[0].pointsJudged, std::size_t(0));
        QVERIFY(judged[0].failures.empty());
        QCOMPARE(maskVerdictLines(judged[0]).size(), std::size_t(1));
        QVERIFY(maskVerdictLines(judged[0]).front().ends_with("(no measured point within its span)"));
        // One mask with nothing judged is enough to fail the whole outcome, even with no limits at
        // all.
        QCOMPARE(outcomeOf({}, judged), Outcome::Fail);
    }

    void outcomeCountsMasks()
    {
        const JudgedLimit passedLimit{"gain-min", ">=", "20", 20.0, "19", 19, true};
        const JudgedMask passedMask{"thd-mask", true, 3, {}};
        const JudgedMask failedMask{"response-mask", false, 3, {{5000, -6.2, -1.0, 1.0}}};
        // The outcome passes only when every limit and every mask passed. One failed mask turns it
        // to Fail, and a mask alone, with no limits, can pass.
        QCOMPARE(outcomeOf({passedLimit}, {passedMask}), Outcome::Pass);
        QCOMPARE(outcomeOf({passedLimit}, {passedMask, failedMask}), Outcome::Fail);
        QCOMPARE(outcomeOf({}, {passedMask}), Outcome::Pass);
    }

    void maskNames()
    {
        // maskName and maskNamed are inverses for each of the three kinds.
        for (const MaskKind kind : {MaskKind::Response, MaskKind::Thd, MaskKind::PowerThd})
            QCOMPARE(maskNamed(maskName(kind)), std::optional<MaskKind>(kind));
        QCOMPARE(maskName(MaskKind::PowerThd), std::string_view("power-thd-mask"));
        // A limit key is not a mask name, so maskNamed gives nullopt.
        QVERIFY(!maskNamed("gain-min"));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestMasks)
#include "test_masks.moc"
