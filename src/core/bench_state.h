// The bench state: the one record every part of the program reads and writes.
// Test conditions taken from the window, the last results, the DUT texts, the
// controller link, the settings file's location and the two focus memories.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Texts are UTF-8 byte strings.

struct TestSettings {
    double outputLevel = 0;             // wanted 1 kHz output level across the load, Vrms
    std::string loadResistanceText;     // load in ohms, exactly as shown in the load combo
    std::string startFrequencyText;     // start frequency, Hz, in the form "####0E+00"
    std::string stopFrequencyText;      // stop frequency, Hz, same form
    std::uint16_t pointsPerDecade = 0;  // sweep points per decade
    std::uint16_t pointCount = 0;       // index of the last sweep point
    double thdScaleMax = 0;             // top of the THD scale, percent
    double responseMaxScale = 0;        // top of the response scale, dB
    double responseMinScale = 0;        // bottom of the response scale, dB
};

struct SweepPoint {
    double frequencyHz = 0;
    double level = 0;       // volts, linear; dB is worked out where it is shown
    double thdPercent = 0;
};

// A sweep with pointCount n fills indices 0 to n. A sweep refuses a plan of
// more than sweepTableSize points before it sends its set-up line (after the
// test has measured the gain), and the data file and the report stop at the
// table's last index whatever pointCount holds, so every index they use lies
// inside the table.
constexpr std::size_t sweepTableSize = 256;
using SweepTable = std::array<SweepPoint, sweepTableSize>;

struct DutText {
    std::string heading;
    std::string model;
    std::string serial;
    std::string comments;
};

// The driver's handle for an open controller; opaque to everything above the link.
using FtHandle = void*;

// The controller connection. The operations on it live in the link layer.
struct GpibLink {
    FtHandle ftHandle = nullptr;
    std::int32_t connected = 0;
    std::int32_t deviceIndex = 0;
    std::int32_t gpibAddress = 0;
    // The link's own note that ftHandle names an open device, so that a new
    // connect can close what an earlier one left open.
    bool deviceOpen = false;
};

struct BenchState {
    TestSettings testSettings;

    double gain = 0;                    // DUT gain at 1 kHz, output volts per source volt
    std::string sourceAmplitudeText;    // source amplitude in volts, "####0E+00"
    std::string snrText;                // signal-to-noise ratio in dB, "##0.00"
    SweepTable sweepTable{};
    std::int32_t responseSweepCount = 0;
    std::int32_t thdSweepCount = 0;

    DutText dutText;
    GpibLink gpibLink;
    std::string settingsPath;           // full path of the settings file, or empty

    // Control IDs stand for window handles here; 0 means none.
    int mainSavedFocus = 0;
    int dutSavedFocus = 0;
};

// The one process-wide instance. It lives for the whole run and starts with every
// number 0 and every text empty.
extern BenchState benchState;

// Zeroes every field of every point; the table keeps its size.
void clearSweepTable(SweepTable& table);
