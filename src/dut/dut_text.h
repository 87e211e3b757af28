// The texts that describe the device under test: loaded from the settings file
// at start-up, corrected by the operator in the "DUT Data" dialog before a data
// file or a report, and stored back when the dialog's OK is accepted: the
// texts the operator changed, merged into the file as it is on disk then. Also
// the comments' word count, which the dialog and a batch run share.
#pragma once

#include "core/notice.h"
#include "platform/dialog_window.h"
#include "results/measurement_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings file's section for the DUT texts.
inline constexpr std::string_view dutSection = "8903_TEXT";

// The most words the comments may hold, as commentWordCount counts them.
// The limit's message is NoticeId::WordCount.
constexpr std::size_t maxCommentWords = 45;

// The words of comments as the dialog and a batch run count them: the number
// of blanks (" " only; a tab separates nothing) plus one, each line break (CR
// LF, CR or LF) counting as one blank, as the settings file keeps it. So the
// dialog and a batch run accept the same comments, and comments accepted once
// are accepted again after a restart. An empty text is one word.
std::size_t commentWordCount(std::string_view comments);

// The DUT texts of a run, where they are kept between runs, and the dialog's
// memory of its focused control (an ID; 0 for none).
struct DutStore {
    DutText text;
    // The texts as the store last read them from the settings file or wrote
    // them there. A text that differs was taken but is not stored yet: by an
    // OK refused for its word count, or one whose write failed.
    DutText filed;
    std::string settingsPath;  // full path of the settings file, or empty: none in this run
    int savedFocus = 0;
};

// Which of the four DUT texts a store writes.
struct DutKeys {
    bool heading = false;
    bool model = false;
    bool serial = false;
    bool comments = false;
};

// Fills the store's texts (and what it knows the file holds) from its
// settings file when the file holds the section; otherwise leaves the texts
// as they are.
void loadDutText(DutStore& store, std::string_view section);

// The keys whose texts differ from what the store last read from or wrote to
// the settings file: texts taken but not stored yet.
DutKeys unstoredDutKeys(const DutStore& store);

// Writes the texts of the keys named into the section of the store's settings
// file as it is on disk at this moment: read again, those keys set, every
// other line kept, and written whole in one write: all of them or, on a
// failure, none, which is told. So what another window or a hand edit put
// into the file meanwhile survives. Nothing is written when no key is named.
// Then, written or not, the texts of the keys not named are read again from
// the file, so that the store holds what the file now holds for them (kept
// as they are where the file holds no such section, as loadDutText keeps
// them). With no settings file in the run nothing is written or read.
std::optional<Notice> storeDutText(DutStore& store, std::string_view section, DutKeys keys);

// Runs the "DUT Data" dialog modally over owner. Returns 1 after an accepted OK
// (the OK button, or Enter in the model or serial box: the texts taken, and
// those the operator changed stored as storeDutText stores them), 0 after
// Cancel, Escape or a close request of the window system (Alt+F4 in the
// dialog, or the desktop's own close command where it offers one), which take
// nothing.
int editDutData(platform::DialogWindow& owner, DutStore& store);

// The dialog's controls in creation (and tab) order, and its frame.
const std::vector<platform::ControlSpec>& dutDialogControls();
const platform::WindowSpec& dutDialogSpec();
