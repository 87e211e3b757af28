// The main window: its control table, its construction and the drop-down lists.
#pragma once

#include "graph/curves.h"
#include "measure/inputs.h"
#include "measure/power_sweep.h"
#include "platform/dialog_window.h"
#include "results/measurement_record.h"

#include <memory>
#include <vector>

// The window's deferred requests.
constexpr int MSG_UPDATE_POWER = 2025;
constexpr int MSG_UPDATE_INPUTS = 2026;
// What a recording in the test history had to tell, shown once no action runs.
constexpr int MSG_RECORDED = 2027;

// The program's name and version as the window title shows them, "Tessavox" and the version.
QString programTitle();

// The 96 controls in creation order: the 53 of the tests before the power
// sweep, the power sweep's 27, then the amplifier's, the verdict and the
// status lines, last the THD+N axis' unit. Tab goes through them in reading
// order, top to bottom and left to right. The window may be resized; the graphs take the room.
const std::vector<platform::ControlSpec>& mainWindowControls();
const platform::WindowSpec& mainWindowSpec();

// Creates the main window hidden, with every control, powerFont on the power
// readout and the verdict, and the amplifier's fields named by their captions.
std::unique_ptr<platform::DialogWindow> createMainWindow(QWidget* owner = nullptr);

// Fills one of the six drop-down lists and selects its initial item.
void fillComboList(platform::DialogWindow& window, int controlId);

// The power sweep's three inputs as their boxes hold them.
PowerSweepInputTexts readPowerSweepTexts(const platform::DialogWindow& window);

// Reads the seven test inputs from their controls into the settings, then sets
// the two frequency labels under the graph.
void readWindowInputs(platform::DialogWindow& window, TestSettings& settings);

// How the THD+N axis is read, as its combo says.
ThdUnit windowThdUnit(const platform::DialogWindow& window);

// The graph's accessible description before the list of its curves.
extern const char* const graphDescriptionHead;

// The seven test inputs as the window's controls hold them.
TestInputTexts windowInputTexts(const platform::DialogWindow& window);
