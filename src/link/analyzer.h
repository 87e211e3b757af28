// The HP 8903B audio analyzer, in one place: every code the program sends it,
// the forms its readings take, its error readings, and the rules for taking a
// reading. Measurements build their lines here and read through here; the
// wording of its errors is the edge's (core/notice.h).
#pragma once

#include "core/notice.h"
#include "link/gpib_link.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace analyzer {

inline constexpr std::size_t readingBytes = 12;

// Source to 0 V at 1000 Hz, sweep off, level measurement, free run: where the
// analyzer is left after every measurement.
inline constexpr std::string_view standbyLine = "W0 AP0VL FR1000HZ M1 T0";
// Back to the power-on settings; the last codes before the controller's "++loc".
inline constexpr std::string_view resetCodes = "CL";

// The gain measurement's line: 1 kHz, the source at the given millivolts (in
// the plain form, with its sign blank), level: "AU FR1KZ AP 100MV M1 L1 T3".
std::string gainLine(double sourceMillivolts);
// The signal-to-noise line at the source amplitude text in volts:
// "AP14140E-5VL FR1KZ S2 L1 T3".
std::string signalToNoiseLine(std::string_view sourceAmplitudeText);

// What a sweep reads at each point.
enum class SweepReading { Level, Distortion };
// The special function that sets the sweep's points per decade, "17.4SP" for
// 10; nothing for a number the analyzer does not offer (1, 2, 5, 10, 20, 50,
// 100, 200 and 500 it does).
std::optional<std::string> resolutionCode(int pointsPerDecade);
// The code for a number it does not offer.
inline constexpr std::string_view unofferedResolutionCode = "17.0SP";
// The sweep's one set-up line: "AP" amplitude "VL" "FA" start "HZ" "FB" stop
// "HZ", the resolution code and the reading's codes, with no blank between.
std::string sweepLine(std::string_view sourceAmplitudeText, std::string_view startText,
                      std::string_view stopText, std::string_view resolution, SweepReading reading);

// The code cc of an analyzer error reading, "+900cc" "E+05" CR LF: the value 9.00cc
// times 10^9 in the analyzer's own reading form, sent in place of a measurement.
// Nothing for anything else, however large: "+90100E+05" is a reading of 9.01E+09.
std::optional<int> errorCode(std::string_view bytes);

// The value of 12 bytes that form a reading: after any leading blanks, tabs or
// line feeds, a number immediately followed by CR LF (what follows them is the
// analyzer's own), or 12 blanks, which read 0. Nothing for anything else (bytes
// cut short or out of step with the analyzer's readings, or a number past the
// largest double), so no such value is ever taken as a measurement.
std::optional<double> readingValue(std::string_view bytes);

}  // namespace analyzer

// One reading taken, or why not, with what else there is to tell.
struct Reading {
    std::optional<double> value;
    Notices notices;
};

// The analyzer at the far end of its link.
class Analyzer {
public:
    explicit Analyzer(std::unique_ptr<Transport> transport,
                      std::chrono::milliseconds readLimit = std::chrono::seconds(30));

    GpibLink& link() { return link_; }
    const GpibLink& link() const { return link_; }

    // Back to its power-on settings and local control, then the link closes.
    std::optional<Notice> disconnect() { return link_.disconnect(analyzer::resetCodes); }

    std::optional<Notice> purge() { return link_.purgeInput(); }
    std::optional<Notice> send(std::string_view line) { return link_.sendLine(line); }

    // Reads 12 bytes and returns the reading's finite value. Nothing for bytes
    // that did not all come or that form no reading (error 153), or for an
    // analyzer error reading, after which the analyzer is put into standby
    // before its error is told. The link stays connected either way.
    Reading read();

    // Sends the standby line; a failed write is told and nothing more.
    std::optional<Notice> standby();

private:
    GpibLink link_;
};
