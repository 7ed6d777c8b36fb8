// The active-area dialog.
#include "ui/activearea.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/interpreter.h"
#include "graphics/activearea.h"
#include "resources/texts.h"
#include "ui/colourdialog.h"
#include "ui/dialogs.h"

namespace brivel::ui {

namespace {

// Lets the user edit the five numbers of the active area in a modal dialog. editActiveArea copies
// the current area into a local and lends it by reference to the dialog, so the constructor, Reset
// and accept all work on that one copy. The graphics state is touched only through setActiveArea,
// after OK. Because the copy outlives each dialog, a refused entry reappears in the next one.
QString utf8(const char* text) { return QString::fromUtf8(text); }

// The two thin lines at the centre of the cross.
class CrossLines : public QWidget {
public:
    explicit CrossLines(QWidget* parent) : QWidget(parent) { setMinimumSize(60, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // Coordinates run from 0 to size minus 1: at the minimum 60 by 40, this line goes from x 0
        // to 59 at y 20, and the next from y 0 to 39 at x 30.
        p.drawLine(0, height() / 2, width() - 1, height() / 2);
        p.drawLine(width() / 2, 0, width() / 2, height() - 1);
    }
};

// The leading decimal integer of a box (blanks and a sign allowed before
// it), held to the 32-bit range; false when the text starts with none.
bool leadingInteger(const QString& text, int32_t& out) {
    // The byte array must stay a named local, because p and end point into its buffer.
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    // strtoll leaves end at the start when it finds no digits, so an empty box or "abc" fails
    // here, while "12abc" gives 12.
    if (end == p) return false;
    // The comparison is made in 64 bits before narrowing: 99999999999, which fits in a box,
    // becomes 2147483647 instead of wrapping.
    out = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
    return true;
}

} // namespace

TMyPrinterAreaWindow::TMyPrinterAreaWindow(QWidget* parent, ActiveArea& working)
    : QDialog(parent), working_(working) {
    setWindowTitle(utf8(text::AreaTitle));
    // Set before the boxes are made, since they inherit this font and box() measures its digit
    // width.
    setFont(dialogFont(8));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(utf8(text::AreaNote), this));

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    auto box = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        // Eleven characters are just enough for -2147483648, the longest 32-bit value.
        e->setMaxLength(11);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 13);
        // The id doubles as the index: 1000 goes to slot 0 and 1005 to slot 5. Slot 4 stays null,
        // as id 1004 is the Reset button.
        edits_[id - IdXLow] = e;
        return e;
    };
    auto labelled = [this, grid](const char* text, QLineEdit* e, int row, int column) {
        auto* label = new QLabel(utf8(text), this);
        label->setBuddy(e);
        auto* cell = new QVBoxLayout;
        cell->addWidget(label, 0, Qt::AlignHCenter);
        cell->addWidget(e, 0, Qt::AlignHCenter);
        grid->addLayout(cell, row, column);
    };
    // Made in the tab order: left, right, bottom, top, scale.
    QLineEdit* xLow = box(IdXLow);
    QLineEdit* xHigh = box(IdXHigh);
    QLineEdit* yLow = box(IdYLow);
    QLineEdit* yHigh = box(IdYHigh);
    labelled(text::AreaYHigh, yHigh, 0, 1);
    labelled(text::AreaXLow, xLow, 1, 0);
    grid->addWidget(new CrossLines(this), 1, 1);
    labelled(text::AreaXHigh, xHigh, 1, 2);
    labelled(text::AreaYLow, yLow, 2, 1);

    auto* pixelsRow = new QHBoxLayout;
    layout->addLayout(pixelsRow);
    QLineEdit* pixels = box(IdPixels);
    auto* pixelsLabel = new QLabel(utf8(text::AreaPixels), this);
    pixelsLabel->setBuddy(pixels);
    pixelsRow->addWidget(pixelsLabel);
    pixelsRow->addWidget(pixels);

    QDialogButtonBox* buttons = addOkCancel(this, layout);
    // The buttons are found by object name, so these strings must match the names addOkCancel
    // gives them.
    auto* ok = buttons->findChild<QPushButton*>(QStringLiteral("1"));
    auto* cancel = buttons->findChild<QPushButton*>(QStringLiteral("2"));
    reset_ = buttons->addButton(utf8(text::AreaReset), QDialogButtonBox::ResetRole);
    reset_->setObjectName(QString::number(IdReset));
    connect(reset_, &QPushButton::clicked, this, [this] {
        // Changes only the caller's copy, so Annulla after a reset still leaves the active area as
        // it was.
        working_ = defaultActiveArea();
        showValues();
    });

    setTabOrder(xLow, xHigh);
    setTabOrder(xHigh, yLow);
    setTabOrder(yLow, yHigh);
    setTabOrder(yHigh, pixels);
    setTabOrder(pixels, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, reset_);
    showValues();
    xLow->setFocus();
    xLow->selectAll();
}

QLineEdit* TMyPrinterAreaWindow::edit(int id) const {
    // Gives null for an id outside the range and also for IdReset, whose slot is never filled.
    return id >= IdXLow && id <= IdPixels ? edits_[id - IdXLow] : nullptr;
}

void TMyPrinterAreaWindow::showValues() {
    edit(IdXLow)->setText(QString::number(working_.XLow));
    edit(IdXHigh)->setText(QString::number(working_.XHigh));
    edit(IdYLow)->setText(QString::number(working_.YLow));
    edit(IdYHigh)->setText(QString::number(working_.YHigh));
    edit(IdPixels)->setText(QString::number(working_.Pixels));
}

void TMyPrinterAreaWindow::accept() {
    // The pointers and the ids below are parallel arrays: both must keep the same order, or a box
    // would be read into another field.
    int32_t* fields[5] = {&working_.XLow, &working_.XHigh, &working_.YLow, &working_.YHigh,
                          &working_.Pixels};
    const int ids[5] = {IdXLow, IdXHigh, IdYLow, IdYHigh, IdPixels};
    for (int i = 0; i < 5; ++i)
        leadingInteger(edit(ids[i])->text(), *fields[i]);
    // Computed after the loop so that it reflects the numbers just read.
    working_.set = !isWholeDrawing(working_);
    QDialog::accept();
}

void editActiveArea(QWidget* owner) {
    ActiveArea working = vm.graphics->activeArea;
    for (;;) {
        TMyPrinterAreaWindow dialog(owner, working);
        // Leaving here drops the local copy, with whatever earlier rounds entered in it.
        if (dialog.exec() != QDialog::Accepted) return;
        if (setActiveArea(working.XLow, working.XHigh, working.YLow, working.YHigh, working.Pixels))
            return;
        messageBox(owner, utf8(text::AreaBadCaption), utf8(text::AreaBadText), Buttons::Ok);
    }
}

} // namespace brivel::ui
