// The status window "Stato": the current turtle's pen, orientation, position and colours and the
// interpreter's counters.
//
// The window does no work of its own: each operation that changes a shown
// value names its field (refresh), and the field is rewritten when the event
// loop or the evaluator's pump next turns. Marking a field costs a bit and a
// queued call at most, so drawing and calling procedures stay fast while the
// window is open; with the window closed the refreshers are not called at all
// (StatusOpen is tested first).
#pragma once

#include <cstdint>

#include <QWidget>

#include "graphics/statusfields.h"

class QLabel;

namespace brivel {

class TMyStatusWindow : public QWidget {
    Q_OBJECT
public:
    // The window's fields, in the order they are filled when it opens.
    enum Field {
        Position,
        PenColour,
        FillColour,
        ScreenColour,
        Palette,
        Width,
        Heading,
        Pitch,
        Roll,
        Style,
        Contact,
        Visibility,
        TurtleNumber,
        Calls,
        Memory,
        Vectors,
        FieldCount
    };

    explicit TMyStatusWindow(QWidget* owner);

    // Places the window where Brivel.ini says (inside the work area), or
    // beside the main window when it says nothing; shows it and fills every
    // field.
    void open();
    // Where the window goes without a kept position: beside its owner, on
    // the owner's screen.
    QRect besideOwner() const;
    // The graphics' fields, and the evaluator's counters.
    void refresh(StatusField field);
    void refreshCounters();
    // Rewrites the fields named since the last flush.
    void flush();

    // The text a field shows now (for the window and its tests).
    QString fieldText(Field field) const;
    QString vectorsLabelText() const;

protected:
    // The window has no close box; only Stato and nostato close it.
    void closeEvent(QCloseEvent* event) override;

private:
    void mark(Field field);
    QString valueOf(Field field) const;

    QLabel* values_[FieldCount] = {};
    QLabel* vectorsLabel_ = nullptr;
    uint32_t dirty_ = 0;
    bool flushQueued_ = false;
};

} // namespace brivel
