// The common dialogs of the front end: open and save file, and the font chooser (the print
// dialogs are ui/printing's).
//
// Every one goes through these functions so that a test can answer it
// through chooserHooks instead of a person.
#pragma once

#include <functional>

#include <QFont>
#include <QString>

class QWidget;

namespace brivel::ui {

// A file dialog's request: filter in the classic form "Name|pattern|...|",
// the initial name (a pattern such as "*.BVX", a file name, or empty) and
// the extension added to a name typed without one.
struct FileRequest {
    QString caption;
    QString filter;
    QString initialName;
    QString defaultExtension;
    bool save = false;
};

struct ChooserHooks {
    // When set, answers the file dialogs: returns the chosen path, or an
    // empty text for Annulla.
    std::function<QString(const FileRequest& request)> fileName;
    // When set, answers the font chooser: true for OK, `font` changed.
    std::function<bool(QFont& font)> font;
};
extern ChooserHooks chooserHooks;

// The open or save dialog; the chosen path, or empty when cancelled. On
// saving, a name without an extension gets the default one; extensions are
// compared without regard to case, and the case of a name is kept.
QString chooseFile(QWidget* owner, const FileRequest& request);
// The font chooser, started at `font`; true and `font` changed on OK.
bool chooseFont(QWidget* owner, QFont& font);

} // namespace brivel::ui
