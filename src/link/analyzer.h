// The HP 8903B audio analyzer, in one place: every code the program sends it,
// the forms its readings take, its error readings, and the rules for taking a
// reading. Measurements build their lines here and read through here; the
// wording of its errors is the edge's (core/notice.h).
#pragma once

#include "core/notice.h"
#include "link/gpib_link.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace analyzer {

inline constexpr std::size_t readingBytes = 12;

// The largest amplitude of the source, Vrms, and its frequency range, Hz.
inline constexpr double sourceMaxVrms = 6.0;
inline constexpr double sourceMinHz = 20.0;
inline constexpr double sourceMaxHz = 100000.0;
// The highest level its input measures, Vrms.
inline constexpr double inputMaxVrms = 300.0;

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

// One reading of a power sweep step: the source at the frequency and amplitude
// given in the five-digit form ("####0E+00"), the reading's code, the 80 kHz
// low-pass filter as the THD sweep uses it, and a trigger with settling, so
// the reading waits until the amplifier has settled at its new level:
// "FR10000E-1HZ AP50000E-6VL M1 L2 T3" for the output level, the same with
// "M3" for THD+N. Each line sets everything its reading depends on.
std::string powerStepLine(std::string_view frequencyText, std::string_view amplitudeText, SweepReading reading);

// The code cc of an analyzer error reading, "+900cc" "E+05" CR LF: the value 9.00cc
// times 10^9 in the analyzer's own reading form, sent in place of a measurement.
// Nothing for anything else, however large: "+90100E+05" is a reading of 9.01E+09.
std::optional<int> errorCode(std::string_view bytes);

// The value of 12 bytes in the analyzer's exact output form: a sign, five
// digits, "E", a signed two-digit exponent, CR LF ("+20000E-04" CR LF is 2.0).
// Nothing for anything else (blanks, bytes cut short or out of step with the
// readings), so no such bytes are ever taken as a measurement.
std::optional<double> readingValue(std::string_view bytes);

// What a reading measures, and so which values it can take.
enum class Quantity {
    Level,          // volts: never negative
    PositiveLevel,  // volts shown in dB: above 0
    Distortion,     // THD+N in percent of the whole signal: 0 to 100
    Ratio,          // dB: any
};
bool possible(Quantity quantity, double value);
// The operator's word for it: "level", "distortion", "ratio".
const char* quantityName(Quantity quantity);

}  // namespace analyzer

// One reading taken, or why not, with what else there is to tell.
struct Reading {
    std::optional<double> value;
    Notices notices;
};

// The analyzer at the far end of its link. It takes a reading only when it is
// proven to answer the line just sent, never because of when it arrives: it
// keeps count of the readings each line it sent is still owed, takes those in
// before a new set-up line, and when an earlier answer may still be on its way
// in unknown measure (after a failed, cut or refused reading) it clears the
// analyzer, waits until the line has been quiet long enough for anything
// under way to have come, and puts it into standby, since a clear turns its
// source on. The standby's own answer is not a doubtful one: the analyzer may
// never send it, and after the controller's wait none comes. Before every
// set-up line it purges what was received and waits out the chip's latency, so
// nothing in flight is taken for an answer.
class Analyzer {
public:
    explicit Analyzer(std::unique_ptr<Transport> transport,
                      std::chrono::milliseconds readLimit = std::chrono::seconds(30));

    GpibLink& link() { return link_; }
    const GpibLink& link() const { return link_; }

    // Connects the link; nothing is owed on a fresh connection (its set-up
    // lines end with a device clear).
    std::optional<Notice> connect(const LinkAddress& address);
    // Back to its power-on settings and local control, then the link closes.
    std::optional<Notice> disconnect() { return link_.disconnect(analyzer::resetCodes); }

    // Sends a measurement's set-up line once nothing of an earlier line can
    // still arrive; the line is then owed `readings` readings.
    std::optional<Notice> ask(std::string_view line, int readings);

    // Reads 12 bytes and returns the reading's value. Nothing for bytes that
    // did not all come (error 153 naming the step, the line it answers and the
    // time limit; the step is what the operator would call the reading, "the
    // gain measurement's level reading at 1 kHz", by default the quantity's
    // reading) or are not in the analyzer's exact form (error 153), for
    // an analyzer error reading, or for a value the quantity cannot take; after
    // each the analyzer is put into standby before it is told. The link
    // stays connected either way. A stop asked for on this thread (platform's
    // stop flag) ends the read at once, leaves the analyzer in standby and is
    // told as Stopped; so does one before a set-up line, which then goes out
    // not at all.
    Reading read(analyzer::Quantity quantity, std::string_view step = {});

    // Sends the standby line; its free-run reading, if the analyzer sends one,
    // is taken in before the next set-up line. A failed write is told and
    // nothing more.
    std::optional<Notice> standby();

    // How long the line must be quiet before a set-up line, and after an
    // answer that may still be on its way.
    struct Quiet {
        std::chrono::milliseconds beforeLine{25};
        std::chrono::milliseconds afterDoubt{1000};
    };
    void setQuiet(Quiet quiet) { quiet_ = quiet; }

    // Who hears, on the measuring thread, of a wait for the analyzer that
    // lasts: a reading, or the end of earlier answers before a line. Nothing
    // is told of a wait shorter than `after`; then the step, how long it has
    // waited and its limit, at most once every `every`; and once more, Done,
    // when that wait ends. Set it from any thread; a wait under way keeps the
    // one it began with. An observer must not wait for the analyzer itself.
    using WaitObserver = std::function<void(const WaitProgress& progress)>;
    void setWaitObserver(WaitObserver observer);
    struct WaitReporting {
        std::chrono::milliseconds after{1000};
        std::chrono::milliseconds every{250};
    };
    void setWaitReporting(WaitReporting reporting);

private:
    class WaitWatch;

    std::optional<Notice> settle();
    // Sends the device clear, waits for the line to go quiet, and puts the
    // analyzer into standby whatever came of the wait.
    std::optional<Notice> clearDoubt();
    // Takes in the standby's answer, or learns that none comes; false when a
    // stop cut the wait short or what came leaves the line in doubt.
    bool takeStandbyAnswer();
    std::chrono::milliseconds owedLimit() const;
    void doubt();

    GpibLink link_;
    Quiet quiet_;
    std::string lastLine_;             // the last set-up line sent, which readings answer
    mutable std::mutex observing_;     // guards the observer and its reporting
    WaitObserver observer_;
    WaitReporting reporting_;
    int owed_ = 0;                     // readings earlier lines will still send
    bool standbyAnswerOwed_ = false;   // the standby line's free-run reading, which may never come
    bool doubtful_ = false;            // whether more of an earlier answer than owed may still come
};
