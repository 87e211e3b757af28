// The limits file and the verdicts. Keys are matched as the settings reader
// matches them, without regard to the case of the letters.
#include "batch/batch_limits.h"

#include "batch/batch_options.h"
#include "dut/settings_file.h"

#include <QFileInfo>

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view limitsSection = "limits";

struct LimitRule {
    const char* name;
    const char* relation;
    Figure MeasuredFigures::*figure;
};

const LimitRule rules[] = {
    {"gain-min", ">=", &MeasuredFigures::gain},
    {"gain-max", "<=", &MeasuredFigures::gain},
    {"snr-min", ">=", &MeasuredFigures::snr},
    {"flatness-max", "<=", &MeasuredFigures::flatness},
    {"thd-max", "<=", &MeasuredFigures::thdMax},
};

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

std::string_view withoutBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

const std::vector<std::string>& limitNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const LimitRule& rule : rules)
            list.emplace_back(rule.name);
        return list;
    }();
    return names;
}

LimitsRead readLimitsFile(const QString& path)
{
    LimitsRead read;
    const std::string file = path.toStdString();
    const auto refuse = [&read, &path](const QString& why) {
        read.error = QStringLiteral("limits file %1: %2").arg(path, why);
        return read;
    };

    const std::optional<std::vector<std::string>> keys = settingKeys(file, limitsSection);
    if (!keys) {
        const QFileInfo info(path);
        if (!info.exists())
            return refuse(QStringLiteral("there is no such file"));
        if (!info.isFile() || !info.isReadable())
            return refuse(QStringLiteral("cannot be read"));
        return refuse(QStringLiteral("has no [limits] section"));
    }
    std::vector<std::string> seen;
    for (const std::string& key : *keys) {
        const std::string name = lowerCase(key);
        if (std::find(limitNames().begin(), limitNames().end(), name) == limitNames().end())
            return refuse(QStringLiteral("unknown key \"%1\" (the keys are gain-min, gain-max, snr-min, "
                                         "flatness-max and thd-max)")
                              .arg(fromUtf8(key)));
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return refuse(QStringLiteral("%1 is given twice").arg(fromUtf8(name)));
        seen.push_back(name);
    }
    for (const LimitRule& rule : rules) {
        if (std::find(seen.begin(), seen.end(), rule.name) == seen.end())
            continue;
        const std::string text(withoutBlanks(readSetting(file, limitsSection, rule.name, "")));
        const std::optional<double> value = plainNumber(text);
        if (!value)
            return refuse(QStringLiteral("%1 needs a number, not \"%2\"")
                              .arg(QString::fromLatin1(rule.name), fromUtf8(text)));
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
    if (low && high && *low > *high)
        return refuse(QStringLiteral("gain-min lies above gain-max, so no amplifier could pass"));
    return read;
}

std::string LimitVerdict::line() const
{
    return std::string(passed ? "PASS " : "FAIL ") + name + " " + measured.text + " " + relation + " "
           + limitText;
}

std::vector<LimitVerdict> judgeLimits(const std::vector<Limit>& limits, const MeasuredFigures& figures)
{
    std::vector<LimitVerdict> verdicts;
    for (const LimitRule& rule : rules) {
        for (const Limit& limit : limits) {
            if (limit.name != rule.name)
                continue;
            LimitVerdict verdict;
            verdict.name = limit.name;
            verdict.relation = rule.relation;
            verdict.measured = figures.*rule.figure;
            verdict.limitText = limit.text;
            const double measured = verdict.measured.value;
            verdict.passed =
                std::string_view(rule.relation) == ">=" ? measured >= limit.value : measured <= limit.value;
            verdicts.push_back(verdict);
        }
    }
    return verdicts;
}
