// The guard's two rules.
#include "measure/gain_guard.h"

#include "core/leading_number.h"

#include <cmath>

GuardVerdict testGuardVerdict(double outputLevel, std::optional<double> gain,
                              std::string_view sourceAmplitudeText)
{
    // No amplitude reaches an output level that is not a finite number; the gain
    // measurement sent nothing for it, so there is no gain to judge.
    if (!std::isfinite(outputLevel))
        return GuardVerdict::NoAmplitude;
    // A gain that is no finite number is of no more use than a low one.
    if (!(gain && std::isfinite(*gain) && *gain >= 0.05))
        return GuardVerdict::LowGain;
    // The amplitude is judged as the text that will be sent, rounded to five
    // digits; a text that is no finite number ("inf") is as far out of reach.
    const std::optional<double> amplitude = finiteLeadingNumber(sourceAmplitudeText);
    if (!amplitude || *amplitude > 5.5)
        return GuardVerdict::NoAmplitude;
    return GuardVerdict::Passed;
}

std::optional<Notice> guardNotice(GuardVerdict verdict)
{
    switch (verdict) {
    case GuardVerdict::LowGain:
        return Notice::of(NoticeId::LowGain);
    case GuardVerdict::NoAmplitude:
        return Notice::of(NoticeId::NoAmplitude);
    case GuardVerdict::Passed:
        break;
    }
    return std::nullopt;
}
