// The status window: its five groups of labelled values and the field refreshers.
#include "ui/statuswindow.h"
#include "core/interpreter.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/node.h"
#include "graphics/pen.h"
#include "graphics/solids.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "resources/texts.h"
#include "ui/placement.h"

namespace brivel {

namespace {

// Builds the rows of labelled values from one table and afterwards rewrites just the values that
// were named as changed. refresh and refreshCounters turn a notice into calls of mark, which sets
// a bit in dirty_ and, outside a run, queues one flush. flush works out each marked value from the
// live interpreter state through valueOf, writes it to its label and clears the bits. open goes
// round the bits and fills every field at once. All of them index values_ without a test, so the
// constructor must have made a label for each Field.
QString utf8(const char* text) { return QString::fromUtf8(text); }

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QString components(ColourValue c) {
    return QStringLiteral("%1,%2,%3").arg(redOf(c)).arg(greenOf(c)).arg(blueOf(c));
}

// The first row must name a group, since that is what creates the grid the later rows go into.
// Every Field below FieldCount needs a row here: open and flush use its label pointer unchecked.
struct Row {
    const char* group; // null: same group as the row before
    const char* label; // null: the label is a field of its own (Polygons/Vectors)
    TMyStatusWindow::Field field;
};

// The groups and labels in display ORDER.
const Row Rows[] = {
    {text::GroupPen, text::LabelContact, TMyStatusWindow::Contact},
    {nullptr, text::LabelWidth, TMyStatusWindow::Width},
    {nullptr, text::LabelStyle, TMyStatusWindow::Style},
    {text::GroupOrientation, text::LabelHeading, TMyStatusWindow::Heading},
    {nullptr, text::LabelPitch, TMyStatusWindow::Pitch},
    {nullptr, text::LabelRoll, TMyStatusWindow::Roll},
    {text::GroupTurtle, text::LabelPosition, TMyStatusWindow::Position},
    {nullptr, text::LabelWho, TMyStatusWindow::TurtleNumber},
    {nullptr, text::LabelVisibility, TMyStatusWindow::Visibility},
    {text::GroupColour, text::LabelPenColour, TMyStatusWindow::PenColour},
    {nullptr, text::LabelFillColour, TMyStatusWindow::FillColour},
    {nullptr, text::LabelScreenColour, TMyStatusWindow::ScreenColour},
    {nullptr, text::LabelPalette, TMyStatusWindow::Palette},
    {text::GroupEngine, text::LabelCalls, TMyStatusWindow::Calls},
    {nullptr, text::LabelMemory, TMyStatusWindow::Memory},
    {nullptr, nullptr, TMyStatusWindow::Vectors},
};

} // namespace

// The flags ask for a title bar without the usual buttons.
TMyStatusWindow::TMyStatusWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(utf8(text::StatusTitle));
    // Opened by the Stato button, the window leaves the focus in the input
    // box; the stato primitive hands it the focus itself.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(4);
    // Stays null until the first row with a group makes a box.
    QGridLayout* grid = nullptr;
    int line = 0;
    for (const Row& row : Rows) {
        if (row.group) {
            auto* box = new QGroupBox(utf8(row.group), this);
            grid = new QGridLayout(box);
            grid->setContentsMargins(6, 4, 6, 4);
            grid->setHorizontalSpacing(8);
            grid->setVerticalSpacing(1);
            grid->setColumnStretch(1, 1);
            outer->addWidget(box);
            line = 0;
        }
        // The row without a label starts as LabelVectors; open and flush then choose its wording.
        auto* label = new QLabel(row.label ? utf8(row.label) : utf8(text::LabelVectors), this);
        if (!row.label) vectorsLabel_ = label;
        auto* value = new QLabel(this);
        // Room for three signed four-digit numbers, such as a position, so that the column keeps
        // its width as values change.
        value->setMinimumWidth(
            value->fontMetrics().horizontalAdvance(QStringLiteral("-0000,-0000,-0000")));
        // Filed under the enum value, not the table position: the table follows the display, the
        // enum does not.
        values_[row.field] = value;
        grid->addWidget(label, line, 0);
        grid->addWidget(value, line, 1);
        ++line;
    }
}

void TMyStatusWindow::open() {
    for (int f = 0; f < FieldCount; ++f)
        values_[f]->setText(valueOf(Field(f)));
    vectorsLabel_->setText(vectorsLabelText());
    // The size must be settled before besideOwner reads it and before the clamp below.
    adjustSize();
    // Only the position is kept: the size is the window's own. Without a
    // kept position the window goes beside the main window, clear of its
    // menus.
    QRect beside = besideOwner();
    QRect rect = ui::readWindowRect("Stato", beside);
    // The corner comes from the kept rectangle, the size from the window as just laid out.
    int r[4] = {rect.left(), rect.top(), width(), height()};
    ui::clampToWorkArea(r[0], r[1], r[2], r[3]);
    move(r[0], r[1]);
    show();
}

// Qt's right() is left + width - 1, hence the + 1 terms. With a main frame from 100 to 899, a
// window 200 wide and a screen ending at 1199, 900 + 200 <= 1200 holds and the window goes at 900.
// If neither side had room it would go at 1200 - 200 = 1000, over the main window.
QRect TMyStatusWindow::besideOwner() const {
    QWidget* owner = parentWidget();
    if (!owner) return QRect(QPoint(0, 0), size());
    const QRect main = owner->frameGeometry();
    // Before it is shown the window has no frame yet: it will get one like
    // its owner's.
    const QSize size = frameSize().expandedTo(this->size() + (main.size() - owner->size()));
    QScreen* screen = owner->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Right of the main window, else left of it; when neither side has room,
    // at the right edge of the screen below the main window's menu bar.
    if (main.right() + 1 + size.width() <= area.right() + 1)
        return QRect(QPoint(main.right() + 1, main.top()), size);
    if (main.left() - size.width() >= area.left())
        return QRect(QPoint(main.left() - size.width(), main.top()), size);
    int top = main.top();
    if (auto* window = qobject_cast<QMainWindow*>(owner); window && window->menuBar())
        top = window->menuBar()->mapToGlobal(QPoint(0, window->menuBar()->height())).y();
    return QRect(QPoint(area.right() + 1 - size.width(), top), size);
}

// Refuses a close request from the window system. Hiding or destroying the window does not pass
// through here.
void TMyStatusWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// The bit is set before the early return, so a mark made during a run or while a flush is queued
// is kept for the next flush. However many fields are marked, one queued call serves them. The
// mask has 32 bits, which bounds the number of fields.
void TMyStatusWindow::mark(Field field) {
    dirty_ |= 1u << field;
    // During a run the evaluator's pump flushes at its own pace.
    if (flushQueued_ || vm.session.RunDepth > 0) return;
    flushQueued_ = true;
    // Queued with this window as context, so Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { flush(); }, Qt::QueuedConnection);
}

void TMyStatusWindow::refresh(StatusField field) {
    switch (field) {
    case StatusField::Position: mark(Position); break;
    // One notice covers the three angles, which valueOf reads together from the turtle's
    // orientation in perspective mode.
    case StatusField::Heading:
        mark(Heading);
        mark(Pitch);
        mark(Roll);
        break;
    case StatusField::Contact: mark(Contact); break;
    case StatusField::Style: mark(Style); break;
    case StatusField::Width: mark(Width); break;
    case StatusField::PenColour: mark(PenColour); break;
    case StatusField::FillColour: mark(FillColour); break;
    case StatusField::ScreenColour: mark(ScreenColour); break;
    case StatusField::Palette: mark(Palette); break;
    case StatusField::Visibility: mark(Visibility); break;
    case StatusField::TurtleNumber: mark(TurtleNumber); break;
    case StatusField::Vectors: mark(Vectors); break;
    }
}

void TMyStatusWindow::refreshCounters() {
    mark(Calls);
    mark(Vectors);
    mark(Memory);
}

// Runs from the queued call or directly. A direct call resets flushQueued_ while the queued one
// may still be on its way; that one then finds little but the memory field to do.
void TMyStatusWindow::flush() {
    flushQueued_ = false;
    // New blocks of cells are not reported one by one: the memory field is
    // brought up to date with every flush.
    dirty_ |= 1u << Memory;
    for (int f = 0; f < FieldCount; ++f) {
        if (!(dirty_ & (1u << f))) continue;
        QString text = valueOf(Field(f));
        // An unchanged text is not set again, which spares the label needless work when counters
        // are marked often.
        if (values_[f]->text() != text) values_[f]->setText(text);
    }
    // The caption changes with the same count as the value, so both hang on the one bit.
    if (dirty_ & (1u << Vectors)) {
        QString label = vectorsLabelText();
        if (vectorsLabel_->text() != label) vectorsLabel_->setText(label);
    }
    dirty_ = 0;
}

// Gives what was last written: a field marked but not yet flushed still shows its old text.
QString TMyStatusWindow::fieldText(Field field) const { return values_[field]->text(); }

// Must use the same test as the Vectors case of valueOf, or the caption would name the other
// count.
QString TMyStatusWindow::vectorsLabelText() const {
    return utf8(polygonsHeld() != 0 ? text::LabelPolygons : text::LabelVectors);
}

QString TMyStatusWindow::valueOf(Field field) const {
    const TurtleEntry& t = turtle();
    const bool perspective = vm.graphics->TurtleMode == PerspectiveMode;
    switch (field) {
    case Contact: return utf8(t.penUp != 0 ? text::PenUp : text::PenDown);
    case Width: return QString::number(vm.graphics->penWidth);
    case Style:
        return utf8(vm.graphics->PenMode == PenErase     ? text::StyleErase
                    : vm.graphics->PenMode == PenReverse ? text::StyleReverse
                                                         : text::StyleNormal);
    // Outside perspective mode the heading is the turtle's own, and pitch and roll show 0.00.
    case Heading: return fixed(perspective ? heading3D() : t.heading, 2);
    case Pitch: return fixed(perspective ? pitch3D() : 0.0, 2);
    case Roll: return fixed(perspective ? roll3D() : 0.0, 2);
    case Position:
        return QStringLiteral("%1,%2,%3")
            .arg(fixed(t.position[0], 0), fixed(t.position[1], 0), fixed(t.position[2], 0));
    // Special turtles are shown by their distance from LastOrdinaryTurtle: one numbered 2 above it
    // appears as -2.
    case TurtleNumber:
        return QString::number(isSpecialTurtle(vm.graphics->currentTurtle)
                                   ? LastOrdinaryTurtle - vm.graphics->currentTurtle
                                   : vm.graphics->currentTurtle);
    case Visibility: return utf8(t.shown ? text::Shown : text::Hidden);
    case PenColour: return components(vm.graphics->penColor);
    case FillColour: return components(vm.graphics->fillColor);
    case ScreenColour: return components(vm.graphics->screenColor);
    case Palette: return PaletteMode ? QString::number(0) : utf8(text::NotAvailable);
    case Calls: return QString::number(vm.machine.callCount);
    // Counts 1000 nodes to a block, so 3 blocks show as 3000.
    case Memory: return utf8(text::NodesFormat).arg(vm.memory.blocksAllocated * 1000);
    // Polygons take precedence while some are held; otherwise the lines drawn are counted.
    case Vectors: return QString::number(polygonsHeld() != 0 ? polygonsHeld() : vm.top.linesDrawn);
    case FieldCount: break;
    }
    return {};
}

} // namespace brivel
