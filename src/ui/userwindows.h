// The window side of Logo-made windows, dialogs and controls: one Qt widget per object of the
// registry, the modal run of dialogs, and the ready-made dialogs.
//
// The registry (devices/userwindows.h) holds every object's state; the
// widgets only show it. What the user does to a widget (a click, a scroll,
// a selection, typing, a tick) is reported to the registry, which queues the
// object's instructions as events; changes that come from the registry are
// applied to the widgets with their notifications muted, so they are not
// reported back.
//
// Placement: inside a window and for windows on the desktop, x and widths
// are dialog units of a quarter of the font's average character width, y and
// heights of an eighth of its height. A control on the drawing screen is a
// child of the drawing view's client area, its top-left corner at turtle
// coordinates (x, y) of the unscrolled view, its size in pixels, so
// scrolling does not move it. Sizes are clamped to the screen.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "devices/userwindows.h"

class QEventLoop;

namespace brivel {

class TMyWindow;

// A Logo-made window or dialog: a caption and a frame, no close box; Enter,
// Escape and the window manager's close do not close it.
class TMxWindow : public QDialog {
    Q_OBJECT
public:
    TMxWindow(QWidget* owner, bool dialog);

public Q_SLOTS:
    void accept() override {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Answers for the ready-made dialogs in place of the user (tests).
struct UserDialogHooks {
    // The pick list: returns the 0-based index chosen, -1 for Annulla.
    std::function<int(const QString& caption, const QStringList& items)> chooseItem;
    // The file dialogs: returns false for Annulla, else sets the path.
    std::function<bool(bool save, const QString& initial, QString& path)> chooseFile;
};
extern UserDialogHooks userDialogHooks;

class TMyUserWindows : public QObject {
    Q_OBJECT
public:
    explicit TMyUserWindows(TMyWindow* main);
    // The widgets go with the main window; the registry forgets them.
    ~TMyUserWindows() override;

    void created(const UserObject& object);
    void changed(const UserObject& object, UserChange change, int index);
    void removed(const UserObject& object);
    // Shows a dialog and runs a local event loop until endDialog, a halt
    // request or the main window's closing. Meanwhile the main window and the
    // other Logo-made windows take no input; the command window does, so
    // that Alt can stop a dialog that has no way out.
    void runDialog(const UserObject& dialog);
    void endDialog(const UserObject& dialog);

    // The widget showing an object, or null.
    QWidget* widget(const std::string& name) const;
    // The dialog base units in pixels.
    static void baseUnits(int& x, int& y);

    // The ready-made dialogs.
    int chooseItem(const QString& caption, const QStringList& items);
    bool chooseFile(bool save, const QString& initial, QString& path);
    void setWaitCursor(bool wait);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeWidget(const UserObject& object, QWidget* parent);
    void place(QWidget* w, const UserObject& object);
    void sync(QWidget* w, const UserObject& object, UserChange change, int index);
    bool blocked(QWidget* window) const;

    TMyWindow* main_;
    std::map<std::string, QPointer<QWidget>> widgets_;
    struct ModalRun {
        std::string name;
        QPointer<QWidget> dialog;
        QEventLoop* loop;
    };
    std::vector<ModalRun> modal_;
    int muted_ = 0; // changes from the registry are being applied
    bool waitCursor_ = false;
};

} // namespace brivel
