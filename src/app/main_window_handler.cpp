// What the main window does with its events.
#include "app/main_window_handler.h"

#include "app/bench_state.h"
#include "app/main_window.h"
#include "link/gpib_link.h"

namespace {

template <typename Set>
void enableSet(platform::DialogWindow& window, const Set& set, bool enabled)
{
    for (int id : set)
        window.setEnabled(id, enabled);
}

}  // namespace

void installMainWindowHandler(platform::DialogWindow& window)
{
    window.onCommand = [&window](int id, int code) { mainWindowCommand(window, id, code); };
    window.onMessage = [&window](int message) { mainWindowMessage(window, message); };
    window.onActivation = [&window](bool active) { mainWindowActivation(window, active); };
    window.onClose = [&window] { mainWindowClose(window); };
    initialiseMainWindow(window);
}

void initialiseMainWindow(platform::DialogWindow& window)
{
    enableSet(window, offlineSet, false);
    for (int id : {1043, 1051, 1052, 1053, 1074, 1075})
        fillComboList(window, id);
    window.postMessage(MSG_UPDATE_POWER);
    window.setFocusTo(1005);
    window.bringToForeground();
}

void mainWindowActivation(platform::DialogWindow& window, bool becomingActive)
{
    if (!becomingActive) {
        benchState.mainSavedFocus = window.focusedControl();
    } else if (benchState.mainSavedFocus != 0) {
        window.setFocusTo(benchState.mainSavedFocus);
        benchState.mainSavedFocus = 0;
    }
}

void mainWindowCommand(platform::DialogWindow& window, int id, int code)
{
    // Buttons act on a click or its keyboard equivalent only.
    const bool pressed = code == platform::notify::buttonClicked || code == platform::notify::buttonKeyboard;
    switch (id) {
    case 1005:
        if (pressed) {
            connectController();
            if (benchState.gpibLink.connected == 1)
                enableSet(window, onlineSet, true);
        }
        break;
    case 1006:
        if (pressed) {
            disconnectController();
            enableSet(window, offlineSet, false);
        }
        break;
    case 1051:
    case 1052:
        window.postMessage(MSG_UPDATE_POWER);
        break;
    case 1013:
    case 1014:
    case 1053:
    case 1074:
    case 1075:
        window.postMessage(MSG_UPDATE_INPUTS);
        break;
    default:
        break;
    }
}

void mainWindowMessage(platform::DialogWindow&, int)
{
}

void mainWindowClose(platform::DialogWindow&)
{
    if (benchState.gpibLink.connected == 1)
        disconnectController();
}
