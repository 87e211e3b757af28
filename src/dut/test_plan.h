// The test plan: what TEST AMPLIFIER runs and with which inputs, kept in a
// file an engineer saves and an operator opens, and the phases of TEST
// AMPLIFIER as the settings file keeps them. A plan is INI text read and
// written with the settings file's own reader:
//
//   ; PA-100 production
//   [plan]
//   name=PA-100 production
//   gain-guard=on
//   signal-to-noise=on
//   response=on
//   thd=on
//   power-sweep=off
//   output-level=1.000
//   load=8
//   start=20
//   stop=20000
//   points-per-decade=10
//   thd-scale=0.1
//   response-max=10
//   response-min=-40
//   power-frequency=1000
//   power-stop-thd=10
//   power-max=
//   limits=pa-100.ini
//
// Every key is optional: a plan sets only what it gives, and the window keeps
// its own value of the rest (a plan without a name is named after its file).
// The keys and values are those of a batch run's options of the same names;
// a phase is "on" or "off" (yes, no, true, false, 1 and 0 are read too).
#pragma once

#include "dut/settings_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The phases of TEST AMPLIFIER, each run or not: by default those of RUN ALL
// TESTS (the gain guard before them), the power sweep not.
struct TestPhases {
    bool gainGuard = true;
    bool signalToNoise = true;
    bool response = true;
    bool thd = true;
    bool powerSweep = false;

    bool operator==(const TestPhases&) const = default;
};

// The phases' keys, in the order above: gain-guard, signal-to-noise,
// response, thd, power-sweep.
const std::vector<std::string_view>& phaseKeys();

// The settings file's section the station's own settings are kept in.
inline constexpr std::string_view stationSection = "station";

// The phases as the settings file's section keeps them ("on" or "off" under
// phaseKeys); a key missing or holding anything else gives that phase's
// default. writePhases sets the five keys in one write, all or none; every
// other line of the file stays as it was.
TestPhases readPhases(std::string_view settingsPath, std::string_view section = stationSection);
SettingsWrite writePhases(std::string_view settingsPath, const TestPhases& phases,
                          std::string_view section = stationSection);

// A test plan. Each setting is there when the plan sets it; a text is as the
// window's box holds it and a batch run's option of the same name takes it.
struct TestPlan {
    std::string name;  // what the run's record names the plan by

    std::optional<bool> gainGuard;
    std::optional<bool> signalToNoise;
    std::optional<bool> response;
    std::optional<bool> thd;
    std::optional<bool> powerSweep;

    // The seven test inputs and the load.
    std::optional<std::string> outputLevel;      // Vrms, above 0
    std::optional<std::string> startFrequency;   // Hz, above 0
    std::optional<std::string> stopFrequency;    // Hz, above 0, not below the start
    std::optional<std::string> pointsPerDecade;  // above 0
    std::optional<std::string> thdScale;         // %, above 0
    std::optional<std::string> responseMax;      // dB, above the minimum
    std::optional<std::string> responseMin;      // dB
    std::optional<std::string> load;             // ohms, above 0

    // The power sweep's inputs.
    std::optional<std::string> powerFrequency;  // Hz, 20 to 100000
    std::optional<std::string> powerStopThd;    // %, above 0 and at most 100
    std::optional<std::string> powerMax;        // W, above 0; empty: no maximum

    // The limits file; empty: the plan judges by no limits. Read from the
    // file, a relative path is taken from the plan file's folder.
    std::optional<QString> limitsPath;

    // The phases the plan sets over those given.
    TestPhases phasesOver(TestPhases phases) const;

    bool operator==(const TestPlan&) const = default;
};

// The largest plan file read: a plan is a few lines, and a file named by
// mistake is refused before it is read.
inline constexpr std::int64_t maxTestPlanFileSize = 64 * 1024;


// Why the plan could not be read back as it is, or nothing: a value out of
// its range, a response scale upside down, a stop frequency below the start,
// a name or limits path that holds a control character. Values are judged
// without the blanks around them, as they are read.
std::optional<QString> testPlanProblem(const TestPlan& plan);

// Reads a plan file: one [plan] section; other sections are not the plan's
// and are left alone. A file that is not a plain file, cannot be read, holds
// more than maxTestPlanFileSize bytes, has no [plan] section or two, or whose
// section holds a line that is not a known key, a key twice or a value
// testPlanProblem refuses, is refused with a message that quotes the line;
// what it quotes has its control characters spelled out. Values are taken
// without the blanks around them. sha256 is that of the file's bytes as read.
struct TestPlanRead {
    TestPlan plan;
    QString sha256;
    QString error;  // empty: read
};
TestPlanRead readTestPlan(const QString& path);

// The plan's file content: a comment, the [plan] section with name and then
// each setting the plan has, in the order of TestPlan, without blanks
// around the values, lines ending CR LF, UTF-8. The limits path is written
// as it stands.
QByteArray testPlanText(const TestPlan& plan);

// Writes the plan file whole (a failed write leaves the earlier file as it
// was). A plan without a name is named after the file. A limits file inside the plan file's folder, or below it, is written
// relative to it, so the two can be moved together. A plan that
// testPlanProblem refuses is not written. sha256 is that of the bytes written.
struct TestPlanWrite {
    QString sha256;
    QString error;  // empty: written
};
TestPlanWrite writeTestPlan(const QString& path, const TestPlan& plan);
