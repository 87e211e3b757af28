// The texts that describe the device under test: loaded from the settings file
// at start-up, corrected by the operator in the "DUT Data" dialog before a data
// file or a report, and stored back when the dialog's OK is accepted.
#pragma once

#include "core/notice.h"
#include "platform/dialog_window.h"
#include "results/measurement_record.h"

#include <cstddef>
#include <string_view>
#include <vector>

// The settings file's section for the DUT texts.
inline constexpr std::string_view dutSection = "8903_TEXT";

// The most words the comments may hold; a word count is the number of blanks
// (" " only) plus one, in the comments as the settings file keeps them, where
// each line break is a blank.
// The limit's message is NoticeId::WordCount.
constexpr std::size_t maxCommentWords = 45;

// The DUT texts of a run, where they are kept between runs, and the dialog's
// memory of its focused control (an ID; 0 for none).
struct DutStore {
    DutText text;
    std::string settingsPath;  // full path of the settings file, or empty: none in this run
    int savedFocus = 0;
};

// Fills the store's texts from its settings file when the file holds the
// section; otherwise leaves the texts as they are.
void loadDutText(DutStore& store, std::string_view section);

// Writes heading, model, serial and comments to the section of the store's
// settings file in one write: all four or, on a failure, none, which is told.
// With no settings file in the run nothing is written.
std::optional<Notice> storeDutText(const DutStore& store, std::string_view section);

// Runs the "DUT Data" dialog modally over owner. Returns 1 after an accepted OK
// (the texts taken and stored), 0 after a close request of the window system
// (Alt+F4 in the dialog, or the desktop's own close command where it offers
// one), which takes nothing.
int editDutData(platform::DialogWindow& owner, DutStore& store);

// The dialog's controls in creation (and tab) order, and its frame.
const std::vector<platform::ControlSpec>& dutDialogControls();
const platform::WindowSpec& dutDialogSpec();
