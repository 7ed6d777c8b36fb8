// The workspace editor: the text window, its commands, find and replace, printing, its font and
// the reload when it closes.
#include "ui/editor.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/charset.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/session.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "data/editing.h"
#include "data/state.h"
#include "data/workspace.h"
#include "devices/events.h"
#include "resources/menus.h"
#include "resources/texts.h"
#include "ui/app.h"
#include "ui/choosers.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/help.h"
#include "ui/highlighter.h"
#include "ui/mainwindow.h"
#include "ui/menus.h"
#include "ui/placement.h"
#include "ui/printing.h"

namespace brivel {

// Runs a text file through an editing session. openEditorFile() makes sure the file has content,
// then the window's constructor reads it, and menu choices arrive as numbers in command(). Closing
// may save first; closeEvent() then hides the window and afterClose() either queues the closing
// instructions or reloads the edited definitions, and a failed reload can open a fresh editor. The
// order save, hide, reload matters, because the reload must find the text on disk and no editor on
// screen. The last functions serve callers outside the window: they find the editor, prepare
// selected lines for running and jump to a reported error.
EditorHooks editorHooks;

namespace {

constexpr int SearchTextLimit = 80;
// Exclusive: a selection of 79 characters is looked up, one of 80 is not.
constexpr int HelpSelectionLimit = 80;

QString utf8(const char* text) { return QString::fromUtf8(text); }

Answer ask(QWidget* owner, const char* caption, const QString& text, Buttons buttons) {
    return ui::messageBox(owner, utf8(caption), text, buttons);
}

// Text from a file: UTF-8 when it is valid UTF-8, else the 8-bit set; line
// ends become line feeds.
QString decodeText(const QByteArray& bytes, bool& utf8File) {
    const QString decoded = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 decode to a replacement character, so encoding again gives
    // different bytes. A lone E8, for example, comes back as three bytes and the test fails. The
    // result is also kept for save(), which writes the file in the encoding it was read in.
    utf8File = decoded.toUtf8() == bytes;
    QString text = utf8File ? decoded : QString::fromStdString(toUtf8(bytes.toStdString()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// The find and replace dialogs: "Cerca" with its search text and case box,
// "Sostituisci" with the replace text and the two replace boxes as well.
bool searchDialog(QWidget* owner, SearchSettings& s, bool replace) {
    if (editorHooks.searchDialog) return editorHooks.searchDialog(s, replace);
    QDialog dialog(owner);
    dialog.setWindowTitle(utf8(replace ? "Sostituisci" : "Cerca"));
    auto* form = new QFormLayout;
    auto* find = new QLineEdit(s.findText);
    find->setMaxLength(SearchTextLimit);
    form->addRow(utf8("&Cerca:"), find);
    // This pointer and the two check boxes below stay null for a plain search, so they may be used
    // only under `replace`.
    QLineEdit* with = nullptr;
    if (replace) {
        with = new QLineEdit(s.replaceText);
        with->setMaxLength(SearchTextLimit);
        form->addRow(utf8("&Sostituisci con:"), with);
    }
    auto* matchCase = new QCheckBox(utf8("&Maiuscole"));
    matchCase->setChecked(s.caseSensitive);
    form->addRow(matchCase);
    QCheckBox* all = nullptr;
    QCheckBox* prompt = nullptr;
    if (replace) {
        all = new QCheckBox(utf8("&Tutte le occorrenze"));
        all->setChecked(s.replaceAll);
        prompt = new QCheckBox(utf8("&Chiedi"));
        prompt->setChecked(s.promptOnReplace);
        form->addRow(all);
        form->addRow(prompt);
    }
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(utf8("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(utf8("&Annulla"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    // The fields were made without a parent; adding the form to the dialog's layout hands them to
    // the dialog, which deletes them.
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The settings change only after OK, so a cancelled dialog keeps the previous search. A plain
    // search also leaves the replace fields as they were.
    if (dialog.exec() != QDialog::Accepted) return false;
    s.findText = find->text();
    s.caseSensitive = matchCase->isChecked();
    if (replace) {
        s.replaceText = with->text();
        s.replaceAll = all->isChecked();
        s.promptOnReplace = prompt->isChecked();
    }
    return true;
}

void focusCommandInput(TMyWindow* owner) {
    if (owner && owner->commandWindow()) owner->commandWindow()->focusInput();
}

// The wait cursor for as long as it lives.
struct WaitCursor {
    // Qt stacks override cursors, so each one set needs exactly one restore; the destructor gives
    // it on every way out of the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// --- The window -----------------------------------------------------------

TMyFileWindow::TMyFileWindow(TMyWindow* owner, const QString& path, Node* edited, bool hasEdited,
                             const std::string& closeInstructions)
    : QMainWindow(owner, Qt::Window), owner_(owner), fileName_(path), edited_(ref(edited)),
      hasEdited_(hasEdited), closeInstructions_(closeInstructions) {
    // Qt must not delete the window on close: closeEvent() still uses it for the reload and
    // schedules the deletion itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    text_ = new QPlainTextEdit(this);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(ui::iniFont("EditFont"));
    setCentralWidget(text_);
    setFocusProxy(text_);
    text_->installEventFilter(this);
    new ui::LogoHighlighter(text_);
    buildMenuBar(menuBar(), menu::EditorMenu, std::size(menu::EditorMenu),
                 [this](int id) { command(id); });
    setCaptionFor(fileName_);
    if (!readFile()) {
        // Without a name the caption shows "(SenzaTitolo)" and save() refuses to write over the
        // file that could not be read.
        fileName_.clear();
        setCaptionFor({});
    }
}

// Gives back the reference the constructor took. It has to last this long because afterClose()
// still reads edited_ once the window is closed.
TMyFileWindow::~TMyFileWindow() { deref(edited_); }

void TMyFileWindow::setCaptionFor(const QString& name) {
    setWindowTitle(utf8(text::EditorTitle) + QStringLiteral(" - ") +
                   (name.isEmpty() ? utf8("(SenzaTitolo)") : name));
}

bool TMyFileWindow::readFile() {
    QFile file(fileName_);
    QByteArray bytes;
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        bytes = file.readAll();
        // readAll() reports trouble only through error(), so a broken read is caught here. An
        // empty file counts as a failure too, which is why openEditorFile() writes a skeleton
        // beforehand.
        ok = file.error() == QFileDevice::NoError && !bytes.isEmpty();
    }
    if (!ok) {
        ui::messageBox(this, utf8(text::MainTitle),
                       utf8("Imposssibile leggere il file %1 dal disco").arg(fileName_),
                       Buttons::Ok);
        return false;
    }
    text_->setPlainText(decodeText(bytes, utf8File_));
    // Loading is not an edit: while the flag is clear, canClose() asks nothing and save() writes
    // nothing.
    text_->document()->setModified(false);
    return true;
}

// True means the file needs no further saving, also when nothing had changed. False means changed
// text was not written, and callers then keep the window open.
bool TMyFileWindow::save() {
    if (!text_->document()->isModified()) return true;
    if (fileName_.isEmpty()) return false;
    QString content = text_->toPlainText();
    // The file gets a final line end even if the text lacks one; the text in the window is not
    // touched.
    if (!content.endsWith(QLatin1Char('\n'))) content += QLatin1Char('\n');
    QByteArray bytes =
        utf8File_ ? content.toUtf8() : QByteArray::fromStdString(toLocal(content.toStdString()));
    // Written to a new file that replaces the old one only once complete, so
    // a failed save never leaves the file half written.
    QSaveFile file(fileName_);
    // Lets the save go ahead where no temporary file can be created in the directory: Qt then
    // writes to the target itself.
    file.setDirectWriteFallback(true);
    bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    if (!ok) file.cancelWriting();
    // commit() stands first so that it is called after a failed write too. After cancelWriting()
    // it returns false and the new contents are dropped.
    ok = file.commit() && ok;
    if (!ok) {
        ui::messageBox(this, utf8(text::MainTitle),
                       utf8("Imposibile scrivere il file %1 sul disco").arg(fileName_),
                       Buttons::Ok);
        return false;
    }
    text_->document()->setModified(false);
    return true;
}

// A failed save after "Yes" keeps the window open, so the text is not lost. "No" leaves the file
// as last saved, and the close goes on to afterClose() just the same.
bool TMyFileWindow::canClose() {
    if (!text_->document()->isModified()) return true;
    switch (ask(this, "Contenuto cambiato",
                utf8("Il contenuto è stato modificato. Salvare nello spaziolavoro?"),
                Buttons::YesNoCancel)) {
    case Answer::Yes: return save();
    case Answer::No: return true;
    default: return false;
    }
}

void TMyFileWindow::closeEvent(QCloseEvent* event) {
    // The window lives on until the event loop deletes it, so a second close event can arrive;
    // without this test it would run afterClose() again.
    if (closed_) {
        event->accept();
        return;
    }
    if (!canClose()) {
        event->ignore();
        return;
    }
    closed_ = true;
    if (!isMinimized()) ui::writeWindowRect("Editor", this);
    event->accept();
    // The window is gone before the saved text runs, so that the text finds
    // no editor open; it is deleted once the stack is back at the loop.
    hide();
    afterClose();
    deleteLater();
}

void TMyFileWindow::afterClose() {
    // A plain file has no definitions to reload; with empty instructions, closing it does nothing
    // more.
    if (!hasEdited_) {
        // The instructions run as a queued event, like a typed line.
        if (!closeInstructions_.empty()) {
            EventRecord record;
            record.kind = EventKind::Plain;
            record.text = closeInstructions_;
            enqueueEvent(std::move(record));
            requestQueueRun();
        }
        return;
    }
    ReloadOutcome outcome;
    {
        // The inner block ends the wait cursor before a question can appear.
        WaitCursor wait;
        outcome = reloadEditedDefinitions(edited_);
    }
    if (outcome != ReloadOutcome::Failed) {
        focusCommandInput(owner_);
        return;
    }
    const Answer again =
        ask(owner_, "Caricamento editor fallito",
            utf8("Il cursore verrà posto dopo l'ultima definizione buona.\nGuarda nella Finestra "
                 "comandi per possibili messaggi di errore.\n\nRitorno all'Editore?"),
            Buttons::OkCancel);
    if (again != Answer::Ok) {
        // The result is dropped. On the other path openEditorFile() makes this call itself to
        // decide whether to move the caret.
        takeReloadFailure();
        focusCommandInput(owner_);
        return;
    }
    // The new window belongs to the main window, not to this one, which is about to be deleted. It
    // takes its own reference to edited_ while this one still holds its own.
    ui::openEditorFile(owner_, QString::fromStdString(vm.session.TempWorkspaceFile), edited_, true);
    editorTookHandOff();
}

// The offset is taken as UTF-8 bytes, while the caret counts UTF-16 units, so the bytes before it
// are decoded and measured. For "è\nFine" and offset 3 the bytes are C3 A8 0A, which decode to two
// characters, so the caret goes to position 2, the start of the second line. Offsets outside the
// text are clamped to its ends.
void TMyFileWindow::showReloadPosition(long byteOffset) {
    const QByteArray bytes = text_->toPlainText().toUtf8();
    const int position =
        QString::fromUtf8(bytes.left(int(std::clamp<long>(byteOffset, 0, bytes.size())))).size();
    // Marks the text as changed though nobody typed, so that the next save really writes it and
    // closing asks first.
    text_->document()->setModified(true);
    QTextCursor cursor(text_->document());
    cursor.setPosition(position);
    text_->setTextCursor(cursor);
    // Lines do not wrap, so one block is one scroll step and this brings the caret's line to the
    // top, as far as the text's length allows.
    text_->verticalScrollBar()->setValue(cursor.blockNumber());
}

bool TMyFileWindow::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Del (Cancella tutto) and Alt+Backspace (Annulla) are keys the
    // text control would take for itself (deleting a word): the menu's
    // accelerators go first.
    if (watched == text_ && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->modifiers() | key->key());
        for (QAction* a : findChildren<QAction*>()) {
            if (!a->shortcut().isEmpty() && a->shortcut() == pressed &&
                (a->data().toInt() == ClearAll || a->data().toInt() == Undo)) {
                // An ignored ShortcutOverride sends Qt on to the menu shortcuts, and returning
                // true keeps the event from the text control, which would claim the key.
                event->ignore();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMyFileWindow::command(int id) {
    switch (id) {
    case SaveAndExit:
        // After a successful save the text is unmodified, so close() asks nothing; after a failed
        // one the editor stays open.
        if (save()) close();
        break;
    case SaveToWorkspace:
        if (!vm.session.ExpertMode) {
            ask(this, "Salva nello SpazioLavoro",
                utf8("Caratteristica disponibile solo nel modo esperto (usa Salva e Esci)"),
                Buttons::Ok);
            break;
        }
        // The save comes first because a failed one must stop the reload. Without edited
        // definitions the command ends with the save.
        if (!save() || !hasEdited_) break;
        bool failed;
        {
            WaitCursor wait;
            failed = reloadInPlace();
        }
        if (failed) {
            ask(this, "Caricamento editor fallito",
                utf8("Il cursore verrà posto dopo l'ultima definizione buona.\nGuarda nella "
                     "Finestra comandi per possibili messaggi di errore."),
                Buttons::Ok);
            showReloadPosition(vm.data->reloadLinePosition);
        }
        break;
    case Print: ui::printText(this, text_->toPlainText(), text_->font()); break;
    case Exit: close(); break;
    case Undo: text_->undo(); break;
    case Cut: text_->cut(); break;
    case Copy: text_->copy(); break;
    case Paste: text_->insertPlainText(QApplication::clipboard()->text()); break;
    case Delete: text_->textCursor().removeSelectedText(); break;
    // Deleting through the cursor keeps the step in the undo history, which setPlainText() would
    // discard.
    case ClearAll: text_->selectAll(), text_->textCursor().removeSelectedText(); break;
    case Find:
    case Replace:
        if (searchDialog(this, search_, id == Replace)) {
            // Set only after OK and kept in the window, so FindNext repeats the last search in the
            // same mode, replacing included.
            search_.replaceMode = id == Replace;
            runSearch();
        }
        break;
    case FindNext: runSearch(); break;
    case Font: chooseFont(); break;
    case Try: tryOut(); break;
    case HelpIndex: ui::showHelpTopic({}); break;
    case HelpEditor: ui::showHelpTopic(utf8("Editor")); break;
    case HelpTopic: helpOnSelection(); break;
    default: break;
    }
}

// Searches from the end of the current selection to the end of the text, without wrapping round. A
// plain search stops at the first hit; replacing goes on only with replaceAll, and each round
// starts where the last one left the caret.
void TMyFileWindow::runSearch() {
    QTextDocument::FindFlags flags;
    if (search_.caseSensitive) flags |= QTextDocument::FindCaseSensitively;
    bool replacedWithoutAsking = false;
    for (;;) {
        QTextCursor found =
            search_.findText.isEmpty()
                ? QTextCursor()
                : text_->document()->find(search_.findText, text_->textCursor(), flags);
        if (found.isNull()) {
            // Running out of hits is the normal end of an unprompted replacement, so no message
            // appears then. After prompted rounds it does appear.
            if (!replacedWithoutAsking)
                ask(this, "Errore ricerca",
                    QStringLiteral("\"%1\" non trovato.").arg(search_.findText.left(60)),
                    Buttons::Ok);
            return;
        }
        text_->setTextCursor(found);
        if (!search_.replaceMode) return;
        if (search_.promptOnReplace) {
            Answer a = ask(this, "Cerca/Sostituisci", utf8("Sostituire questa occorrenza?"),
                           Buttons::YesNoCancel);
            if (a == Answer::Cancel) return;
            if (a == Answer::Yes) {
                found.insertText(search_.replaceText);
                text_->setTextCursor(found);
            }
            replacedWithoutAsking = false;
        } else {
            // insertText() replaces the selected hit and leaves the caret behind the new text, so
            // inserted text is not searched again. Replacing "a" by "aa" in "aba" gives "aaba"
            // with the caret at 2, then "aabaa" with the caret at 5, and ends.
            found.insertText(search_.replaceText);
            text_->setTextCursor(found);
            replacedWithoutAsking = true;
        }
        // A single replacement ends after one hit, whether the answer was yes or no.
        if (!search_.replaceAll) return;
    }
}

void TMyFileWindow::tryOut() {
    QString selection = text_->textCursor().selectedText();
    // Qt marks line breaks in selectedText() with the paragraph separator; tryOutLines() splits at
    // line feeds.
    selection.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    for (const std::string& line : ui::tryOutLines(selection)) {
        // The echo comes before the run, so the line precedes its own output. Empty lines are
        // echoed but not run.
        vm.frontEnd->echoLine(line);
        if (!line.empty()) runLine(line);
    }
    if (TMyApp* app = TMyApp::instance()) app->flushAll();
}

void TMyFileWindow::chooseFont() {
    QFont font = ui::iniFont("EditFont");
    // Cancel leaves both the stored font and the window's font alone.
    if (!ui::chooseFont(owner_, font)) return;
    ui::writeIniFont("EditFont", font);
    text_->setFont(font);
}

void TMyFileWindow::helpOnSelection() {
    QString selection = text_->textCursor().selectedText();
    selection.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QString topic;
    if (!selection.isEmpty() && selection.size() < HelpSelectionLimit) {
        // Trimming comes before the cut at the first line end, so a selection that starts with a
        // line break still gives a topic: "\nper uno\nfine" becomes "per uno".
        topic = selection.trimmed();
        int cut = topic.indexOf(QLatin1Char('\r'));
        if (cut >= 0) topic = topic.left(cut);
        cut = topic.indexOf(QLatin1Char('\n'));
        if (cut >= 0) topic = topic.left(cut);
    } else if (selection.isEmpty()) {
        // With no selection, the word at the caret.
        QTextCursor caret = text_->textCursor();
        topic = ui::wordAtCaret(caret.block().text(), caret.positionInBlock());
    }
    // The topic is still empty after a selection that was too long, which makes this the same call
    // as the HelpIndex command.
    ui::showHelpTopic(topic);
}

// --- Opening --------------------------------------------------------------

namespace ui {

TMyFileWindow* openEditorFile(TMyWindow* owner, const QString& path, Node* edited, bool hasEdited,
                              const std::string& closeInstructions) {
    WaitCursor wait;
    {
        // The window refuses an empty file: a missing or empty one gets a skeleton.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
            file.close();
            // If the file cannot be created either, nothing is written here and the constructor
            // reports the read failure.
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(hasEdited ? "Per\nFine\n" : "\n");
        }
    }
    auto* window = new TMyFileWindow(owner, path, edited, hasEdited, closeInstructions);
    // Used when no rectangle is stored: a quarter in from the left and top, 75% of the work area's
    // width and 52.5% of its height.
    const QRect fallback(int(WorkAreaWidth * 0.25), int(WorkAreaHeight * 0.25),
                         int(WorkAreaWidth * 0.75), int(WorkAreaHeight * 0.7 * 0.75));
    placeWindow(window, readWindowRect("Editor", fallback, QSize(200, 120)));
    if (hasEdited) keepFocus();
    window->show();
    window->raise();
    window->activateWindow();
    if (hasEdited) {
        // Drops the file name that the constructor put in the caption.
        window->setWindowTitle(QString::fromUtf8(text::EditorTitle));
        if (takeReloadFailure()) window->showReloadPosition(vm.data->reloadLinePosition);
    }
    window->textEdit()->setFocus(Qt::OtherFocusReason);
    return window;
}

TMyFileWindow* editorWindow() {
    // The cast gives null when the window found by that title is not an editor, so callers must
    // test the result.
    return qobject_cast<TMyFileWindow*>(findTopLevel(QString::fromUtf8(text::EditorTitle), false));
}

std::vector<std::string> tryOutLines(const QString& selection) {
    QString t = selection;
    // Comments: from ";" up to the next line break or "~" become blanks.
    for (int i = t.indexOf(QLatin1Char(';')); i >= 0; i = t.indexOf(QLatin1Char(';'), i)) {
        // Comments go first, while the line breaks that end them are still there, and stop at "~"
        // so that a commented line can continue. "a ;b ~\nc" becomes one line holding a and c;
        // joining first would have drawn c into the comment.
        while (i < t.size() && t[i] != QLatin1Char('\r') && t[i] != QLatin1Char('\n') &&
               t[i] != QLatin1Char('~'))
            t[i++] = QLatin1Char(' ');
    }
    // Continuation lines: "~" and the next line end become blanks.
    for (int i = t.indexOf(QLatin1Char('~')); i >= 0; i = t.indexOf(QLatin1Char('~'), i)) {
        // Characters are overwritten, not removed, so the length and the index i stay valid. The
        // blank also makes the next search move on, even when no line end follows.
        t[i] = QLatin1Char(' ');
        int lf = t.indexOf(QLatin1Char('\n'), i);
        if (lf < 0) continue;
        t[lf] = QLatin1Char(' ');
        if (lf > 0 && t[lf - 1] == QLatin1Char('\r')) t[lf - 1] = QLatin1Char(' ');
    }
    std::vector<std::string> lines;
    for (QString piece : t.split(QLatin1Char('\n'))) {
        if (piece.endsWith(QLatin1Char('\r'))) piece.chop(1);
        // Empty pieces are kept, so "x\n" gives "x" and an empty line.
        lines.push_back(toLocal(piece.toStdString()));
    }
    return lines;
}

// An error report covers two lines, one ending in "in" and a procedure name, the next holding the
// failing line in brackets; a click on either one works. False means that the lines are no such
// report or that the name has no editable procedure.
bool openErrorLocation(const QString& before, const QString& clicked, const QString& after) {
    // The leading part is greedy, so the last " in " counts: "x in y in z" gives z.
    static const QRegularExpression report(QStringLiteral("^.+ in (\\S+)$"));
    auto failing = [](const QString& text) {
        const QString t = text.trimmed();
        return t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))
                   ? t.mid(1, t.size() - 2).simplified()
                   : QString();
    };
    QString name, line;
    QRegularExpressionMatch m = report.match(clicked);
    if (m.hasMatch() && !failing(after).isEmpty()) {
        name = m.captured(1), line = failing(after);
    } else if (!failing(clicked).isEmpty() && (m = report.match(before)).hasMatch()) {
        name = m.captured(1), line = failing(clicked);
    } else {
        return false;
    }
    const std::string local = toLocal(name.toStdString());
    Node* procedure = procedureOf(intern(local));
    // An undefined name or a primitive has no definition to open.
    if (procedure == Unbound || isPrimitive(procedure)) return false;
    runLine("edita \"" + local);
    TMyFileWindow* editor = editorWindow();
    // The command has been run by now, so the click counts as handled even if no editor can be
    // found.
    if (!editor) return true;
    QPlainTextEdit* text = editor->textEdit();
    for (QTextBlock b = text->document()->firstBlock(); b.isValid(); b = b.next()) {
        // Both sides have runs of blanks reduced to one, so indentation does not matter: "[avanti
        // :x]" finds "    avanti :x". The first matching line wins; with no match the caret stays
        // where it was.
        if (b.text().simplified() != line) continue;
        QTextCursor caret(b);
        text->setTextCursor(caret);
        text->centerCursor();
        break;
    }
    return true;
}

} // namespace ui

} // namespace brivel
