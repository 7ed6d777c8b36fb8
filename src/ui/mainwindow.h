// The main window "Schermo LOGO": the drawing view with its scroll bars and zoom, the menu bar,
// closing and focus cycling.
//
// The drawing lives in SurfaceBitmap; the view shows it through a QImage over
// the same pixels, stretched by ZoomFactor, and draws each shown turtle's
// figure on top with pixel inversion, so the figures are never part of the
// drawing. The interpreter reports what it changed as invalidated areas of
// the drawing; the view gathers them into one dirty rectangle and repaints it
// when the event loop (or the evaluator's pump during a run) next turns, so a
// run that draws thousands of lines between two pumps costs one repaint.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QStringList>

#include "core/frontend.h"
#include "graphics/picturefiles.h"

namespace brivel {

class TMyCommandWindow;
class TMyStatusWindow;
class TMyUserWindows;

// The answers of the procedure picker.
enum class PickerAnswer { Cancel, Ok, All };

// Test hooks of the menu commands: when set, the procedure picker is
// answered in place of the user (the names listed, the text typed).
struct MenuHooks {
    std::function<PickerAnswer(const QString& caption, const QStringList& names, QString& text)>
        picker;
};
extern MenuHooks menuHooks;

// Reads (save false) or writes a picture file, as GIF or as BMP: the picture
// files' own command, which a test may replace.
inline bool (*pictureFileHook)(const std::string& path, bool gif, bool save) = pictureFileCommand;

// The drawing inside scroll bars. Scroll positions are in pixels of the
// zoomed drawing; line units are 1.
class DrawingView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DrawingView(QWidget* parent);

    // The scroller's present position.
    QPoint scrollPosition() const;
    // Sets the ranges to the zoomed drawing less the client area and keeps
    // the view at the same relative place (the middle when a range was 0).
    void rescale();
    // Scrolls one axis (0 horizontal, 1 vertical) by n units, or centres the
    // drawing on that axis when n is 0.
    void scrollAxis(int axis, int64_t n);

    // Areas of the drawing to repaint, gathered until the next flush.
    void markDirty(const PixelRect& rect);
    void markAllDirty();
    // Turns the gathered areas into a repaint request of the window.
    void flushDirty();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Mouse and keyboard events for Logo (devices/events.h).
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void queueFlush();
    // Shows what the events just run drew and printed.
    void afterEvents();

    int64_t dirtyLeft_ = 0, dirtyTop_ = 0, dirtyRight_ = 0, dirtyBottom_ = 0;
    bool dirty_ = false;
    bool allDirty_ = false;
    bool flushQueued_ = false;
    bool rescaling_ = false;
    bool rescaleAgain_ = false;
};

class TMyWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and its menu bar, computes its start-up placement
    // (which, with FitToWindow, sets the drawing size) and places it.
    TMyWindow();
    ~TMyWindow() override;

    // The rest of the set-up once the window is shown: the view centred on
    // the drawing, the turtle drawn, the about boxes, the command window.
    void setupWindow();

    DrawingView* view() const { return view_; }
    TMyCommandWindow* commandWindow() const { return commandWindow_; }
    TMyStatusWindow* statusWindow() const { return statusWindow_; }
    // The widgets of Logo-made windows and controls.
    TMyUserWindows* userWindows() const { return userWindows_; }
    // The placement computed at start-up (frame position, window size).
    QRect startupRect() const { return startupRect_; }

    // Carries out a command of the menu bar or the accelerator table.
    void command(int id);
    // The close request of Esci and ciao: acted on by the idle action.
    void requestClose();
    // The confirmations asked before the window closes.
    bool canClose();

    // The status window (opened by the Stato button and stato).
    void openStatus();
    void closeStatus();

    // Sets ZoomFactor as zoom does (values <= 0 become 1).
    void setZoom(double z);
    // Focus cycling between the main window, the command window and the editor.
    void cycleFocus();

    // True once the window has been allowed to close.
    bool closed() const { return closed_; }

    // The workspace and picture files of the File and Disegno menus.
    std::string workspaceFileName = "Brivel.Bvx";
    bool workspaceUntitled = true;
    std::string pictureFileName = "Brivel.Bmp";
    bool pictureUntitled = true;

Q_SIGNALS:
    // Emitted when the window has closed for good.
    void windowClosed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public:
    // The menu commands.
    void newWorkspace();
    // Apri...: the file dialog, or a recent file when one is given.
    void openWorkspace(const QString& recent);
    void saveWorkspaceTo(const std::string& path);
    void saveWorkspaceAs();
    // The procedure picker, then edita or cancella.
    void pickAndEdit(bool erase);
    void loadPicture();
    void savePicture(bool askName);
    // The last five workspace files opened or saved, under File, kept in
    // Brivel.ini.
    void rememberWorkspace(const QString& path);
    void refreshRecentFiles();
    // Checks the speed item of Opzioni that is in force.
    void syncSpeedMenu();
    void chooseLabelFont();
    void chooseCommanderFont();
    // A read-only window on a text file of the program directory; with
    // examples, beside the list of the examples it can run.
    QMainWindow* openTextFile(const std::string& name, bool examples);

private:
    void computePlacement();

    DrawingView* view_ = nullptr;
    TMyCommandWindow* commandWindow_ = nullptr;
    TMyStatusWindow* statusWindow_ = nullptr;
    TMyUserWindows* userWindows_ = nullptr;
    QRect startupRect_;
    bool closed_ = false;
};

// The event that runs the queued events (posted by notifications).
int runEventsMessageType();

// The virtual-key code of a Qt key (letters and digits as their capitals'
// codes, the arrows 37 to 40); 0 for keys without one.
int virtualKeyCode(int qtKey, bool keypad);

// The window with this title among the application's top-level windows;
// hidden windows count only when includeHidden.
QWidget* findTopLevel(const QString& title, bool includeHidden);

} // namespace brivel
