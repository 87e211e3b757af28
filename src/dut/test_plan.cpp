// The test plan file and the phases in the settings file. A plan is read whole
// into memory, only when it is small enough, and parsed there by the settings
// reader; its keys are matched as that reader matches them, without regard to
// the case of the letters.
#include "dut/test_plan.h"

#include "dut/content_hash.h"
#include "dut/small_file.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

using small_file::lowerCase;
using small_file::shown;
using small_file::withoutBlanks;

// Plan files must hold exactly one section of this name.
constexpr std::string_view planSection = "plan";

// What a text setting must be.
enum class Range {
    AboveZero,       // output level, frequencies, points per decade, THD scale, load
    AnyNumber,       // the response scale's ends
    PowerFrequency,  // the source's 20 Hz to 100 kHz
    StopThd,         // above 0 and at most 100 %
    MaxPower,        // above 0, or empty for none
};

// Ties a phase key to its optional field in TestPlan and its flag in TestPhases. Through these
// member pointers, one table serves reading, writing and overlaying the phases.
struct PhaseKey {
    std::string_view key;
    std::optional<bool> TestPlan::*inPlan;
    bool TestPhases::*phase;
};

// The order here is the order testPlanText writes the keys and listOfKeys names them.
const PhaseKey phaseTable[] = {
    {"gain-guard", &TestPlan::gainGuard, &TestPhases::gainGuard},
    {"signal-to-noise", &TestPlan::signalToNoise, &TestPhases::signalToNoise},
    {"response", &TestPlan::response, &TestPhases::response},
    {"thd", &TestPlan::thd, &TestPhases::thd},
    {"power-sweep", &TestPlan::powerSweep, &TestPhases::powerSweep},
};

// Ties a numeric key to its text field in TestPlan and the range its trimmed value must lie in.
// The text is kept as written, not as the parsed number.
struct TextKey {
    std::string_view key;
    std::optional<std::string> TestPlan::*inPlan;
    Range range;
};

const TextKey textTable[] = {
    {"output-level", &TestPlan::outputLevel, Range::AboveZero},
    {"start", &TestPlan::startFrequency, Range::AboveZero},
    {"stop", &TestPlan::stopFrequency, Range::AboveZero},
    {"points-per-decade", &TestPlan::pointsPerDecade, Range::AboveZero},
    {"thd-scale", &TestPlan::thdScale, Range::AboveZero},
    {"response-max", &TestPlan::responseMax, Range::AnyNumber},
    {"response-min", &TestPlan::responseMin, Range::AnyNumber},
    {"load", &TestPlan::load, Range::AboveZero},
    {"power-frequency", &TestPlan::powerFrequency, Range::PowerFrequency},
    {"power-stop-thd", &TestPlan::powerStopThd, Range::StopThd},
    {"power-max", &TestPlan::powerMax, Range::MaxPower},
};

constexpr std::string_view nameKey = "name";
constexpr std::string_view limitsKey = "limits";

// What the value needs, when it is not that: "a number above 0".
std::optional<std::string_view> rangeProblem(Range range, std::string_view text)
{
    // Callers pass the value already trimmed. An empty text has no number, so it fails every case
    // except MaxPower.
    const std::optional<double> value = plainNumber(text);
    switch (range) {
    case Range::AboveZero:
        if (!value || !(*value > 0))
            return "a number above 0";
        break;
    case Range::AnyNumber:
        if (!value)
            return "a number";
        break;
    case Range::PowerFrequency:
        // For example, "20" and "1e5" pass, while "19.9" is refused.
        if (!value || *value < 20 || *value > 100000)
            return "a number from 20 to 100000";
        break;
    case Range::StopThd:
        if (!value || !(*value > 0) || *value > 100)
            return "a number above 0 and at most 100";
        break;
    case Range::MaxPower:
        // Empty means no maximum; "0" or "-3" is refused.
        if (!text.empty() && (!value || !(*value > 0)))
            return "a number above 0, or nothing for no maximum";
        break;
    }
    return std::nullopt;
}

std::optional<bool> phaseValue(std::string_view text)
{
    // Matched after lower-casing, so "ON" and "Yes" count. An empty text or any other word gives
    // nothing.
    const std::string word = lowerCase(text);
    for (const char* on : {"on", "yes", "true", "1"})
        if (word == on)
            return true;
    for (const char* off : {"off", "no", "false", "0"})
        if (word == off)
            return false;
    return std::nullopt;
}

bool hasControl(std::string_view text)
{
    // Tab counts as a control. Bytes from 0x80 up do not, so UTF-8 names pass.
    return std::any_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

QString listOfKeys()
{
    // Same order as testPlanText writes: name, the phases, the numeric settings, then limits.
    QStringList keys{QString::fromLatin1(nameKey.data(), qsizetype(nameKey.size()))};
    for (const PhaseKey& phase : phaseTable)
        keys << QString::fromLatin1(phase.key.data(), qsizetype(phase.key.size()));
    for (const TextKey& text : textTable)
        keys << QString::fromLatin1(text.key.data(), qsizetype(text.key.size()));
    keys << QString::fromLatin1(limitsKey.data(), qsizetype(limitsKey.size()));
    return keys.join(QStringLiteral(", "));
}

// What the settings together cannot be; each on its own is in its range.
std::optional<QString> crossProblem(const TestPlan& plan)
{
    // A missing or unparsable value skips its check, since rangeProblem already reports it.
    const auto number = [](const std::optional<std::string>& text) {
        return text ? plainNumber(withoutBlanks(*text)) : std::nullopt;
    };
    const std::optional<double> high = number(plan.responseMax);
    const std::optional<double> low = number(plan.responseMin);
    // Equal ends are refused here, for example max 10 and min 10. Equal start and stop frequencies
    // pass.
    if (high && low && !(*high > *low))
        return QStringLiteral("response-max %1 must lie above response-min %2")
            .arg(shown(withoutBlanks(*plan.responseMax)), shown(withoutBlanks(*plan.responseMin)));
    const std::optional<double> start = number(plan.startFrequency);
    const std::optional<double> stop = number(plan.stopFrequency);
    if (start && stop && *stop < *start)
        return QStringLiteral("stop %1 lies below start %2")
            .arg(shown(withoutBlanks(*plan.stopFrequency)), shown(withoutBlanks(*plan.startFrequency)));
    return std::nullopt;
}

// The plan file's name without its extension: the name of a plan that gives none.
std::string planNameFromFile(const QString& path)
{
    // "amp.v2.ini" gives "amp.v2".
    return QFileInfo(path).completeBaseName().toStdString();
}

QString absoluteClean(const QString& path)
{
    // A relative path is taken from the current folder, and "." and ".." segments are resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

const std::vector<std::string_view>& phaseKeys()
{
    // Built once on first use. The views point into the table's string literals, which live for
    // the whole run.
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> list;
        for (const PhaseKey& phase : phaseTable)
            list.push_back(phase.key);
        return list;
    }();
    return keys;
}

TestPhases readPhases(std::string_view settingsPath, std::string_view section)
{
    TestPhases phases;
    for (const PhaseKey& phase : phaseTable) {
        // A missing key reads as empty, and phaseValue then gives nothing. So a missing or unknown
        // word keeps the flag's default.
        const std::string text = readSetting(settingsPath, section, phase.key, {});
        if (const std::optional<bool> on = phaseValue(withoutBlanks(text)))
            phases.*phase.phase = *on;
    }
    return phases;
}

SettingsWrite writePhases(std::string_view settingsPath, const TestPhases& phases, std::string_view section)
{
    std::vector<SettingEntry> entries;
    for (const PhaseKey& phase : phaseTable)
        entries.push_back({phase.key, phases.*phase.phase ? "on" : "off"});
    return writeSettings(settingsPath, section, entries);
}

TestPhases TestPlan::phasesOver(TestPhases phases) const
{
    // Only phases the plan sets override the given ones; the rest pass through.
    for (const PhaseKey& phase : phaseTable)
        if (const std::optional<bool>& set = this->*phase.inPlan)
            phases.*phase.phase = *set;
    return phases;
}

std::optional<QString> testPlanProblem(const TestPlan& plan)
{
    // Checks a plan before it is written and returns its first problem. The order is the name,
    // then each numeric setting in table order, then the limits path, then the settings together.
    // Range checks trim the value, but messages quote it untrimmed.
    if (hasControl(plan.name))
        return QStringLiteral("the name \"%1\" holds a control character").arg(shown(plan.name));
    for (const TextKey& text : textTable) {
        const std::optional<std::string>& value = plan.*text.inPlan;
        if (!value)
            continue;
        if (const std::optional<std::string_view> needs = rangeProblem(text.range, withoutBlanks(*value)))
            return QStringLiteral("%1 needs %2, not \"%3\"")
                .arg(QString::fromLatin1(text.key.data(), qsizetype(text.key.size())),
                     QString::fromLatin1(needs->data(), qsizetype(needs->size())), shown(*value));
    }
    if (plan.limitsPath && hasControl(plan.limitsPath->toStdString()))
        return QStringLiteral("the limits path \"%1\" holds a control character").arg(shown(*plan.limitsPath));
    return crossProblem(plan);
}

TestPlanRead readTestPlan(const QString& path)
{
    TestPlanRead read;
    const auto refuse = [&read, &path](const QString& why) {
        read.plan = {};
        read.error = QStringLiteral("test plan %1: %2").arg(shown(path), why);
        return read;
    };
    const small_file::SmallFile file =
        small_file::readSmallFile(path, maxTestPlanFileSize, QStringLiteral("test plan"));
    if (!file.problem.isEmpty())
        return refuse(file.problem);
    // The hash covers the file's bytes as read, before any parsing.
    read.sha256 = QString::fromStdString(sha256Hex(file.bytes));

    const std::vector<std::vector<SettingLine>> sections =
        settingSectionsIn(file.bytes, planSection);
    if (sections.empty())
        return refuse(QStringLiteral("has no [plan] section"));
    // Two sections would leave one of them unused, whichever were read.
    if (sections.size() > 1)
        return refuse(QStringLiteral("the [plan] section is given %1 times").arg(sections.size()));

    TestPlan& plan = read.plan;
    bool named = false;
    // Keys are compared lower-cased, so "Load" and "LOAD" on two lines count as a repeat.
    std::vector<std::string> seen;
    for (const SettingLine& line : sections.front()) {
        // An entry is quoted as trimmed key, "=", then the value as read. A line that is not an
        // entry is quoted whole.
        const QString quoted = shown(line.entry ? line.key + "=" + line.value : line.key);
        const std::string key = lowerCase(line.key);
        const std::string_view value = withoutBlanks(line.value);
        if (line.entry && std::find(seen.begin(), seen.end(), key) != seen.end())
            return refuse(QStringLiteral("the line \"%1\" gives %2 a second time").arg(quoted, shown(key)));
        seen.push_back(key);
        const auto badValue = [&](std::string_view needs) {
            return refuse(QStringLiteral("the line \"%1\": %2 needs %3")
                              .arg(quoted, shown(key), QString::fromLatin1(needs.data(), qsizetype(needs.size()))));
        };
        if (line.entry && key == nameKey) {
            if (hasControl(value))
                return badValue("a name without control characters");
            // An empty name is kept for now; it is replaced by the file's name after the loop.
            plan.name = std::string(value);
            named = true;
            continue;
        }
        if (line.entry && key == limitsKey) {
            const QString limits = QString::fromStdString(std::string(value));
            if (hasControl(value))
                return badValue("a path without control characters");
            // From the plan's folder, wherever the program was started.
            plan.limitsPath = limits.isEmpty() ? QString()
                                               : absoluteClean(QDir(QFileInfo(path).absolutePath()).filePath(limits));
            continue;
        }
        const auto phase = std::find_if(std::begin(phaseTable), std::end(phaseTable),
                                        [&key](const PhaseKey& known) { return known.key == key; });
        // A line that is not an entry but reads "thd" falls through to the refusal below.
        if (line.entry && phase != std::end(phaseTable)) {
            const std::optional<bool> on = phaseValue(value);
            if (!on)
                return badValue("on or off");
            plan.*phase->inPlan = *on;
            continue;
        }
        const auto text = std::find_if(std::begin(textTable), std::end(textTable),
                                       [&key](const TextKey& known) { return known.key == key; });
        if (line.entry && text != std::end(textTable)) {
            if (const std::optional<std::string_view> needs = rangeProblem(text->range, value))
                return badValue(*needs);
            plan.*text->inPlan = std::string(value);
            continue;
        }
        // Anything not matched above is refused, including a line that is not an entry.
        return refuse(QStringLiteral("the line \"%1\" is no setting of a plan (its keys are %2)")
                          .arg(quoted, listOfKeys()));
    }
    // Checked after the whole section, since the lines may come in any order.
    if (const std::optional<QString> problem = crossProblem(plan))
        return refuse(*problem);
    if (!named || plan.name.empty())
        plan.name = planNameFromFile(path);
    return read;
}

QByteArray testPlanText(const TestPlan& plan)
{
    // Lines end in CR LF, with a comment line before the header. Only settings the plan holds are
    // written, except the name, which always is.
    std::string text = "; Tessavox test plan\r\n[plan]\r\n";
    const auto line = [&text](std::string_view key, std::string_view value) {
        text += key;
        text += '=';
        // Values are trimmed and passed through storedSettingValue, so a line break becomes a
        // blank and each entry stays on one line.
        text += storedSettingValue(withoutBlanks(value));
        text += "\r\n";
    };
    line(nameKey, plan.name);
    for (const PhaseKey& phase : phaseTable)
        if (const std::optional<bool>& on = plan.*phase.inPlan)
            line(phase.key, *on ? "on" : "off");
    for (const TextKey& setting : textTable)
        if (const std::optional<std::string>& value = plan.*setting.inPlan)
            line(setting.key, *value);
    if (plan.limitsPath)
        line(limitsKey, plan.limitsPath->toStdString());
    return QByteArray::fromStdString(text);
}

TestPlanWrite writeTestPlan(const QString& path, const TestPlan& plan)
{
    TestPlanWrite write;
    TestPlan written = plan;
    // A blank name is replaced by the file's name before checking, so what is written is what
    // readTestPlan would give.
    if (withoutBlanks(written.name).empty())
        written.name = planNameFromFile(path);
    // Nothing is written when the plan could not be read back.
    if (const std::optional<QString> problem = testPlanProblem(written)) {
        write.error = QStringLiteral("test plan %1: %2").arg(shown(path), *problem);
        return write;
    }
    if (written.limitsPath && !written.limitsPath->isEmpty()) {
        const QString folder = absoluteClean(QFileInfo(path).absolutePath());
        const QString limits = absoluteClean(*written.limitsPath);
        // A limits file inside the plan's folder is written relative to it, and readTestPlan
        // resolves it from there again. With the plan in /data/p, /data/p/lim/l.ini becomes
        // "lim/l.ini". The trailing "/" keeps /data/pq/l.ini absolute. A root folder already ends
        // in "/".
        if (limits.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')))
            written.limitsPath = QDir(folder).relativeFilePath(limits);
    }
    const QByteArray bytes = testPlanText(written);
    const platform::WholeFileWrite result = platform::writeWholeFile(path, bytes);
    if (!result.written) {
        write.error = QStringLiteral("test plan %1 could not be written: %2").arg(shown(path), result.explanation());
        return write;
    }
    // The hash covers exactly the bytes written, hashed as readTestPlan hashes them, so reading
    // the file back gives the same hash.
    write.sha256 = QString::fromStdString(sha256Hex(bytes));
    return write;
}
