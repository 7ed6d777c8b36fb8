// The menu bars of the main window (COMMANDS) and of the editor (FILECOMMANDS) as data: command
// numbers, menus, item texts and accelerators.
//
// "&" marks each mnemonic. Every item has a handler, so every item is enabled.
// The three speed items of Opzioni are Brivel's own addition to the bar.
#pragma once

namespace brivel::menu {

// Command numbers of the main window (menu items and accelerators).
enum Command : int {
    FileExit = 24310,
    FileNew = 24331,
    FileOpen = 24332,
    FileSave = 24333,
    FileSaveAs = 24334,
    FocusCycle = 32772, // Ctrl+Tab
    FileEdit = 32773,
    FileErase = 32774,
    HelpIndex = 32777,
    AboutLogo = 32778,
    AboutNotice = 32779,
    HelpUsage = 32781,
    HelpMci = 32782,
    HelpTutorial = 32783,
    HelpDemo = 32784,
    HelpExamples = 32785,
    HelpReleaseNotes = 32786,
    DrawingNew = 32787,
    DrawingSave = 32788,
    DrawingSaveAs = 32789,
    DrawingLoad = 32790,
    DrawingPrint = 32791,
    DrawingPrinterSetup = 32792,
    DrawingActiveArea = 32793,
    OptionsLabelFont = 32794,
    OptionsCommanderFont = 32795,
    OptionsPenColour = 32796,
    OptionsFillColour = 32797,
    OptionsScreenColour = 32798,
    OptionsPenSize = 32799,
    ZoomIn = 32800,
    ZoomOut = 32801,
    ZoomNormal = 32802,
    // The turtle's animation speed (Opzioni), kept in Brivel.ini.
    SpeedFast = 32900,
    SpeedSlow = 32901,
    SpeedSlowest = 32902,
};

struct MenuRow {
    const char* menu; // the menu on the bar that holds the item; null for a top-level item
    const char* text; // the item; null for a separator
    int command;
    const char* shortcut; // the accelerator in QKeySequence form, or null
};

// In menu-bar ORDER, then item order.
inline constexpr MenuRow CommandsMenu[] = {
    {"&File", "&Nuovo", FileNew, nullptr},
    {"&File", "&Apri...", FileOpen, nullptr},
    {"&File", "&Salva", FileSave, nullptr},
    {"&File", "Salva con &nome...", FileSaveAs, nullptr},
    {"&File", nullptr, 0, nullptr},
    {"&File", "&Modifica...", FileEdit, nullptr},
    {"&File", "&Cancella...", FileErase, nullptr},
    {"&File", nullptr, 0, nullptr},
    {"&File", "&Esci", FileExit, nullptr},
    {"&Disegno", "&Nuovo", DrawingNew, nullptr},
    {"&Disegno", "&Carica...", DrawingLoad, nullptr},
    {"&Disegno", "&Salva", DrawingSave, nullptr},
    {"&Disegno", "Salva con &nome...", DrawingSaveAs, nullptr},
    {"&Disegno", nullptr, 0, nullptr},
    {"&Disegno", "Stam&pa...", DrawingPrint, nullptr},
    {"&Disegno", "&Imposta stampante...", DrawingPrinterSetup, nullptr},
    {"&Disegno", "&Area attiva...", DrawingActiveArea, nullptr},
    {"&Opzioni", "Dimensioni &Penna...", OptionsPenSize, nullptr},
    {"&Opzioni", "&Font etichette...", OptionsLabelFont, nullptr},
    {"&Opzioni", "Font Finestra &Comandi...", OptionsCommanderFont, nullptr},
    {"&Opzioni", nullptr, 0, nullptr},
    {"&Opzioni", "Co&lore penna...", OptionsPenColour, nullptr},
    {"&Opzioni", "Colore &Riempimento...", OptionsFillColour, nullptr},
    {"&Opzioni", "Colore &Schermo...", OptionsScreenColour, nullptr},
    {"&Opzioni", nullptr, 0, nullptr},
    {"&Opzioni", "Tartaruga &veloce", SpeedFast, nullptr},
    {"&Opzioni", "Tartaruga len&ta", SpeedSlow, nullptr},
    {"&Opzioni", "Tartaruga lentissi&ma", SpeedSlowest, nullptr},
    {"&Zoom", "&Ingrandisci", ZoomIn, nullptr},
    {"&Zoom", "&Rimpicciolisci", ZoomOut, nullptr},
    {"&Zoom", "&Normale", ZoomNormal, nullptr},
    {"&Aiuto", "&Indice", HelpIndex, nullptr},
    {"&Aiuto", "&MCI", HelpMci, nullptr},
    {"&Aiuto", "&Uso dell'aiuto", HelpUsage, nullptr},
    {"&Aiuto", "&Tutorial", HelpTutorial, nullptr},
    {"&Aiuto", "&Dimostrazione", HelpDemo, nullptr},
    {"&Aiuto", "&Esempi", HelpExamples, nullptr},
    {"&Aiuto", "Note di &Rilascio", HelpReleaseNotes, nullptr},
    {"&Aiuto", nullptr, 0, nullptr},
    {"&Aiuto", "&Informazioni su Logo...", AboutLogo, nullptr},
    {"&Aiuto", "Info su &QZ...", AboutNotice, nullptr},
};

// The editor's menu bar FILECOMMANDS, with its accelerators; the command
// numbers are those of TMyFileWindow::Command.
inline constexpr MenuRow EditorMenu[] = {
    {"&File", "Sa&lva ed esci", 32806, nullptr},
    {"&File", "Salva su &Cartella", 32805, nullptr},
    {"&File", "Stam&pa...", 24337, nullptr},
    {"&File", nullptr, 0, nullptr},
    {"&File", "&Esci", 24310, nullptr},
    {"&Modifica", "&Annulla", 24321, "Alt+Backspace"},
    {"&Modifica", nullptr, 0, nullptr},
    {"&Modifica", "&Taglia", 24322, "Shift+Del"},
    {"&Modifica", "&Copia", 24323, "Ctrl+Ins"},
    {"&Modifica", "&Incolla", 24324, "Shift+Ins"},
    {"&Modifica", "&Elimina", 24325, nullptr},
    {"&Modifica", nullptr, 0, nullptr},
    {"&Modifica", "Ca&ncella tutto", 24326, "Ctrl+Del"},
    {"&Cerca", "&Trova...", 24351, nullptr},
    {"&Cerca", "&Sostituisci...", 24352, nullptr},
    {"&Cerca", "S&uccessivo", 24353, "F3"},
    {"&Opzioni", "&Font...", 32804, nullptr},
    {nullptr, "Prova!", 32803, nullptr},
    {"&Aiuto", "&Indice", 32777, nullptr},
    {"&Aiuto", "&Editor", 32775, nullptr},
    {"&Aiuto", "&Cerca argomento", 32776, "F1"},
};

} // namespace brivel::menu
