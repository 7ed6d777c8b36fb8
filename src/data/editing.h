// The editor hand-off seen from the interpreter: reloading what the workspace editor saved, and
// the instructions a finestraedita window runs when it closes.
//
// The editor of the window front end is a window that stays open while the
// user goes on typing: edita writes the listing into TempWorkspaceFile and
// hands the file and the contents list it was given to the front end, which
// opens the window and returns at once. When that window closes after a
// save, the front end calls reloadEditedDefinitions, which runs the saved text
// back into the workspace as a top-level run. A front end without editor
// windows edits the file synchronously instead (FrontEnd::editFile).
#pragma once

#include <functional>
#include <string>

#include "core/node.h"

namespace brivel {

// What came of reloading an edited text.
enum class ReloadOutcome {
    NothingSaved, // the hand-off file did not exist: nothing was saved
    Reloaded,     // every definition was read back
    Failed,       // a line reported an error; reloadLinePosition is where
};

// The editor's reload: runs TempWorkspaceFile as a top-level run and reports
// its error as the top level does; reloadFailed (of the data layer's state)
// is set when an error was reported. False when the file could not be opened.
bool editorReload();

// The close of an edita window: reloads the saved text; when that worked,
// erases what was edited and reads the text once more, so that a definition
// deleted from the text leaves the workspace, and removes the hand-off file.
// After a failure the file is kept for the retry.
ReloadOutcome reloadEditedDefinitions(Node* edited);

// --- What the window front end asks for: the menus and the editor --------
// The front end changes no interpreter state itself; these do it for it.

// Runs a piece of interpreter work as a top-level run: RunDepth counts it,
// and the top level settles what it leaves pending (an error is reported).
void runAsTopLevel(const std::function<void()>& work);
// File > Nuovo: erases everything; the workspace is clean afterwards.
void menuNewWorkspace();
// File > Apri... and the recent files: loads a workspace file (a host path);
// WorkspaceDirty keeps the value it had.
void menuLoadWorkspace(const std::string& path);
// File > Salva: writes the workspace file (a host path); true when written.
bool menuSaveWorkspace(const std::string& path);
// File > Cancella... with Tutte: erases every procedure and leaves the
// workspace clean.
void menuEraseAllProcedures();

// True once after a reload that failed: the flag is cleared.
bool takeReloadFailure();
// A new editor window has taken the hand-off file after a failed reload:
// the file is removed and the workspace counts as changed.
void editorTookHandOff();
// Salva su Cartella: reloads the saved hand-off file while the editor stays
// open, removes it and marks the workspace changed; true when the reload
// failed (reloadLinePosition is where).
bool reloadInPlace();

// Before the workspace is saved while the editor is open: the edits not yet
// reloaded are not in the file, and the user is told so.
void warnEditorOpen();

} // namespace brivel
