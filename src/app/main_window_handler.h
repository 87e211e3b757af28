// The main window's event handler: initialisation, activation changes, commands
// from the controls, the deferred requests and the close command.
#pragma once

#include "platform/dialog_window.h"

#include <array>

// Buttons are enabled and disabled in these fixed sets, in this order.
inline constexpr std::array<int, 9> busySet = {1001, 1002, 1003, 1004, 1005, 1006, 1009, 1010, 1048};
inline constexpr std::array<int, 8> onlineSet = {1001, 1002, 1003, 1004, 1006, 1009, 1010, 1048};
inline constexpr std::array<int, 9> offlineSet = {1001, 1002, 1003, 1004, 1006, 1009, 1010, 1048, 1050};

// Connects the window's events to the handler; the initialisation runs at once,
// before the window is shown.
void installMainWindowHandler(platform::DialogWindow& window);

void initialiseMainWindow(platform::DialogWindow& window);
void mainWindowCommand(platform::DialogWindow& window, int id, int code);
void mainWindowMessage(platform::DialogWindow& window, int message);
void mainWindowActivation(platform::DialogWindow& window, bool becomingActive);
void mainWindowClose(platform::DialogWindow& window);
