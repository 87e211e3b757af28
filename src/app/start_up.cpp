// The start-up sequence: the options, the transport they name, the main window
// run until it closes. The host's common-controls step has no counterpart on Qt.
#include "app/start_up.h"

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "link/driver_choice.h"
#include "platform/end_signals.h"
#include "platform/host.h"

int buildMainWindow(QWidget* owner, const LinkOptions& link, const HistoryChoice& history,
                    const StationOverrides& station)
{
    auto window = createMainWindow(owner);
    MainWindowHandler& handler = installMainWindowHandler(*window, makeTransport(link), link.readTimeout,
                                                          WindowRecording{history}, station);
    // A closing terminal, a logout, a shutdown or a kill ends the window as
    // its close command does: nothing is left driven or remote.
    const platform::EndSignals endSignals([&handler](int) { handler.endUnattended(); }, handler.stopFlag());
    window->runModal();
    return endSignals.taken();
}

int runTessavox(const QStringList& arguments)
{
    const CommandLine line = parseCommandLine(arguments);
    platform::setCommandTail(platform::commandTailFromWords(line.tailWords));
    StationOverrides station;
    if (!line.saveTo.isEmpty())
        station.resultsFolder = line.saveTo.toStdString();
    if (!line.limitsPath.isEmpty())
        station.limitsPath = line.limitsPath.toStdString();
    const int signal = buildMainWindow(nullptr, line.link, line.history, station);
    // As a shell reports a process the signal ended.
    return signal != 0 ? 128 + signal : 0;
}
