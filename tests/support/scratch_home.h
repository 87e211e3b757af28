// A home of the test's own for the program: where it looks for its settings
// file (and makes one) and keeps its data, such as the test history's store,
// so that nothing of the user's is read or written. The folders are not made;
// the program makes what it needs.
#pragma once

#include <QProcessEnvironment>
#include <QString>

// For this process: XDG_CONFIG_HOME becomes folder/config and XDG_CONFIG_DIRS
// folder/xdg; with data, XDG_DATA_HOME becomes data too. They stay so.
void useScratchXdgHome(const QString& folder, const QString& data = {});

// The environment of a child process: this process's own, without a display
// of any kind (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM), with HOME folder,
// XDG_CONFIG_HOME folder/config, XDG_CONFIG_DIRS folder/xdg and XDG_DATA_HOME
// data (folder/data when empty).
QProcessEnvironment scratchEnvironment(const QString& folder, const QString& data = {});
