// What an operation has to tell the operator, as a value: the operations return
// notices, and only the edges (the window's handler, the batch run) word them,
// from the one table of texts here, and show them. A notice carries the numbers
// and texts its message needs, nothing worded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

enum class NoticeId {
    CommunicationError,   // number: 151 open, 152 configure, purge, write or close, 153 read;
                          // 151 may carry first: where the controller was sought, second: the system's reason;
                          // 153 may carry first: the step whose reading was awaited, second: the line it
                          // answers, seconds: the time limit that ran out (0: the link failed instead)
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
    InputUnusable,        // first: the input's caption as the window shows it, second: what it must be
                          // ("a number from 20 to 100000 Hz"); nothing was sent
};

struct Notice {
    NoticeId id;
    double number = 0;
    std::string first;
    std::string second;
    double seconds = 0;  // a wait, where the notice tells one

    static Notice communication(int code) { return {NoticeId::CommunicationError, double(code), {}, {}}; }
    // Error 151, with where the controller was sought and why it could not be opened.
    static Notice openFailed(std::string where, std::string reason);
    // Error 153 for a reading that did not all come within the time limit, or
    // (seconds 0) whose link failed while it was awaited: the step that waited
    // and the line it answers.
    static Notice readFailed(std::string step, std::string line, double seconds);
    // An input that cannot be used, named by its caption, and what it must be.
    static Notice unusableInput(std::string caption, std::string mustBe)
    {
        return {NoticeId::InputUnusable, 0, std::move(caption), std::move(mustBe)};
    }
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

// A wait for the analyzer long enough to show while it lasts: the step that
// waits, how long it has waited and how long it may (0: no one limit). Told
// while it waits, and once more, as Done, when the wait has ended.
struct WaitProgress {
    enum class State { Waiting, Done };
    State state = State::Waiting;
    std::string step;  // "the gain measurement's level reading at 1 kHz"
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds limit{0};

    bool operator==(const WaitProgress&) const = default;
};

// The status line of a wait: "Waiting for the analyzer: the gain measurement's
// level reading at 1 kHz (12 s of 30 s)"; empty once it is done.
std::string waitProgressText(const WaitProgress& progress);
