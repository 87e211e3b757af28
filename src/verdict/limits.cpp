// The limits file and the verdicts. The file is read whole into memory, but
// only when it is small enough, and parsed there by the settings reader; keys
// are matched as that reader matches them, without regard to the case of the
// letters.
#include "verdict/limits.h"

#include "core/number_text.h"
#include "dut/content_hash.h"
#include "dut/settings_file.h"
#include "dut/small_file.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

using small_file::lowerCase;
using small_file::shown;
using small_file::withoutBlanks;

// The section name the settings reader is asked for. Like every key, it is matched without regard
// to the case of its letters.
constexpr std::string_view limitsSection = "limits";

// Ties a limit's key to the way it is compared and to the figure it judges. The order of the rules
// table sets the order of both the limits read and the verdicts given.
struct LimitRule {
    const char* name;
    const char* relation;
    // A pointer to a member of MeasuredFigures. gain-min and gain-max both point at gain, so one
    // figure is judged twice.
    Figure MeasuredFigures::*figure;
};

const LimitRule rules[] = {
    {"gain-min", ">=", &MeasuredFigures::gain},
    {"gain-max", "<=", &MeasuredFigures::gain},
    {"snr-min", ">=", &MeasuredFigures::snr},
    {"flatness-max", "<=", &MeasuredFigures::flatness},
    {"thd-max", "<=", &MeasuredFigures::thdMax},
    {"power-1pct-min", ">=", &MeasuredFigures::powerAt1Percent},
    {"power-10pct-min", ">=", &MeasuredFigures::powerAt10Percent},
};

// QString::fromStdString reads its bytes as UTF-8.
QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The measured value to the fewest decimals, more than its shown text has,
// whose text judges as the value does; the shortest text that reads back as
// the very value where none of those does.
template <typename Within>
std::string decisiveText(const std::string& shown, double value, double limit, const Within& within)
{
    // The decimals of the summary's text set where the search starts. For example, a value of
    // 9.996 shown as "10.00" against gain-min 10 first tries pattern "#0.000". That gives "9.996",
    // which fails as the value does, so it is returned.
    const std::size_t point = shown.find('.');
    const std::size_t shownDecimals = point == std::string::npos ? 0 : shown.size() - point - 1;
    // The search gives up after 20 decimals and falls back to the text below.
    for (std::size_t decimals = shownDecimals + 1; decimals <= 20; ++decimals) {
        const std::string text = formatNumber(value, "#0." + std::string(decimals, '0'));
        if (within(numericValue(text), limit) == within(value, limit))
            return text;
    }
    // to_chars without a format writes the shortest text that reads back as exactly this value, so
    // that text always judges as the value does.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// The values of a mask line, split at its commas, each without the blanks around it.
std::vector<std::string> maskValues(std::string_view text)
{
    // "1, ,2" gives "1", "" and "2". Text with no comma gives one value, and a trailing comma
    // gives an empty last value. This is how "LOW," leaves a response corner's high empty.
    std::vector<std::string> values;
    for (;;) {
        const std::size_t comma = text.find(',');
        values.emplace_back(withoutBlanks(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return values;
        text.remove_prefix(comma + 1);
    }
}

// One mask section's corners, or why they are refused (a message's end that
// names the section and quotes the line).
struct MaskRead {
    // On success the error is left empty.
    LimitMask mask;
    QString error;
};

MaskRead readMask(MaskKind kind, const std::vector<SettingLine>& lines)
{
    MaskRead read;
    read.mask.kind = kind;
    const QString section = QStringLiteral("[%1]").arg(QString::fromLatin1(maskName(kind)));
    const bool response = kind == MaskKind::Response;
    // Returns a copy of the read with its error set. An entry is quoted from its trimmed key and
    // value, and any other line from its key as the reader gave it.
    const auto refuse = [&read, &section](const SettingLine& line, const QString& why) {
        const std::string text =
            line.entry ? std::string(withoutBlanks(line.key)) + " = " + std::string(withoutBlanks(line.value))
                       : line.key;
        read.error = QStringLiteral("%1 line \"%2\": %3").arg(section, shown(text), why);
        return read;
    };
    for (const SettingLine& line : lines) {
        if (!line.entry)
            return refuse(line, response ? QStringLiteral("a corner is written FREQ = LOW, HIGH")
                                         : kind == MaskKind::Thd ? QStringLiteral("a corner is written FREQ = MAX")
                                                                 : QStringLiteral("a corner is written WATTS = MAX"));
        // A corner's x must be above 0 because maskBoundsAt interpolates on the logarithm of x.
        const std::optional<double> x = plainNumber(withoutBlanks(line.key));
        if (!x || *x <= 0)
            return refuse(line, kind == MaskKind::PowerThd ? QStringLiteral("the key must be a power in W above 0")
                                                           : QStringLiteral("the key must be a frequency in Hz above 0"));
        // Two corners at one x would make a span of zero width, and sideAt would divide by the
        // logarithm of their ratio, which is 0.
        for (const MaskCorner& corner : read.mask.corners)
            if (corner.x == *x)
                return refuse(line, QStringLiteral("a corner at %1 is given twice").arg(*x));
        const std::vector<std::string> values = maskValues(line.value);
        if (values.size() != (response ? 2u : 1u))
            return refuse(line, response ? QStringLiteral("needs two values, LOW, HIGH (either may be empty)")
                                         : QStringLiteral("needs one value, the most THD+N in percent"));
        MaskCorner corner;
        corner.x = *x;
        // Only a response corner fills both slots. Every other kind fills only the first.
        std::optional<double> bounds[2];
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Only a response value may be empty. For the other kinds an empty value goes to
            // plainNumber like any other value.
            if (values[i].empty() && response)
                continue;
            bounds[i] = plainNumber(values[i]);
            if (!bounds[i])
                return refuse(line, QStringLiteral("\"%1\" is not a number").arg(shown(values[i])));
        }
        if (response) {
            corner.low = bounds[0];
            corner.high = bounds[1];
            if (!corner.low && !corner.high)
                return refuse(line, QStringLiteral("gives neither a low nor a high"));
            // A low equal to its high is let through.
            if (corner.low && corner.high && *corner.low > *corner.high)
                return refuse(line, QStringLiteral("the low lies above the high, so no amplifier could pass"));
        } else {
            // A THD+N corner's single value becomes its high, so its mask sets only a ceiling. The
            // first slot was parsed above, so it holds a value here.
            corner.high = bounds[0];
            // The value must be above 0 because THD+N corners are joined in log percent, and the
            // logarithm of 0 or less has no value.
            if (*corner.high <= 0)
                return refuse(line, QStringLiteral("the most THD+N must be above 0 %"));
        }
        read.mask.corners.push_back(corner);
    }
    // A mask section with no lines reads "has 0 corners"; one corner reads "has 1 corner".
    if (read.mask.corners.size() < 2) {
        read.error = QStringLiteral("%1 has %2 corner%3; a mask needs at least two")
                         .arg(section)
                         .arg(read.mask.corners.size())
                         .arg(read.mask.corners.size() == 1 ? QString() : QStringLiteral("s"));
        return read;
    }
    // The sort comes only after every line has passed. Corners may be written in any order, but
    // maskBoundsAt and sideAt take the corners in increasing x.
    std::sort(read.mask.corners.begin(), read.mask.corners.end(),
              [](const MaskCorner& a, const MaskCorner& b) { return a.x < b.x; });
    return read;
}

}  // namespace

const std::vector<std::string>& limitNames()
{
    // The list is built once, on the first call, from the rules table, so it keeps that table's
    // order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const LimitRule& rule : rules)
            list.emplace_back(rule.name);
        return list;
    }();
    return names;
}

bool isPowerLimit(const std::string& name)
{
    // The names are matched exactly in lower case. readLimitsFile stores each limit under its
    // rule's name, so the case written in the file does not matter.
    return name == "power-1pct-min" || name == "power-10pct-min";
}

double powerLimitThdPercent(const std::string& name)
{
    // Any name but power-1pct-min gives 10, so the answer only means something where isPowerLimit
    // holds.
    return name == "power-1pct-min" ? 1 : 10;
}

LimitsRead readLimitsFile(const QString& path)
{
    LimitsRead read;
    const auto refuse = [&read, &path](const QString& why) {
        read.error = QStringLiteral("limits file %1: %2").arg(shown(path), why);
        return read;
    };

    // The size limit and any failure to read come back as a problem text, which is refused before
    // anything is parsed.
    const small_file::SmallFile file =
        small_file::readSmallFile(path, maxLimitsFileSize, QStringLiteral("limits file"));
    if (!file.problem.isEmpty())
        return refuse(file.problem);

    // Mask sections are looked for in the fixed order Response, Thd, PowerThd. The masks read
    // therefore keep that order, whatever order the file uses.
    std::vector<std::pair<MaskKind, std::vector<std::vector<SettingLine>>>> maskSections;
    for (const MaskKind kind : {MaskKind::Response, MaskKind::Thd, MaskKind::PowerThd})
        if (auto found = settingSectionsIn(file.bytes, maskName(kind)); !found.empty())
            maskSections.emplace_back(kind, std::move(found));
    std::vector<std::vector<SettingLine>> sections = settingSectionsIn(file.bytes, limitsSection);
    // Masks alone are a file of limits too.
    if (sections.empty() && maskSections.empty())
        return refuse(QStringLiteral("has no [limits] section"));
    // Two sections would leave one of them unjudged, whichever were read.
    if (sections.size() > 1)
        return refuse(QStringLiteral("the [limits] section is given %1 times").arg(sections.size()));
    // A file of masks alone gets an empty [limits] section, so the loop below can always take the
    // front section.
    if (sections.empty())
        sections.emplace_back();
    std::vector<std::string> seen;
    std::vector<std::string> values;
    for (const SettingLine& line : sections.front()) {
        // The key is lowered before both the name check and the duplicate check. "Gain-Min" and
        // "GAIN-MIN" are therefore the same key given twice.
        const std::string name = lowerCase(line.key);
        if (!line.entry
            || std::find(limitNames().begin(), limitNames().end(), name) == limitNames().end())
            return refuse(QStringLiteral("unknown key \"%1\" (the keys are gain-min, gain-max, snr-min, "
                                         "flatness-max, thd-max, power-1pct-min and power-10pct-min)")
                              .arg(shown(line.key)));
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return refuse(QStringLiteral("%1 is given twice").arg(fromUtf8(name)));
        seen.push_back(name);
        // seen and values run in parallel: values[i] is the trimmed value of key seen[i].
        values.emplace_back(withoutBlanks(line.value));
    }
    // The limits are walked in the rules' order, not the file's, so the limits read come out in
    // limitNames order.
    for (const LimitRule& rule : rules) {
        const auto at = std::find(seen.begin(), seen.end(), rule.name);
        if (at == seen.end())
            continue;
        const std::string& text = values[std::size_t(at - seen.begin())];
        const std::optional<double> value = plainNumber(text);
        if (!value)
            return refuse(QStringLiteral("%1 needs a number, not \"%2\"")
                              .arg(QString::fromLatin1(rule.name), shown(text)));
        // The trimmed text is kept beside the number, so the verdict lines quote the limit as it
        // was written.
        read.limits.push_back({rule.name, *value, text});
    }
    const auto valueOf = [&read](std::string_view name) -> std::optional<double> {
        for (const Limit& limit : read.limits)
            if (limit.name == name)
                return limit.value;
        return std::nullopt;
    };
    const std::optional<double> low = valueOf("gain-min");
    const std::optional<double> high = valueOf("gain-max");
    // A gain-min equal to gain-max is let through.
    if (low && high && *low > *high)
        return refuse(QStringLiteral("gain-min lies above gain-max, so no amplifier could pass"));
    // Each mask is read only after all the limits have passed, and the first refusal ends the
    // read.
    for (const auto& [kind, found] : maskSections) {
        if (found.size() > 1)
            return refuse(QStringLiteral("the [%1] section is given %2 times")
                              .arg(QString::fromLatin1(maskName(kind)))
                              .arg(found.size()));
        MaskRead mask = readMask(kind, found.front());
        if (!mask.error.isEmpty())
            return refuse(mask.error);
        read.masks.push_back(std::move(mask.mask));
    }
    // Every refusal returns before this line, so only a file that is taken gets its hash.
    read.sha256 = sha256Hex(file.bytes);
    return read;
}

std::string LimitVerdict::line() const
{
    // A doubt is appended in parentheses. A figure with a doubt has already failed, whatever its
    // value.
    return std::string(passed ? "PASS " : "FAIL ") + name + " " + measured.text + " " + relation + " "
           + limitText + (measured.doubt.empty() ? std::string() : " (" + measured.doubt + ")");
}

std::vector<LimitVerdict> judgeLimits(const std::vector<Limit>& limits, const MeasuredFigures& figures)
{
    std::vector<LimitVerdict> verdicts;
    for (const LimitRule& rule : rules) {
        // Any relation other than ">=" is taken as "<=".
        const auto withinLimit = [&rule](double measured, double limit) {
            return std::string_view(rule.relation) == ">=" ? measured >= limit : measured <= limit;
        };
        // Rules form the outer loop, so verdicts follow the rules' order. A limit whose name is in
        // no rule gives no verdict.
        for (const Limit& limit : limits) {
            if (limit.name != rule.name)
                continue;
            LimitVerdict verdict;
            verdict.name = limit.name;
            verdict.relation = rule.relation;
            verdict.measured = figures.*rule.figure;
            verdict.limitText = limit.text;
            Figure& measured = verdict.measured;
            const bool within = withinLimit(measured.value, limit.value);
            // A figure that is absent or in doubt fails, even when its value would pass.
            verdict.passed = measured.present && measured.doubt.empty() && within;
            // The text is only widened when it is present and would read as the other verdict.
            // Otherwise the summary's own text stands.
            if (measured.present && withinLimit(numericValue(measured.text), limit.value) != within)
                measured.text = decisiveText(measured.text, measured.value, limit.value, withinLimit);
            verdicts.push_back(verdict);
        }
    }
    return verdicts;
}

std::vector<JudgedLimit> judgedLimits(const std::vector<LimitVerdict>& verdicts)
{
    std::vector<JudgedLimit> limits;
    for (const LimitVerdict& verdict : verdicts) {
        JudgedLimit limit;
        limit.name = verdict.name;
        limit.relation = verdict.relation;
        // This takes the text as judgeLimits may have widened it.
        limit.measuredText = verdict.measured.text;
        // The number stays unset for a figure that was not measured, while its text is still
        // copied.
        if (verdict.measured.present)
            limit.measured = verdict.measured.value;
        limit.limitText = verdict.limitText;
        // The limit's number is read back from its text here, not taken from the Limit read from
        // the file.
        limit.limit = numericValue(verdict.limitText);
        limit.passed = verdict.passed;
        limits.push_back(limit);
    }
    return limits;
}

std::vector<JudgedLimit> judgeRecord(const MeasurementRecord& record, const std::vector<Limit>& limits)
{
    // The record's figures come from measuredFigures. A limit on a figure the record lacks fails,
    // as judgeLimits fails any absent figure.
    return judgedLimits(judgeLimits(limits, measuredFigures(record)));
}
