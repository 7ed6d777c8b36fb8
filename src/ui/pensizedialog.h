// The pen-size dialog "Dimensioni Penna".
//
// Built as the colour dialog is: a preview (id 1050) showing a black line of
// the width on white, eight ready-made widths (1051..1058: 1, 2, 3, 4, 6, 8,
// 16, 32) that copy themselves into the preview when clicked, and one
// scroll bar (1049, "Ampiezza", 1..32) that sets it exactly when its
// scrolling ends. A width outside 1..32 shows unchanged in the preview
// while the bar sits at the nearest end, so OK without touching anything
// keeps it, however large.
#pragma once

#include <cstdint>

#include <QDialog>

#include "ui/colourdialog.h"

class QScrollBar;

namespace brivel::ui {

// A swatch showing a black line of its width across a white ground.
class TSizeControl : public TSwatch {
    Q_OBJECT
public:
    using TSwatch::TSwatch;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TSizeDialog : public QDialog {
    Q_OBJECT
public:
    enum Id { IdBar = 1049, IdPreview = 1050, IdFirstSwatch = 1051 };

    // width: the initial width, and the chosen one after OK.
    TSizeDialog(QWidget* parent, int32_t& width, const QString& title);

    TSizeControl* swatch(int id) const;
    QScrollBar* bar() const { return bar_; }
    int32_t previewWidth() const { return int32_t(preview_->value()); }

    void accept() override;

private:
    void setBar(int32_t width);

    int32_t& width_;
    TSizeControl* preview_ = nullptr;
    TSizeControl* swatches_[8] = {};
    QScrollBar* bar_ = nullptr;
};

// Runs the pen-size dialog modally; true on OK with `width` changed.
bool choosePenWidth(QWidget* owner, const QString& title, int32_t& width);

// The Opzioni menu's Dimensioni Penna: the dialog started at the pen width,
// applied on OK and shown in the status window.
void editPenWidth(QWidget* owner);

} // namespace brivel::ui
