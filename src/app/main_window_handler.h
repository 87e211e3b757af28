// The main window's event handler: initialisation, activation changes, commands
// from the controls, the deferred requests and the close command.
#pragma once

#include "core/control_ids.h"
#include "platform/dialog_window.h"

#include <array>

// Buttons are enabled and disabled in these fixed sets, in this order.
inline constexpr std::array<int, 9> busySet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibConnectButton,  control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton};
inline constexpr std::array<int, 8> onlineSet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton};
inline constexpr std::array<int, 9> offlineSet = {
    control::sweepResponseButton,  control::sweepThdButton,     control::signalToNoiseButton,
    control::clearGraphButton,     control::gpibDisconnectButton,
    control::runAllTestsButton,    control::saveDataFileButton, control::printButton,
    control::stopButton};

// Connects the window's events to the handler; the initialisation runs at once,
// before the window is shown.
void installMainWindowHandler(platform::DialogWindow& window);

void initialiseMainWindow(platform::DialogWindow& window);
void mainWindowCommand(platform::DialogWindow& window, int id, int code);
void mainWindowMessage(platform::DialogWindow& window, int message);
void mainWindowActivation(platform::DialogWindow& window, bool becomingActive);
void mainWindowClose(platform::DialogWindow& window);
