// The start-up sequence: the options, the transport they name, the main window
// run until it closes. The host's common-controls step has no counterpart on Qt.
#include "app/start_up.h"

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "link/driver_choice.h"
#include "platform/host.h"

void buildMainWindow(QWidget* owner, const LinkOptions& link, const HistoryChoice& history)
{
    auto window = createMainWindow(owner);
    installMainWindowHandler(*window, makeTransport(link), link.readTimeout, WindowRecording{history, link});
    window->runModal();
}

int runTessavox(const QStringList& arguments)
{
    const CommandLine line = parseCommandLine(arguments);
    platform::setCommandTail(platform::commandTailFromWords(line.tailWords));
    buildMainWindow(nullptr, line.link, line.history);
    return 0;
}
