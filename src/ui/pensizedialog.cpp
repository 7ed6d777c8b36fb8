// The pen-size dialog and its swatches.
#include "ui/pensizedialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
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

// Lets the user pick a pen width and hands it back only on OK. The preview swatch holds the
// current choice: clicks on the ready-made swatches and movements of the bar both write to it, and
// accept() copies it through a reference into the caller's variable. The bar merely follows,
// clamped to its range, so it must never be read as the result.
constexpr int32_t ReadyWidths[8] = {1, 2, 3, 4, 6, 8, 16, 32};
constexpr int MinWidth = 1, MaxWidth = 32;

} // namespace

void TSizeControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Capping the line at twice the height keeps a huge value within int and still blackens the
    // whole swatch: at height 40 a value of 100 gives w = 80 and y = 20, so the line runs from -20
    // to 60.
    const int w = int(std::min<uint32_t>(value(), uint32_t(height()) * 2));
    if (w > 0) {
        const int y = height() / 2;
        p.fillRect(QRect(0, y - w / 2, width(), w), Qt::black);
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TSizeDialog::TSizeDialog(QWidget* parent, int32_t& width, const QString& title)
    : QDialog(parent), width_(width) {
    setWindowTitle(title);
    setFont(dialogFont(10));
    auto* layout = new QVBoxLayout(this);
    auto framed = [this, layout] { return addFramedArea(this, layout); };

    QFrame* top = framed();
    auto* topLayout = new QHBoxLayout(top);
    // The swatch value is unsigned, so a negative width starts as 0, for which no line is painted.
    preview_ = new TSizeControl(IdPreview, uint32_t(std::max(width, 0)), top);
    preview_->setMinimumSize(160, 48);
    topLayout->addWidget(preview_);

    QFrame* middle = framed();
    auto* row = new QHBoxLayout(middle);
    for (int i = 0; i < 8; ++i) {
        swatches_[i] = new TSizeControl(IdFirstSwatch + i, uint32_t(ReadyWidths[i]), middle);
        swatches_[i]->setMinimumSize(32, 40);
        row->addWidget(swatches_[i]);
        connect(swatches_[i], &TSwatch::clicked, this, [this](int id) {
            const int32_t w = int32_t(swatch(id)->value());
            preview_->setValue(uint32_t(w));
            setBar(w);
        });
    }

    QFrame* bottom = framed();
    auto* barRow = new QHBoxLayout(bottom);
    bar_ = makeBar(bottom, IdBar, MinWidth, MaxWidth, 4);
    auto* label = new QLabel(QString::fromUtf8(text::PenSizeBar), bottom);
    label->setBuddy(bar_);
    barRow->addWidget(label);
    barRow->addWidget(bar_);
    auto moved = [this] { preview_->setValue(uint32_t(bar_->value())); };
    connect(bar_, &QScrollBar::valueChanged, this, [this, moved] {
        // While the slider is dragged its value changes are ignored and sliderReleased delivers
        // the final one; arrow and page steps have no drag and take effect here at once.
        if (!bar_->isSliderDown()) moved();
    });
    connect(bar_, &QScrollBar::sliderReleased, this, moved);

    QDialogButtonBox* buttons = addOkCancel(this, layout);
    auto* ok = buttons->findChild<QPushButton*>(QStringLiteral("1"));
    auto* cancel = buttons->findChild<QPushButton*>(QStringLiteral("2"));
    setTabOrder(bar_, ok);
    setTabOrder(ok, cancel);
    setBar(width);
    bar_->setFocus();
}

TSizeControl* TSizeDialog::swatch(int id) const {
    if (id == IdPreview) return preview_;
    if (id >= IdFirstSwatch && id < IdFirstSwatch + 8) return swatches_[id - IdFirstSwatch];
    return nullptr;
}

void TSizeDialog::setBar(int32_t width) {
    // Without the blocker the clamped value would come back through valueChanged and overwrite the
    // preview: a width of 100 puts the bar at 32, and the preview must stay at 100.
    QSignalBlocker quiet(bar_);
    bar_->setValue(std::clamp<int32_t>(width, MinWidth, MaxWidth));
}

void TSizeDialog::accept() {
    // This is the one place that writes the caller's variable, so cancelling leaves it as it was.
    // The reference must outlive the dialog.
    width_ = int32_t(preview_->value());
    QDialog::accept();
}

bool choosePenWidth(QWidget* owner, const QString& title, int32_t& width) {
    TSizeDialog dialog(owner, width, title);
    return dialog.exec() == QDialog::Accepted;
}

void editPenWidth(QWidget* owner) {
    // The dialog edits a copy, so the pen itself changes only through setPenWidth after OK.
    int32_t w = vm.graphics->penWidth;
    if (!choosePenWidth(owner, QString::fromUtf8(text::PenSizeTitle), w)) return;
    setPenWidth(w);
    refreshStatusField(StatusField::Width);
}

} // namespace brivel::ui
