// What a batch run says while it runs, all on standard error: the phase it
// is in, the points of each sweep as they come, and every message the window
// would show in a box, as one line. On a terminal the progress is one line
// drawn over again; otherwise each step is a line of its own, for a log.
// Standard output and error may be closed, full or a pipe nobody reads any
// more: what they do not take is dropped, and the run goes on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where a run's text goes. Each call writes the whole text and returns 0, or
// the system's error number (EPIPE, EBADF, ENOSPC, ...) when the stream would
// not take all of it; the rest is then dropped.
struct BatchConsole {
    std::function<int(std::string_view)> out;  // standard output
    std::function<int(std::string_view)> err;  // standard error
    // A line of standard input, without its line end; none at the input's
    // end, or when a stop came while it was awaited.
    std::function<std::optional<std::string>()> in;
    bool errIsTerminal = false;
    // The descriptor out writes to, which no result file may reach; -1: none.
    int outDescriptor = -1;
};

// Makes the process's standard streams safe for a run that must finish
// whatever becomes of them: a write to a pipe whose reader has gone fails
// with EPIPE instead of ending the process, and a standard stream that was
// closed at start keeps its number taken (by /dev/null, opened so that a
// write fails with EBADF as on the closed stream), so that no file the run
// opens later becomes its standard output. Called before anything is opened.
void guardStandardStreams();

// The process's own standard output and error.
BatchConsole processConsole();

class BatchProgress {
public:
    explicit BatchProgress(BatchConsole console);

    // "phase 2 of 3: response sweep"
    void phase(int number, int count, const std::string& name);
    // "response sweep: 17 of 31 points"
    void points(int done, int total);
    // "power sweep: 12 steps, THD+N 0.0042 %": a power sweep's steps have no
    // count known before, so the THD+N tells how near its end it is; "THD+N
    // not measured" for a step that ended the sweep before its THD+N reading.
    void steps(int done, std::optional<double> thdPercent);
    // A message of the measurements or of the run itself, as one line: its
    // line breaks become blanks, any other control character an escape.
    void message(std::string_view text);
    // Takes the progress line off a terminal, so what follows starts clean.
    void finish();

private:
    void show(const std::string& text);
    void clearLine();

    BatchConsole console_;
    std::string phaseName_;
    std::size_t shownLength_ = 0;  // of the line drawn on the terminal now
};
