// The narrow interface through which the interpreter reaches a front end, and
// the front-end state the interpreter shares with it.
//
// The interpreter never includes a window header: the Qt GUI and the terminal
// front end each implement FrontEnd, and everything the interpreter shows or
// asks of the user goes through the one installed instance. Text crossing this
// interface is in the interpreter's 8-bit character set (Windows-1252); each
// front end converts to and from what it displays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

struct Node;
class Raster;
struct UserObject;
enum class UserChange;

// Buttons of a message box, and the answers.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

// A rectangle of the drawing, in drawing pixels.
struct PixelRect {
    int left, top, right, bottom;
};

// The status window's fields that the interpreter keeps up to date.
enum class StatusField {
    Position,     // x, y, z of the current turtle
    Heading,      // heading, pitch and roll
    Contact,      // pen up or down
    Style,        // pen mode
    Width,        // pen width
    PenColour,    // pen colour components
    FillColour,   // fill colour components
    ScreenColour, // background colour components
    Palette,      // drawing palette entries
    Visibility,   // shown or hidden
    TurtleNumber, // the current turtle's number
    Vectors,      // lines drawn (or polygons held)
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Characters of the console output sink; a line feed ends an output line.
    virtual void writeConsole(std::string_view text) = 0;
    // Shows a typed line in the output history.
    virtual void echoLine(std::string_view line) = 0;
    // The modal line-input dialog with a caption; false when cancelled (or at
    // the end of the input).
    virtual bool askLine(std::string_view caption, std::string& line) = 0;
    // Lets pending window messages and notifications be processed.
    virtual void pumpMessages() = 0;
    // A message box; answers with the default button where nobody can answer.
    virtual Answer messageBox(std::string_view caption, std::string_view text, Buttons buttons) = 0;
    // Rewrites one field of the status window (called only while it is open).
    virtual void refreshStatusField(StatusField field) { (void)field; }
    // The zoom changed from oldZoom to ZoomFactor: the window adjusts its
    // scroll ranges and position.
    virtual void zoomChanged(double oldZoom) { (void)oldZoom; }
    // Scrolls the view on one axis (0 horizontal, 1 vertical) by n units, or
    // centres the drawing on that axis when n is 0.
    virtual void scrollView(int axis, int64_t n) {
        (void)axis;
        (void)n;
    }
    // Refreshes the status window's call and vector counters when it is open.
    virtual void refreshStatusCounters() {}
    // Gives the focus back to the input box after a line has run.
    virtual void restoreFocus() {}
    // Clears the output history (puliscitesto).
    virtual void clearHistory() {}
    // True when the console has an output line not yet ended by a line feed.
    virtual bool unfinishedOutputLine() { return false; }
    // Part of the drawing changed and must be repainted.
    virtual void invalidate(const PixelRect&) {}
    // The whole drawing changed.
    virtual void invalidateAll() {}
    // Asks the front end to issue its halt command (alt).
    virtual void requestHalt();
    // Edits a file in an editor; true when it was saved and should be read
    // back. A front end without an editor says so (core/unbuilt.h).
    virtual bool editFile(const std::string& path);
    // True when a display is attached and windows exist.
    virtual bool hasWindows() const { return false; }

    // Windows found by title among the program's top-level windows (asfuoco,
    // seleziona, finestraimposta). Titles are 8-bit text; without windows
    // nothing is found and nothing happens.
    virtual void focusWindow(std::string_view title) { (void)title; }
    // The title of the active window; empty when there is none.
    virtual std::string activeWindowTitle() { return {}; }
    // Shows the window with a show code: 0 hides, 1 normal, 2 minimised,
    // 3 maximised, the other codes of the classic show states.
    virtual void showWindow(std::string_view title, int showCode) {
        (void)title;
        (void)showCode;
    }
    // Opens (true) or closes the status window (stato, nostato); StatusOpen
    // says whether it is open.
    virtual void showStatus(bool open) { (void)open; }
    // Asks for the queued events to be run once the front end is free
    // (posted by notifications that append to the event queue); a front end
    // without a message queue runs them at its next idle moment anyway.
    virtual void postRunEvents() {}

    // Mouse and keyboard events: the drawing view's scroll position in pixels
    // of the zoomed drawing (0, 0 without a view).
    virtual void viewScrollPosition(int& x, int& y) { x = y = 0; }

    // Windows and controls made by Logo programs (devices/userwindows.h). The
    // interpreter keeps the registry and every control's state; a front end
    // with windows shows each object and reports what the user does to it.
    // A new object, already in the registry.
    virtual void userObjectCreated(const UserObject& object) { (void)object; }
    // Something of an object changed (index: the item added or removed).
    virtual void userObjectChanged(const UserObject& object, UserChange change, int index) {
        (void)object;
        (void)change;
        (void)index;
    }
    // An object about to leave the registry (controls before their window).
    virtual void userObjectRemoved(const UserObject& object) { (void)object; }
    // Runs a dialog modally until endUserDialog is called for it or a halt is
    // requested. A front end nobody can click in returns at once.
    virtual void runUserDialog(const UserObject& dialog) { (void)dialog; }
    virtual void endUserDialog(const UserObject& dialog) { (void)dialog; }
    // The wait cursor (true) or the arrow.
    virtual void setWaitCursor(bool wait) { (void)wait; }
    // The one-line question of finestradomanda: a caption, a prompt and the
    // answer; false when cancelled.
    virtual bool askQuestion(std::string_view caption, std::string_view prompt, std::string& line) {
        (void)prompt;
        return askLine(caption, line);
    }
    // The pick list of selezione: the 0-based index chosen, -1 when cancelled.
    // Without a list to click in, the next input line names the item (its
    // text, or its 1-based position).
    virtual int chooseItem(std::string_view caption, const std::vector<std::string>& items);
    // The open-file (save false) or save-file dialog, starting at a name;
    // false when cancelled. Without a dialog the next input line is the path.
    virtual bool chooseFile(bool save, std::string_view initial, std::string& path) {
        (void)save;
        (void)initial;
        return askLine({}, path) && !path.empty();
    }

    // --- Pictures: slot 0 of the picture slots is the clipboard.
    // True when the front end has a clipboard shared with other programs;
    // without one the picture slots keep slot 0's picture in this process.
    virtual bool hasClipboard() const { return false; }
    // Puts a picture on the clipboard.
    virtual void setClipboardPicture(const Raster& picture) { (void)picture; }
    // Assigns the clipboard's picture to out; false when it holds none, or
    // one too large to load.
    virtual bool clipboardPicture(Raster& out) {
        (void)out;
        return false;
    }

    // The workspace editor and the help.
    // True when a window titled "Editor" is open.
    virtual bool editorOpen() { return false; }
    // Shows the open editor normally and on top of the others.
    virtual void raiseEditor() {}
    // Opens an editor window on a file and returns at once: `edited` is the
    // contents list of edita (hasEdited), else the window is finestraedita's
    // and runs closeInstructions when it closes. False when this front end
    // has no editor windows: edita then edits with editFile.
    virtual bool openEditorWindow(const std::string& path, Node* edited, bool hasEdited,
                                  const std::string& closeInstructions) {
        (void)path, (void)edited, (void)hasEdited, (void)closeInstructions;
        return false;
    }
    // Opens the help at a keyword (partial-key search; empty: the contents);
    // `file` names another help file, empty for the program's own.
    virtual void showHelp(std::string_view file, std::string_view keyword) {
        (void)file, (void)keyword;
    }
    // A turtle moved or turned: a front end that animates the turtle (at a
    // slow speed chosen by the user) shows the step and pauses a moment.
    virtual void turtleStep() {}

    // Something is about to need the Qt application and its event loop
    // (a timer, a socket, a sound, fonts): a front end that starts without
    // one, to start at once, makes it now.
    virtual void needEventLoop() {}
};

// Tells the front end, if any, that the event loop is needed.
void needEventLoop();

} // namespace brivel
