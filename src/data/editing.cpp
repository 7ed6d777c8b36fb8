// The editor hand-off: reloading edited text into the workspace, and the close instructions of
// finestraedita windows.
#include "data/editing.h"

#include <unistd.h>

#include "core/charset.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "data/inputs.h"
#include "data/workspace.h"

namespace brivel {

EditingState editing;

namespace {

// A top-level run of the interpreter's own: RunDepth counts it.
struct TopLevelRun {
    TopLevelRun() { RunDepth = RunDepth + 1 > 0 ? RunDepth + 1 : 1; }
    ~TopLevelRun() { RunDepth = RunDepth > 0 ? RunDepth - 1 : 0; }
};

// True when the pending stop state is one the top level reports as an error:
// an error, or a throw that nothing caught. A throw to primolivello or
// system ends a run silently.
bool reportsError() {
    if (StopState != Throwing) return false;
    return compareWords(throwTag, sw::primolivello, true) != 0 &&
           compareWords(throwTag, sw::system, true) != 0;
}

} // namespace

bool editorReload() {
    TopLevelRun run;
    bool opened = reloadEditedText();
    if (reportsError()) editing.reloadFailed = true;
    finishTopLevelRun();
    return opened;
}

ReloadOutcome reloadEditedDefinitions(Node* edited) {
    editing.reloadFailed = false;
    if (!editorReload()) return ReloadOutcome::NothingSaved;
    if (editing.reloadFailed) return ReloadOutcome::Failed;
    {
        TopLevelRun run;
        eraseContents(edited);
        finishTopLevelRun();
    }
    editorReload();
    ::unlink(TempWorkspaceFile.c_str());
    return ReloadOutcome::Reloaded;
}

void runEditorCloseInstructions(const std::string& text) {
    // FIXME: goes through the event queue once it exists; until then the
    // text runs as a typed line would, after the window has gone.
    runLine(text);
}

void warnEditorOpen() {
    if (frontEnd && frontEnd->editorOpen())
        frontEnd->messageBox("Information",
                             localText("Lo sai che stavi modificando qualcosa?\n\nOgni modifica "
                                       "fatta non sarà salvata."),
                             Buttons::Ok);
}

} // namespace brivel
