// The menu bar COMMANDS and the accelerator table LOGOACC of the main window.
#pragma once

class QMenuBar;

namespace brivel {

class TMyWindow;

// Fills the menu bar from the table of resources/menus.h; each item sends its
// command number to TMyWindow::command.
void buildCommandsMenu(TMyWindow* window, QMenuBar* bar);

// Installs Ctrl+Tab (focus cycling) for every window of the application.
void installAccelerators(TMyWindow* window);

} // namespace brivel
