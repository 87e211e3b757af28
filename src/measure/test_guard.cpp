// The guard's two rules and their messages.
#include "measure/test_guard.h"

#include "core/bench_state.h"
#include "core/number_text.h"
#include "platform/prompts.h"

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
    if (benchState.gain < 0.05)
        return GuardVerdict::LowGain;
    // The amplitude is judged as the text that will be sent, rounded to five digits.
    if (numericValue(benchState.sourceAmplitudeText) > 5.5)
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
