// The "Test Setup" dialog: the phases TEST AMPLIFIER runs, the folder its
// files go into, the limits file that judges it and the test plan, opened,
// saved and locked here.
#pragma once

#include "app/test_station.h"
#include "platform/dialog_window.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the dialog asks of its owner for a plan: to read the plan at path into
// the setup shown (its phases and limits file, and the plan's path), or to
// save the window's inputs with the setup shown as a plan at path. Each gives
// the problem in words when it failed.
struct PlanActions {
    std::function<std::optional<std::string>(const QString& path, StationSetup& shown)> open;
    std::function<std::optional<std::string>(const QString& path, const StationSetup& shown)> save;
};

// Runs the dialog modally over owner: true after OK, with the setup taken;
// Cancel, Escape or a close request take nothing (a plan saved meanwhile
// stays saved).
bool editTestSetup(platform::DialogWindow& owner, StationSetup& setup, const PlanActions& plan);

const std::vector<platform::ControlSpec>& testSetupControls();
const platform::WindowSpec& testSetupSpec();
