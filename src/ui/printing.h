// Printing: the program's printer, the print and page set-up dialogs, the abort box, the reports
// of failed jobs, and the printouts of the drawing and of a text.
//
// One QPrinter serves the whole run (the drawing and the editor), so that
// what the set-up dialog chose stays chosen. Where no printer is installed
// the print dialog still offers printing to a PDF file. A job shows the
// abort box "In stampa" while its pages are made; Annulla in it stops the
// job. A job that fails or is stopped is reported as "'title' non stampate.
// reason." under "Errore di stampa".
//
// The drawing prints at Pixels turtle steps per inch of paper, whatever the
// printer's resolution: the active area when one is set, else the whole
// drawing, from the top-left corner of the printable area. Its colours are
// first brought to a depth: the printer's (1 counting as 8), no more than
// the screen's, rounded up to 1, 4, 8, 16, 24 or 32 bits; LOGO/PrintColorDepth
// in Brivel.ini overrides it. At 1, 4 and 8 bits the colours are reduced as
// for saved pictures.
#pragma once

#include <functional>

#include <QFont>
#include <QString>

class QDialog;
class QPainter;
class QPrinter;
class QWidget;

namespace brivel::ui {

struct PrintHooks {
    // When set, answers the print dialog (and the page set-up, with pages
    // 0): true for OK; the printer may be set up, for example to write a PDF
    // file.
    std::function<bool(QPrinter& printer, int pages)> printDialog;
    // When set, called with the abort box once it is shown and before each
    // page, so that a test can press its Annulla.
    std::function<void(QDialog* box)> abortBox;
};
extern PrintHooks printHooks;

// The program's printer, made on first use.
QPrinter& programPrinter();
// The print dialog for a document of `pages` pages; true on OK.
bool choosePrinter(QWidget* owner, QPrinter& printer, int pages);
// Disegno > Imposta stampante...: the page set-up dialog of the program's printer.
void setUpPrinter(QWidget* owner);

// A document to print: its title, its page count and how page n (from 1)
// is drawn; a page that reports its own failure returns false and is left
// as it is.
struct Printout {
    QString title;
    int pages = 1;
    std::function<bool(QPainter& painter, QPrinter& printer, int page)> printPage;
};
// Prints through the print dialog, with the abort box; true when the pages
// were printed, false when the dialog was cancelled or the job failed (and
// was reported).
bool printPrintout(QWidget* owner, const Printout& printout);

// Draws the drawing, or its active area, onto a page at the active area's
// scale. A failure is shown in a message box; false then.
bool paintDrawing(QPainter& painter, QPrinter& printer);
// Disegno > Stampa...: the printout "Disegno Logo", one page.
void printDrawing(QWidget* owner);

// A plain text in a font, cut into pages of the printer's page size with a
// margin of one inch on every side: the printout "Logo".
bool printText(QWidget* owner, const QString& text, const QFont& font);

} // namespace brivel::ui
