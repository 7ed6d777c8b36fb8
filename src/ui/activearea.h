// The active-area dialog "Selezione area di stampa attiva" of the Disegno menu.
//
// Five edit boxes placed as a cross: X-Basso (1000) on the left, X-Alto
// (1001) on the right, Y-Basso (1002) below, Y-Alto (1003) above, and the
// turtle steps per printed inch (1005) underneath; OK (1), Annulla (2) and
// Reimposta (1004), which puts the defaults (the whole drawing) into the
// boxes. The dialog works on a copy of the area; OK reads each box as a
// decimal integer (a box that does not start with one keeps its value) and
// the area is taken only when it is a sound rectangle, else "Argomenti
// errati" is shown and the dialog comes back with the values as entered.
#pragma once

#include <QDialog>

#include "graphics/state.h"

class QLineEdit;
class QPushButton;

namespace brivel::ui {

class TMyPrinterAreaWindow : public QDialog {
    Q_OBJECT
public:
    enum Id {
        IdXLow = 1000,
        IdXHigh = 1001,
        IdYLow = 1002,
        IdYHigh = 1003,
        IdReset = 1004,
        IdPixels = 1005
    };

    // working: the values shown, and those read on OK.
    TMyPrinterAreaWindow(QWidget* parent, ActiveArea& working);

    QLineEdit* edit(int id) const;
    QPushButton* resetButton() const { return reset_; }

    void accept() override;

private:
    void showValues();

    ActiveArea& working_;
    QLineEdit* edits_[6] = {};
    QPushButton* reset_ = nullptr;
};

// Disegno > Area attiva...: the dialog until it is cancelled or gives a
// sound area, which becomes the active area and is written to Brivel.ini.
void editActiveArea(QWidget* owner);

} // namespace brivel::ui
