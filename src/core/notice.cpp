// The one table of the program's message texts.
#include "core/notice.h"

#include "core/number_text.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

// What the analyzer's error codes mean, in the operator's words: the codes it
// gives for what a program can get wrong, and for a measurement it cannot make.
constexpr std::array<std::pair<int, std::string_view>, 7> analyzerErrorMeanings = {{
    {20, "a level or frequency out of its range"},
    {22, "an unknown special function"},
    {23, "a special function setting it does not have"},
    {24, "a code it cannot read"},
    {31, "it could not make the measurement"},
    {32, "more sweep points than it can take"},
    {96, "no signal at its input"},
}};

std::string analyzerErrorText(int code)
{
    // The code as the analyzer sent it: two digits.
    std::string text = "The analyzer reported error ";
    text += char('0' + code / 10 % 10);
    text += char('0' + code % 10);
    for (const auto& [known, meaning] : analyzerErrorMeanings) {
        if (known == code) {
            text += ": ";
            text += meaning;
        }
    }
    return text + "- aborting test.";
}

// A power sweep's step as the operator counts them, from 1.
std::string stepText(double step)
{
    return std::to_string(static_cast<long long>(step));
}

// A wait in seconds as a message says it: "30", "0.3", "1.25".
std::string secondsText(double seconds)
{
    return formatNumber(seconds, seconds == std::floor(seconds) ? "0" : "0.0##");
}

// The communication-error message: its number, then what is known of the
// failure, then what to do.
std::string communicationText(const Notice& notice)
{
    std::string text = "Communication or other error- Error code = " + plainNumberText(notice.number);
    const int code = int(notice.number);
    if (code == errorOpenFailed && !notice.first.empty()) {
        text += "\nCould not open " + notice.first;
        if (!notice.second.empty())
            text += ": " + notice.second;
        text += ".";
    }
    if (code == errorReadFailed && !notice.first.empty()) {
        text += notice.seconds > 0
            ? "\nNo complete reading came within " + secondsText(notice.seconds) + " s for " + notice.first
            : "\nThe link failed while waiting for " + notice.first;
        if (!notice.second.empty())
            text += ", after the line \"" + notice.second + "\"";
        text += ".";
    }
    return text + "\nCheck connections and unplug/plug Prologix interface.";
}

// The dispatcher's boxes carry a caption of one blank; the link's and the
// measurements' none of their own.
const std::string blankCaption = " ";

}  // namespace

NoticeText noticeText(const Notice& notice)
{
    switch (notice.id) {
    case NoticeId::CommunicationError:
        return {communicationText(notice), std::nullopt};
    case NoticeId::AnalyzerError:
        return {analyzerErrorText(int(notice.number)), std::nullopt};
    case NoticeId::StandbyFailed:
        return {"Standby routine failed " + plainNumberText(notice.number), std::nullopt};
    case NoticeId::AddressOverride:
        return {"GPIB Instrument Address is set to " + notice.second + "\nand Prologix address is set to "
                    + notice.first + "\nby command tail override at start up.",
                std::nullopt};
    case NoticeId::LowGain:
        return {"Gain is less then 0.05X.\r\nCheck connections and DUT- aborting test.", blankCaption};
    case NoticeId::NoAmplitude:
        return {"Insufficient source amplitude to reach output level- aborting test.", blankCaption};
    case NoticeId::NonStandardPoints:
        return {"Non-standard number of points\r\nDefaulting to 10 points per decade", std::nullopt};
    case NoticeId::OversizedPlan:
        return {"Sweep plan exceeds 256 points- aborting test.", std::nullopt};
    case NoticeId::ReversedPlan:
        return {"Stop frequency is below start frequency- aborting test.", std::nullopt};
    case NoticeId::StartNotFinite:
        return {"Start frequency is not a finite number- aborting test.", std::nullopt};
    case NoticeId::StopNotFinite:
        return {"Stop frequency is not a finite number- aborting test.", std::nullopt};
    case NoticeId::DataFileNotWritten:
        return {"The data file could not be written:\n" + notice.first + "\n" + notice.second, std::nullopt};
    case NoticeId::SettingsNotWritten:
        return {"The settings file could not be written:\n" + notice.first + "\n" + notice.second,
                std::nullopt};
    case NoticeId::WordCount:
        return {"Word count exceeds 45!", blankCaption, true};
    case NoticeId::ImpossibleReading:
        return {"The analyzer's reading " + notice.first + " is no possible " + notice.second
                    + "- aborting test.",
                std::nullopt};
    case NoticeId::Stopped:
        return {"Stopped.", std::nullopt};
    case NoticeId::NothingMeasured:
        return {"Nothing has been measured since the graph was last cleared- there is no data file to save.",
                blankCaption};
    case NoticeId::PowerFrequency:
        return {"Power sweep frequency must lie between 20 Hz and 100 kHz- aborting test.", std::nullopt};
    case NoticeId::PowerStopThd:
        return {"Stop THD+N must be a number above 0 and at most 100 %- aborting test.", std::nullopt};
    case NoticeId::PowerMaximum:
        return {"Maximum power must be a number above 0 W, or empty for none- aborting test.", std::nullopt};
    case NoticeId::PowerLoad:
        return {"Load resistance must be a number above 0 ohms to work out power- aborting test.", std::nullopt};
    case NoticeId::PowerOutputJumped:
        return {"Output level rose " + notice.first + " dB at power sweep step " + stepText(notice.number)
                    + " for a source step of " + notice.second
                    + " dB.\nThe amplifier may be oscillating- aborting test.",
                std::nullopt};
    case NoticeId::PowerOutputFell:
        return {"Output level fell " + notice.first + " dB at power sweep step " + stepText(notice.number)
                    + " though the source rose.\nCheck connections and DUT- aborting test.",
                std::nullopt};
    case NoticeId::PowerMaxPassed:
        return {"Output power " + notice.first + " W at power sweep step " + stepText(notice.number)
                    + " is beyond the maximum power of " + notice.second + " W- aborting test.",
                std::nullopt};
    case NoticeId::HistoryNotRecorded:
        return {"The run could not be recorded in the test history:\n" + notice.first + "\n" + notice.second,
                std::nullopt};
    case NoticeId::HistoryKeptLocally:
        return {"The shared test history could not be reached:\n" + notice.first + "\n" + notice.second
                    + "\nThe run is kept on this station and will be sent later.",
                std::nullopt};
    case NoticeId::HistorySendStopped:
        return {"The run was stopped before the shared test history had it:\n" + notice.first
                    + "\nThe run is kept on this station and will be sent later.",
                std::nullopt};
    case NoticeId::HistoryPasswordInSettings:
        return {"The settings file\n" + notice.first
                    + "\nholds the shared test history's password in the clear, so its address is not used."
                      "\nPut the password in ~/.pgpass or PGPASSWORD, and the address without it."
                      "\nThe run is kept on this station and will be sent then.",
                std::nullopt};
    case NoticeId::HistorySettingUnusable:
        return {"The settings file\n" + notice.first + "\nnames the test history so that it cannot be used: "
                    + notice.second
                    + "\nThe run is kept on this station and will be sent once it names a shared database.",
                std::nullopt};
    case NoticeId::HistoryLimitUnusable:
        return {"The settings file\n" + notice.first + "\nsets a time limit of the test history that cannot be used: "
                    + notice.second + ".",
                std::nullopt};
    case NoticeId::UnaskedBytes:
        return {"Bytes keep coming from the controller though nothing was asked- aborting test.",
                std::nullopt};
    case NoticeId::InputUnusable:
        return {notice.first + " must be " + notice.second
                    + ".\nNothing was sent to the analyzer: correct it and start the test again.",
                std::nullopt};
    }
    return {};
}

Notice Notice::openFailed(std::string where, std::string reason)
{
    return {NoticeId::CommunicationError, double(errorOpenFailed), std::move(where), std::move(reason)};
}

Notice Notice::readFailed(std::string step, std::string line, double seconds)
{
    return {NoticeId::CommunicationError, double(errorReadFailed), std::move(step), std::move(line), seconds};
}

std::string waitProgressText(const WaitProgress& progress)
{
    if (progress.state == WaitProgress::State::Done)
        return {};
    using Seconds = std::chrono::duration<double>;
    // Whole seconds: the line changes once a second, not at every report.
    std::string text = "Waiting for the analyzer: " + progress.step + " ("
                       + secondsText(std::floor(Seconds(progress.waited).count())) + " s";
    if (progress.limit > std::chrono::milliseconds::zero())
        text += " of " + secondsText(Seconds(progress.limit).count()) + " s";
    return text + ")";
}
