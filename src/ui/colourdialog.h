// The colour dialog ("Colore Penna", "Colore Riempimento", "Colore Sfondo") and the swatch
// controls it shares with the pen-size dialog.
//
// A swatch holds one value and shows it; a left click on a swatch tells the
// dialog, which copies the swatch's value into the preview. The dialog has a
// preview (id 1039), a row of eight ready-made colours (1040..1047: black,
// white, red, green, blue, cyan, magenta, yellow) and three scroll bars
// (1036 red, 1037 green, 1038 blue, each 0..255) that set the preview
// exactly. A bar changes the preview when its scrolling ends: at each step
// of the keys or of the arrows, and when the thumb is let go, not while it
// is dragged. OK (1) hands the preview's colour back, Annulla (2) leaves it.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QFont>
#include <QWidget>

#include "graphics/raster.h"

class QDialogButtonBox;
class QFrame;
class QScrollBar;
class QVBoxLayout;

namespace brivel::ui {

// The sans-serif font of the dialogs, at a size in points.
QFont dialogFont(int points);

// The pieces the dialogs are made of: a framed area added to the layout; a
// horizontal scroll bar with a dialog id, whose arrow keys move the thumb
// the way they point; "&OK" (id 1, the default, Enter) and "&Annulla" (id 2,
// Escape) at the foot.
QFrame* addFramedArea(QDialog* dialog, QVBoxLayout* layout);
QScrollBar* makeBar(QWidget* parent, int id, int minimum, int maximum, int pageStep);
QDialogButtonBox* addOkCancel(QDialog* dialog, QVBoxLayout* layout);

// A small control that shows one value and reports a left click.
class TSwatch : public QWidget {
    Q_OBJECT
public:
    TSwatch(int id, uint32_t value, QWidget* parent);
    int id() const { return id_; }
    uint32_t value() const { return value_; }
    // Sets the value and repaints.
    void setValue(uint32_t value);

Q_SIGNALS:
    void clicked(int id);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int id_;
    uint32_t value_;
};

// A swatch filled with its colour (a colour value: red in the low byte).
class TColorControl : public TSwatch {
    Q_OBJECT
public:
    using TSwatch::TSwatch;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TColorDialog : public QDialog {
    Q_OBJECT
public:
    enum Id { IdRed = 1036, IdGreen = 1037, IdBlue = 1038, IdPreview = 1039, IdFirstSwatch = 1040 };

    // colour: the initial colour, and the chosen one after OK.
    TColorDialog(QWidget* parent, ColourValue& colour, const QString& title);

    // The control with a dialog id: the preview, a swatch or a bar.
    TColorControl* swatch(int id) const;
    QScrollBar* bar(int id) const;
    ColourValue previewColour() const;

    void accept() override;

private:
    void setBars(ColourValue c);
    void barMoved();

    ColourValue& colour_;
    TColorControl* preview_ = nullptr;
    TColorControl* swatches_[8] = {};
    QScrollBar* bars_[3] = {};
};

// Runs the colour dialog modally; true on OK with `colour` changed.
bool chooseColour(QWidget* owner, const QString& title, ColourValue& colour);

// The Opzioni menu's Colore penna, Colore Riempimento and Colore Schermo:
// the dialog started at the present colour, applied on OK (the background
// wipes the drawing) and shown in the status window.
void editPenColour(QWidget* owner);
void editFillColour(QWidget* owner);
void editScreenColour(QWidget* owner);

} // namespace brivel::ui
