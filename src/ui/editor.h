// The workspace editor "Editor": a text window on a file, with its menu, find and replace,
// printing, its font, and the reload of edited definitions when it closes.
//
// The window is opened by edita on the hand-off file TempWorkspaceFile with
// the contents list that was edited, and by finestraedita on any text file
// with an instruction text to run when it closes. It is modeless: the user
// goes on typing in the command window meanwhile. Closing asks whether a
// changed text is saved; once the window has closed, an edita window hands
// the saved text back to the interpreter (reloadEditedDefinitions) and, when
// a definition failed, offers to reopen the editor with the caret at it.
//
// The reload error position is a byte offset in the saved file; the text is
// saved in UTF-8 with line feeds, so it maps onto a position in the text by
// decoding the bytes before it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPlainTextEdit>

#include "core/node.h"

namespace brivel {

class TMyWindow;

// The settings of Trova and Sostituisci, one set per editor window.
struct SearchSettings {
    QString findText; // at most 80 characters
    bool caseSensitive = false;
    QString replaceText; // at most 80 characters
    bool replaceAll = false;
    bool promptOnReplace = false;
    bool replaceMode = false; // set by Sostituisci, cleared by Trova
};

// Test hooks: when set, they answer the find and replace dialogs in place of
// the user (true for OK).
struct EditorHooks {
    std::function<bool(SearchSettings& settings, bool replace)> searchDialog;
};
extern EditorHooks editorHooks;

class TMyFileWindow : public QMainWindow {
    Q_OBJECT
public:
    // Command numbers of the editor's menu FILECOMMANDS.
    enum Command : int {
        SaveAndExit = 32806,
        SaveToWorkspace = 32805,
        Print = 24337,
        Exit = 24310,
        Undo = 24321,
        Cut = 24322,
        Copy = 24323,
        Paste = 24324,
        Delete = 24325,
        ClearAll = 24326,
        Find = 24351,
        Replace = 24352,
        FindNext = 24353,
        Font = 32804,
        Try = 32803,
        HelpIndex = 32777,
        HelpEditor = 32775,
        HelpTopic = 32776,
    };

    // An editor on `path`; `edited` is the contents list of edita (counted
    // here), or none for finestraedita, whose `closeInstructions` run when
    // the window closes.
    TMyFileWindow(TMyWindow* owner, const QString& path, Node* edited, bool hasEdited,
                  const std::string& closeInstructions);
    ~TMyFileWindow() override;

    QPlainTextEdit* textEdit() const { return text_; }
    QString fileName() const { return fileName_; }
    bool hasEditedList() const { return hasEdited_; }
    SearchSettings& searchSettings() { return search_; }

    // Carries out a command of the menu.
    void command(int id);
    // Writes the text to the file when it was changed; false when it could not.
    bool save();
    // The question asked before a changed text is closed.
    bool canClose();
    // Runs the search with the present settings (Successivo).
    void runSearch();
    // Runs the selected text line by line as typed lines (Prova!).
    void tryOut();
    // Puts the caret at a byte offset of the file as saved, as after a
    // failed reload: the text is marked changed and scrolled to the line.
    void showReloadPosition(long byteOffset);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Lets the menu's accelerators win over the text control's own keys.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool readFile();
    void setCaptionFor(const QString& name);
    void chooseFont();
    void helpOnSelection();
    void afterClose();

    TMyWindow* owner_;
    QPlainTextEdit* text_;
    QString fileName_;
    Node* edited_ = nullptr;
    bool hasEdited_ = false;
    std::string closeInstructions_;
    // The text as read, in UTF-8 (the reload position counts its bytes).
    bool utf8File_ = true;
    SearchSettings search_;
    bool closed_ = false;
};

namespace ui {

// Opens an editor window on a file: an empty or missing file first gets a
// skeleton ("Per" and "Fine" for edita, an empty line otherwise). With an
// edited list, the window is titled "Editor" and, after a failed reload
// (editing.reloadFailed), shows the failing definition.
TMyFileWindow* openEditorFile(TMyWindow* owner, const QString& path, Node* edited, bool hasEdited,
                              const std::string& closeInstructions = {});

// The open editor window titled "Editor", if any.
TMyFileWindow* editorWindow();

// The text of Prova!: comments blanked, continuation lines joined, cut into
// lines (8-bit text).
std::vector<std::string> tryOutLines(const QString& selection);

// An error reported inside a procedure reads "message in name" on one line
// of the history and "[failing line]" on the next. When the clicked line (or
// the one before it, for the second line) is such a report about a user
// procedure, opens that procedure in the editor with the caret at the
// failing line, and answers true.
bool openErrorLocation(const QString& before, const QString& clicked, const QString& after);

} // namespace ui

} // namespace brivel
