// The start-up sequence: a fresh sweep table, the link marked closed, the main
// window run until it closes. The host's common-controls step has no
// counterpart on Qt.
#include "app/start_up.h"

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/main_window_handler.h"
#include "core/bench_state.h"
#include "link/driver_choice.h"
#include "platform/host.h"

void buildMainWindow(QWidget* owner)
{
    auto window = createMainWindow(owner);
    installMainWindowHandler(*window);
    window->runModal();
}

int runTessavox(const QStringList& arguments)
{
    const CommandLine line = parseCommandLine(arguments);
    platform::setCommandTail(platform::commandTailFromWords(line.tailWords));
    installLink(line.link);

    clearSweepTable(benchState.sweepTable);
    benchState.gpibLink.connected = 0;

    buildMainWindow(nullptr);
    return 0;
}
