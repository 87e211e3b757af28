// What a batch run says while it runs, all on standard error: the phase it
// is in, the points of each sweep as they come, and every message the window
// would show in a box, as one line. On a terminal the progress is one line
// drawn over again; otherwise each step is a line of its own, for a log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Where a run's text goes.
struct BatchConsole {
    std::function<void(std::string_view)> out;  // standard output
    std::function<void(std::string_view)> err;  // standard error
    bool errIsTerminal = false;
};

// The process's own standard output and error.
BatchConsole processConsole();

class BatchProgress {
public:
    explicit BatchProgress(BatchConsole console);

    // "phase 2 of 3: response sweep"
    void phase(int number, int count, const std::string& name);
    // "response sweep: 17 of 31 points"
    void points(int done, int total);
    // A message of the measurements or of the run itself, as one line.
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
