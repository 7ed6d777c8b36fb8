// The menu bars COMMANDS and FILECOMMANDS, and the accelerator table LOGOACC of the main window.
#pragma once

#include <cstddef>
#include <functional>

class QMenuBar;

namespace brivel {

class TMyWindow;
namespace menu {
struct MenuRow;
}

// Fills a menu bar from a table of resources/menus.h; each item calls
// `command` with its number.
void buildMenuBar(QMenuBar* bar, const menu::MenuRow* rows, size_t count,
                  const std::function<void(int)>& command);

// Fills the menu bar from the table of resources/menus.h; each item sends its
// command number to TMyWindow::command.
void buildCommandsMenu(TMyWindow* window, QMenuBar* bar);

// Installs Ctrl+Tab (focus cycling) for every window of the application.
void installAccelerators(TMyWindow* window);

} // namespace brivel
