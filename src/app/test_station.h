// The test station around the main window: which phases TEST AMPLIFIER runs,
// where a unit's files go, the limits that judge it and the test plan it
// follows, kept in the settings file's [station] section with the operator's
// name.
#pragma once

#include "verdict/limits.h"
#include "dut/test_plan.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

struct StationSetup {
    TestPhases phases;
    std::string operatorName;
    std::string resultsFolder;  // empty: defaultResultsFolder()
    std::string limitsPath;     // empty: none
    std::string planPath;       // empty: none
    bool planLocked = false;
};

// The setup as the settings file keeps it; what it lacks keeps its default.
StationSetup loadStationSetup(const std::string& settingsPath);
// Writes the setup whole in one write; the problem in words when it failed.
std::optional<std::string> storeStationSetup(const std::string& settingsPath, const StationSetup& setup);

// Where a unit's files go when no folder was chosen: "Tessavox results" in
// the home folder.
QString defaultResultsFolder();
QString resultsFolderOf(const StationSetup& setup);

// The limits a run is judged by, read when it starts, with the file they came
// from and its content's hash.
struct LoadedLimits {
    std::string path;
    std::string sha256;
    std::vector<Limit> limits;
    std::vector<LimitMask> masks;
};

// Reads the setup's limits file; nothing to read gives no limits. The error
// in words (naming the file) when the file cannot be used.
struct LimitsLoad {
    LoadedLimits loaded;
    QString error;
};
LimitsLoad loadLimits(const std::string& path);
