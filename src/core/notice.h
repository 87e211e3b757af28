// What an operation has to tell the operator, as a value: the operations return
// notices, and only the edges (the window's handler, the batch run) word them,
// from the one table of texts here, and show them. A notice carries the numbers
// and texts its message needs, nothing worded.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class NoticeId {
    CommunicationError,   // number: 151 open, 152 configure, purge, write or close, 153 read
    AnalyzerError,        // number: the analyzer's two-digit code
    StandbyFailed,        // number: the write's status
    AddressOverride,      // first, second: the command tail's two words as typed
    LowGain,              // the test guard: gain below 0.05
    NoAmplitude,          // the test guard: no source amplitude reaches the output level
    NonStandardPoints,    // points per decade the analyzer does not offer; 10 are used
    OversizedPlan,        // a sweep of more points than the table holds
    ReversedPlan,         // a stop frequency below the start frequency
    StartNotFinite,       // a start frequency that is not a finite number
    StopNotFinite,        // a stop frequency that is not a finite number
    DataFileNotWritten,   // first: the path as the system writes it, second: the reason
    SettingsNotWritten,   // first: the settings file's path, second: the reason
    WordCount,            // comments of more words than the limit
    ImpossibleReading,    // first: the reading as sent, second: what it measures ("level")
    UnaskedBytes,         // bytes that keep coming though no line asked for them
    NothingMeasured,      // SAVE DATAFILE with nothing measured in the current data set
    Stopped,              // the operator stopped the measurement: told, never shown as a failure
    PowerFrequency,       // a power sweep frequency outside the source's 20 Hz to 100 kHz
    PowerStopThd,         // a power sweep stop THD+N that is not above 0 and at most 100 %
    PowerMaximum,         // a maximum output power that is not a number above 0
    PowerLoad,            // a load resistance that is not a number above 0, so no power to work out
    // A power sweep's step that ended it; number: the step, from 1.
    PowerOutputJumped,    // first, second: its output's rise and its source's step, in dB
    PowerOutputFell,      // first: its output's fall, in dB, while its source rose
    PowerMaxPassed,       // first, second: its power and the maximum power, in W
    HistoryNotRecorded,   // first: the history's place (a password masked), second: the reason
    HistoryKeptLocally,   // first: the shared database's address (its password masked), second: the reason
    HistorySendStopped,   // first: the shared database's address (its password masked): a stop came first
    HistoryPasswordInSettings,  // first: the settings file, whose history address holds a password
    HistorySettingUnusable,     // first: the settings file, second: what is wrong with its history address
    HistoryLimitUnusable,       // first: the settings file, second: the history's time limit it cannot set, and why
};

struct Notice {
    NoticeId id;
    double number = 0;
    std::string first;
    std::string second;

    static Notice communication(int code) { return {NoticeId::CommunicationError, double(code), {}, {}}; }
    static Notice analyzer(int code) { return {NoticeId::AnalyzerError, double(code), {}, {}}; }
    static Notice standbyFailed(double status) { return {NoticeId::StandbyFailed, status, {}, {}}; }
    static Notice of(NoticeId id) { return {id, 0, {}, {}}; }
    static Notice about(NoticeId id, std::string first, std::string second)
    {
        return {id, 0, std::move(first), std::move(second)};
    }
    static Notice ofStep(NoticeId id, int step, std::string first, std::string second = {})
    {
        return {id, double(step), std::move(first), std::move(second)};
    }

    bool operator==(const Notice&) const = default;
};

// Notices in the order they arose.
using Notices = std::vector<Notice>;

// Error numbers of the communication-error message.
constexpr int errorOpenFailed = 151;
constexpr int errorWriteFailed = 152;  // also configuration, purge and close
constexpr int errorReadFailed = 153;

// How a notice is shown: its text (UTF-8), the caption of its box (none: the
// desktop's own) and whether the box carries an exclamation mark.
struct NoticeText {
    std::string text;
    std::optional<std::string> caption;
    bool exclamation = false;
};

NoticeText noticeText(const Notice& notice);
