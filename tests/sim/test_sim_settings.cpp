// Tests of the simulator's command-line options: strict values, clear refusals, and a
// refused value leaving the settings as they were.
#include "sim/sim_settings.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using sim::Fault;
using sim::SimSettings;

namespace {

// Converts a row's bytes into std::string for the sim functions, so the option name and value
// reach them byte for byte.
std::string toStd(const QByteArray& bytes) { return bytes.toStdString(); }

// The field an option sets, as a number, to compare with what the row expects.
double fieldFor(const SimSettings& s, const std::string& name)
{
    // Each option name maps to the one field it sets, read as a double so every row can use a
    // single result column; for --sim-jump only jumpVolts shows here, and jumpTimes is compared in
    // sameSettings.
    if (name == "--sim-gain") return s.amp.gain;
    if (name == "--sim-low-corner") return s.amp.lowCornerHz;
    if (name == "--sim-low-order") return s.amp.lowOrder;
    if (name == "--sim-high-corner") return s.amp.highCornerHz;
    if (name == "--sim-high-order") return s.amp.highOrder;
    if (name == "--sim-noise") return s.amp.noiseVolts;
    if (name == "--sim-clip") return s.amp.clipVolts;
    if (name == "--sim-thd") return s.amp.thdFloorPercent;
    if (name == "--sim-jump") return s.amp.jumpVolts;
    if (name == "--sim-expand") return s.amp.expandVolts;
    if (name == "--sim-address") return s.gpibAddress;
    if (name == "--sim-pace") return s.pace.timeScale;
    // The enum is cast so it can be compared with rows built as double(sim::Bus::Realistic) or
    // double(sim::Bus::Ideal).
    if (name == "--sim-bus") return static_cast<double>(s.bus);
    // Reads -1 when no standby answer is sent, and otherwise the delay: "never" gives -1,
    // "at-once" gives 0 and "300" gives 300.
    if (name == "--sim-standby-reply") return s.freeRunAnswer.sent ? s.freeRunAnswer.delayMs : -1.0;
    // Names with no numeric field, such as --sim-fault or an unknown name, give this same value
    // for any settings, so they never make two settings differ here.
    return -12345.0;
}

// Compares two settings field by field, not as whole structs: whatever fieldFor reads for each
// listed option, plus the fields no single option name maps to.
bool sameSettings(const SimSettings& a, const SimSettings& b)
{
    // Walks the listed options, so a newly listed option is compared here too, but only once
    // fieldFor knows its field; until then both sides give the same value.
    for (const sim::SimOption& option : sim::simOptions())
        if (fieldFor(a, std::string(option.name)) != fieldFor(b, std::string(option.name)))
            return false;
    // Fault kind, reading index, short length and jump multiple have no entry in fieldFor, so they
    // are checked here.
    return a.fault == b.fault && a.faultAtReading == b.faultAtReading &&
           a.shortReadingBytes == b.shortReadingBytes && a.amp.jumpTimes == b.amp.jumpTimes;
}

}  // namespace

// Data-driven slots: each *_data method fills the rows, and its partner runs once per row on fresh
// SimSettings.
class TestSimSettings : public QObject {
    Q_OBJECT

private slots:
    void numberOption_data();
    void numberOption();
    void faultOption_data();
    void faultOption();
    void jumpOption_data();
    void jumpOption();
    void everyListedOptionApplies();
    void helpHoldsEachDescriptionWholeInNarrowLines();
    void arguments_data();
    void arguments();
};

// result is the value fieldFor must read after an accepted row; for refused rows it is only a
// placeholder 0.
void TestSimSettings::numberOption_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("result");

    QTest::newRow("gain") << QByteArray("--sim-gain") << QByteArray("20") << true << 20.0;
    QTest::newRow("gain 0, a dead amplifier") << QByteArray("--sim-gain") << QByteArray("0") << true << 0.0;
    // Bounds are probed on both sides: 10000 is taken and 10001 refused, so the upper limit is
    // inclusive.
    QTest::newRow("gain at the top") << QByteArray("--sim-gain") << QByteArray("10000") << true << 10000.0;
    // Exponent form is taken, while trailing text, a leading blank and hex are refused, so the
    // whole value must parse as a decimal number with nothing around it.
    QTest::newRow("gain in exponent form") << QByteArray("--sim-gain") << QByteArray("1e3") << true << 1000.0;
    QTest::newRow("gain above the top") << QByteArray("--sim-gain") << QByteArray("10001") << false << 0.0;
    QTest::newRow("negative gain") << QByteArray("--sim-gain") << QByteArray("-1") << false << 0.0;
    QTest::newRow("gain not a number") << QByteArray("--sim-gain") << QByteArray("abc") << false << 0.0;
    QTest::newRow("gain empty") << QByteArray("--sim-gain") << QByteArray("") << false << 0.0;
    QTest::newRow("gain infinite") << QByteArray("--sim-gain") << QByteArray("inf") << false << 0.0;
    QTest::newRow("gain NaN") << QByteArray("--sim-gain") << QByteArray("nan") << false << 0.0;
    QTest::newRow("gain with trailing text") << QByteArray("--sim-gain") << QByteArray("20x") << false << 0.0;
    QTest::newRow("gain with leading blank") << QByteArray("--sim-gain") << QByteArray(" 20") << false << 0.0;
    QTest::newRow("gain in hex") << QByteArray("--sim-gain") << QByteArray("0x10") << false << 0.0;
    QTest::newRow("standby answered late") << QByteArray("--sim-standby-reply") << QByteArray("300") << true << 300.0;
    // "never" reads back as -1 because fieldFor reports a reply that is not sent as -1.
    QTest::newRow("standby never answered") << QByteArray("--sim-standby-reply") << QByteArray("never") << true << -1.0;
    QTest::newRow("standby answered at once") << QByteArray("--sim-standby-reply") << QByteArray("at-once") << true
                                              << 0.0;
    QTest::newRow("standby answered too late") << QByteArray("--sim-standby-reply") << QByteArray("60001") << false
                                               << 0.0;
    QTest::newRow("standby answer not a delay") << QByteArray("--sim-standby-reply") << QByteArray("soon") << false
                                                << 0.0;
    QTest::newRow("DC coupled") << QByteArray("--sim-low-corner") << QByteArray("0") << true << 0.0;
    QTest::newRow("low corner too high") << QByteArray("--sim-low-corner") << QByteArray("1000.5") << false << 0.0;
    QTest::newRow("second-order high-pass") << QByteArray("--sim-low-order") << QByteArray("2") << true << 2.0;
    // Orders are whole numbers within a small range: 2 is taken, but 3 and "1.0" are refused.
    QTest::newRow("third order") << QByteArray("--sim-low-order") << QByteArray("3") << false << 0.0;
    QTest::newRow("order with a point") << QByteArray("--sim-high-order") << QByteArray("1.0") << false << 0.0;
    QTest::newRow("high corner") << QByteArray("--sim-high-corner") << QByteArray("20000") << true << 20000.0;
    QTest::newRow("high corner too low") << QByteArray("--sim-high-corner") << QByteArray("999") << false << 0.0;
    QTest::newRow("noise") << QByteArray("--sim-noise") << QByteArray("0.0005") << true << 0.0005;
    QTest::newRow("noise too high") << QByteArray("--sim-noise") << QByteArray("2") << false << 0.0;
    QTest::newRow("clip of 100 W into 8 ohm") << QByteArray("--sim-clip") << QByteArray("28.3") << true << 28.3;
    // Clip 0 is refused, while gain 0 and expand 0 are taken; each option has its own lower rule.
    QTest::newRow("clip at 0") << QByteArray("--sim-clip") << QByteArray("0") << false << 0.0;
    QTest::newRow("distortion floor") << QByteArray("--sim-thd") << QByteArray("0.01") << true << 0.01;
    QTest::newRow("distortion floor too high") << QByteArray("--sim-thd") << QByteArray("11") << false << 0.0;
    QTest::newRow("gain expands from 10 V") << QByteArray("--sim-expand") << QByteArray("10") << true << 10.0;
    QTest::newRow("gain never expands") << QByteArray("--sim-expand") << QByteArray("0") << true << 0.0;
    QTest::newRow("expansion beyond 1000 V") << QByteArray("--sim-expand") << QByteArray("1001") << false << 0.0;
    QTest::newRow("address") << QByteArray("--sim-address") << QByteArray("9") << true << 9.0;
    // Addresses run from 1 to 30 here: 0 and 31 are refused, and so is a value that overflows int.
    QTest::newRow("address of the controller") << QByteArray("--sim-address") << QByteArray("0") << false << 0.0;
    QTest::newRow("address beyond the bus") << QByteArray("--sim-address") << QByteArray("31") << false << 0.0;
    QTest::newRow("address with a point") << QByteArray("--sim-address") << QByteArray("2.5") << false << 0.0;
    QTest::newRow("address too large for int") << QByteArray("--sim-address") << QByteArray("99999999999") << false << 0.0;
    QTest::newRow("pace instant") << QByteArray("--sim-pace") << QByteArray("instant") << true << 0.0;
    QTest::newRow("pace instrument") << QByteArray("--sim-pace") << QByteArray("instrument") << true << 1.0;
    QTest::newRow("pace factor") << QByteArray("--sim-pace") << QByteArray("0.25") << true << 0.25;
    QTest::newRow("pace word") << QByteArray("--sim-pace") << QByteArray("fast") << false << 0.0;
    QTest::newRow("pace too slow") << QByteArray("--sim-pace") << QByteArray("101") << false << 0.0;
    QTest::newRow("pace negative") << QByteArray("--sim-pace") << QByteArray("-0.5") << false << 0.0;
    QTest::newRow("realistic bus") << QByteArray("--sim-bus") << QByteArray("realistic") << true
                                   << double(sim::Bus::Realistic);
    QTest::newRow("ideal bus") << QByteArray("--sim-bus") << QByteArray("ideal") << true << double(sim::Bus::Ideal);
    // Words are case-sensitive: "Realistic" is refused where "realistic" is taken.
    QTest::newRow("bus of another name") << QByteArray("--sim-bus") << QByteArray("Realistic") << false << 0.0;
    QTest::newRow("unknown option") << QByteArray("--sim-colour") << QByteArray("1") << false << 0.0;
    // Without the leading dashes the name is not recognised at all.
    QTest::newRow("option without dashes") << QByteArray("sim-gain") << QByteArray("1") << false << 0.0;
}

void TestSimSettings::numberOption()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    QFETCH(double, result);

    SimSettings settings;
    // Gain starts away from its default, so a refused --sim-gain that reset or half-set the field
    // would be caught by sameSettings.
    settings.amp.gain = 7.0;  // not a default, to see it kept
    const SimSettings before = settings;
    const std::optional<std::string> error = sim::applySimOption(settings, toStd(name), toStd(value));
    // An option is accepted exactly when no error message comes back.
    QCOMPARE(!error.has_value(), accepted);
    if (accepted) {
        // On success only the option's own field is checked, not whether other fields stayed the
        // same.
        QCOMPARE(fieldFor(settings, toStd(name)), result);
        return;
    }
    // A refusal must leave every compared field as it was before the call.
    QVERIFY(sameSettings(settings, before));
    // The message names what was wrong.
    QVERIFY2(error->find(toStd(name)) != std::string::npos, error->c_str());
    // The quoted value is required only where a value exists and the name is a known option: for
    // --sim-gain "abc" the message must contain "abc" with its opening quote. Empty values, the
    // dashless name and --sim-colour are exempt, because "sim-gain" does not start with "--sim-".
    if (!value.isEmpty() && name.startsWith("--sim-") && name != "--sim-colour")
        QVERIFY2(error->find('"' + toStd(value)) != std::string::npos, error->c_str());
}

// atReading and shortBytes are checked only for the fault they belong to; on other rows they are
// fillers.
void TestSimSettings::faultOption_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("atReading");
    QTest::addColumn<int>("shortBytes");

    const auto f = [](Fault fault) { return static_cast<int>(fault); };
    QTest::newRow("none") << QByteArray("none") << true << f(Fault::None) << 0 << 7;
    QTest::newRow("no reply") << QByteArray("no-reply") << true << f(Fault::NoReply) << 0 << 7;
    QTest::newRow("garbage") << QByteArray("garbage") << true << f(Fault::Garbage) << 0 << 7;
    QTest::newRow("short") << QByteArray("short") << true << f(Fault::ShortReading) << 0 << 7;
    // "short" alone must give 7 bytes, while "short:N" sets N; 0 is taken but 12 is refused.
    QTest::newRow("short with length") << QByteArray("short:3") << true << f(Fault::ShortReading) << 0 << 3;
    QTest::newRow("short, nothing at all") << QByteArray("short:0") << true << f(Fault::ShortReading) << 0 << 0;
    QTest::newRow("short of a whole reading") << QByteArray("short:12") << false << 0 << 0 << 0;
    QTest::newRow("short with empty length") << QByteArray("short:") << false << 0 << 0 << 0;
    // pull-cable needs a non-negative whole reading index, so a bare name, -1 and "x" are refused.
    QTest::newRow("pull cable") << QByteArray("pull-cable:3") << true << f(Fault::PullCable) << 3 << 7;
    QTest::newRow("pull cable at once") << QByteArray("pull-cable:0") << true << f(Fault::PullCable) << 0 << 7;
    QTest::newRow("pull cable without reading") << QByteArray("pull-cable") << false << 0 << 0 << 0;
    QTest::newRow("pull cable negative") << QByteArray("pull-cable:-1") << false << 0 << 0 << 0;
    QTest::newRow("pull cable not a number") << QByteArray("pull-cable:x") << false << 0 << 0 << 0;
    QTest::newRow("dead") << QByteArray("dead") << true << f(Fault::DeadAmplifier) << 0 << 7;
    QTest::newRow("wrong address") << QByteArray("wrong-address") << true << f(Fault::WrongAddress) << 0 << 7;
    // Faults that take no number refuse one, so "dead:1" fails.
    QTest::newRow("value where none is taken") << QByteArray("dead:1") << false << 0 << 0 << 0;
    QTest::newRow("unknown fault") << QByteArray("explode") << false << 0 << 0 << 0;
    QTest::newRow("wrong case") << QByteArray("Dead") << false << 0 << 0 << 0;
}

void TestSimSettings::faultOption()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    QFETCH(int, fault);
    QFETCH(int, atReading);
    QFETCH(int, shortBytes);

    SimSettings settings;
    // Fault starts at Garbage, not the default, so a refusal that reset it to None would show in
    // sameSettings.
    settings.fault = Fault::Garbage;
    const SimSettings before = settings;
    const std::optional<std::string> error = sim::applySimOption(settings, "--sim-fault", toStd(value));
    QCOMPARE(!error.has_value(), accepted);
    if (!accepted) {
        QVERIFY(sameSettings(settings, before));
        // Any refused fault value must name the option in its message.
        QVERIFY2(error->find("--sim-fault") != std::string::npos, error->c_str());
        return;
    }
    QCOMPARE(static_cast<int>(settings.fault), fault);
    // The reading index matters only for a pulled cable, so it is compared only then.
    if (settings.fault == Fault::PullCable)
        QCOMPARE(settings.faultAtReading, atReading);
    if (settings.fault == Fault::ShortReading)
        QCOMPARE(settings.shortReadingBytes, shortBytes);
}

// The value is "volts" or "volts:times"; times must lie from 0.01 to 100 inclusive, so 0 and 101
// are refused.
void TestSimSettings::jumpOption_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("times");
    QTest::newRow("oscillates from 10 V: twice") << QByteArray("10") << true << 10.0 << 2.0;
    QTest::newRow("three times near the top") << QByteArray("25:3") << true << 25.0 << 3.0;
    QTest::newRow("folds back to half") << QByteArray("15:0.5") << true << 15.0 << 0.5;
    // A bare volts value sets times to 2 even though the settings held 4 before, so omitting the
    // multiple resets it rather than keeping it.
    QTest::newRow("never") << QByteArray("0") << true << 0.0 << 2.0;
    QTest::newRow("times at the bottom") << QByteArray("1:0.01") << true << 1.0 << 0.01;
    QTest::newRow("times at the top") << QByteArray("1:100") << true << 1.0 << 100.0;
    QTest::newRow("times 0") << QByteArray("10:0") << false << 0.0 << 0.0;
    QTest::newRow("times above 100") << QByteArray("10:101") << false << 0.0 << 0.0;
    QTest::newRow("times empty") << QByteArray("10:") << false << 0.0 << 0.0;
    QTest::newRow("volts empty") << QByteArray(":2") << false << 0.0 << 0.0;
    QTest::newRow("volts above 1000") << QByteArray("1001") << false << 0.0 << 0.0;
    QTest::newRow("volts negative") << QByteArray("-1") << false << 0.0 << 0.0;
    // Only one colon is allowed; "10:2:3" is refused as a whole.
    QTest::newRow("two colons") << QByteArray("10:2:3") << false << 0.0 << 0.0;
}

void TestSimSettings::jumpOption()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    QFETCH(double, volts);
    QFETCH(double, times);
    SimSettings settings;
    // Both jump fields start away from what any accepted row sets, so a refusal that touched
    // either one would be caught.
    settings.amp.jumpVolts = 7.0;  // not the defaults, to see them kept
    settings.amp.jumpTimes = 4.0;
    const SimSettings before = settings;
    const std::optional<std::string> error = sim::applySimOption(settings, "--sim-jump", toStd(value));
    QCOMPARE(!error.has_value(), accepted);
    if (!accepted) {
        QVERIFY(sameSettings(settings, before));
        // The message must quote the value in exactly this form, e.g. --sim-jump: "10:" for an
        // empty multiple.
        QVERIFY2(error->find("--sim-jump: \"" + toStd(value) + "\"") != std::string::npos, error->c_str());
        return;
    }
    // Exact comparison is sound here because text such as "0.01" parses to the same double as the
    // literal 0.01.
    QCOMPARE(settings.amp.jumpVolts, volts);
    QCOMPARE(settings.amp.jumpTimes, times);
}

void TestSimSettings::everyListedOptionApplies()
{
    // A value each option must take; an option listed for --help but not handled fails here.
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"--sim-gain", "10"},       {"--sim-low-corner", "20"}, {"--sim-low-order", "2"},
        {"--sim-high-corner", "30000"}, {"--sim-high-order", "2"}, {"--sim-noise", "0.001"},
        {"--sim-clip", "20"},       {"--sim-thd", "0.1"},       {"--sim-address", "5"},
        {"--sim-jump", "10:3"},     {"--sim-expand", "10"},
        {"--sim-pace", "instant"},  {"--sim-bus", "realistic"}, {"--sim-fault", "dead"},
        {"--sim-standby-reply", "never"}};
    // Collects the names sampled below, so the loop at the end can find listed options that no
    // sample covered.
    std::set<std::string> covered;
    for (const auto& [name, value] : samples) {
        SimSettings settings;
        const std::optional<std::string> error = sim::applySimOption(settings, name, value);
        QVERIFY2(!error, error ? error->c_str() : "");
        // Each sample value differs from the default in some compared field; otherwise this check
        // could not tell that the option was applied.
        QVERIFY(!sameSettings(settings, SimSettings{}));
        covered.insert(name);
    }
    // Every listed option must have a sample, must be recognised by isSimOption, and must appear
    // in the help followed by a space.
    for (const sim::SimOption& option : sim::simOptions()) {
        QVERIFY2(covered.count(std::string(option.name)), std::string(option.name).c_str());
        QVERIFY(sim::isSimOption(option.name));
        QVERIFY(sim::simOptionsHelp().find(std::string(option.name) + " ") != std::string::npos);
    }
}

void TestSimSettings::helpHoldsEachDescriptionWholeInNarrowLines()
{
    const QString help = QString::fromStdString(sim::simOptionsHelp());
    // Blank lines are dropped, so only text lines are checked against the width and searched for
    // option heads.
    const QStringList lines = help.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        QVERIFY2(line.size() <= 79, qPrintable(line));
    // Each option begins a line; its description starts at one column for all
    // of them, and goes on below at that column, word for word.
    qsizetype column = -1;
    for (const sim::SimOption& option : sim::simOptions()) {
        // An option's line starts with two spaces, its name, one space and its value name.
        const QString head = QStringLiteral("  %1 %2")
                                 .arg(QString::fromUtf8(option.name.data(), option.name.size()),
                                      QString::fromUtf8(option.valueName.data(), option.valueName.size()));
        // The head must be followed by a space, so the description is separated from the value
        // name.
        const auto first = std::find_if(lines.begin(), lines.end(),
                                        [&](const QString& line) { return line.startsWith(head + QLatin1Char(' ')); });
        QVERIFY2(first != lines.end(), qPrintable(head));
        // The description starts at the first non-blank character after the head.
        const qsizetype at = first->indexOf(QRegularExpression(QStringLiteral("\\S")), head.size());
        // The first option fixes the column; every later one must start its description at the
        // same column.
        QVERIFY(column < 0 || at == column);
        column = at;
        QString description = first->mid(at);
        // Continuation lines are those indented to at least the description column; they are
        // joined with single spaces, and the next option's line, indented by two spaces, ends the
        // run.
        for (auto next = first + 1; next != lines.end() && next->startsWith(QString(column, QLatin1Char(' '))); ++next)
            description += QLatin1Char(' ') + next->mid(column);
        // Exact equality means lines may break only between words, with no word split or changed.
        QCOMPARE(description, QString::fromUtf8(option.description.data(), option.description.size()));
    }
}

void TestSimSettings::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("gain");

    // gain is the gain after the call; 20 is what default SimSettings hold when nothing sets it.
    QTest::newRow("name then value") << QStringList{"--sim-gain", "10"} << true << 10.0;
    QTest::newRow("name=value") << QStringList{"--sim-gain=10"} << true << 10.0;
    // Spaced and "=" forms may be mixed in one list, and options other than gain apply without
    // changing it.
    QTest::newRow("several") << QStringList{"--sim-pace", "instant", "--sim-fault=dead", "--sim-gain", "5"} << true << 5.0;
    QTest::newRow("none") << QStringList{} << true << 20.0;
    QTest::newRow("value missing") << QStringList{"--sim-gain"} << false << 20.0;
    QTest::newRow("empty value") << QStringList{"--sim-gain="} << false << 20.0;
    QTest::newRow("bad value") << QStringList{"--sim-gain=abc"} << false << 20.0;
    QTest::newRow("not a simulator option") << QStringList{"--verbose"} << false << 20.0;
    // Gain stays 10 after the refused clip, so a later failure does not undo options already
    // applied.
    QTest::newRow("bad one after a good one") << QStringList{"--sim-gain", "10", "--sim-clip", "-3"} << false << 10.0;
}

void TestSimSettings::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    QFETCH(double, gain);

    // texts owns the strings that views points into, so it must outlive the call.
    std::vector<std::string> texts;
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    SimSettings settings;
    const std::optional<std::string> error = sim::applySimArguments(settings, views);
    QCOMPARE(!error.has_value(), accepted);
    // Gain is compared whether or not the arguments were accepted, to show what a failed call
    // leaves behind.
    QCOMPARE(settings.amp.gain, gain);
}

// The tests run without an application object, since none of them uses one.
QTEST_APPLESS_MAIN(TestSimSettings)
#include "test_sim_settings.moc"
