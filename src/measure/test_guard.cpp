// The guard's two rules and their messages.
#include "measure/test_guard.h"

#include "core/bench_state.h"
#include "core/leading_number.h"
#include "platform/prompts.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view guardCaption = " ";
constexpr std::string_view gainMessage =
    "Gain is less then 0.05X.\r\nCheck connections and DUT- aborting test.";
constexpr std::string_view amplitudeMessage =
    "Insufficient source amplitude to reach output level- aborting test.";

}  // namespace

GuardVerdict testGuardVerdict()
{
    // No amplitude reaches an output level that is not a finite number; the gain
    // measurement sent nothing for it, so there is no gain to judge.
    if (!std::isfinite(benchState.testSettings.outputLevel))
        return GuardVerdict::NoAmplitude;
    // A gain that is no finite number is of no more use than a low one.
    if (!(std::isfinite(benchState.gain) && benchState.gain >= 0.05))
        return GuardVerdict::LowGain;
    // The amplitude is judged as the text that will be sent, rounded to five
    // digits; a text that is no finite number ("inf") is as far out of reach.
    const std::optional<double> amplitude = finiteLeadingNumber(benchState.sourceAmplitudeText);
    if (!amplitude || *amplitude > 5.5)
        return GuardVerdict::NoAmplitude;
    return GuardVerdict::Passed;
}

void showGuardMessage(GuardVerdict verdict)
{
    switch (verdict) {
    case GuardVerdict::LowGain:
        platform::showMessage(gainMessage, guardCaption);
        break;
    case GuardVerdict::NoAmplitude:
        platform::showMessage(amplitudeMessage, guardCaption);
        break;
    case GuardVerdict::Passed:
        break;
    }
}
