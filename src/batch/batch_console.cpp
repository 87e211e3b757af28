// Standard output and error of a batch run, the progress line and the
// counting drawing target.
#include "batch/batch_console.h"

#include "core/one_line.h"

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace {

void writeTo(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

BatchConsole processConsole()
{
    BatchConsole console;
    console.out = [](std::string_view text) { writeTo(stdout, text); };
    console.err = [](std::string_view text) { writeTo(stderr, text); };
    console.errIsTerminal = isatty(STDERR_FILENO) == 1;
    return console;
}

BatchProgress::BatchProgress(BatchConsole console) : console_(std::move(console)) {}

void BatchProgress::phase(int number, int count, const std::string& name)
{
    phaseName_ = name;
    show("phase " + std::to_string(number) + " of " + std::to_string(count) + ": " + name);
}

void BatchProgress::points(int done, int total)
{
    show(phaseName_ + ": " + std::to_string(done) + " of " + std::to_string(total) + " points");
}

void BatchProgress::message(std::string_view text)
{
    clearLine();
    console_.err(oneLine(text) + "\n");
}

void BatchProgress::finish()
{
    clearLine();
}

void BatchProgress::show(const std::string& text)
{
    if (!console_.errIsTerminal) {
        console_.err(text + "\n");
        return;
    }
    // Drawn over the line before; blanks cover what a longer one left.
    std::string line = "\r" + text;
    if (text.size() < shownLength_)
        line += std::string(shownLength_ - text.size(), ' ') + "\r" + text;
    console_.err(line);
    shownLength_ = text.size();
}

void BatchProgress::clearLine()
{
    if (shownLength_ == 0)
        return;
    console_.err("\r" + std::string(shownLength_, ' ') + "\r");
    shownLength_ = 0;
}
