// A curve: any X-Y result a measurement makes, beside the sweep table the
// response and THD sweeps fill and the power sweep's steps. It names its
// channel, what it shows and both units, and holds its points in the order
// they were measured; a Y that could not be read is none, so the curve still
// shows where it was tried. The history keeps every curve of a run in one
// pair of tables, whatever it shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CurvePoint {
    double x = 0;
    std::optional<double> y;

    bool operator==(const CurvePoint&) const = default;
};

struct Curve {
    std::string channel;  // the amplifier's channel it was measured on; empty: the only one
    std::string name;     // what it shows, as its legend names it: "THD+N at 1 W"
    std::string xUnit;    // "Hz", "W", "V"
    std::string yUnit;    // "%", "dB", "ohm"
    std::vector<CurvePoint> points;

    bool operator==(const Curve&) const = default;
};
