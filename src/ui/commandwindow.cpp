// The command window: its controls and layout, the buttons' actions, the history box and console
// output.
#include "ui/commandwindow.h"
#include "core/interpreter.h"
#include "core/session.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include "core/charset.h"
#include "core/frontend.h"
#include "core/toplevel.h"
#include "devices/userwindows.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "graphics/turtle.h"
#include "resources/texts.h"
#include "ui/editor.h"
#include "ui/help.h"
#include "ui/mainwindow.h"
#include "ui/placement.h"

namespace brivel {

// True from the end of the command window's constructor until its destructor starts;
// appendHistoryLine drops lines while it is false.
bool CommanderReady = false;

namespace {

// A typed line, and a line copied from the history, hold at most this many characters.
constexpr int MaxLineLength = 255;

QString fromLocal(std::string_view text) { return QString::fromStdString(toUtf8(text)); }

// The selected text of an edit control, for F1: fewer than 80 characters,
// trailing blanks removed and leading blanks skipped; empty otherwise.
QString helpKeyword(QString selection) {
    // The length is tested before the blanks are trimmed, so a short word selected together with
    // 80 blanks gives an empty keyword.
    if (selection.size() >= 80) return {};
    while (!selection.isEmpty() && selection.back().isSpace())
        selection.chop(1);
    qsizetype start = 0;
    while (start < selection.size() && start < 80 && selection[start].isSpace())
        ++start;
    return selection.mid(start);
}

} // namespace

// --- The input box --------------------------------------------------------

TMyEditboxWindow::TMyEditboxWindow(TMyCommandWindow* owner) : QLineEdit(owner), owner_(owner) {
    // This limit counts the box's own characters; takeInputLine applies it again to the converted
    // bytes.
    setMaxLength(MaxLineLength);
}

// Up hands the focus to the history and F1 opens the help on the selection or, without one, on the
// word at the caret. Both keys still go on to the base class.
void TMyEditboxWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        owner_->history()->setFocus(Qt::OtherFocusReason);
    } else if (event->key() == Qt::Key_F1) {
        ui::showHelpTopic(hasSelectedText() ? helpKeyword(selectedText())
                                            : ui::wordAtCaret(text(), cursorPosition()));
    }
    QLineEdit::keyPressEvent(event);
}

// --- The history box ------------------------------------------------------

TMyListboxWindow::TMyListboxWindow(TMyCommandWindow* owner) : QPlainTextEdit(owner), owner_(owner) {
    setReadOnly(true);
    // Must follow setReadOnly, which sets these flags itself. Keyboard selection gives the
    // read-only box the movable caret that keyPressEvent and caretLine work with.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // With undo on, the document would keep the text that trimming removes.
    setUndoRedoEnabled(false);
}

// text_ is the full history and the widget lags behind it until flush(). The counters describe the
// gap: text_.size() equals shown_ - frontRemoved_ + appended_, and each method that changes text_
// must keep that true.
void TMyListboxWindow::append(const QString& s) {
    text_ += s;
    appended_ += s.size();
    queueFlush();
}

void TMyListboxWindow::removeFront(qsizetype count) {
    count = std::min(count, text_.size());
    if (count <= 0) return;
    text_.remove(0, count);
    // The removal is charged first to text the widget still shows, then to text it has not
    // received. With shown_ 1000, frontRemoved_ 900 and appended_ 300, removing 250 takes the last
    // 100 shown characters and 150 waiting ones, leaving frontRemoved_ 1000 and appended_ 150.
    const qsizetype shownLeft = shown_ - frontRemoved_;
    if (count <= shownLeft) {
        frontRemoved_ += count;
    } else {
        frontRemoved_ = shown_;
        appended_ -= count - shownLeft;
    }
    queueFlush();
}

void TMyListboxWindow::appendLine(const QString& line) {
    // An insertion that does not fit is cut short; the line counts as in
    // only when its line end went in whole. Each failed attempt drops the
    // oldest text; after the last one the whole history goes.
    for (int attempt = 0; attempt < TrimAttempts; ++attempt) {
        // The extra 1 is the line end, which must fit as well.
        if (text_.size() + line.size() + 1 <= Capacity) {
            append(line + QLatin1Char('\n'));
            return;
        }
        removeFront(TrimStep);
    }
    clearAll();
    // The cut keeps the history within Capacity even when this line alone is too long.
    append((line + QLatin1Char('\n')).left(Capacity));
}

void TMyListboxWindow::clearAll() {
    text_.clear();
    // Marks all the shown text as stale, so the next flush replaces the widget's content instead
    // of editing it.
    frontRemoved_ = shown_;
    appended_ = 0;
    queueFlush();
}

void TMyListboxWindow::queueFlush() {
    // During a run the evaluator's pump flushes at its own pace.
    if (flushQueued_ || vm.session.RunDepth > 0) return;
    flushQueued_ = true;
    // The queued call runs once control is back in the event loop, so several lines added in one
    // handler cost one update. With `this` as its context, the call is dropped if the box is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { flush(); }, Qt::QueuedConnection);
}

// Brings the widget level with text_ by editing just the two ends. With 1000 characters shown, 200
// trimmed and 50 added, it deletes positions 0 to 200, inserts the last 50 characters of text_ and
// sets shown_ to 850. A second call with nothing pending returns at once and leaves the caret
// alone.
void TMyListboxWindow::flush() {
    flushQueued_ = false;
    if (frontRemoved_ == 0 && appended_ == 0) return;
    QTextCursor cursor(document());
    // Nothing shown survives, which is also the case at the first flush, when shown_ is 0;
    // appended_ then covers the whole of text_.
    if (frontRemoved_ >= shown_) {
        setPlainText(text_);
    } else {
        if (frontRemoved_ > 0) {
            cursor.setPosition(0);
            cursor.setPosition(int(frontRemoved_), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (appended_ > 0) {
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(text_.right(appended_));
        }
    }
    shown_ = text_.size();
    frontRemoved_ = appended_ = 0;
    // The caret follows the output to the end, as after every insertion.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    ensureCursorVisible();
}

// A flush with pending text moves the caret to the end. Callers that need the user's caret
// position therefore flush before the key or click is handled, so that this one finds nothing to
// do.
QString TMyListboxWindow::caretLine() {
    flush();
    return textCursor().block().text().left(MaxLineLength);
}

void TMyListboxWindow::keyPressEvent(QKeyEvent* event) {
    flush();
    const int key = event->key();
    const bool arrow =
        key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (key == Qt::Key_Down) {
        QTextCursor c = textCursor();
        // characterCount() includes the final paragraph mark, so the last caret position is one
        // less. An empty history has a count of 1, and Down leaves it at once.
        if (c.position() >= document()->characterCount() - 1) {
            owner_->focusInput();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
    // Runs after the base class has moved the caret, so the line copied is the one the arrow key
    // arrived at.
    if (arrow) {
        owner_->copyToInput(caretLine());
    } else if (key == Qt::Key_F1) {
        QTextCursor caret = textCursor();
        ui::showHelpTopic(caret.hasSelection()
                              ? helpKeyword(caret.selectedText())
                              : ui::wordAtCaret(caret.block().text(), caret.positionInBlock()));
    }
}

void TMyListboxWindow::mousePressEvent(QMouseEvent* event) {
    // Pending output goes in before the click is placed; flushed later, it would pull the caret
    // away from the clicked line.
    flush();
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) owner_->copyToInput(caretLine());
}

void TMyListboxWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    flush();
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // An error reported inside a procedure opens that procedure at the line.
    const QTextBlock line = textCursor().block();
    // The neighbouring lines go along with the clicked one; at either end of the history the
    // missing neighbour is an empty text. When a location is opened, the line is not run.
    if (ui::openErrorLocation(line.previous().text(), line.text(), line.next().text())) return;
    owner_->copyToInput(caretLine());
    // Runs what copyToInput has just put in the input box, so the line passes through the same
    // length limit as a typed one.
    owner_->esegui();
}

// --- The command window ---------------------------------------------------

TMyCommandWindow::TMyCommandWindow(TMyWindow* owner, const QRect& mainRect)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      owner_(owner) {
    setWindowTitle(QString::fromUtf8(text::CommandTitle));
    setModal(false);
    QFont dialogFont = font();
    dialogFont.setPointSize(10);
    setFont(dialogFont);
    QFontMetrics metrics(dialogFont);
    // The buttons' size holds the longest caption.
    buttonWidth_ = std::max(72, metrics.horizontalAdvance(QStringLiteral("NoTraccia")) + 18);
    buttonHeight_ = std::max(26, metrics.height() + 12);

    QFont boxFont = ui::commanderFont();
    history_ = new TMyListboxWindow(this);
    history_->setFont(boxFont);
    input_ = new TMyEditboxWindow(this);
    input_->setFont(boxFont);

    buttons_[0] = makeButton(IdEsegui, text::Esegui);
    buttons_[1] = makeButton(IdAlt, text::Alt);
    buttons_[2] = makeButton(IdTraccia, vm.session.GlobalTrace ? text::NoTraccia : text::Traccia);
    buttons_[3] = makeButton(IdPausa, text::Pausa);
    buttons_[4] = makeButton(IdStato, vm.session.StatusOpen ? text::NoStato : text::Stato);
    buttons_[5] = makeButton(IdPasso, vm.session.GlobalStep ? text::NoPasso : text::Passo);
    buttons_[6] = makeButton(IdReimposta, text::Reimposta);
    // Enter in the input box presses Esegui. makeButton turns autoDefault off, so a focused button
    // does not take over that role.
    button(IdEsegui)->setDefault(true);
    connect(button(IdEsegui), &QPushButton::clicked, this, [this] { esegui(); });
    connect(button(IdAlt), &QPushButton::clicked, this, [this] { alt(); });
    connect(button(IdTraccia), &QPushButton::clicked, this, [this] { traccia(); });
    connect(button(IdPausa), &QPushButton::clicked, this, [this] { pausa(); });
    connect(button(IdStato), &QPushButton::clicked, this, [this] { stato(); });
    connect(button(IdPasso), &QPushButton::clicked, this, [this] { passo(); });
    connect(button(IdReimposta), &QPushButton::clicked, this, [this] { reimposta(); });
    setTabOrder(input_, button(IdEsegui));

    // Below the main window, as wide as it, down to the bottom of the work area.
    QRect fallback(mainRect.left(), mainRect.top() + mainRect.height(), mainRect.width(),
                   ui::WorkAreaHeight - mainRect.height());
    // A tall main window can leave little or no height below it; four button heights are the least
    // the fallback gets.
    if (fallback.height() < 4 * buttonHeight_) fallback.setHeight(4 * buttonHeight_);
    // Room for two button columns and a narrow text box, and for three button rows: buttons of 72
    // by 26 give a minimum of 204 by 86.
    const QSize minimum(2 * buttonWidth_ + 60, 3 * buttonHeight_ + 8);
    QRect rect;
    // With FitToWindow set, the place computed from the main window is used and the stored one is
    // not read.
    if (vm.session.FitToWindow) {
        int r[4] = {fallback.left(), fallback.top(), fallback.width(), fallback.height()};
        ui::clampToWorkArea(r[0], r[1], r[2], r[3], minimum);
        rect = QRect(r[0], r[1], r[2], r[3]);
    } else {
        rect = ui::readWindowRect("Finestra Comandi", fallback, minimum);
    }
    setMinimumSize(minimum);
    ui::placeWindow(this, rect);
    layoutControls();
    show();
    // Must come after show(), because focusInput does nothing while the window is hidden.
    focusInput();
    CommanderReady = true;
}

TMyCommandWindow::~TMyCommandWindow() { CommanderReady = false; }

QPushButton* TMyCommandWindow::makeButton(int id, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    // button() finds a button by this property, not by its position in buttons_.
    b->setProperty("commandId", id);
    b->setAutoDefault(false);
    return b;
}

QPushButton* TMyCommandWindow::button(int id) const {
    for (QPushButton* b : buttons_)
        if (b && b->property("commandId").toInt() == id) return b;
    return nullptr;
}

void TMyCommandWindow::layoutControls() {
    // A resize can arrive before the controls exist; there is nothing to place then.
    if (!history_) return;
    const int W = width(), H = height();
    const int bw = buttonWidth_, bh = buttonHeight_;
    // The input box's height, which fixes the bottom row. For a 600 by 200 window with 72 by 26
    // buttons, hi is 28 and the boxes are 446 wide; the history fills y 1 to 165, the input box
    // starts at 167, and the button columns start at 452 and 524.
    const int hi = bh + 2;
    const int boxWidth = std::max(1, W - 2 * bw - 10);
    history_->setGeometry(4, 1, boxWidth, std::max(1, H - hi - 7));
    input_->setGeometry(4, H - hi - 5, boxWidth, bh + 2);
    const int x1 = W - 2 * bw - 4, x2 = W - bw - 4;
    button(IdAlt)->setGeometry(x1, 1, bw, bh);
    button(IdTraccia)->setGeometry(x2, 1, bw, bh);
    button(IdPausa)->setGeometry(x1, bh + 1, bw, bh);
    button(IdStato)->setGeometry(x2, bh + 1, bw, bh);
    button(IdPasso)->setGeometry(x1, 2 * bh + 1, bw, bh);
    button(IdReimposta)->setGeometry(x2, 2 * bh + 1, bw, bh);
    button(IdEsegui)->setGeometry(x1, H - hi - 4, 2 * bw, bh);
}

void TMyCommandWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
}

// Refuses the close request, so the title bar's close button leaves the window open.
void TMyCommandWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// Empties the box before the line is run, so what the user types during the run starts a fresh
// line.
std::string TMyCommandWindow::takeInputLine() {
    std::string line = toLocal(input_->text().toStdString());
    if (line.size() > size_t(MaxLineLength)) line.resize(MaxLineLength);
    input_->clear();
    return line;
}

void TMyCommandWindow::copyToInput(const QString& line) {
    input_->setText(line.left(MaxLineLength));
}

// The line is a local copy, so an Esegui pressed while this one runs can take its own line from
// the box. The hook, if set, is called after the run has returned.
void TMyCommandWindow::esegui() {
    std::string line = takeInputLine();
    runCommandLine(line);
    if (lineRunHook) lineRunHook();
}

// Timers are stopped before the halt is asked for; the service may be unset, hence the test.
void TMyCommandWindow::alt() {
    if (vm.services.stopTimers) vm.services.stopTimers();
    focusInput();
    askHalt();
}

void TMyCommandWindow::pausa() {
    focusInput();
    askPause();
}

// The toggle changes the session flag and syncCaptions then reads it, so the order matters.
void TMyCommandWindow::passo() {
    toggleGlobalStep();
    syncCaptions();
    focusInput();
}

void TMyCommandWindow::traccia() {
    toggleGlobalTrace();
    syncCaptions();
    focusInput();
}

// Like every button, Stato gives the focus back to the input box, so that
// the next key typed goes into the line and not to the button.
void TMyCommandWindow::stato() {
    if (vm.session.StatusOpen) owner_->closeStatus();
    else owner_->openStatus();
    focusInput();
}

void TMyCommandWindow::reimposta() {
    clearGraphics(true, true);
    removeAllUserObjects();
    focusInput();
}

// Captions are derived from the session's flags and name what a press would do next: while tracing
// is on, the button reads NoTraccia. Text that already matches is not set again.
void TMyCommandWindow::syncCaptions() {
    QString step = QString::fromUtf8(vm.session.GlobalStep ? text::NoPasso : text::Passo);
    QString trace = QString::fromUtf8(vm.session.GlobalTrace ? text::NoTraccia : text::Traccia);
    if (button(IdPasso)->text() != step) button(IdPasso)->setText(step);
    if (button(IdTraccia)->text() != trace) button(IdTraccia)->setText(trace);
}

void TMyCommandWindow::setStatusCaption(bool open) {
    button(IdStato)->setText(QString::fromUtf8(open ? text::NoStato : text::Stato));
}

void TMyCommandWindow::focusInput() {
    if (!isVisible()) return;
    // Setting the focus inside an inactive window does not bring the keyboard to it, so the window
    // is activated first.
    if (!isActiveWindow()) activateWindow();
    input_->setFocus(Qt::OtherFocusReason);
}

void TMyCommandWindow::appendHistoryLine(std::string_view line) {
    if (!CommanderReady) return;
    history_->appendLine(fromLocal(line));
}

void TMyCommandWindow::clearHistory() { history_->clearAll(); }

// Adds a line to the history at each line feed and keeps the unfinished rest in pending_ for the
// next call: "ab" followed by "c\nd" adds "abc" and holds "d".
void TMyCommandWindow::writeConsoleChars(std::string_view text) {
    for (;;) {
        size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            pending_.append(text);
            return;
        }
        pending_.append(text.substr(0, nl));
        appendHistoryLine(pending_);
        pending_.clear();
        text.remove_prefix(nl + 1);
    }
}

// Unlike writeConsoleChars, this leaves nothing pending. With "x" held, "a\nb" adds "xa" and "b";
// with nothing held, "a\n" adds "a" and an empty line.
void TMyCommandWindow::writeConsoleText(std::string_view text) {
    pending_.append(text);
    // This view points into pending_, which must stay unchanged until the last line has been
    // added; that is why it is cleared at the very end.
    std::string_view all = pending_;
    for (;;) {
        size_t nl = all.find('\n');
        if (nl == std::string_view::npos) break;
        appendHistoryLine(all.substr(0, nl));
        all.remove_prefix(nl + 1);
    }
    // What follows the last line feed ends a line too, even when empty.
    appendHistoryLine(all);
    pending_.clear();
}

void TMyCommandWindow::flush() { history_->flush(); }

void TMyCommandWindow::saveRect() {
    // A minimized window is skipped, which keeps the place stored earlier. The name must match the
    // one the constructor reads.
    if (!isMinimized()) ui::writeWindowRect("Finestra Comandi", this);
}

} // namespace brivel
