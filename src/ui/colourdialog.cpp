// The colour dialog and the swatch controls.
#include "ui/colourdialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/interpreter.h"
#include "graphics/pen.h"
#include "graphics/state.h"
#include "graphics/statusfields.h"
#include "resources/texts.h"

namespace brivel::ui {

namespace {

// The ready-made colours, left to right.
constexpr ColourValue ReadyColours[8] = {
    rgbColour(0, 0, 0),   rgbColour(255, 255, 255), rgbColour(255, 0, 0),   rgbColour(0, 255, 0),
    rgbColour(0, 0, 255), rgbColour(0, 255, 255),   rgbColour(255, 0, 255), rgbColour(255, 255, 0),
};

// The order matters: index i labels the bar with id IdRed + i and matches the red, green, blue
// order that setBars and barMoved use.
const char* const BarLabels[3] = {"Rosso", "Verde", "Blu"};

} // namespace

QFont dialogFont(int points) {
    QFont font(QStringLiteral("Sans Serif"), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFrame* addFramedArea(QDialog* dialog, QVBoxLayout* layout) {
    auto* frame = new QFrame(dialog);
    frame->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(frame);
    return frame;
}

QScrollBar* makeBar(QWidget* parent, int id, int minimum, int maximum, int pageStep) {
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(QString::number(id));
    bar->setRange(minimum, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(pageStep);
    // A scroll bar takes no keyboard focus by default; without this the tab order and the arrow
    // keys would not reach it.
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setInvertedControls(false);
    bar->setMinimumWidth(200);
    return bar;
}

QDialogButtonBox* addOkCancel(QDialog* dialog, QVBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole);
    // The colour dialog finds the two buttons again by these names to set its tab order, so a
    // change here must be made there too.
    ok->setObjectName(QStringLiteral("1"));
    cancel->setObjectName(QStringLiteral("2"));
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

TSwatch::TSwatch(int id, uint32_t value, QWidget* parent)
    : QWidget(parent), id_(id), value_(value) {
    setObjectName(QString::number(id));
    setMinimumSize(24, 24);
}

// Emits no signal, so the dialog can call it from its own click and scroll handlers without
// setting them off again.
void TSwatch::setValue(uint32_t value) {
    value_ = value;
    update();
}

void TSwatch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT clicked(id_);
    QWidget::mousePressEvent(event);
}

void TColorControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ColourValue c = value();
    p.fillRect(rect(), QColor(redOf(c), greenOf(c), blueOf(c)));
    // A thin frame, so that a swatch of the dialog's own colour still shows.
    p.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -1: a
    // 24 by 24 swatch is framed on pixels 0 to 23.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TColorDialog::TColorDialog(QWidget* parent, ColourValue& colour, const QString& title)
    : QDialog(parent), colour_(colour) {
    // colour_ refers to the caller's variable, which must outlive the dialog; it is read here for
    // the preview and written in accept().
    setWindowTitle(title);
    setFont(dialogFont(10));
    auto* layout = new QVBoxLayout(this);
    auto framed = [this, layout] { return addFramedArea(this, layout); };

    QFrame* top = framed();
    auto* topLayout = new QHBoxLayout(top);
    // Keeps the three colour bytes and drops whatever the top byte holds.
    preview_ = new TColorControl(IdPreview, colour & 0xFFFFFF, top);
    preview_->setMinimumSize(160, 48);
    topLayout->addWidget(preview_);

    QFrame* middle = framed();
    auto* row = new QHBoxLayout(middle);
    for (int i = 0; i < 8; ++i) {
        swatches_[i] = new TColorControl(IdFirstSwatch + i, ReadyColours[i], middle);
        row->addWidget(swatches_[i]);
        // The preview takes the swatch's value directly and the bars follow it silently, so
        // barMoved does not run for a click.
        connect(swatches_[i], &TSwatch::clicked, this, [this](int id) {
            const ColourValue c = swatch(id)->value();
            preview_->setValue(c);
            setBars(c);
        });
    }

    QFrame* bottom = framed();
    auto* grid = new QGridLayout(bottom);
    for (int i = 0; i < 3; ++i) {
        QScrollBar* bar = makeBar(bottom, IdRed + i, 0, 255, 16);
        auto* label = new QLabel(QString::fromUtf8(BarLabels[i]), bottom);
        label->setBuddy(bar);
        grid->addWidget(label, i, 0);
        grid->addWidget(bar, i, 1);
        bars_[i] = bar;
        // The end of a scroll: a step, or the thumb let go.
        connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
            // valueChanged also fires while the thumb is dragged; those changes are skipped here,
            // and the sliderReleased connection below brings the preview up to date once.
            if (!bar->isSliderDown()) barMoved();
        });
        connect(bar, &QScrollBar::sliderReleased, this, [this] { barMoved(); });
    }

    QDialogButtonBox* buttons = addOkCancel(this, layout);
    auto* ok = buttons->findChild<QPushButton*>(QStringLiteral("1"));
    auto* cancel = buttons->findChild<QPushButton*>(QStringLiteral("2"));
    setTabOrder(bars_[0], bars_[1]);
    setTabOrder(bars_[1], bars_[2]);
    setTabOrder(bars_[2], ok);
    setTabOrder(ok, cancel);
    // The bars start at 0, so they are brought to the initial colour here; as setBars is silent,
    // the preview keeps its value.
    setBars(preview_->value());
    bars_[0]->setFocus();
}

// Maps an id to its control: 1039 is the preview, 1042 gives swatches_[2], the red one, and an id
// outside 1039..1047 gives null.
TColorControl* TColorDialog::swatch(int id) const {
    if (id == IdPreview) return preview_;
    if (id >= IdFirstSwatch && id < IdFirstSwatch + 8) return swatches_[id - IdFirstSwatch];
    return nullptr;
}

QScrollBar* TColorDialog::bar(int id) const {
    return id >= IdRed && id <= IdBlue ? bars_[id - IdRed] : nullptr;
}

ColourValue TColorDialog::previewColour() const { return preview_->value(); }

void TColorDialog::setBars(ColourValue c) {
    const int parts[3] = {redOf(c), greenOf(c), blueOf(c)};
    for (int i = 0; i < 3; ++i) {
        // Without the blocker each setValue that changes a bar would call barMoved, which would
        // put a mix of new and old parts into the preview. Going from black to cyan, for example,
        // would pass through green.
        QSignalBlocker quiet(bars_[i]);
        bars_[i]->setValue(parts[i]);
    }
}

// Rebuilds the whole colour from the three bars, so they must agree with the preview before one of
// them moves; setBars sees to that after a swatch click.
void TColorDialog::barMoved() {
    preview_->setValue(rgbColour(bars_[0]->value(), bars_[1]->value(), bars_[2]->value()));
}

// The one place where the caller's colour is written; a dialog closed by Annulla does not come
// here and leaves it as it was.
void TColorDialog::accept() {
    colour_ = preview_->value();
    QDialog::accept();
}

bool chooseColour(QWidget* owner, const QString& title, ColourValue& colour) {
    TColorDialog dialog(owner, colour, title);
    return dialog.exec() == QDialog::Accepted;
}

namespace {

// Works on a copy, so the drawing's colour stays as it is until OK. The setter runs before the
// status field is refreshed, so that the field can show the new colour.
void editColour(QWidget* owner, const char* title, ColourValue start,
                void (*apply)(int32_t, int32_t, int32_t), StatusField field) {
    ColourValue c = start;
    if (!chooseColour(owner, QString::fromUtf8(title), c)) return;
    apply(redOf(c), greenOf(c), blueOf(c));
    refreshStatusField(field);
}

} // namespace

void editPenColour(QWidget* owner) {
    editColour(owner, text::PenColourTitle, vm.graphics->penColor, setPenColor,
               StatusField::PenColour);
}

void editFillColour(QWidget* owner) {
    editColour(owner, text::FillColourTitle, vm.graphics->fillColor, setFillColor,
               StatusField::FillColour);
}

void editScreenColour(QWidget* owner) {
    editColour(owner, text::ScreenColourTitle, vm.graphics->screenColor, setScreenColor,
               StatusField::ScreenColour);
}

} // namespace brivel::ui
