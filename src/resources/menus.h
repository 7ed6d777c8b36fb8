// The menu bar COMMANDS of the main window as data: command numbers, menus and item texts.
//
// "&" marks each mnemonic. Items whose command the main window does not
// handle yet are not listed; every listed item is enabled.
#pragma once

namespace brivel::menu {

// Command numbers of the main window (menu items and accelerators).
enum Command : int {
    FileExit = 24310,
    FocusCycle = 32772, // Ctrl+Tab
    AboutLogo = 32778,
    AboutNotice = 32779,
    DrawingNew = 32787,
    DrawingPrint = 32791,
    DrawingPrinterSetup = 32792,
    DrawingActiveArea = 32793,
    OptionsPenColour = 32796,
    OptionsFillColour = 32797,
    OptionsScreenColour = 32798,
    OptionsPenSize = 32799,
    ZoomIn = 32800,
    ZoomOut = 32801,
    ZoomNormal = 32802,
};

struct MenuRow {
    const char* menu; // the menu on the bar that holds the item
    const char* text; // the item; null for a separator
    int command;
};

// In menu-bar ORDER, then item order.
inline constexpr MenuRow CommandsMenu[] = {
    {"&File", "&Esci", FileExit},
    {"&Disegno", "&Nuovo", DrawingNew},
    {"&Disegno", nullptr, 0},
    {"&Disegno", "Stam&pa...", DrawingPrint},
    {"&Disegno", "&Imposta stampante...", DrawingPrinterSetup},
    {"&Disegno", "&Area attiva...", DrawingActiveArea},
    {"&Opzioni", "Dimensioni &Penna...", OptionsPenSize},
    {"&Opzioni", nullptr, 0},
    {"&Opzioni", "Co&lore penna...", OptionsPenColour},
    {"&Opzioni", "Colore &Riempimento...", OptionsFillColour},
    {"&Opzioni", "Colore &Schermo...", OptionsScreenColour},
    {"&Zoom", "&Ingrandisci", ZoomIn},
    {"&Zoom", "&Rimpicciolisci", ZoomOut},
    {"&Zoom", "&Normale", ZoomNormal},
    {"&Aiuto", "&Informazioni su Logo...", AboutLogo},
    {"&Aiuto", "Info su &QZ...", AboutNotice},
};

} // namespace brivel::menu
