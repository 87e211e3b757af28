// The limits file and the verdicts. The file is read whole into memory, but
// only when it is small enough, and parsed there by the settings reader; keys
// are matched as that reader matches them, without regard to the case of the
// letters.
#include "verdict/limits.h"

#include "core/number_text.h"
#include "core/one_line.h"
#include "dut/content_hash.h"
#include "dut/settings_file.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    {"power-1pct-min", ">=", &MeasuredFigures::powerAt1Percent},
    {"power-10pct-min", ">=", &MeasuredFigures::powerAt10Percent},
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

// A text from the file or the command line inside a message, its control
// characters (a NUL, a line break) spelled out so the message stays one line.
QString shown(const std::string& text)
{
    return fromUtf8(visibleControls(text));
}

QString shown(const QString& text)
{
    return shown(text.toStdString());
}

// A file's bytes, read only when it is a plain file of at most limit bytes.
struct FileBytes {
    enum class Outcome { Read, Missing, NotPlain, TooLarge, Unreadable } outcome = Outcome::Read;
    std::string bytes;
    QString reason;  // the system's, when unreadable
};

FileBytes readSmallFile(const QString& path, std::int64_t limit)
{
    FileBytes file;
    const auto failed = [&file](FileBytes::Outcome outcome, int error = 0) {
        file.outcome = outcome;
        if (error != 0)
            file.reason = QString::fromLocal8Bit(std::strerror(error));
        file.bytes.clear();
        return file;
    };
    // Not blocking, so that a named pipe with no writer is refused rather
    // than waited on; its type is then taken from the open file itself.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor == -1)
        return failed(errno == ENOENT ? FileBytes::Outcome::Missing : FileBytes::Outcome::Unreadable, errno);
    const auto closeFile = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return failed(FileBytes::Outcome::Unreadable, errno);
    if (!S_ISREG(status.st_mode))
        return failed(FileBytes::Outcome::NotPlain);
    // Its size first, so a huge file is never read; then at most one byte
    // past the limit, for a file that grows meanwhile.
    if (status.st_size > limit)
        return failed(FileBytes::Outcome::TooLarge);
    file.bytes.resize(std::size_t(limit) + 1);
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t part = ::read(descriptor, file.bytes.data() + got, file.bytes.size() - got);
        if (part < 0 && errno == EINTR)
            continue;
        if (part < 0)
            return failed(FileBytes::Outcome::Unreadable, errno);
        if (part == 0)
            break;
        got += std::size_t(part);
    }
    if (got > std::size_t(limit))
        return failed(FileBytes::Outcome::TooLarge);
    file.bytes.resize(got);
    return file;
}

// The measured value to the fewest decimals, more than its shown text has,
// whose text judges as the value does; the shortest text that reads back as
// the very value where none of those does.
template <typename Within>
std::string decisiveText(const std::string& shown, double value, double limit, const Within& within)
{
    const std::size_t point = shown.find('.');
    const std::size_t shownDecimals = point == std::string::npos ? 0 : shown.size() - point - 1;
    for (std::size_t decimals = shownDecimals + 1; decimals <= 20; ++decimals) {
        const std::string text = formatNumber(value, "#0." + std::string(decimals, '0'));
        if (within(numericValue(text), limit) == within(value, limit))
            return text;
    }
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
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

bool isPowerLimit(const std::string& name)
{
    return name == "power-1pct-min" || name == "power-10pct-min";
}

double powerLimitThdPercent(const std::string& name)
{
    return name == "power-1pct-min" ? 1 : 10;
}

LimitsRead readLimitsFile(const QString& path)
{
    LimitsRead read;
    const auto refuse = [&read, &path](const QString& why) {
        read.error = QStringLiteral("limits file %1: %2").arg(shown(path), why);
        return read;
    };

    const FileBytes file = readSmallFile(path, maxLimitsFileSize);
    switch (file.outcome) {
    case FileBytes::Outcome::Read:
        break;
    case FileBytes::Outcome::Missing:
        return refuse(QStringLiteral("there is no such file"));
    case FileBytes::Outcome::NotPlain:
        return refuse(QStringLiteral("it is not a plain file"));
    case FileBytes::Outcome::TooLarge:
        return refuse(QStringLiteral("it holds more than %1 bytes (64 KiB), more than any limits file needs")
                          .arg(maxLimitsFileSize));
    case FileBytes::Outcome::Unreadable:
        return refuse(QStringLiteral("cannot be read: %1").arg(file.reason));
    }

    const std::vector<std::vector<SettingLine>> sections = settingSectionsIn(file.bytes, limitsSection);
    if (sections.empty())
        return refuse(QStringLiteral("has no [limits] section"));
    // Two sections would leave one of them unjudged, whichever were read.
    if (sections.size() > 1)
        return refuse(QStringLiteral("the [limits] section is given %1 times").arg(sections.size()));
    std::vector<std::string> seen;
    std::vector<std::string> values;
    for (const SettingLine& line : sections.front()) {
        const std::string name = lowerCase(line.key);
        if (!line.entry
            || std::find(limitNames().begin(), limitNames().end(), name) == limitNames().end())
            return refuse(QStringLiteral("unknown key \"%1\" (the keys are gain-min, gain-max, snr-min, "
                                         "flatness-max, thd-max, power-1pct-min and power-10pct-min)")
                              .arg(shown(line.key)));
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            return refuse(QStringLiteral("%1 is given twice").arg(fromUtf8(name)));
        seen.push_back(name);
        values.emplace_back(withoutBlanks(line.value));
    }
    for (const LimitRule& rule : rules) {
        const auto at = std::find(seen.begin(), seen.end(), rule.name);
        if (at == seen.end())
            continue;
        const std::string& text = values[std::size_t(at - seen.begin())];
        const std::optional<double> value = plainNumber(text);
        if (!value)
            return refuse(QStringLiteral("%1 needs a number, not \"%2\"")
                              .arg(QString::fromLatin1(rule.name), shown(text)));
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
    read.sha256 = sha256Hex(QByteArrayView(file.bytes.data(), qsizetype(file.bytes.size())));
    return read;
}

std::optional<double> plainNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string LimitVerdict::line() const
{
    return std::string(passed ? "PASS " : "FAIL ") + name + " " + measured.text + " " + relation + " "
           + limitText + (measured.doubt.empty() ? std::string() : " (" + measured.doubt + ")");
}

std::vector<LimitVerdict> judgeLimits(const std::vector<Limit>& limits, const MeasuredFigures& figures)
{
    std::vector<LimitVerdict> verdicts;
    for (const LimitRule& rule : rules) {
        const auto withinLimit = [&rule](double measured, double limit) {
            return std::string_view(rule.relation) == ">=" ? measured >= limit : measured <= limit;
        };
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
            verdict.passed = measured.present && measured.doubt.empty() && within;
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
        limit.measuredText = verdict.measured.text;
        if (verdict.measured.present)
            limit.measured = verdict.measured.value;
        limit.limitText = verdict.limitText;
        limit.limit = numericValue(verdict.limitText);
        limit.passed = verdict.passed;
        limits.push_back(limit);
    }
    return limits;
}

std::vector<JudgedLimit> judgeRecord(const MeasurementRecord& record, const std::vector<Limit>& limits)
{
    return judgedLimits(judgeLimits(limits, measuredFigures(record)));
}
