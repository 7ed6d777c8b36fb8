// The window application: the front end the interpreter talks to, its windows, the idle action and
// message pumping.
//
// One thread runs everything. A typed line runs inside the Esegui handler;
// while it runs, the evaluator's poll calls pumpMessages (at most every few
// milliseconds, by its own cheap clock), which first turns what the run has
// changed into repaints (the drawing's dirty rectangle, the history's new
// lines, the status fields) and then lets Qt process pending events, so the
// drawing animates and the Alt and Pausa buttons act during the run. A second
// Esegui pressed meanwhile runs nested inside the first; RunDepth counts them.
#pragma once

#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/frontend.h"

namespace brivel {

class TMyWindow;
class TMyCommandWindow;

class TMyApp : public QObject, public FrontEnd {
    Q_OBJECT
public:
    // Starts the interpreter with the command-line words (once per process),
    // creates the drawing and the windows, and installs itself as the front
    // end. A QApplication must exist.
    explicit TMyApp(const std::vector<std::string>& args);
    ~TMyApp() override;

    static TMyApp* instance() { return instance_; }
    TMyWindow* mainWindow() const { return main_; }
    TMyCommandWindow* commandWindow() const;

    // The idle action: a pending close, the start-up work (-P, -L) and the
    // queued events; only while no run is in progress and no dialog is open.
    void idle();
    // Turns everything gathered since the last pump into repaint requests.
    void flushAll();

    // FrontEnd.
    void writeConsole(std::string_view text) override;
    void echoLine(std::string_view line) override;
    bool askLine(std::string_view caption, std::string& line) override;
    void pumpMessages() override;
    Answer messageBox(std::string_view caption, std::string_view text, Buttons buttons) override;
    void refreshStatusCounters() override;
    void restoreFocus() override;
    void clearHistory() override;
    bool unfinishedOutputLine() override;
    void invalidate(const PixelRect& rect) override;
    void invalidateAll() override;
    void requestHalt() override;
    void refreshStatusField(StatusField field) override;
    void zoomChanged(double oldZoom) override;
    void scrollView(int axis, int64_t n) override;
    bool hasWindows() const override { return true; }
    void focusWindow(std::string_view title) override;
    std::string activeWindowTitle() override;
    void showWindow(std::string_view title, int showCode) override;
    void showStatus(bool open) override;
    void postRunEvents() override;
    // Mouse events and Logo-made windows.
    void viewScrollPosition(int& x, int& y) override;
    void userObjectCreated(const UserObject& object) override;
    void userObjectChanged(const UserObject& object, UserChange change, int index) override;
    void userObjectRemoved(const UserObject& object) override;
    void runUserDialog(const UserObject& dialog) override;
    void endUserDialog(const UserObject& dialog) override;
    void setWaitCursor(bool wait) override;
    bool askQuestion(std::string_view caption, std::string_view prompt, std::string& line) override;
    int chooseItem(std::string_view caption, const std::vector<std::string>& items) override;
    bool chooseFile(bool save, std::string_view initial, std::string& path) override;
    // The clipboard's pictures (ui/clipboard.cpp).
    bool hasClipboard() const override { return true; }
    void setClipboardPicture(const Raster& picture) override;
    bool clipboardPicture(Raster& out) override;
    // The workspace editor and the help.
    bool editorOpen() override;
    void raiseEditor() override;
    bool openEditorWindow(const std::string& path, Node* edited, bool hasEdited,
                          const std::string& closeInstructions) override;
    void showHelp(std::string_view file, std::string_view keyword) override;
    void turtleStep() override;

    // The turtle's animation speed: 0 fast (no pause), 1 slow, 2 slowest;
    // kept in LOGO/Velocita of Brivel.ini.
    int animationSpeed() const { return animationSpeed_; }
    void setAnimationSpeed(int speed);

Q_SIGNALS:
    // The main window has closed: the program ends once the stack is back
    // at the event loop.
    void finished();

private:
    void installHooks();
    void removeHooks();
    void runScript();

    static TMyApp* instance_;
    QPointer<TMyWindow> main_;
    QTimer idleTimer_;
    QElapsedTimer frameClock_;
    bool inIdle_ = false;
    bool inPump_ = false;
    bool scriptDone_ = false;
    int animationSpeed_ = 0;
};

// Runs the window front end: creates the application, runs its event loop
// and returns the exit status. Called by main when a display is present.
int runGui(const std::vector<std::string>& args);

} // namespace brivel
