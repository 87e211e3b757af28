// The link to the analyzer through the Prologix controller: connect with the
// command-tail override, send a line, discard stale input, read a 12-byte
// reading, standby, disconnect, the one communication-error message, and the
// message for an analyzer error reading. Everything works on benchState.gpibLink
// and reports its own failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Error numbers of the communication-error message.
constexpr int errorOpenFailed = 151;
constexpr int errorWriteFailed = 152;  // also configuration, purge and close
constexpr int errorReadFailed = 153;

// The analyzer's standby line and the controller's closing line.
inline constexpr std::string_view standbyLine = "W0 AP0VL FR1000HZ M1 T0";
inline constexpr std::string_view closingLine = "CL ++loc";

void connectController();
void disconnectController();

// Each returns false (or nothing) after it has shown the error message.
bool sendLine(std::string_view text);
bool purgeInput();

// Reads 12 bytes and returns the reading's finite value. Nothing after a failure
// it has reported: bytes that did not all come, or that form no reading (error
// 153); or an analyzer error reading, for which it puts the analyzer into standby
// first and then names the analyzer's error. The link stays connected either way.
std::optional<double> readReading();

// Sends the standby line; a failed write shows its own message and nothing more.
void enterStandby();

// "Communication or other error- Error code =  152" and the advice, no caption.
void showCommunicationError(int code);

// "The analyzer reported error 96: no signal at its input- aborting test." for
// an error code 0..99, the meaning left out for a code the program does not
// know; no caption.
void showAnalyzerError(int code);

// The words of a command tail: separated by blanks, a word may be enclosed in
// double quotes (which are not part of it).
std::vector<std::string> splitCommandTail(std::string_view tail);
