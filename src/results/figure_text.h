// The figures as the program shows them, each with its rounding, written in
// one place: the window's readouts, the graph's tooltip, the report, the batch
// summary and its limits, the test history and the CSV files all take their
// texts (and the values those texts read back as) from here, so a figure never
// reads one way in one of them and another way in the next.
//
// A text holds the digits alone; the unit (" dB", " %", " W", " Hz") is the
// caller's, since each places it its own way ("not reached" has none). Every
// text of none is empty, so a value that was not measured shows as a blank.
#pragma once

#include <optional>
#include <string>

// The roundings the data file keeps (and the tooltip shows): a point's
// frequency to 0.1 Hz, its level to 0.001 dB, its THD to 0.0001 %; halfway
// cases to the even digit. The power file keeps a step's power to five
// significant digits; a power that is not positive and finite stays as it is.
double roundedFrequencyHz(double hz);
double roundedLevelDb(double dB);
double roundedThdPercent(double percent);
std::optional<double> roundedPowerW(const std::optional<double>& watts);

// To the given number of decimals, halfway cases to even: 20.25 gives 20.2.
double roundedTo(double value, int decimals);

// The gain, output volts per source volt, to three decimals: "19.979".
std::string gainFigureText(const std::optional<double>& gain);

// A level in dB against the wanted output level, to three decimals as the
// data file rounds it; the response's flatness too: "-6.021", "0.081".
std::string levelFigureText(const std::optional<double>& dB);

// THD (or THD+N) in percent, to four decimals as the data file rounds it:
// "0.0046".
std::string thdFigureText(const std::optional<double>& percent);

// A ratio in dB to two decimals: the signal-to-noise ratio as it is measured
// and shown, and a power step's rise in a notice: "89.21", "-8.02".
std::string decibelFigureText(const std::optional<double>& dB);

// A rated power as the window's readouts, the batch summary and the report
// show it: "63.21", and below a watt to four decimals, "0.0042", or below a
// milliwatt to the decimals that keep two significant digits, "0.00006".
std::string powerFigureText(const std::optional<double>& watts);

// A point's frequency in Hz, rounded as the data file rounds it and written
// as the data file writes it: "1000", "31.6", ".5".
std::string frequencyFigureText(const std::optional<double>& hz);

// A figure as the CSV files write it, at the rounding it was given: bare, to
// 15 significant digits, no "0" before the point: ".0046", "-6.021".
std::string fileFigureText(const std::optional<double>& value);

// The value a figure's text reads back as: what the batch judges its limits
// against and the history keeps, so a stored figure is the one that was shown.
// shownValue(flatness, levelFigureText) of 0.08149 is 0.081.
using FigureText = std::string (*)(const std::optional<double>&);
std::optional<double> shownValue(const std::optional<double>& value, FigureText text);
