// The test guard: after its gain measurement, a test runs only when the gain is
// a finite number of at least 0.05 and the source amplitude that reaches the
// output level is a finite number of at most 5.5 V. An output level that is not
// a finite number is refused like an amplitude out of reach. The window and a
// run without one apply the same rules.
#pragma once

#include "core/notice.h"

#include <optional>
#include <string_view>

enum class GuardVerdict { Passed, LowGain, NoAmplitude };

// Judges the gain and source amplitude a gain measurement left (no gain: none
// was measured).
GuardVerdict testGuardVerdict(double outputLevel, std::optional<double> gain,
                              std::string_view sourceAmplitudeText);

// What a refused test tells; nothing for a test that passed.
std::optional<Notice> guardNotice(GuardVerdict verdict);
