// The widgets of Logo-made windows, dialogs and controls, their modal runs, and the ready-made
// pick-list and file dialogs.
#include "ui/userwindows.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/charset.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "ui/mainwindow.h"

namespace brivel {

// Gives the interpreter's user objects their Qt widgets and carries changes both ways. created
// makes a widget and files it in widgets_ under the object's name; changed copies one aspect of
// the object to it through sync; removed takes it out again. In the other direction the widgets'
// signals call the core's functions with that name, and the muted_ count keeps the program's own
// writes from coming back as user actions. runDialog waits in a nested event loop recorded in
// modal_, while eventFilter withholds input from the windows behind it, until endDialog or a halt
// quits the loop. The ready-made choosers first ask userDialogHooks.
UserDialogHooks userDialogHooks;

namespace {

// How often a modal run looks for a halt request.
constexpr int HaltCheckMs = 50;

// Object names and texts are in the local character set and widgets hold Unicode, so text is
// converted at each crossing, here and in toLocalText.
QString fromLocal(std::string_view text) { return QString::fromStdString(toUtf8(text)); }
std::string toLocalText(const QString& text) { return toLocal(text.toStdString()); }

// A simple combo box: the edit line above the list, which is always shown.
class TMxComboBox : public QWidget {
public:
    explicit TMxComboBox(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        edit = new QLineEdit(this);
        list = new QListWidget(this);
        layout->addWidget(edit);
        // The stretch gives the list all the height the edit line leaves.
        layout->addWidget(list, 1);
    }
    QLineEdit* edit;
    QListWidget* list;
};

// Null for a widget that has no list, so callers must test the result. TMxComboBox has no
// Q_OBJECT, which qobject_cast would need, hence the dynamic_cast.
QListWidget* listOf(QWidget* w) {
    if (auto* combo = dynamic_cast<TMxComboBox*>(w)) return combo->list;
    return qobject_cast<QListWidget*>(w);
}

// The available area of the screen the main window is on.
QRect screenArea(QWidget* w) {
    QScreen* screen = w && w->screen() ? w->screen() : QApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Takes mixed int and int64_t arguments, which std::clamp itself would not accept. lo must not
// exceed hi.
int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return std::clamp(v, lo, hi); }

} // namespace

// --- TMxWindow --------------------------------------------------------------

TMxWindow::TMxWindow(QWidget* owner, bool dialog)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(dialog ? QStringLiteral("TMxDialog") : QStringLiteral("TMxWindow"));
    setSizeGripEnabled(false);
}

// A close request from the window system is refused; the deletion begun in removed does not come
// this way.
void TMxWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// --- TMyUserWindows -----------------------------------------------------------

TMyUserWindows::TMyUserWindows(TMyWindow* main) : QObject(main), main_(main) {}

// The filter is installed just while modal_ holds a run, so the same test decides whether to
// remove it.
TMyUserWindows::~TMyUserWindows() {
    for (ModalRun& run : modal_)
        run.loop->quit();
    if (!modal_.empty()) qApp->removeEventFilter(this);
    forgetAllUserObjects();
}

// The size of a dialog unit's base: x is the average letter width, rounded, and y the font height.
// If the 52 letters measure 364 pixels, 364 / 26 = 14 and (14 + 1) / 2 gives 7. Neither result is
// below 1.
void TMyUserWindows::baseUnits(int& x, int& y) {
    QFontMetrics metrics(QApplication::font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    x = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    y = std::max(1, metrics.height());
}

// Null for an unknown name, and also when the widget has meanwhile been destroyed, for instance
// along with its parent.
QWidget* TMyUserWindows::widget(const std::string& name) const {
    auto it = widgets_.find(name);
    return it == widgets_.end() ? nullptr : it->second.data();
}

// The handlers capture a copy of the name, not the object, because they can run long after this
// reference has ended. Null for kind None.
QWidget* TMyUserWindows::makeWidget(const UserObject& object, QWidget* parent) {
    const std::string name = object.name;
    switch (object.kind) {
    case UserKind::Window:
    case UserKind::Dialog: return new TMxWindow(parent, object.kind == UserKind::Dialog);
    case UserKind::Static: {
        auto* label = new QLabel(parent);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case UserKind::ListBox: {
        auto* list = new QListWidget(parent);
        // The signal also fires when sync changes the row, hence the test of muted_.
        connect(list, &QListWidget::currentRowChanged, this, [this, name](int row) {
            if (!muted_) userSelectedItem(name, row);
        });
        return list;
    }
    case UserKind::ComboBox: {
        auto* combo = new TMxComboBox(parent);
        QLineEdit* edit = combo->edit;
        connect(combo->list, &QListWidget::currentRowChanged, this, [this, name, combo](int row) {
            if (muted_) return;
            userSelectedItem(name, row);
            // The object is looked up again because the call before may have changed or removed
            // it. Its text then goes into the edit line, muted.
            if (const UserObject* o = findUserObject(name)) {
                ++muted_;
                combo->edit->setText(fromLocal(o->text));
                --muted_;
            }
        });
        connect(edit, &QLineEdit::textEdited, this, [this, name](const QString& text) {
            if (!muted_) userEditedCombo(name, toLocalText(text));
        });
        return combo;
    }
    case UserKind::Button: {
        auto* button = new QPushButton(parent);
        // Inside a QDialog a push button is auto-default, and Enter would press it.
        button->setAutoDefault(false);
        // Needs no muted_ test: setting a button's text or tick from the program does not emit
        // clicked.
        connect(button, &QPushButton::clicked, this, [name] { userClickedButton(name); });
        return button;
    }
    case UserKind::ScrollBar: {
        auto* bar = new QScrollBar(parent);
        // setRange and setValue emit this signal too, so the program's own updates have to be
        // muted.
        connect(bar, &QScrollBar::valueChanged, this, [this, name](int value) {
            if (!muted_) userMovedScrollBar(name, value);
        });
        return bar;
    }
    case UserKind::GroupBox: return new QGroupBox(parent);
    case UserKind::RadioButton: {
        auto* radio = new QRadioButton(parent);
        // Left on, Qt would untick the neighbouring buttons by itself without any clicked signal,
        // and their objects would not learn of it.
        radio->setAutoExclusive(false);
        connect(radio, &QRadioButton::clicked, this, [radio, name] {
            // A click ticks it, even when it was ticked.
            radio->setChecked(true);
            userTicked(name, true);
        });
        return radio;
    }
    case UserKind::CheckBox: {
        auto* box = new QCheckBox(parent);
        connect(box, &QCheckBox::clicked, this, [name](bool on) { userTicked(name, on); });
        return box;
    }
    case UserKind::None: break;
    }
    return nullptr;
}

// Works in 64 bits so that large Logo coordinates do not overflow before they are clamped.
void TMyUserWindows::place(QWidget* w, const UserObject& object) {
    const QRect screen = screenArea(main_);
    const int64_t maxW = std::max(1, screen.width()), maxH = std::max(1, screen.height());
    int64_t left, top, width, height;
    if (object.onScreen) {
        const QPoint s = main_->view()->scrollPosition();
        // The Logo origin is the middle of the drawing and y grows upwards. In a drawing of 1000
        // by 800, unscrolled, the point 10,20 lands at 510,380.
        left = int64_t(object.x) + vm.session.DrawingWidth / 2 - s.x();
        top = int64_t(vm.session.DrawingHeight / 2) - object.y - s.y();
        width = object.width;
        height = object.height;
    } else {
        int bx, by;
        baseUnits(bx, by);
        // Dialog units: a quarter of the base width and an eighth of the base height. With a base
        // of 7 by 16, x 40 becomes 70 pixels and y 16 becomes 32.
        left = int64_t(object.x) * bx / 4;
        top = int64_t(object.y) * by / 8;
        width = int64_t(object.width) * bx / 4;
        height = int64_t(object.height) * by / 8;
    }
    // Must come before the position is clamped: a window no larger than the screen keeps the upper
    // limits there from falling below the lower ones.
    width = clampTo(width, 0, maxW);
    height = clampTo(height, 0, maxH);
    if (object.kind == UserKind::ScrollBar) {
        auto* bar = static_cast<QScrollBar*>(w);
        const int thickness = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
        // The longer side decides the direction, a square counting as vertical; the shorter side
        // is replaced by the style's own thickness.
        if (height < width) {
            bar->setOrientation(Qt::Horizontal);
            height = thickness;
        } else {
            bar->setOrientation(Qt::Vertical);
            width = thickness;
        }
    }
    if (w->isWindow()) {
        // On the desktop, inside the available area.
        left = clampTo(left + screen.left(), screen.left(), screen.right() - width + 1);
        // On a screen whose last row is 1079, a window 300 high can start no lower than 780.
        top = clampTo(top + screen.top(), screen.top(), screen.bottom() - height + 1);
    } else {
        // Controls may lie outside their parent, but only within bounds that fit an int again.
        left = clampTo(left, -maxW, 2 * maxW);
        top = clampTo(top, -maxH, 2 * maxH);
    }
    if (w->isWindow()) {
        w->resize(int(std::max<int64_t>(width, 1)), int(std::max<int64_t>(height, 1)));
        w->move(int(left), int(top));
    } else {
        w->setGeometry(int(left), int(top), int(width), int(height));
    }
}

// Windows and dialogs belong to their owner's widget or else the main window, and controls on the
// drawing to its viewport. Other controls need their parent's widget, and without it nothing is
// made.
void TMyUserWindows::created(const UserObject& object) {
    QWidget* parent;
    if (object.kind == UserKind::Window || object.kind == UserKind::Dialog) {
        QWidget* owner = object.hasOwner ? widget(object.owner) : nullptr;
        parent = owner ? owner : static_cast<QWidget*>(main_);
    } else if (object.onScreen) {
        parent = main_->view()->viewport();
    } else {
        parent = widget(object.parent);
        if (!parent) return;
    }
    QWidget* w = makeWidget(object, parent);
    if (!w) return;
    w->setObjectName(fromLocal(object.name));
    widgets_[object.name] = w;
    // Placing and filling the widget emit signals that would otherwise run as user actions.
    ++muted_;
    place(w, object);
    // The -1 is a filler: only the item changes use the index.
    sync(w, object, UserChange::Text, -1);
    if (object.kind == UserKind::ScrollBar) sync(w, object, UserChange::Scroll, -1);
    // Goes behind its siblings so that it does not cover controls made before it.
    if (object.kind == UserKind::GroupBox) w->lower();
    --muted_;
    // A child added to a parent already on screen stays hidden until shown. Windows wait for
    // UserChange::Shown or runDialog.
    if (!w->isWindow()) w->show();
}

// Copies one aspect from object to widget; callers raise muted_ around it. The object must already
// hold the new state, since nothing but the index comes from elsewhere.
void TMyUserWindows::sync(QWidget* w, const UserObject& object, UserChange change, int index) {
    const QString text = fromLocal(object.text);
    switch (change) {
    case UserChange::Shown:
        w->show();
        w->raise();
        w->activateWindow();
        break;
    case UserChange::Text:
        if (w->isWindow()) w->setWindowTitle(text);
        else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
        else if (auto* combo = dynamic_cast<TMxComboBox*>(w)) combo->edit->setText(text);
        break;
    case UserChange::ItemAdded:
        // The new item is read from the object, so it must have been added there first.
        if (QListWidget* list = listOf(w); list && index >= 0 && index < (int)object.items.size())
            list->insertItem(index, fromLocal(object.items[size_t(index)]));
        break;
    case UserChange::ItemRemoved:
        // Checked against the widget's list, which still has the item. takeItem hands over
        // ownership, hence the delete.
        if (QListWidget* list = listOf(w); list && index >= 0 && index < list->count())
            delete list->takeItem(index);
        break;
    case UserChange::Selection:
        if (QListWidget* list = listOf(w)) {
            list->setCurrentRow(object.selection);
            // Row -1 leaves no current item; the highlight is cleared as well.
            if (object.selection < 0) list->clearSelection();
        }
        if (auto* combo = dynamic_cast<TMxComboBox*>(w)) combo->edit->setText(text);
        break;
    case UserChange::Checked:
        if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setChecked(object.checked);
        break;
    case UserChange::Scroll:
        if (auto* bar = qobject_cast<QScrollBar*>(w)) {
            // The range goes first because setValue clamps to it: under Qt's initial 0 to 99, a
            // position of 150 would end up as 99.
            bar->setRange(object.low, object.high);
            bar->setValue(object.position);
        }
        break;
    }
}

void TMyUserWindows::changed(const UserObject& object, UserChange change, int index) {
    QWidget* w = widget(object.name);
    if (!w) return;
    // A count rather than a flag, so muted stretches can nest.
    ++muted_;
    sync(w, object, change, index);
    --muted_;
}

void TMyUserWindows::removed(const UserObject& object) {
    auto it = widgets_.find(object.name);
    if (it == widgets_.end()) return;
    // Copied before the erase destroys the entry. With the entry gone at once, the name can be
    // used for a new object while the old widget awaits deletion.
    QPointer<QWidget> w = it->second;
    widgets_.erase(it);
    if (!w) return;
    // The widget may be the one whose click is running these instructions:
    // it goes once control is back in the event loop.
    w->hide();
    w->deleteLater();
}

// Only the innermost dialog counts. Windows whose parent chain leads to it stay usable; the main
// window and the other Logo-made windows are blocked, an outer waiting dialog among them. Windows
// of other classes, such as the choosers' boxes, are let through.
bool TMyUserWindows::blocked(QWidget* window) const {
    if (modal_.empty() || !window) return false;
    QWidget* dialog = modal_.back().dialog;
    for (QWidget* w = window; w; w = w->parentWidget())
        if (w == dialog) return false;
    if (window == main_) return true;
    return dynamic_cast<TMxWindow*>(window) != nullptr;
}

// Sees the events of the whole application. Returning true swallows one; painting, timers and the
// rest pass, so blocked windows still redraw.
bool TMyUserWindows::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        // Other objects, such as Qt's native window objects, also receive input events; these pass
        // and are judged when they reach a widget.
        if (watched->isWidgetType() && blocked(static_cast<QWidget*>(watched)->window()))
            return true;
        break;
    default: break;
    }
    return false;
}

// Returns only when the dialog's loop has ended. Runs can nest, each with its own loop on the
// stack and an entry in modal_.
void TMyUserWindows::runDialog(const UserObject& dialog) {
    QPointer<QWidget> w = widget(dialog.name);
    if (!w) return;
    QEventLoop loop;
    if (modal_.empty()) qApp->installEventFilter(this);
    modal_.push_back({dialog.name, w, &loop});
    w->show();
    w->raise();
    w->activateWindow();
    QTimer check;
    check.setInterval(HaltCheckMs);
    // A halt asked for while the dialog only waits ends it; one asked for
    // while a control's instructions run is theirs.
    const int depth = vm.session.RunDepth;
    connect(&check, &QTimer::timeout, &loop, [&loop, depth, this] {
        if ((vm.session.HaltPending && vm.session.RunDepth == depth) || !main_ || main_->closed())
            loop.quit();
    });
    check.start();
    loop.exec();
    // Found by the loop's address, which belongs to this run alone, whereas a name may occur
    // twice. The entry must go before the loop does, as others call quit through it.
    for (size_t i = modal_.size(); i-- > 0;)
        if (modal_[i].loop == &loop) modal_.erase(modal_.begin() + long(i));
    if (modal_.empty()) qApp->removeEventFilter(this);
}

// quit only asks the loop to end: runDialog returns once control is back in it, and an outer run
// waits for those inside it.
void TMyUserWindows::endDialog(const UserObject& dialog) {
    for (ModalRun& run : modal_)
        if (run.name == dialog.name) run.loop->quit();
}

// Gives the chosen row, counted from 0, or -1 when cancelled. OK stays disabled until a row is
// current.
int TMyUserWindows::chooseItem(const QString& caption, const QStringList& items) {
    if (userDialogHooks.chooseItem) return userDialogHooks.chooseItem(caption, items);
    QDialog box(QApplication::activeWindow() ? QApplication::activeWindow() : main_);
    box.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&box);
    auto* list = new QListWidget(&box);
    list->addItems(items);
    auto* buttons = new QDialogButtonBox(&box);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    ok->setEnabled(false);
    connect(list, &QListWidget::currentRowChanged, ok, [ok](int row) { ok->setEnabled(row >= 0); });
    connect(list, &QListWidget::itemDoubleClicked, &box, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (box.exec() != QDialog::Accepted) return -1;
    return list->currentRow();
}

bool TMyUserWindows::chooseFile(bool save, const QString& initial, QString& path) {
    if (userDialogHooks.chooseFile) return userDialogHooks.chooseFile(save, initial, path);
    const QString filter = QStringLiteral("Tutti i file (*)");
    QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : main_;
    // A cancelled dialog yields an empty string, so path is overwritten even when the result is
    // false.
    path = save ? QFileDialog::getSaveFileName(owner, QString(), initial, filter)
                : QFileDialog::getOpenFileName(owner, QString(), initial, filter);
    return !path.isEmpty();
}

// Qt stacks override cursors, so repeated calls with the same value are skipped; each cursor set
// is thus matched by one restore.
void TMyUserWindows::setWaitCursor(bool wait) {
    if (wait == waitCursor_) return;
    waitCursor_ = wait;
    if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

} // namespace brivel
