// The limit masks: their bounds between the corners, and their verdicts on
// the points a run measured.
#include "verdict/masks.h"

#include "results/figure_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace {

struct MaskNaming {
    MaskKind kind;
    std::string_view name;
};

constexpr MaskNaming maskNamings[] = {
    {MaskKind::Response, "response-mask"},
    {MaskKind::Thd, "thd-mask"},
    {MaskKind::PowerThd, "power-thd-mask"},
};

// A bound of two corners at the fraction t of the way from the first to the
// second (on the logarithmic x axis): straight in dB for the response, straight
// in log percent for THD+N.
double joined(MaskKind kind, double first, double second, double t)
{
    if (kind == MaskKind::Response)
        return first + t * (second - first);
    return std::exp(std::log(first) + t * (std::log(second) - std::log(first)));
}

// One side of the bounds at x: at a corner, the corner's own value where a
// neighbour gives that side too; between two corners, joined where both give it.
std::optional<double> sideAt(const LimitMask& mask, double x, std::optional<double> MaskCorner::*side)
{
    const std::vector<MaskCorner>& corners = mask.corners;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (x != corners[i].x)
            continue;
        const bool joinedBefore = i > 0 && corners[i - 1].*side;
        const bool joinedAfter = i + 1 < corners.size() && corners[i + 1].*side;
        return (joinedBefore || joinedAfter) ? corners[i].*side : std::nullopt;
    }
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const MaskCorner& left = corners[i];
        const MaskCorner& right = corners[i + 1];
        if (x < left.x || x > right.x)
            continue;
        if (!(left.*side) || !(right.*side))
            return std::nullopt;
        const double t = std::log(x / left.x) / std::log(right.x / left.x);
        return joined(mask.kind, *(left.*side), *(right.*side), t);
    }
    return std::nullopt;
}

// A number as the verdict's lines write it: six significant digits at most,
// without trailing zeros ("5011.9", "-6.2", "0.0123").
std::string numberText(double value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, written.ptr);
}

struct MeasuredAt {
    double x = 0;
    double value = 0;
};

// The points a mask of this kind judges, as the files round them.
std::vector<MeasuredAt> measuredFor(const MeasurementRecord& record, MaskKind kind)
{
    std::vector<MeasuredAt> points;
    if (kind == MaskKind::PowerThd) {
        if (!record.powerSweep)
            return points;
        for (const PowerStep& step : record.powerSweep->steps) {
            const std::optional<double> power = stepPowerW(step, record.powerSweep->loadOhms);
            if (power && step.thdPercent)
                points.push_back({*power, roundedThdPercent(*step.thdPercent)});
        }
        return points;
    }
    if (!record.sweepPlan)
        return points;
    const SweepFigures figures = sweepFigures(record);
    const std::optional<double> reference = roundedPoint(record, figures.referencePoint).levelDb;
    for (std::size_t i = 0; i <= lastStoredPoint(*record.sweepPlan); ++i) {
        const RoundedPoint point = roundedPoint(record, i);
        if (kind == MaskKind::Response && point.levelDb && reference)
            // Rounded again, so that the difference of two figures of the
            // data file carries no binary remainder across a bound.
            points.push_back({point.frequencyHz, roundedLevelDb(*point.levelDb - *reference)});
        else if (kind == MaskKind::Thd && point.thdPercent)
            points.push_back({point.frequencyHz, *point.thdPercent});
    }
    return points;
}

}  // namespace

std::string_view maskName(MaskKind kind)
{
    for (const MaskNaming& naming : maskNamings)
        if (naming.kind == kind)
            return naming.name;
    return {};
}

std::optional<MaskKind> maskNamed(std::string_view name)
{
    for (const MaskNaming& naming : maskNamings)
        if (naming.name == name)
            return naming.kind;
    return std::nullopt;
}

std::optional<MaskBounds> maskBoundsAt(const LimitMask& mask, double x)
{
    if (mask.corners.size() < 2 || !(x >= mask.corners.front().x && x <= mask.corners.back().x))
        return std::nullopt;
    return MaskBounds{sideAt(mask, x, &MaskCorner::low), sideAt(mask, x, &MaskCorner::high)};
}

std::vector<JudgedMask> judgeMasks(const MeasurementRecord& record, const std::vector<LimitMask>& masks)
{
    std::vector<JudgedMask> judged;
    for (const LimitMask& mask : masks) {
        JudgedMask verdict;
        verdict.name = std::string(maskName(mask.kind));
        for (const MeasuredAt& point : measuredFor(record, mask.kind)) {
            const std::optional<MaskBounds> bounds = maskBoundsAt(mask, point.x);
            if (!bounds)
                continue;
            ++verdict.pointsJudged;
            if ((bounds->low && point.value < *bounds->low) || (bounds->high && point.value > *bounds->high))
                verdict.failures.push_back({point.x, point.value, bounds->low, bounds->high});
        }
        verdict.passed = verdict.pointsJudged > 0 && verdict.failures.empty();
        judged.push_back(std::move(verdict));
    }
    return judged;
}

std::vector<std::string> maskVerdictLines(const JudgedMask& mask)
{
    if (mask.pointsJudged == 0)
        return {"FAIL " + mask.name + " (no measured point within its span)"};
    if (mask.failures.empty())
        return {"PASS " + mask.name + " (" + std::to_string(mask.pointsJudged)
                + (mask.pointsJudged == 1 ? " point)" : " points)")};
    const bool power = maskNamed(mask.name) == MaskKind::PowerThd;
    const bool response = maskNamed(mask.name) == MaskKind::Response;
    std::vector<std::string> lines;
    for (const MaskFailure& failure : mask.failures) {
        const bool below = failure.low && failure.value < *failure.low;
        lines.push_back("FAIL " + mask.name + " at " + numberText(failure.x) + (power ? " W: " : " Hz: ")
                        + numberText(failure.value) + (response ? " dB, " : " %, ")
                        + (below ? "below " + numberText(*failure.low)
                                 : "above " + numberText(failure.high.value_or(0))));
    }
    return lines;
}
