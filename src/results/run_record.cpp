// The words of a run's outcome and origin.
#include "results/run_record.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Each outcome appears once with its word, so outcomeName and outcomeNamed undo each other; the
// order of the pairs matters only to the search.
constexpr std::array<std::pair<Outcome, std::string_view>, 3> outcomeNames = {{
    {Outcome::Pass, "pass"},
    {Outcome::Fail, "fail"},
    {Outcome::Untested, "untested"},
}};

constexpr std::array<std::pair<RunOrigin, std::string_view>, 4> originNames = {{
    {RunOrigin::Batch, "batch"},
    {RunOrigin::RunAllTests, "run-all-tests"},
    {RunOrigin::SaveDataFile, "save-datafile"},
    {RunOrigin::TestAmplifier, "test-amplifier"},
}};

// Walks the pairs in order and returns the first word paired with the value; a value missing from
// the table gives an empty view.
template <typename Value, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Value, std::string_view>, N>& names, Value value)
{
    for (const auto& [known, name] : names)
        if (known == value)
            return name;
    return {};
}

// The reverse search: the match is exact and case-sensitive, so "Pass" or " pass" gives none.
template <typename Value, std::size_t N>
std::optional<Value> valueNamed(const std::array<std::pair<Value, std::string_view>, N>& names,
                                std::string_view name)
{
    for (const auto& [known, knownName] : names)
        if (knownName == name)
            return known;
    return std::nullopt;
}

}  // namespace

std::string_view outcomeName(Outcome outcome)
{
    return nameOf(outcomeNames, outcome);
}

std::optional<Outcome> outcomeNamed(std::string_view name)
{
    return valueNamed(outcomeNames, name);
}

std::string_view originName(RunOrigin origin)
{
    return nameOf(originNames, origin);
}

std::optional<RunOrigin> originNamed(std::string_view name)
{
    return valueNamed(originNames, name);
}

Outcome outcomeOf(const std::vector<JudgedLimit>& limits, const std::vector<JudgedMask>& masks)
{
    if (limits.empty() && masks.empty())
        return Outcome::Untested;
    // An empty list passes all_of, so one passing limit with no masks comes to Pass, while no
    // limits and one failing mask comes to Fail.
    const bool limitsPassed =
        std::all_of(limits.begin(), limits.end(), [](const JudgedLimit& limit) { return limit.passed; });
    const bool masksPassed = std::all_of(masks.begin(), masks.end(), [](const JudgedMask& mask) { return mask.passed; });
    return limitsPassed && masksPassed ? Outcome::Pass : Outcome::Fail;
}
