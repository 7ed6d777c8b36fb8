// The Disegno menu's "Salva come PNG...": the drawing as a PNG file that every device opens.
#pragma once

#include <functional>

#include <QString>

class QMainWindow;

namespace brivel::ui {

// When set, answers the save-file dialog of "Salva come PNG..." in place of
// the user: the chosen path, empty for Annulla.
inline std::function<QString()> choosePngFileHook;

// Adds "Salva come PNG..." to the window's Disegno menu (after "Salva con
// nome..." when the menu has it, else at its end).
void addPngMenuItem(QMainWindow* window);

} // namespace brivel::ui
