// The Italian texts of the window front end: titles, captions, buttons, questions and status
// labels.
//
// Texts are UTF-8 here; the front end shows them as they stand. Texts that
// reach the interpreter (captions it compares, words) are converted at the
// boundary with the functions of core/charset.h.
#pragma once

namespace brivel::text {

// Window titles.
inline constexpr const char* MainTitle = "Schermo LOGO";
inline constexpr const char* CommandTitle = "Finestra comandi";
inline constexpr const char* StatusTitle = "Stato";
// The workspace editor is found by this title.
inline constexpr const char* EditorTitle = "Editor";

// The command window's buttons; each toggle shows the action of its next click.
inline constexpr const char* Esegui = "Esegui";
inline constexpr const char* Alt = "Alt";
inline constexpr const char* Traccia = "Traccia";
inline constexpr const char* NoTraccia = "NoTraccia";
inline constexpr const char* Pausa = "Pausa";
inline constexpr const char* Stato = "Stato";
inline constexpr const char* NoStato = "NoStato";
inline constexpr const char* Passo = "Passo";
inline constexpr const char* NoPasso = "NoPasso";
inline constexpr const char* Reimposta = "Reimposta";

// The line-input dialog and the standard buttons.
inline constexpr const char* AskLinePrompt = "Immisione:";
inline constexpr const char* Ok = "OK";
inline constexpr const char* Annulla = "Annulla";
inline constexpr const char* Si = "Sì";
inline constexpr const char* No = "No";

// The questions asked before the main window closes.
inline constexpr const char* EditorOpenCaption = "È già attiva una sessione di modifica";
inline constexpr const char* EditorOpenText =
    "Le modifiche fatte possono essere perdute.\n\nVuoi veramente uscire da LOGO?";
inline constexpr const char* RunningCaption = "Logo non è stato fermato";
inline constexpr const char* RunningText =
    "Brivel non può terminare prima che sia stato fermato.\n\nVuoi veramenete uscire da Logo?";
inline constexpr const char* UnsavedCaption = "Non hai salvato su disco";
inline constexpr const char* UnsavedText =
    "Ogni modifica verrà perduta uscendo da Logo.\n\nVuoi veramente uscire?";

// The two about boxes.
inline constexpr const char* AboutCaption = "Informazioni su Brivel";
inline constexpr const char* AboutText =
    "Brivel %1\n\nLogo in italiano, con la grafica della tartaruga.\n\n"
    "Scritto dagli sviluppatori di Brivel.";
inline constexpr const char* NoticeCaption = "Avviso";
inline constexpr const char* NoticeText =
    "Brivel è software libero: puoi ridistribuirlo e modificarlo secondo i termini della "
    "GNU General Public License, versione 3.\n\nÈ distribuito senza alcuna garanzia.";

// The status window: group headings, labels and fixed values.
inline constexpr const char* GroupPen = "Penna";
inline constexpr const char* GroupOrientation = "Orientamento";
inline constexpr const char* GroupTurtle = "Tartaruga";
inline constexpr const char* GroupColour = "Colore";
inline constexpr const char* GroupEngine = "Motore";
inline constexpr const char* LabelContact = "Contatto:";
inline constexpr const char* LabelWidth = "Ampiezza:";
inline constexpr const char* LabelStyle = "Stile:";
inline constexpr const char* LabelHeading = "Direzione:";
inline constexpr const char* LabelPitch = "Pitch:";
inline constexpr const char* LabelRoll = "Roll:";
inline constexpr const char* LabelPosition = "Posizione(XYZ):";
inline constexpr const char* LabelWho = "Chi:";
inline constexpr const char* LabelVisibility = "Visibilità:";
inline constexpr const char* LabelPenColour = "Penna(RGB):";
inline constexpr const char* LabelFillColour = "Riempimento(RGB):";
inline constexpr const char* LabelScreenColour = "Schermo(RGB):";
inline constexpr const char* LabelPalette = "Usa Paletta:";
inline constexpr const char* LabelCalls = "Chiamate:";
inline constexpr const char* LabelMemory = "Massima Memoria:";
inline constexpr const char* LabelPolygons = "Polygons:";
inline constexpr const char* LabelVectors = "Vectors:";
inline constexpr const char* PenUp = "Up";
inline constexpr const char* PenDown = "Down";
inline constexpr const char* StyleErase = "Erase";
inline constexpr const char* StyleReverse = "Reverse";
inline constexpr const char* StyleNormal = "Normal";
inline constexpr const char* Shown = "Shown";
inline constexpr const char* Hidden = "Hidden";
inline constexpr const char* NotAvailable = "N/D";
inline constexpr const char* NodesFormat = "%1 Nodi";

// The colour and pen-size dialogs of the Opzioni menu.
inline constexpr const char* PenColourTitle = "Colore Penna";
inline constexpr const char* FillColourTitle = "Colore Riempimento";
inline constexpr const char* ScreenColourTitle = "Colore Sfondo";
inline constexpr const char* PenSizeTitle = "Dimensioni Penna";
inline constexpr const char* PenSizeBar = "Ampiezza";

// The active-area dialog of the Disegno menu.
inline constexpr const char* AreaTitle = "Selezione area di stampa attiva";
inline constexpr const char* AreaNote = "Queste impostazioni agiscono su Salva e Stampa";
inline constexpr const char* AreaXLow = "X-Basso";
inline constexpr const char* AreaXHigh = "X-Alto";
inline constexpr const char* AreaYLow = "Y-Basso";
inline constexpr const char* AreaYHigh = "Y-Alto";
inline constexpr const char* AreaPixels = "Punti di Tartaruga per pollice:";
inline constexpr const char* AreaReset = "&Reimposta";
inline constexpr const char* AreaBadCaption = "area attiva";
inline constexpr const char* AreaBadText = "Argomenti errati";

// Printing: the printouts' titles, the abort box and the reports.
inline constexpr const char* DrawingPrintoutTitle = "Disegno Logo";
inline constexpr const char* TextPrintoutTitle = "Logo";
inline constexpr const char* PrintingCaption = "In stampa";
inline constexpr const char* Printing = "Sto stampando";
inline constexpr const char* PrintingPage = "Sto stampando la pagina %1";
inline constexpr const char* PrintingDocumentOn = "'%1' su";
inline constexpr const char* PrintingPrinterOn = "%1 su %2";
inline constexpr const char* NotPrinted = "'%1' non stampate. %2.";
inline constexpr const char* PrintOutOfMemory = "Memoria esaurita";
inline constexpr const char* PrintOutOfDisk = "Spazio su disco esaurito";
inline constexpr const char* PrintCancelled = "Stampa annullata";
inline constexpr const char* PrintFailed = "Errore durante la stampa";
inline constexpr const char* PrintErrorCaption = "Errore di stampa";
inline constexpr const char* PrintErrorBoxCaption = "Errore";
inline constexpr const char* PrintCannotStretch =
    "Il driver di stampa non supporta questa funzione";
inline constexpr const char* PrintNoMemory = "Memoria insufficiente per Stampare";
inline constexpr const char* PrintCannotExtract = "Non posso estrarre l'immagine";
inline constexpr const char* PrintCannotDraw = "Non posso disegnare l'immagine";
inline constexpr const char* PrintSubCode = "Sotto Codice";

} // namespace brivel::text
