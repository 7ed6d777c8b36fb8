// Tests of the workspace editor, the menu commands and the help window on Qt's offscreen platform.
//
// One interpreter serves every test, as in the program. Lines are typed into
// the command window and run with Esegui; questions, file dialogs, the font
// chooser, the print dialog and the procedure picker are answered through
// their hooks.
#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTimer>

#include "core/frontend.h"
#include "core/ini.h"
#include "core/interpreter.h"
#include "data/editing.h"
#include "data/state.h"
#include "data/workspace.h"
#include "graphics/labels.h"
#include "io/streams.h"
#include "resources/menus.h"
#include "ui/app.h"
#include "ui/choosers.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/editor.h"
#include "ui/help.h"
#include "ui/highlighter.h"
#include "ui/mainwindow.h"
#include "ui/printing.h"

using namespace brivel;

namespace {

// Points at the temporary directory that lives on main's stack. It is null until main sets it, so
// scratchFile must not be called from static initialisers.
QTemporaryDir* scratch = nullptr;

// Joins the name to the run's directory without creating anything. Tests use that both for files
// they write first and for paths that must not exist yet.
QString scratchFile(const char* name) { return scratch->filePath(QString::fromUtf8(name)); }

// A file that can't be opened gives the same empty array as an empty file, so a startsWith check
// on a missing file fails instead of crashing.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failing QVERIFY returns from this helper only. The calling test is marked as failed but
// carries on with its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed, and so flushed, when f goes out of scope. The bytes are on disk before
    // the caller types a command that reads them.
    f.write(bytes);
}

// The questions asked so far, answered by `answer` (by caption).
struct Questions {
    // Runs parallel to texts: the message box hook appends to both for each question, so the same
    // index means the same question. A test that starts counting afresh part way must clear both.
    QStringList captions;
    QStringList texts;
    // Ok is the reply until a test installs its own function. A test may replace it at any moment,
    // since the hook looks it up at each question.
    std::function<Answer(const QString&)> answer = [](const QString&) { return Answer::Ok; };
};
// Made anew by init and deleted by cleanup, so each test starts with no questions recorded. It is
// null between tests.
Questions* questions = nullptr;

} // namespace

// The tests share one running program, so what a test leaves in the interpreter reaches the next
// one. init and cleanup reset the procedures, the history, the dirty and untitled flags, the
// editors and the hooks. Expert mode, the zoom, the fonts and the file names are not reset there,
// so a test that changes something later tests depend on has to put it back.
class EditorTest : public QObject {
    Q_OBJECT

    TMyApp* app() { return TMyApp::instance(); }
    TMyWindow* mainWindow() { return app()->mainWindow(); }
    TMyCommandWindow* commands() { return app()->commandWindow(); }
    QString history() { return commands()->history()->historyText(); }

    // Goes through the real input box and button instead of calling the interpreter. The tests
    // read the results straight after this returns, so they count on the click running the line
    // before it comes back.
    void type(const QString& line) {
        commands()->input()->setText(line);
        QTest::mouseClick(commands()->button(TMyCommandWindow::IdEsegui), Qt::LeftButton);
    }
    // The last output line of the history.
    QString lastOutput() {
        // Empty parts are skipped because a history ending in a newline would otherwise give an
        // empty last line. For example "quadrato 21\n42\n" splits into two parts and gives "42".
        QStringList lines = history().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }
    // Types a line and answers with the output it printed.
    QString ask(const QString& line) {
        // The answer is the last non-empty line of the whole history. For a line that prints
        // nothing it is therefore whatever stood there before, such as the echo of the typed line.
        type(line);
        return lastOutput();
    }
    // Null when no workspace editor is open. Windows opened by finestraedita don't count, so tests
    // that use those search the top-level widgets instead.
    TMyFileWindow* editor() { return ui::editorWindow(); }
    // Selecting and inserting, unlike setPlainText, keeps the undo history and leaves the document
    // modified. The save question on closing and the undo checks depend on both. The caret ends up
    // after the inserted text.
    void setEditorText(const QString& text) {
        // Shows the history when no editor is open, since the error that kept edita from opening
        // one is printed there. The return leaves this helper only, not the test.
        QVERIFY2(editor(), qPrintable(history()));
        editor()->textEdit()->selectAll();
        editor()->textEdit()->insertPlainText(text);
    }
    // Closes the editor as its close box does, answering the save question.
    void closeEditor(Answer saveAnswer) {
        // The lambda holds the answer by value because it stays installed after this function
        // returns, until a test or cleanup replaces it. Questions with another caption, such as a
        // failed reload, get Ok.
        questions->answer = [saveAnswer](const QString& caption) {
            return caption == QStringLiteral("Contenuto cambiato") ? saveAnswer : Answer::Ok;
        };
        editor()->close();
        // Delivers the events that closing has posted, so that the checks which follow see the
        // finished state.
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    // The settings file has to be complete on disk before the program object is built, because
    // main has already pointed BRIVEL_INI at this path.
    void initTestCase() {
        QFile ini(scratchFile("Brivel.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[LOGO]\nAbout_64it=11\n");
        ini.close();
        // The pointer is not kept: the object is found again through TMyApp::instance() and
        // deleted in cleanupTestCase.
        new TMyApp({});
        // Runs the event loop for a moment so that start-up work waiting in the queue is done
        // before the first test.
        QTest::qWait(20);
        QVERIFY(mainWindow());
    }

    // The program object goes here, while the QApplication in main still exists. Widgets must not
    // outlive that.
    void cleanupTestCase() { delete app(); }

    // The order matters. The Questions object and the hook come first because the typed line could
    // already raise a question, and the history is cleared after that line so that its echo is
    // gone. The dirty flag is set last, so nothing the erasing does to it survives.
    void init() {
        questions = new Questions;
        // Captures nothing and reads the global pointer at each call, so it serves whichever
        // Questions object is current. The buttons offered are ignored: an answer is passed back
        // even if the box would not show it.
        ui::dialogHooks.messageBox = [](const QString& caption, const QString& text, Buttons) {
            questions->captions << caption;
            questions->texts << text;
            return questions->answer(caption);
        };
        type(QStringLiteral("cancella procedure"));
        commands()->clearHistory();
        vm.session.WorkspaceDirty = false;
        mainWindow()->workspaceUntitled = true;
    }

    void cleanup() {
        // Closes every workspace editor, including the several that expert mode allows. The loop
        // ends once editor() finds none, so it depends on No letting a window close without
        // saving.
        while (TMyFileWindow* e = editor()) {
            questions->answer = [](const QString&) { return Answer::No; };
            e->close();
            QCoreApplication::processEvents();
        }
        // The hooks are emptied after the editors are closed, because closing a changed editor
        // asks through them, and before the Questions object is deleted, because the message hook
        // uses it.
        ui::dialogHooks = {};
        ui::chooserHooks = {};
        ui::printHooks = {};
        editorHooks = {};
        menuHooks = {};
        // This hook goes back to the function that does the real work, not to an empty value.
        // Later tests save and load real pictures through it.
        pictureFileHook = pictureFileCommand;
        delete questions;
        questions = nullptr;
    }

    // --- The editor -----------------------------------------------------

    void editaOpensTheListingAndReloadsItOnClose() {
        // The round trip of a definition: it is listed into the editor, changed, saved by the
        // close question and loaded back. The new body doubles its input, so the answer 42 for 21
        // can't come from the old one, which draws and prints nothing.
        type(QStringLiteral("definisci \"quadrato [[lato] [ripeti 4 [avanti :lato destra 90]]]"));
        type(QStringLiteral("edita \"quadrato"));
        QVERIFY(editor());
        QCOMPARE(editor()->windowTitle(), QStringLiteral("Editor"));
        QVERIFY(
            editor()->textEdit()->toPlainText().startsWith(QStringLiteral("per quadrato :lato")));
        // The editor holds the text: the hand-off file is gone.
        QVERIFY(!QFile::exists(QString::fromStdString(vm.session.TempWorkspaceFile)));
        QVERIFY(vm.session.WorkspaceDirty);
        setEditorText(QStringLiteral("per quadrato :lato\nstampa :lato * 2\nfine\n"));
        closeEditor(Answer::Yes);
        QVERIFY(!editor());
        // Comparing the whole list also shows that the reload raised no second question, such as a
        // failure message.
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Contenuto cambiato")});
        QCOMPARE(ask(QStringLiteral("quadrato 21")), QStringLiteral("42"));
        QVERIFY(!QFile::exists(QString::fromStdString(vm.session.TempWorkspaceFile)));
    }

    void closingUnchangedAsksNothing() {
        type(QStringLiteral("definisci \"uno [[] [stampa 1]]"));
        type(QStringLiteral("edita \"uno"));
        QVERIFY(editor());
        // Cancel is the answer that would keep the editor open if the question came up. An editor
        // that closes all the same, together with an empty list of captions, shows that nothing
        // was asked.
        closeEditor(Answer::Cancel);
        QVERIFY(!editor());
        QVERIFY(questions->captions.isEmpty());
        QCOMPARE(ask(QStringLiteral("uno")), QStringLiteral("1"));
    }

    // The counterpart of saving: the changed text would print 111, so the answer 1 shows that it
    // was dropped and not loaded.
    void answeringNoKeepsTheOldDefinition() {
        type(QStringLiteral("definisci \"uno [[] [stampa 1]]"));
        type(QStringLiteral("edita \"uno"));
        setEditorText(QStringLiteral("per uno\nstampa 111\nfine\n"));
        closeEditor(Answer::No);
        QCOMPARE(ask(QStringLiteral("uno")), QStringLiteral("1"));
    }

    void cancelKeepsTheEditorOpen() {
        type(QStringLiteral("edita \"nuova"));
        // A name without a definition opens on an empty template. The text is then replaced
        // because an unmodified document would close without asking, and Cancel would not be
        // tested.
        QCOMPARE(editor()->textEdit()->toPlainText(), QStringLiteral("Per nuova\nFine\n\n"));
        setEditorText(QStringLiteral("per nuova\nfine\n"));
        closeEditor(Answer::Cancel);
        QVERIFY(editor());
        // A window that had closed could still exist for a moment, so its visibility is checked as
        // well. cleanup closes it later with No.
        QVERIFY(editor()->isVisible());
    }

    void aDefinitionDeletedFromTheTextLeavesTheWorkspace() {
        type(QStringLiteral("definisci \"pa [[] [stampa 1]]"));
        type(QStringLiteral("definisci \"pb [[] [stampa 2]]"));
        // The editor is opened on both names, and the saved text holds only pa. A name the editor
        // was opened with but which is missing from the text is erased on reload; pa gets its new
        // body.
        type(QStringLiteral("edita [pa pb]"));
        setEditorText(QStringLiteral("per pa\nstampa 10\nfine\n"));
        closeEditor(Answer::Yes);
        QCOMPARE(ask(QStringLiteral("stampa definita? \"pb")), QStringLiteral("falso"));
        QCOMPARE(ask(QStringLiteral("pa")), QStringLiteral("10"));
    }

    void aFailingReloadReopensAtTheFailingLine() {
        type(QStringLiteral("edita [pa pb]"));
        // The failing line begins at character 27: 7 for "per pa" and its newline, 14 for the line
        // with "città", 5 for "fine" and 1 for the empty line. In UTF-8 bytes it would be 28,
        // since the accented letter takes two, so a caret placed by bytes lands one too far.
        const QString text =
            QStringLiteral("per pa\nstampa \"città\nfine\n\nnonesiste 3\nper pb\nstampa 2\nfine\n");
        setEditorText(text);
        // Yes saves the text and starts the reload. Ok to the failure message that follows asks
        // for the retry, which is what opens the editor again.
        questions->answer = [](const QString& caption) {
            return caption == QStringLiteral("Contenuto cambiato") ? Answer::Yes : Answer::Ok;
        };
        editor()->close();
        QCoreApplication::processEvents();
        QVERIFY(questions->captions.contains(QStringLiteral("Caricamento editor fallito")));
        // The definitions before the failing line are in.
        QCOMPARE(ask(QStringLiteral("stampa definita? \"pa")), QStringLiteral("vero"));
        // Loading stops at the failing line, so pb, which stands after it, is not defined although
        // its own text is correct.
        QCOMPARE(ask(QStringLiteral("stampa definita? \"pb")), QStringLiteral("falso"));
        QVERIFY(history().contains(QStringLiteral("nonesiste")));
        // A new editor on the same text, changed, with the caret at the line
        // that failed (the accented letter counts as one character).
        QVERIFY(editor());
        QCOMPARE(editor()->textEdit()->toPlainText(), text);
        // The reopened text has not been loaded, so it has to count as changed. Otherwise closing
        // the window would drop it without a question.
        QVERIFY(editor()->textEdit()->document()->isModified());
        QCOMPARE(editor()->textEdit()->textCursor().position(),
                 int(text.indexOf(QStringLiteral("nonesiste"))));
        // The flag is down again once the editor has been reopened, so the next close starts from
        // a clean state.
        QVERIFY(!vm.data->reloadFailed);
    }

    void cancellingTheRetryKeepsTheSavedText() {
        type(QStringLiteral("edita \"pc"));
        setEditorText(QStringLiteral("per pc\nfine\nnonesiste\n"));
        // Cancel goes to the failure message alone. The save question still gets Yes, since
        // without saving there would be no reload to fail.
        questions->answer = [](const QString& caption) {
            return caption == QStringLiteral("Caricamento editor fallito") ? Answer::Cancel
                                                                           : Answer::Yes;
        };
        editor()->close();
        QCoreApplication::processEvents();
        QVERIFY(!editor());
        QVERIFY(questions->captions.contains(QStringLiteral("Caricamento editor fallito")));
        // After a successful reload this file is gone. Here it stays, because it is the remaining
        // copy of what was typed once the editor has closed.
        QVERIFY(QFile::exists(QString::fromStdString(vm.session.TempWorkspaceFile)));
        QVERIFY(!vm.data->reloadFailed);
    }

    void aSecondEditaIsForExperts() {
        type(QStringLiteral("edita \"pa"));
        TMyFileWindow* first = editor();
        QVERIFY(first);
        // Outside expert mode the second edita shows a message and leaves the first window as the
        // workspace editor.
        type(QStringLiteral("edita \"pb"));
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Sessioni multiple di Modifica")});
        QCOMPARE(questions->texts.first(),
                 QStringLiteral("Avviare sessioni multiple di Modifica è solo per esperti."));
        QCOMPARE(editor(), first);
        // Expert mode is on for this one line. init does not reset it, so it would otherwise carry
        // over into the following tests.
        vm.session.ExpertMode = true;
        type(QStringLiteral("edita \"pb"));
        vm.session.ExpertMode = false;
        // Counts the visible windows, so closed ones that are still in the list of top-level
        // widgets don't add to the number. cleanup closes both editors afterwards.
        int editors = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMyFileWindow*>(w) && w->isVisible()) ++editors;
        QCOMPARE(editors, 2);
    }

    void closingTheProgramWithTheEditorOpenAsks() {
        type(QStringLiteral("edita \"pa"));
        // Cancel refuses to leave, so canClose must answer false. The first caption shows that the
        // reason given is the open editor.
        questions->answer = [](const QString&) { return Answer::Cancel; };
        QVERIFY(!mainWindow()->canClose());
        QCOMPARE(questions->captions.first(),
                 QStringLiteral("È già attiva una sessione di modifica"));
        // A finestraedita window is not the workspace editor.
        cleanup();
        // cleanup and init are called by hand to start afresh half way: the workspace editor is
        // closed and the captions are empty again before the second case.
        init();
        // The file does not exist. Opening a window on it raises no question either, as the empty
        // caption list below shows.
        const QString path = scratchFile("altro.txt");
        type(QStringLiteral("finestraedita \"") + path + QStringLiteral(" []"));
        // Unsaved definitions would make canClose ask for a reason of its own. With the flag down,
        // a question could come from the open window alone.
        vm.session.WorkspaceDirty = false;
        QVERIFY(mainWindow()->canClose());
        QVERIFY(questions->captions.isEmpty());
        // cleanup looks for workspace editors and would not find this window, so the test closes
        // it. Left open, it would be picked up by later tests that search the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMyFileWindow*>(w) && w->isVisible()) w->close();
    }

    void saveToWorkspaceOutsideExpertMode() {
        type(QStringLiteral("edita \"pa"));
        // Outside expert mode the command shows a message, and the editor must still be there
        // after it.
        editor()->command(TMyFileWindow::SaveToWorkspace);
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Salva nello SpazioLavoro")});
        QVERIFY(editor());
    }

    void saveToWorkspaceInExpertModeReloadsAndStaysOpen() {
        vm.session.ExpertMode = true;
        type(QStringLiteral("edita \"pe"));
        setEditorText(QStringLiteral("per pe\nstampa 5\nfine\n"));
        editor()->command(TMyFileWindow::SaveToWorkspace);
        // Switched back before the checks, because a failing QVERIFY leaves the test at once and
        // expert mode would stay on for the tests after it.
        vm.session.ExpertMode = false;
        QVERIFY(editor());
        QCOMPARE(ask(QStringLiteral("pe")), QStringLiteral("5"));
    }

    void salvaWarnsWhileTheEditorIsOpen() {
        type(QStringLiteral("edita \"pa"));
        const QString path = scratchFile("avviso.bvx");
        // The message is a warning and not a refusal: the file is written even though the editor
        // may hold newer text.
        type(QStringLiteral("salva \"") + path);
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Information")});
        QVERIFY(QFile::exists(path));
    }

    void saveAndExitSavesThenCloses() {
        type(QStringLiteral("edita \"pf"));
        setEditorText(QStringLiteral("per pf\nstampa 6\nfine\n"));
        // The command itself means save, so closing must not ask again. The new definition is in
        // the workspace although no question was answered.
        editor()->command(TMyFileWindow::SaveAndExit);
        QCoreApplication::processEvents();
        QVERIFY(!editor());
        QVERIFY(questions->captions.isEmpty());
        QCOMPARE(ask(QStringLiteral("pf")), QStringLiteral("6"));
    }

    void editorAccelerators() {
        type(QStringLiteral("edita \"pk"));
        QPlainTextEdit* text = editor()->textEdit();
        setEditorText(QStringLiteral("uno due"));
        // The window is made active and the text gets the focus before the key events are sent, so
        // that they reach the editor in the state in which it handles keys.
        QApplication::setActiveWindow(editor());
        text->setFocus();
        // Alt+Backspace undoes. One press brings back the whole template because setEditorText
        // replaces the text as a single edit.
        QTest::keyClick(text, Qt::Key_Backspace, Qt::AltModifier);
        QCOMPARE(text->toPlainText(), QStringLiteral("Per pk\nFine\n\n"));
        // Ctrl+Delete clears the entire text here, where a plain QPlainTextEdit would delete to
        // the end of a word. The clearing is an edit like others, so the Undo below restores it.
        QTest::keyClick(text, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(text->toPlainText(), QString());
        editor()->command(TMyFileWindow::Undo);
        QCOMPARE(text->toPlainText(), QStringLiteral("Per pk\nFine\n\n"));
    }

    void findAndReplace() {
        type(QStringLiteral("edita \"pg"));
        setEditorText(QStringLiteral("uno due uno tre UNO\n"));
        // setEditorText leaves the caret at the end, and the search goes forward from the caret,
        // so it has to be moved to the beginning first. The same cursor serves again before
        // replacing.
        QTextCursor start(editor()->textEdit()->document());
        editor()->textEdit()->setTextCursor(start);
        SearchSettings wanted;
        // Stands in for both the find and the replace dialog. It reads `wanted` by reference, so
        // changing the fields before a command is the same as filling in the dialog and pressing
        // Ok.
        editorHooks.searchDialog = [&wanted](SearchSettings& s, bool) {
            s = wanted;
            return true;
        };
        // Find, with case: the match is selected; Successivo goes on.
        wanted.findText = QStringLiteral("uno");
        // In "uno due uno tre UNO" the matches with case are at 0 and 8. The one at 16 is in
        // capitals, so the second Successivo finds nothing, and the message shows that the search
        // does not start over from the top.
        wanted.caseSensitive = true;
        editor()->command(TMyFileWindow::Find);
        QCOMPARE(editor()->textEdit()->textCursor().selectionStart(), 0);
        editor()->command(TMyFileWindow::FindNext);
        QCOMPARE(editor()->textEdit()->textCursor().selectionStart(), 8);
        editor()->command(TMyFileWindow::FindNext);
        QCOMPARE(questions->texts, QStringList{QStringLiteral("\"uno\" non trovato.")});
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Errore ricerca")});
        // Replace all without asking: every match, no message at the end.
        questions->captions.clear();
        questions->texts.clear();
        editor()->textEdit()->setTextCursor(start);
        // Without case the capitals match too, so three words are replaced.
        wanted.caseSensitive = false;
        wanted.replaceText = QStringLiteral("1");
        wanted.replaceAll = true;
        editor()->command(TMyFileWindow::Replace);
        QCOMPARE(editor()->textEdit()->toPlainText(), QStringLiteral("1 due 1 tre 1\n"));
        QVERIFY(questions->captions.isEmpty());
        // With the question: asked at each match, then the not-found message.
        setEditorText(QStringLiteral("a a a"));
        editor()->textEdit()->setTextCursor(QTextCursor(editor()->textEdit()->document()));
        wanted.findText = QStringLiteral("a");
        wanted.replaceText = QStringLiteral("b");
        // replaceAll is still set from the case above, so the command goes from match to match and
        // asks at each.
        wanted.promptOnReplace = true;
        int asked = 0;
        questions->answer = [&asked](const QString& caption) {
            if (caption != QStringLiteral("Cerca/Sostituisci")) return Answer::Ok;
            // The second question gets No and the others Yes. The middle letter stays, which gives
            // "b a b", and three questions show that a refusal does not end the run.
            return ++asked == 2 ? Answer::No : Answer::Yes;
        };
        editor()->command(TMyFileWindow::Replace);
        QCOMPARE(asked, 3);
        QCOMPARE(editor()->textEdit()->toPlainText(), QStringLiteral("b a b"));
        QCOMPARE(questions->captions.last(), QStringLiteral("Errore ricerca"));
        // A long search text is shown cut at 60 characters.
        wanted = SearchSettings();
        wanted.findText = QString(70, QLatin1Char('z'));
        editor()->command(TMyFileWindow::Find);
        QCOMPARE(questions->texts.last(), QStringLiteral("\"") + QString(60, QLatin1Char('z')) +
                                              QStringLiteral("\" non trovato."));
    }

    void provaRunsTheSelectedLines() {
        type(QStringLiteral("edita \"ph"));
        // Holds each special case of the selection: a comment to drop, a ~ that joins two lines
        // into "stampa 2   + 3", and a comment that follows an instruction on the last line, which
        // has no newline.
        setEditorText(QStringLiteral("stampa 1 ; un commento\nstampa 2 ~\n+ 3\nstampa 4 ;fine"));
        editor()->textEdit()->selectAll();
        editor()->command(TMyFileWindow::Try);
        const QStringList lines = history().split(QLatin1Char('\n'));
        // The list is searched for whole lines, so the "1" in an echoed "stampa 1" does not count.
        // The output itself has to be there.
        QVERIFY(lines.contains(QStringLiteral("1")));
        QVERIFY(lines.contains(QStringLiteral("5")));
        QVERIFY(lines.contains(QStringLiteral("4")));
        QVERIFY(!history().contains(QStringLiteral("commento")));
    }

    void tryOutLinesTable() {
        // The rule behind the rows is that removed characters become spaces, so the columns stay.
        // "a ; b" has five characters and gives "a" with four spaces. A ~ joins the next line, and
        // ~ and newline turn into one space each. A ~ also ends a comment: in "a ; x ~ y" the y
        // survives and the next line is joined. An empty selection gives one empty line.
        const struct {
            const char* selection;
            std::vector<std::string> lines;
        } cases[] = {
            {"", {""}},
            {"stampa 1", {"stampa 1"}},
            {"a ; b\nc", {"a    ", "c"}},
            {"a ;b", {"a   "}},
            {"a ~\nb", {"a   b"}},
            {"a ; x ~ y\nb", {"a       y b"}},
            {"a\r\nb", {"a", "b"}},
        };
        for (const auto& c : cases) {
            QCOMPARE(ui::tryOutLines(QString::fromUtf8(c.selection)), c.lines);
        }
    }

    void printingWritesAPdf() {
        type(QStringLiteral("edita \"pp"));
        setEditorText(QStringLiteral("per pp\nstampa \"stampato\nfine\n"));
        const QString pdf = scratchFile("editor.pdf");
        // Starts at a value no page count has, so the comparison below also fails if the dialog
        // was never offered.
        int pagesOffered = -1;
        ui::printHooks.printDialog = [&](QPrinter& printer, int pages) {
            pagesOffered = pages;
            // Sends the output to a file in the PDF format, so the test needs no printer.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        };
        editor()->command(TMyFileWindow::Print);
        QCOMPARE(pagesOffered, 1);
        // The file is read as soon as the command returns, so printing must have ended and written
        // it by then.
        QVERIFY(fileBytes(pdf).startsWith("%PDF"));
    }

    void editorFontIsStored() {
        type(QStringLiteral("edita \"pq"));
        ui::chooserHooks.font = [](QFont& font) {
            font = QFont(QStringLiteral("Monospace"));
            font.setPixelSize(17);
            return true;
        };
        editor()->command(TMyFileWindow::Font);
        // The height is stored as the negated pixel size, so 17 becomes -17. The default of 0
        // would show that nothing was stored.
        QCOMPARE(settings().getInt("EditFont", "Height", 0), -17);
        QCOMPARE(editor()->textEdit()->font().pixelSize(), 17);
    }

    void finestraeditaRunsItsInstructionsOnClose() {
        const QString path = scratchFile("nota.txt");
        writeFile(path, "prima riga\n");
        type(QStringLiteral("finestraedita \"") + path + QStringLiteral(" [stampa \"chiuso]"));
        TMyFileWindow* window = nullptr;
        // editor() doesn't answer for this kind of window, so it is looked for among the top-level
        // widgets. If several were visible the last would win, which is why tests close the ones
        // they open.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TMyFileWindow*>(w); f && f->isVisible()) window = f;
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Editor - ") + path);
        // Not the workspace editor: edita may still open one.
        QVERIFY(!editor());
        window->textEdit()->moveCursor(QTextCursor::End);
        // The text is added after the final newline and has none itself. The saved file ends in
        // one all the same, so saving completes the last line.
        window->textEdit()->insertPlainText(QStringLiteral("seconda"));
        questions->answer = [](const QString&) { return Answer::Yes; };
        window->close();
        // The instructions given to finestraedita run after the window has closed. The wait lets
        // the event loop reach them before the history is read.
        QTest::qWait(50);
        QCOMPARE(fileBytes(path), QByteArray("prima riga\nseconda\n"));
        QCOMPARE(lastOutput(), QStringLiteral("chiuso"));
    }

    void anUnwritableFileKeepsTheWindowOpen() {
        const QString dir = scratchFile("sparita");
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/nota.txt");
        writeFile(path, "testo\n");
        type(QStringLiteral("finestraedita \"") + path + QStringLiteral(" []"));
        TMyFileWindow* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TMyFileWindow*>(w); f && f->isVisible()) window = f;
        QVERIFY(window);
        window->textEdit()->insertPlainText(QStringLiteral("altro "));
        // With its directory gone the file can't be written, whatever permissions the user running
        // the tests has.
        QDir(dir).removeRecursively();
        questions->answer = [](const QString&) { return Answer::Yes; };
        window->close();
        // A failed write must not lose the text, so the window stays open after Yes. The message
        // says what went wrong.
        QVERIFY(window->isVisible());
        QVERIFY(questions->texts.last().startsWith(QStringLiteral("Imposibile scrivere il file")));
        // No gives up the text and lets the window close without another attempt at writing.
        questions->answer = [](const QString&) { return Answer::No; };
        window->close();
        QVERIFY(!window->isVisible());
    }

    void anUnreadableFileLeavesTheWindowUntitled() {
        const QString dir = scratchFile("cartella");
        QDir().mkpath(dir);
        // The path names a directory, which can be listed but not read as a file. The window still
        // opens, without a title of its own.
        type(QStringLiteral("finestraedita \"") + dir + QStringLiteral(" []"));
        QVERIFY(questions->texts.join(QString()).contains(QStringLiteral("Imposssibile leggere")));
        // The window is recognised by its title and closed in the same step, since cleanup would
        // not find it.
        bool untitled = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Editor - (SenzaTitolo)"))
                untitled = true, w->close();
        QVERIFY(untitled);
    }

    void highlightingAndBracketMatching() {
        // The procedure has to exist before the text is entered, because a defined name gets a
        // colour of its own.
        type(QStringLiteral("definisci \"mia [[] [stampa 1]]"));
        type(QStringLiteral("edita \"pz"));
        setEditorText(QStringLiteral("ripeti 4 [mia \"ciao :x 12] ; nota\n"));
        QTextBlock block = editor()->textEdit()->document()->firstBlock();
        // The highlighter keeps its colours in the block's layout and not in the characters, so
        // they are read from there. Each range covers start up to but not including start +
        // length. A position outside the ranges gives a plain format.
        auto formatAt = [&](int position) {
            for (const QTextLayout::FormatRange& r : block.layout()->formats())
                if (position >= r.start && position < r.start + r.length) return r.format;
            return QTextCharFormat();
        };
        QCOMPARE(formatAt(0).fontWeight(), int(QFont::Bold)); // ripeti
        QCOMPARE(formatAt(0).foreground().color(), QColor(0, 0, 160));
        QCOMPARE(formatAt(10).foreground().color(), QColor(0, 110, 110));   // mia
        QCOMPARE(formatAt(14).foreground().color(), QColor(150, 60, 0));    // "ciao
        QCOMPARE(formatAt(20).foreground().color(), QColor(120, 0, 140));   // :x
        QCOMPARE(formatAt(23).foreground().color(), QColor(0, 120, 0));     // 12
        QCOMPARE(formatAt(29).foreground().color(), QColor(120, 120, 120)); // ; nota
        // Each row gives a text, a position and the place of the partner bracket. In "[a [b] c]"
        // the outer pair is 0 and 8 and the inner one 3 and 5, so nesting counts in both
        // directions. The result is -1 for a bracket without partner, for a character that is no
        // bracket and for an empty text.
        const struct {
            const char* text;
            int at, match;
        } cases[] = {{"[a [b] c]", 0, 8}, {"[a [b] c]", 8, 0}, {"[a [b] c]", 3, 5},
                     {"(1 + 2)", 6, 0},   {"[a", 0, -1},       {"abc", 1, -1},
                     {"{1 2}", 0, 4},     {"", 0, -1}};
        for (const auto& c : cases)
            QCOMPARE(ui::matchingBracket(QString::fromUtf8(c.text), c.at), c.match);
        QTextCursor caret(editor()->textEdit()->document());
        // Position 9 is just before the "[" of the line, whose partner is at 25. One extra
        // selection marks each of the two, hence the count of 2.
        caret.setPosition(9);
        editor()->textEdit()->setTextCursor(caret);
        QCOMPARE(editor()->textEdit()->extraSelections().size(), 2);
    }

    void doubleClickOnAnErrorOpensTheProcedureAtTheLine() {
        // The second of the three lines fails, because primo of an empty list has no result. A
        // line in the middle shows that the caret goes to the failing line and not simply to the
        // first or last.
        type(QStringLiteral("definisci \"guasta [[] [stampa 1] [stampa primo []] [stampa 3]]"));
        type(QStringLiteral("guasta"));
        QVERIFY(history().contains(QStringLiteral("in guasta\n[stampa primo []]")));
        TMyListboxWindow* box = commands()->history();
        // The document of the widget is read directly below, unlike in history(), so output still
        // waiting has to be moved into it first.
        box->flush();
        QTextBlock report = box->document()->findBlock(
            int(box->toPlainText().indexOf(QStringLiteral("in guasta"))));
        box->setTextCursor(QTextCursor(report));
        // cursorRect is given in coordinates of the viewport, so the double click must go to the
        // viewport and not to the box itself.
        const QPoint at = box->cursorRect().center();
        QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(editor());
        QCOMPARE(editor()->textEdit()->textCursor().block().text(),
                 QStringLiteral("stampa primo []"));
        // A line that is not an error report is run again as usual.
        QVERIFY(!ui::openErrorLocation({}, QStringLiteral("stampa 1"), {}));
        // This one has the shape of an error report, but avanti is a primitive, so there is no
        // procedure text to open and the answer is false.
        QVERIFY(!ui::openErrorLocation({}, QStringLiteral("x non vuole y in avanti"),
                                       QStringLiteral("[avanti :x]")));
    }

    // --- The menu commands ----------------------------------------------

    void allMenuItemsAreThereAndEnabled() {
        QStringList texts;
        for (QAction* menuAction : mainWindow()->menuBar()->actions()) {
            texts << menuAction->text();
            for (QAction* a : menuAction->menu()->actions()) {
                // Separators have neither a text nor a use, so they are left out of both checks.
                if (a->isSeparator()) continue;
                QVERIFY(a->isEnabled());
                texts << a->text();
            }
        }
        // Checks that each text occurs somewhere in the collected list. Neither the menu it
        // belongs to nor the order matters, and further entries do no harm. The failure message
        // names the missing one.
        for (const char* t : {"&File",
                              "&Nuovo",
                              "&Apri...",
                              "&Salva",
                              "Salva con &nome...",
                              "&Modifica...",
                              "&Cancella...",
                              "&Esci",
                              "&Disegno",
                              "&Carica...",
                              "Stam&pa...",
                              "&Imposta stampante...",
                              "&Area attiva...",
                              "&Opzioni",
                              "Dimensioni &Penna...",
                              "&Font etichette...",
                              "Font Finestra &Comandi...",
                              "Co&lore penna...",
                              "Colore &Riempimento...",
                              "Colore &Schermo...",
                              "&Zoom",
                              "&Ingrandisci",
                              "&Rimpicciolisci",
                              "&Normale",
                              "&Aiuto",
                              "&Indice",
                              "&MCI",
                              "&Uso dell'aiuto",
                              "&Tutorial",
                              "&Dimostrazione",
                              "&Esempi",
                              "Note di &Rilascio",
                              "&Informazioni su Logo...",
                              "Info su &QZ..."})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
    }

    void nuovoWhenCleanErasesWithoutAsking() {
        // A variable is set as well, so the empty contents below show that Nuovo erases more than
        // the procedures.
        type(QStringLiteral("definisci \"pa [[] [stampa 1]] assegna \"x 3"));
        vm.session.WorkspaceDirty = false;
        mainWindow()->command(menu::FileNew);
        QVERIFY(questions->captions.isEmpty());
        QCOMPARE(ask(QStringLiteral("mostra contenuti")), QStringLiteral("[[] [] []]"));
    }

    void nuovoWhenDirtyAsksAndCancelKeeps() {
        type(QStringLiteral("definisci \"pa [[] [stampa 1]]"));
        vm.session.WorkspaceDirty = true;
        // Cancel must leave everything as it was: the procedure stays defined and the dirty flag
        // stays up, so the next Nuovo asks again.
        questions->answer = [](const QString&) { return Answer::Cancel; };
        mainWindow()->command(menu::FileNew);
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Non hai salvato su disco")});
        QCOMPARE(questions->texts.first(),
                 QStringLiteral("Eseguendo Nuovo cancella tutte le definizioni.\n\nContinuare ?"));
        QCOMPARE(ask(QStringLiteral("stampa definita? \"pa")), QStringLiteral("vero"));
        QVERIFY(vm.session.WorkspaceDirty);
    }

    void salvaWhileUntitledAsksForAName() {
        QList<ui::FileRequest> requests;
        ui::chooserHooks.fileName = [&](const ui::FileRequest& r) {
            requests << r;
            // An empty name stands for a cancelled dialog. The workspace therefore stays untitled,
            // and the request itself is what gets checked.
            return QString();
        };
        mainWindow()->command(menu::FileSave);
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].save);
        QCOMPARE(requests[0].initialName, QString());
        QCOMPARE(requests[0].defaultExtension, QStringLiteral("bvx"));
        QCOMPARE(requests[0].filter,
                 QStringLiteral("File BRIVEL (*.BVX)|*.BVX|Tutti i File (*.*)|*.*|"));
        QVERIFY(mainWindow()->workspaceUntitled);
    }

    void salvaConNomeThenSalvaThenApri() {
        type(QStringLiteral("definisci \"saluto [[] [stampa \"ciao]]"));
        vm.session.WorkspaceDirty = true;
        // Given without an extension, so that the default one has to be added. The capital letter
        // shows whether the case survives.
        const QString chosen = scratchFile("Lavoro");
        ui::chooserHooks.fileName = [&](const ui::FileRequest&) { return chosen; };
        mainWindow()->command(menu::FileSaveAs);
        // The default extension, and the name's case kept.
        const QString saved = chosen + QStringLiteral(".bvx");
        // After the first line, which says the file's characters.
        QVERIFY(fileBytes(saved).startsWith(
            QByteArray(WorkspaceFileMark.data(), qsizetype(WorkspaceFileMark.size())) +
            "\r\nper saluto"));
        QCOMPARE(QString::fromStdString(mainWindow()->workspaceFileName), saved);
        QVERIFY(!mainWindow()->workspaceUntitled);
        QVERIFY(!vm.session.WorkspaceDirty);
        // Salva now writes the same file without a dialog.
        ui::chooserHooks.fileName = [](const ui::FileRequest&) {
            // A path that can't be written. If Salva did ask for a name, the new procedure would
            // not reach the file checked below.
            return QStringLiteral("/no/such/dialog");
        };
        type(QStringLiteral("definisci \"altro [[] [stampa 2]]"));
        mainWindow()->command(menu::FileSave);
        QVERIFY(fileBytes(saved).contains("per altro"));
        // Apri loads it back.
        type(QStringLiteral("cancella procedure"));
        // Erasing may count as a change, and a dirty workspace would make Apri ask before showing
        // its dialog.
        vm.session.WorkspaceDirty = false;
        QList<ui::FileRequest> requests;
        ui::chooserHooks.fileName = [&](const ui::FileRequest& r) {
            requests << r;
            return saved;
        };
        mainWindow()->command(menu::FileOpen);
        QCOMPARE(requests.size(), 1);
        // The dialog for opening starts with the pattern, even though the workspace already has a
        // file name.
        QCOMPARE(requests[0].initialName, QStringLiteral("*.BVX"));
        QVERIFY(!requests[0].save);
        QCOMPARE(ask(QStringLiteral("saluto")), QStringLiteral("ciao"));
    }

    void recentFilesUnderFile() {
        QMenu* file = mainWindow()->menuBar()->actions().first()->menu();
        // Reads the menu anew at each call, since the entries change with each file. They are
        // known by the property "recente"; a separator that carries it is not counted.
        auto recent = [file] {
            QStringList texts;
            for (QAction* a : file->actions())
                if (a->property("recente").toBool() && !a->isSeparator()) texts << a->text();
            return texts;
        };
        // Six files for a list that holds five: the first drops out. The newest comes first, so
        // recente6 leads and recente2 is last.
        for (int i = 1; i <= 6; ++i) {
            const QString path = scratchFile("recente") + QString::number(i) + ".bvx";
            ui::chooserHooks.fileName = [path](const ui::FileRequest&) { return path; };
            mainWindow()->command(menu::FileSaveAs);
        }
        const QStringList texts = recent();
        QCOMPARE(texts.size(), 5);
        QVERIFY(texts.first().endsWith(QStringLiteral("recente6.bvx")));
        QVERIFY(texts.last().endsWith(QStringLiteral("recente2.bvx")));
        QVERIFY(settings().getString("FileRecenti", "File1", "").find("recente6.bvx") !=
                std::string::npos);
        // A recent file opens as Apri does, without the dialog.
        type(QStringLiteral("definisci \"ricordata [[] [stampa 8]]"));
        const QString path = scratchFile("ricordata.bvx");
        ui::chooserHooks.fileName = [path](const ui::FileRequest&) { return path; };
        mainWindow()->command(menu::FileSaveAs);
        type(QStringLiteral("cancella procedure"));
        vm.session.WorkspaceDirty = false;
        // The path leads nowhere. If the entry opened the dialog, nothing would be loaded and the
        // procedure would stay unknown.
        ui::chooserHooks.fileName = [](const ui::FileRequest&) {
            return QStringLiteral("/non/qui");
        };
        for (QAction* a : file->actions())
            if (a->property("recente").toBool() &&
                a->text().endsWith(QStringLiteral("ricordata.bvx")))
                a->trigger();
        QCOMPARE(ask(QStringLiteral("ricordata")), QStringLiteral("8"));
    }

    void apriWithUnsavedChangesAndCancel() {
        vm.session.WorkspaceDirty = true;
        // Set by hand so that there is a name to lose: cancelling must keep the old name along
        // with the dirty flag.
        mainWindow()->workspaceFileName = "prima.bvx";
        bool dialogShown = false;
        ui::chooserHooks.fileName = [&](const ui::FileRequest&) {
            dialogShown = true;
            return QString();
        };
        questions->answer = [](const QString&) { return Answer::Cancel; };
        mainWindow()->command(menu::FileOpen);
        QCOMPARE(questions->captions, QStringList{QStringLiteral("Non hai salvato su disco")});
        QVERIFY(!dialogShown);
        QCOMPARE(mainWindow()->workspaceFileName, std::string("prima.bvx"));
        QVERIFY(vm.session.WorkspaceDirty);
    }

    void apriOfAMissingFileReportsTheError() {
        ui::chooserHooks.fileName = [&](const ui::FileRequest&) {
            return scratchFile("manca.bvx");
        };
        mainWindow()->command(menu::FileOpen);
        QVERIFY(history().contains(QStringLiteral("Non ho potuto aprire il file")));
        // The error must leave the interpreter as it was before the command. A depth that stayed
        // raised would make it look as if a run were still going on.
        QCOMPARE(vm.session.RunDepth, 0);
    }

    void modificaPicksAProcedure() {
        type(QStringLiteral("definisci \"alfa [[] [stampa 1]] definisci \"beta [[] [stampa 2]]"));
        QStringList listed;
        QString pickerCaption;
        // Takes the place of the list dialog. The chosen name goes back through the reference
        // `text`, and the return value says which button was pressed.
        menuHooks.picker = [&](const QString& caption, const QStringList& names,
                               QString& text) -> PickerAnswer {
            listed = names;
            pickerCaption = caption;
            text = QStringLiteral("beta");
            return PickerAnswer::Ok;
        };
        mainWindow()->command(menu::FileEdit);
        QCOMPARE(pickerCaption, QStringLiteral("Modifica procedura"));
        QCOMPARE(listed, (QStringList{QStringLiteral("alfa"), QStringLiteral("beta")}));
        QVERIFY(editor());
        QVERIFY(editor()->textEdit()->toPlainText().startsWith(QStringLiteral("per beta")));
    }

    void modificaTutteEditsEveryProcedure() {
        type(QStringLiteral("definisci \"alfa [[] [stampa 1]] definisci \"beta [[] [stampa 2]]"));
        menuHooks.picker = [](const QString&, const QStringList&, QString&) {
            // The name is left untouched, because this answer means the whole list and needs none.
            return PickerAnswer::All;
        };
        mainWindow()->command(menu::FileEdit);
        QVERIFY(editor());
        const QString text = editor()->textEdit()->toPlainText();
        QVERIFY(text.contains(QStringLiteral("per alfa")) &&
                text.contains(QStringLiteral("per beta")));
    }

    void cancellaTutteLeavesTheWorkspaceCleanAndUntitled() {
        type(QStringLiteral("definisci \"alfa [[] [stampa 1]]"));
        // Both flags are set to the opposite of what the checks expect, so that passing means the
        // command changed them.
        vm.session.WorkspaceDirty = true;
        mainWindow()->workspaceUntitled = false;
        menuHooks.picker = [](const QString& caption, const QStringList&, QString&) {
            // Answers by caption, so the erasing happens only if the picker was opened as the one
            // for deleting.
            return caption == QStringLiteral("Elimina Procedure") ? PickerAnswer::All
                                                                  : PickerAnswer::Cancel;
        };
        mainWindow()->command(menu::FileErase);
        QCOMPARE(ask(QStringLiteral("mostra procedure")), QStringLiteral("[]"));
        QVERIFY(!vm.session.WorkspaceDirty);
        QVERIFY(mainWindow()->workspaceUntitled);
        // So the next Salva asks for a name.
        bool asked = false;
        ui::chooserHooks.fileName = [&](const ui::FileRequest&) {
            asked = true;
            return QString();
        };
        mainWindow()->command(menu::FileSave);
        QVERIFY(asked);
    }

    void cancellaOfOneName() {
        type(QStringLiteral("definisci \"alfa [[] [stampa 1]] definisci \"beta [[] [stampa 2]]"));
        menuHooks.picker = [](const QString&, const QStringList&, QString& text) {
            // Picks the first of two procedures. The other one must remain in the workspace.
            text = QStringLiteral("alfa");
            return PickerAnswer::Ok;
        };
        mainWindow()->command(menu::FileErase);
        QCOMPARE(ask(QStringLiteral("mostra procedure")), QStringLiteral("[beta]"));
    }

    void pictureNamesChooseGifOrBmp() {
        // Static so that the lambda below can use it without capturing anything. It keeps its
        // content for the life of the program and is therefore cleared first.
        static QStringList calls;
        calls.clear();
        // Records what would be done and reports success without touching a file, so the /tmp
        // paths need not exist.
        pictureFileHook = [](const std::string& path, bool gif, bool save) {
            calls << QString::fromStdString(path) +
                         (gif ? QStringLiteral(" gif") : QStringLiteral(" bmp")) +
                         (save ? QStringLiteral(" salva") : QStringLiteral(" carica"));
            return true;
        };
        QList<ui::FileRequest> requests;
        QString answer;
        ui::chooserHooks.fileName = [&](const ui::FileRequest& r) {
            requests << r;
            return answer;
        };
        // The format follows the extension whatever its case. A name without one gets .bmp, as the
        // third call shows.
        answer = QStringLiteral("/tmp/a.GIF");
        mainWindow()->command(menu::DrawingLoad);
        answer = QStringLiteral("/tmp/b.bmp");
        mainWindow()->command(menu::DrawingSaveAs);
        answer = QStringLiteral("/tmp/c");
        mainWindow()->command(menu::DrawingSaveAs);
        // Saves again under the name chosen last and asks for none. That is why there are four
        // calls but three requests.
        mainWindow()->command(menu::DrawingSave);
        QCOMPARE(calls, (QStringList{QStringLiteral("/tmp/a.GIF gif carica"),
                                     QStringLiteral("/tmp/b.bmp bmp salva"),
                                     QStringLiteral("/tmp/c.bmp bmp salva"),
                                     QStringLiteral("/tmp/c.bmp bmp salva")}));
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].initialName, QStringLiteral("*.BMP"));
        QCOMPARE(requests[0].filter,
                 QStringLiteral(
                     "File Bitmap (*.BMP)|*.BMP|File GIF  (*.GIF)|*.GIF|Tutti i file (*.*)|*.*|"));
        // The loaded picture's name is offered when saving. Before a picture had a name, the
        // dialog started with the pattern.
        QCOMPARE(requests[1].initialName, QStringLiteral("/tmp/a.GIF"));
    }

    void picturesAreSavedAndLoadedFromTheMenu() {
        type(QStringLiteral("ps ripeti 4 [avanti 50 destra 90]"));
        QString answer;
        ui::chooserHooks.fileName = [&](const ui::FileRequest&) { return answer; };
        answer = scratchFile("disegno.GIF");
        mainWindow()->command(menu::DrawingSaveAs);
        // GIF files begin with GIF87a or GIF89a, so four bytes are enough for both. BMP files
        // begin with "BM".
        QVERIFY(fileBytes(answer).startsWith("GIF8"));
        answer = scratchFile("disegno");
        mainWindow()->command(menu::DrawingSaveAs);
        QVERIFY(fileBytes(answer + QStringLiteral(".bmp")).startsWith("BM"));
        type(QStringLiteral("ps"));
        // The name now includes the .bmp that saving added to "disegno", so this loads the file
        // written just before.
        answer = scratchFile("disegno.bmp");
        mainWindow()->command(menu::DrawingLoad);
        QVERIFY(questions->captions.isEmpty());
        QCOMPARE(QString::fromStdString(mainWindow()->pictureFileName), answer);
        QVERIFY(!mainWindow()->pictureUntitled);
    }

    void commanderAndLabelFonts() {
        ui::chooserHooks.font = [](QFont& font) {
            font = QFont(QStringLiteral("Monospace"));
            font.setPixelSize(15);
            font.setItalic(true);
            return true;
        };
        mainWindow()->command(menu::OptionsCommanderFont);
        // The pixel size is stored negated, as for the editor's font, and the input box must take
        // the new size at once.
        QCOMPARE(settings().getInt("CommanderFont", "Height", 0), -15);
        QCOMPARE(settings().getInt("CommanderFont", "Italic", 0), 1);
        QCOMPARE(commands()->input()->font().pixelSize(), 15);
        mainWindow()->command(menu::OptionsLabelFont);
        QCOMPARE(vm.graphics->labelFont.height, -15);
        QCOMPARE(int(vm.graphics->labelFont.italic), 1);
        // The label font belongs to the shared interpreter and init doesn't reset it, so the
        // default is put back here.
        vm.graphics->labelFont = LabelFont();
    }

    void zoomGoesTwoFourOne() {
        // Each step in doubles the factor: 1 becomes 2 and then 4. Ending with Normale also leaves
        // the drawing at its usual size for the tests after this one.
        mainWindow()->command(menu::ZoomIn);
        QCOMPARE(vm.session.ZoomFactor, 2.0);
        mainWindow()->command(menu::ZoomIn);
        QCOMPARE(vm.session.ZoomFactor, 4.0);
        mainWindow()->command(menu::ZoomNormal);
        QCOMPARE(vm.session.ZoomFactor, 1.0);
    }

    void slowSpeedsShowEveryStep() {
        // Counts the paint events of the drawing. Returning false lets them pass on, so the view
        // still paints as usual.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        QWidget* viewport = mainWindow()->view()->viewport();
        viewport->installEventFilter(&counter);
        mainWindow()->command(menu::SpeedSlow);
        QCOMPARE(settings().getInt("LOGO", "Velocita", 0), 1);
        bool checked = false;
        // The entry is found by the command number stored in its data, in the third menu of the
        // bar. Its check mark has to follow the chosen speed.
        for (QAction* a : mainWindow()->menuBar()->actions()[2]->menu()->actions())
            if (a->data().toInt() == menu::SpeedSlow) checked = a->isChecked();
        QVERIFY(checked);
        type(QStringLiteral("ripeti 4 [avanti 10 destra 90]"));
        // The line has eight steps, four times avanti and destra. At the slow speed each one must
        // be seen, so at least eight paints are due. At full speed several steps may share a
        // paint, so there must be fewer.
        QVERIFY(counter.paints >= 8);
        mainWindow()->command(menu::SpeedFast);
        counter.paints = 0;
        type(QStringLiteral("ripeti 4 [avanti 10 destra 90]"));
        QVERIFY(counter.paints < 8);
        QCOMPARE(app()->animationSpeed(), 0);
        viewport->removeEventFilter(&counter);
    }

    // --- Help, examples, demonstration ----------------------------------

    void f1InTheInputBoxOpensThePrimitivesPage() {
        commands()->input()->setText(QStringLiteral("ripeti 4 [avanti 10]"));
        // A caret inside the word is enough: position 2 lies within "ripeti", and the whole word
        // is looked up.
        commands()->input()->setCursorPosition(2);
        QTest::keyClick(commands()->input(), Qt::Key_F1);
        ui::TMyHelpWindow* help = ui::TMyHelpWindow::existing();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->currentPage(), QStringLiteral("primitive/ripeti.html"));
        QVERIFY(help->browser()->toPlainText().contains(QStringLiteral("ripeti")));
        // An abbreviation leads to the same page as the full name.
        ui::showHelpTopic(QStringLiteral("av"));
        QCOMPARE(help->currentPage(), QStringLiteral("primitive/avanti.html"));
        help->close();
    }

    void f1InTheHistoryOpensThePrimitivesPage() {
        // init has cleared the history, so the echo of this line is its first block. The caret is
        // put two characters into "mostra".
        type(QStringLiteral("mostra 5"));
        TMyListboxWindow* box = commands()->history();
        box->flush();
        QTextCursor caret(box->document()->firstBlock());
        caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        box->setTextCursor(caret);
        QTest::keyClick(box, Qt::Key_F1);
        QCOMPARE(ui::TMyHelpWindow::existing()->currentPage(),
                 QStringLiteral("primitive/mostra.html"));
        // The keyword index: an unknown word leaves the page as it was.
        QVERIFY(!ui::TMyHelpWindow::existing()->searchKeyword(QStringLiteral("zzzz")));
        // Position 9 lies in "lato", and the colon before it is not part of the answer. Brackets
        // are left out in the same way, and an empty line gives an empty word.
        QCOMPARE(ui::wordAtCaret(QStringLiteral("stampa :lato"), 9), QStringLiteral("lato"));
        QCOMPARE(ui::wordAtCaret(QStringLiteral("[avanti 10]"), 3), QStringLiteral("avanti"));
        QCOMPARE(ui::wordAtCaret(QString(), 0), QString());
    }

    void f1InTheEditorOpensThePrimitivesPage() {
        type(QStringLiteral("edita \"ph"));
        setEditorText(QStringLiteral("per ph\nstampa 1\nfine\n"));
        // Block 1 is the second line, as blocks count from zero. Three characters on, the caret
        // stands inside "stampa".
        QTextCursor caret(editor()->textEdit()->document()->findBlockByNumber(1));
        caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
        editor()->textEdit()->setTextCursor(caret);
        editor()->command(TMyFileWindow::HelpTopic);
        QCOMPARE(ui::TMyHelpWindow::existing()->currentPage(),
                 QStringLiteral("primitive/stampa.html"));
    }

    void helpMenuAndPrimitives() {
        mainWindow()->command(menu::HelpIndex);
        // The one pointer serves for the whole test: each command turns the page in the same
        // window and opens no further one.
        ui::TMyHelpWindow* help = ui::TMyHelpWindow::existing();
        QCOMPARE(help->currentPage(), QStringLiteral("index.html"));
        mainWindow()->command(menu::HelpTutorial);
        QCOMPARE(help->currentPage(), QStringLiteral("dove_cominciare.html"));
        mainWindow()->command(menu::HelpMci);
        QCOMPARE(help->currentPage(), QStringLiteral("mci.html"));
        type(QStringLiteral("aiuto \"destra"));
        QCOMPARE(help->currentPage(), QStringLiteral("primitive/destra.html"));
        type(QStringLiteral("aiuto"));
        QCOMPARE(help->currentPage(), QStringLiteral("index.html"));
        type(QStringLiteral("finestraaiuto \"uso.html"));
        QCOMPARE(help->currentPage(), QStringLiteral("uso.html"));
        // The full-text search finds the pages that hold every word.
        QStringList found = help->searchText(QStringLiteral("tartaruga avanti"));
        QVERIFY(found.contains(QStringLiteral("primitive/avanti.html")));
        help->close();
    }

    void esempiListsAndRunsTheExamples() {
        // The flag asks for the list of examples beside the text. Without it, as for the notes
        // below, the window is a plain read-only viewer.
        QMainWindow* viewer = mainWindow()->openTextFile("esempi/LEGGIMI.TXT", true);
        auto* list = viewer->findChild<QListWidget*>();
        QVERIFY(list);
        QVERIFY(list->count() >= 15);
        QList<QListWidgetItem*> squares =
            list->findItems(QStringLiteral("quadrato.lgo"), Qt::MatchExactly);
        QCOMPARE(squares.size(), 1);
        list->setCurrentItem(squares.first());
        // Without a name findChild takes the first button it meets, so this works as long as that
        // is the one which runs the selected example.
        auto* run = viewer->findChild<QPushButton*>();
        QTest::mouseClick(run, Qt::LeftButton);
        QCOMPARE(ask(QStringLiteral("stampa definita? \"quadrato")), QStringLiteral("vero"));
        viewer->close();
        QMainWindow* notes = mainWindow()->openTextFile("help/BRIVEL.TXT", false);
        auto* text = notes->findChild<QPlainTextEdit*>();
        QVERIFY(text && text->isReadOnly());
        QVERIFY(text->toPlainText().contains(QStringLiteral("Brivel")));
        notes->close();
    }

    void dimostrazioneRunsDemoIt() {
        mainWindow()->command(menu::HelpDemo);
        // This text belongs to the message for an unknown procedure, so its absence shows that the
        // demonstration found all it called. That demoit is defined shows that the file was loaded
        // at all.
        QVERIFY(!history().contains(QStringLiteral("Non so come")));
        QCOMPARE(ask(QStringLiteral("stampa definita? \"demoit")), QStringLiteral("vero"));
    }
};

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Declared before the application and the tests, so it is destroyed after them. The directory
    // is removed once nothing uses its files any more.
    QTemporaryDir dir;
    // Has to be set before the environment variables below, since one of them is built with
    // scratchFile.
    scratch = &dir;
    // The temporary files (the editor's hand-off file) in a directory of this
    // run's own, so that test programs running side by side never share them.
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()).constData(), 1);
    ::setenv("BRIVEL_INI", QFile::encodeName(scratchFile("Brivel.ini")).constData(), 1);
    // Qt chooses its platform while this object is built, so the variables must be set before it.
    // An outer QT_QPA_PLATFORM is kept, while the other two are replaced.
    QApplication application(argc, argv);
    // Tests close windows all the time. Without this, closing the last visible one would tell the
    // application to quit.
    application.setQuitOnLastWindowClosed(false);
    // Comes after the QApplication, which on Unix takes over the user's locale. With an Italian
    // one the C functions would expect a comma in decimal numbers.
    std::setlocale(LC_NUMERIC, "C");
    EditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "editor_test.moc"
