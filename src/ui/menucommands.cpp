// The commands of the main window's menu bar: workspace files, the procedure picker, pictures,
// options, zoom and help.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/charset.h"
#include "core/frontend.h"
#include "core/ini.h"
#include "core/interpreter.h"
#include "core/paths.h"
#include "core/printer.h"
#include "core/session.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "data/editing.h"
#include "data/workspace.h"
#include "data/workspacefiles.h"
#include "graphics/labels.h"
#include "graphics/state.h"
#include "graphics/surface.h"
#include "resources/menus.h"
#include "resources/texts.h"
#include "ui/activearea.h"
#include "ui/app.h"
#include "ui/choosers.h"
#include "ui/colourdialog.h"
#include "ui/commandwindow.h"
#include "ui/dialogs.h"
#include "ui/editor.h"
#include "ui/help.h"
#include "ui/mainwindow.h"
#include "ui/pensizedialog.h"
#include "ui/placement.h"
#include "ui/printing.h"

namespace brivel {

// Starts out with an empty picker, so pickProcedure shows its real dialog until a test assigns
// one.
MenuHooks menuHooks;

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

// Label and pattern alternate between the bars, so a new file kind needs both parts, each followed
// by a bar.
const char* const WorkspaceFilter = "File BRIVEL (*.BVX)|*.BVX|Tutti i File (*.*)|*.*|";
const char* const PictureFilter =
    "File Bitmap (*.BMP)|*.BMP|File GIF  (*.GIF)|*.GIF|Tutti i file (*.*)|*.*|";

// Anything but Ok counts as a refusal; callers then return before they have changed any state.
bool confirm(QWidget* owner, const char* caption, const char* question) {
    return ui::messageBox(owner, utf8(caption), utf8(question), Buttons::OkCancel) == Answer::Ok;
}

// Does nothing when there is no application object.
void flushWindows() {
    if (TMyApp* app = TMyApp::instance()) app->flushAll();
}

// The line must already be in the interpreter's local character set, which is why pickAndEdit
// converts with toLocal first. The flush afterwards shows what the line drew or printed.
void runMenuLine(const std::string& line) {
    runLine(line);
    flushWindows();
}

// A read-only text window on a file of the program (the examples' list, the
// release notes). With examples, a list of the example files beside it
// loads and runs the chosen one.
class TextViewer : public QMainWindow {
public:
    // The window deletes itself when closed, so a pointer to it, such as the one openTextFile
    // returns, is good only until then.
    TextViewer(QWidget* owner, const QString& path, bool examples)
        : QMainWindow(owner, Qt::Window) {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QFileInfo(path).fileName());
        auto* text = new QPlainTextEdit;
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setFont(ui::iniFont("EditFont"));
        QFile file(path);
        // A file that cannot be opened still gives a window, with the message in place of the
        // text.
        if (file.open(QIODevice::ReadOnly)) text->setPlainText(QString::fromUtf8(file.readAll()));
        else text->setPlainText(utf8("Non ho potuto aprire il file %1").arg(path));
        if (!examples) {
            setCentralWidget(text);
        } else {
            auto* central = new QWidget;
            auto* row = new QHBoxLayout(central);
            auto* side = new QVBoxLayout;
            list_ = new QListWidget;
            // The examples are looked for in the directory of the shown text: for
            // esempi/LEGGIMI.TXT the list holds the .lgo files of esempi, sorted by name.
            const QDir dir = QFileInfo(path).dir();
            for (const QString& name :
                 dir.entryList({QStringLiteral("*.lgo")}, QDir::Files, QDir::Name)) {
                auto* item = new QListWidgetItem(name, list_);
                // The item shows the bare file name but carries the path including its directory,
                // so runSelected can load it without knowing where the list came from.
                item->setData(Qt::UserRole, dir.filePath(name));
            }
            auto* run = new QPushButton(utf8("&Esegui"));
            side->addWidget(list_);
            side->addWidget(run);
            row->addLayout(side, 1);
            row->addWidget(text, 3);
            setCentralWidget(central);
            connect(run, &QPushButton::clicked, this, [this] { runSelected(); });
            connect(list_, &QListWidget::itemActivated, this, [this] { runSelected(); });
        }
        resize(860, 560);
    }

    QListWidget* list() const { return list_; }

    // Loads the chosen example: its lines define its procedures and start it.
    void runSelected() {
        // Null both in a viewer built without examples, which has no list, and when no item is
        // current; either way nothing is run.
        QListWidgetItem* item = list_ ? list_->currentItem() : nullptr;
        if (!item) return;
        // Loads directly instead of through openWorkspace, so this path neither makes the example
        // the window's workspaceFileName nor adds it to the recent files.
        menuLoadWorkspace(item->data(Qt::UserRole).toString().toStdString());
        flushWindows();
    }

private:
    QListWidget* list_ = nullptr;
};

// The procedure picker: the list of procedures under an edit line, with OK,
// Tutte and Annulla.
PickerAnswer pickProcedure(QWidget* owner, const char* caption, QString& text) {
    QStringList names;
    // The reference keeps the list alive while it is walked. The names are copied into QStrings,
    // so it can be released before the dialog opens.
    Node* list = ref(collectNames(ProcedureNames, 0));
    for (Node* p = list; p; p = cdr(p)) {
        std::string name = toUtf8(printedForm(car(p)));
        if (name.size() > 256) name.resize(256);
        names << QString::fromStdString(name);
    }
    deref(list);
    names.sort();
    // Asked after the names are collected and sorted but before any widget is built, so a test
    // sees the same list as the user and no dialog appears.
    if (menuHooks.picker) return menuHooks.picker(utf8(caption), names, text);

    QDialog dialog(owner);
    dialog.setWindowTitle(utf8(caption));
    auto* line = new QLineEdit;
    line->setMaxLength(256);
    auto* choices = new QListWidget;
    choices->addItems(names);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(utf8("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    QPushButton* all = buttons->addButton(utf8("&Tutte"), QDialogButtonBox::ActionRole);
    buttons->addButton(utf8("&Annulla"), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(line);
    layout->addWidget(choices);
    layout->addWidget(buttons);
    bool allChosen = false;
    // Selecting a name replaces the text of the edit line, and the line alone is what gets
    // returned. The user can therefore also type several names, or one that is not listed.
    QObject::connect(choices, &QListWidget::currentTextChanged, line, &QLineEdit::setText);
    QObject::connect(choices, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A button with ActionRole does not emit accepted, so Tutte has to close the dialog itself.
    // The flag is what later tells it apart from OK, as both end in Accepted.
    QObject::connect(all, &QPushButton::clicked, &dialog, [&] {
        allChosen = true;
        dialog.accept();
    });
    // The text is filled in only for Ok; after Cancel or All the caller's string is unchanged.
    if (dialog.exec() != QDialog::Accepted) return PickerAnswer::Cancel;
    if (allChosen) return PickerAnswer::All;
    text = line->text();
    return PickerAnswer::Ok;
}

// A picture file's kind: GIF when its extension is .gif in any case.
bool isGifName(const QString& path) {
    // Only the part after the last dot counts: "casa.GIF" is a GIF, while "casa.bmp" and a name
    // without an extension are handled as BMP.
    return QFileInfo(path).suffix().compare(QStringLiteral("gif"), Qt::CaseInsensitive) == 0;
}

} // namespace

// --- File -----------------------------------------------------------------

void TMyWindow::newWorkspace() {
    if (vm.session.WorkspaceDirty &&
        !confirm(this, text::UnsavedCaption,
                 "Eseguendo Nuovo cancella tutte le definizioni.\n\nContinuare ?"))
        return;
    // Makes the next Salva ask for a name, although workspaceFileName keeps its old text.
    workspaceUntitled = true;
    menuNewWorkspace();
    flushWindows();
}

// Serves both Apri, where command passes an empty string and the dialog is shown, and the recent
// file entries, which pass their path and skip the dialog. Both ask first when there are unsaved
// changes.
void TMyWindow::openWorkspace(const QString& recent) {
    if (vm.session.WorkspaceDirty &&
        !confirm(this, text::UnsavedCaption,
                 "Il file che sta per essere caricato annullerà tutte le modifiche.\n\nContinuare "
                 "a caricare?"))
        return;
    const QString path =
        !recent.isEmpty()
            ? recent
            : ui::chooseFile(this, {utf8("Apri"), utf8(WorkspaceFilter), QStringLiteral("*.BVX"),
                                    QStringLiteral("bvx"), false});
    if (path.isEmpty()) return;
    workspaceUntitled = false;
    workspaceFileName = path.toStdString();
    menuLoadWorkspace(workspaceFileName);
    flushWindows();
    // A path that does not exist is not recorded, so a recent entry whose file has gone is not
    // moved to the front.
    if (QFileInfo::exists(path)) rememberWorkspace(path);
}

void TMyWindow::saveWorkspaceTo(const std::string& path) {
    warnEditorOpen();
    // The result is kept across the flush because only a successful save may enter the recent
    // files.
    const bool saved = menuSaveWorkspace(path);
    flushWindows();
    if (saved) rememberWorkspace(QString::fromStdString(path));
}

// --- Recent files ---------------------------------------------------------

namespace {

constexpr int RecentFiles = 5;
const char* const RecentSection = "FileRecenti";

// Reads keys File1 to File5, newest first, and skips empty ones, so the result has no gaps and may
// be shorter than five. The ini holds local text, converted here to UTF-8.
QStringList recentWorkspaces() {
    QStringList paths;
    for (int i = 1; i <= RecentFiles; ++i) {
        const std::string key = "File" + std::to_string(i);
        const std::string path = settings().getString(RecentSection, key, "");
        if (!path.empty()) paths << QString::fromStdString(toUtf8(path));
    }
    return paths;
}

} // namespace

void TMyWindow::rememberWorkspace(const QString& path) {
    // The absolute form lets the same file, named once relatively and once in full, match its
    // earlier entry. With A, B, C stored, opening C gives C, A, B rather than a second C.
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList paths = recentWorkspaces();
    paths.removeAll(full);
    paths.prepend(full);
    IniFile& ini = settings();
    // Writes all five slots. A new file on a full list makes six paths, and the sixth is dropped
    // by not being written; with two paths, File3 to File5 are blanked so that old entries do not
    // survive.
    for (int i = 1; i <= RecentFiles; ++i)
        ini.setString(RecentSection, "File" + std::to_string(i),
                      i <= paths.size() ? toLocal(paths[i - 1].toStdString()) : std::string());
    ini.save();
    // The menu is rebuilt from the settings, not from paths, so this must come after the slots are
    // set.
    refreshRecentFiles();
}

void TMyWindow::refreshRecentFiles() {
    // The menu is recognised by its exact caption; if that text changes in the menu resources,
    // this must change too, or the recent files are no longer refreshed.
    QMenu* file = nullptr;
    for (QAction* a : menuBar()->actions())
        if (a->menu() && a->text() == utf8("&File")) file = a->menu();
    if (!file) return;
    // The "recente" property marks what an earlier refresh added, the separator included, so only
    // those are removed. The loop runs over the list that actions() returned by value, which
    // removeAction does not alter.
    for (QAction* a : file->actions())
        if (a->property("recente").toBool()) {
            file->removeAction(a);
            // Deletion is deferred because the action may be the one now being triggered: its
            // click runs openWorkspace, then rememberWorkspace, then this method.
            a->deleteLater();
        }
    // Entries go before the exit item, found by its command id. If it stays null, Qt appends them
    // at the end of the menu instead.
    QAction* exit = nullptr;
    for (QAction* a : file->actions())
        if (a->data().toInt() == menu::FileExit) exit = a;
    const QStringList paths = recentWorkspaces();
    int number = 0;
    for (const QString& path : paths) {
        // The path is substituted last, so a %1 inside a file name is not taken for a placeholder.
        // The digit after the ampersand is the entry's keyboard mnemonic.
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(++number).arg(path), file);
        a->setProperty("recente", true);
        // The path is captured by value, as the list it comes from is gone when the entry is
        // clicked.
        connect(a, &QAction::triggered, this, [this, path] { openWorkspace(path); });
        file->insertAction(exit, a);
    }
    if (!paths.isEmpty()) {
        // Inserted after the entries, so it falls between the last one and the exit item; with no
        // entries there is none.
        QAction* separator = file->insertSeparator(exit);
        separator->setProperty("recente", true);
    }
}

void TMyWindow::saveWorkspaceAs() {
    // An untitled workspace suggests no name; otherwise the present one is offered.
    const QString path = ui::chooseFile(
        this, {utf8("Salva con nome"), utf8(WorkspaceFilter),
               workspaceUntitled ? QString() : QString::fromStdString(workspaceFileName),
               QStringLiteral("bvx"), true});
    if (path.isEmpty()) return;
    workspaceUntitled = false;
    workspaceFileName = path.toStdString();
    saveWorkspaceTo(workspaceFileName);
}

void TMyWindow::pickAndEdit(bool erase) {
    QString text;
    const PickerAnswer answer =
        pickProcedure(this, erase ? "Elimina Procedure" : "Modifica procedura", text);
    if (answer == PickerAnswer::Cancel) return;
    if (answer == PickerAnswer::All) {
        if (erase) {
            // With all procedures erased the workspace counts as untitled, so the next Salva asks
            // for a name rather than writing straight over the old file.
            workspaceUntitled = true;
            menuEraseAllProcedures();
            flushWindows();
        } else {
            runMenuLine("edita procedure");
        }
        return;
    }
    // The limit is applied here as well because a test's picker is not held to the edit line's
    // maximum. Text "quadrato cerchio" becomes the line "edita [quadrato cerchio]", or "cancella
    // [quadrato cerchio]" when erasing.
    const std::string names = toLocal(text.left(256).toStdString());
    runMenuLine(std::string(erase ? "cancella [" : "edita [") + names + "]");
}

// --- Disegno --------------------------------------------------------------

void TMyWindow::loadPicture() {
    const QString path =
        ui::chooseFile(this, {utf8("Carica"), utf8(PictureFilter), QStringLiteral("*.BMP"),
                              QStringLiteral("bmp"), false});
    if (path.isEmpty()) return;
    pictureUntitled = false;
    pictureFileName = path.toStdString();
    // The format follows the extension of the chosen name, not the filter picked in the dialog.
    // The last argument is false to read; savePicture passes true to write.
    runAsTopLevel([&] { pictureFileHook(pictureFileName, isGifName(path), false); });
    flushWindows();
    // A load can change any part of the drawing, so the whole view is marked instead of one area.
    view_->markAllDirty();
}

void TMyWindow::savePicture(bool askName) {
    // Salva passes false and is asked for a name only while the picture is untitled; Salva con
    // nome always asks.
    if (askName || pictureUntitled) {
        const QString path = ui::chooseFile(
            this, {utf8("Salva con nome"), utf8(PictureFilter),
                   pictureUntitled ? QString() : QString::fromStdString(pictureFileName),
                   QStringLiteral("bmp"), true});
        if (path.isEmpty()) return;
        pictureUntitled = false;
        pictureFileName = path.toStdString();
    }
    // Taken from the member because the name may have been set just above or by an earlier load or
    // save.
    const QString path = QString::fromStdString(pictureFileName);
    runAsTopLevel([&] { pictureFileHook(pictureFileName, isGifName(path), true); });
    flushWindows();
}

// --- Opzioni --------------------------------------------------------------

void TMyWindow::chooseLabelFont() {
    QFont font(QString::fromStdString(toUtf8(vm.graphics->labelFont.face)));
    // The stored height may be negative, so its size is used: -32 gives 32 pixels, 0 falls back to
    // 24, and -900 is limited to 400.
    font.setPixelSize(std::clamp(
        std::abs(vm.graphics->labelFont.height) > 0 ? std::abs(vm.graphics->labelFont.height) : 24,
        1, 400));
    // A weight of 0 or less means none was set and becomes 400; the clamp keeps the rest within
    // the 1 to 1000 that QFont accepts.
    font.setWeight(QFont::Weight(std::clamp(
        vm.graphics->labelFont.weight > 0 ? vm.graphics->labelFont.weight : 400, 1, 1000)));
    font.setItalic(vm.graphics->labelFont.italic != 0);
    // The chooser edits the local font, so cancelling leaves the label font as it was.
    if (!ui::chooseFont(this, font)) return;
    vm.graphics->labelFont.face = toLocal(font.family().left(32).toStdString());
    // A font chosen by point size reports a pixel size of -1. It is then converted at 96 dots per
    // inch and rounded: 12 points give 16 pixels, 10 points give 13.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize()
                                            : std::max(1, int(font.pointSizeF() * 96 / 72 + 0.5));
    // Stored negative, the sign the code above strips when reading: 16 pixels are kept as -16 and
    // offered as 16 next time.
    vm.graphics->labelFont.height = -pixels;
    vm.graphics->labelFont.width = 0;
    vm.graphics->labelFont.weight = int(font.weight());
    vm.graphics->labelFont.italic = font.italic() ? 1 : 0;
    vm.graphics->labelFont.underline = font.underline() ? 1 : 0;
    vm.graphics->labelFont.strikeOut = font.strikeOut() ? 1 : 0;
}

void TMyWindow::chooseCommanderFont() {
    QFont font = ui::iniFont("CommanderFont");
    if (!ui::chooseFont(this, font)) return;
    ui::writeIniFont("CommanderFont", font);
    if (commandWindow_) {
        // Fetched only after the choice is written, and used for both boxes in place of the font
        // the chooser returned.
        const QFont boxFont = ui::commanderFont();
        commandWindow_->history()->setFont(boxFont);
        commandWindow_->input()->setFont(boxFont);
    }
}

void TMyWindow::syncSpeedMenu() {
    // Without an application object the speed is taken as 0, which checks the SpeedFast item.
    const int speed = TMyApp::instance() ? TMyApp::instance()->animationSpeed() : 0;
    for (QAction* bar : menuBar()->actions()) {
        if (!bar->menu()) continue;
        for (QAction* a : bar->menu()->actions()) {
            const int id = a->data().toInt();
            // Relies on the speed ids being consecutive from SpeedFast to SpeedSlowest. The offset
            // from SpeedFast is the speed itself, the same mapping command uses, so both must
            // change together.
            if (id < menu::SpeedFast || id > menu::SpeedSlowest) continue;
            a->setCheckable(true);
            a->setChecked(id - menu::SpeedFast == speed);
        }
    }
}

// --- Aiuto ----------------------------------------------------------------

QMainWindow* TMyWindow::openTextFile(const std::string& name, bool examples) {
    auto* viewer = new TextViewer(this, QString::fromStdString(programFile(name)), examples);
    viewer->show();
    viewer->raise();
    keepFocus();
    return viewer;
}

// Ids without a case are ignored.
void TMyWindow::command(int id) {
    switch (id) {
    case menu::FileNew: newWorkspace(); break;
    case menu::FileOpen: openWorkspace({}); break;
    case menu::FileSave:
        // An untitled workspace has no file of its own yet, so Salva turns into Salva con nome.
        if (workspaceUntitled) saveWorkspaceAs();
        else saveWorkspaceTo(workspaceFileName);
        break;
    case menu::FileSaveAs: saveWorkspaceAs(); break;
    case menu::FileEdit: pickAndEdit(false); break;
    case menu::FileErase: pickAndEdit(true); break;
    case menu::FileExit: requestClose(); break;
    case menu::DrawingNew:
        clearSurface();
        // The cleared drawing no longer belongs to the old file, so the next save asks for a name.
        pictureUntitled = true;
        break;
    case menu::DrawingLoad: loadPicture(); break;
    case menu::DrawingSave: savePicture(false); break;
    case menu::DrawingSaveAs: savePicture(true); break;
    case menu::DrawingPrint: ui::printDrawing(this); break;
    case menu::DrawingPrinterSetup: ui::setUpPrinter(this); break;
    case menu::DrawingActiveArea: ui::editActiveArea(this); break;
    case menu::OptionsPenSize: ui::editPenWidth(this); break;
    case menu::OptionsLabelFont: chooseLabelFont(); break;
    case menu::OptionsCommanderFont: chooseCommanderFont(); break;
    case menu::OptionsPenColour: ui::editPenColour(this); break;
    case menu::OptionsFillColour: ui::editFillColour(this); break;
    case menu::OptionsScreenColour: ui::editScreenColour(this); break;
    // Zooming is relative to the present factor: from 1.0, one step in asks for 2.0 and one step
    // out for 0.5.
    case menu::ZoomIn: setZoom(vm.session.ZoomFactor * 2); break;
    case menu::ZoomOut: setZoom(vm.session.ZoomFactor * 0.5); break;
    case menu::ZoomNormal: setZoom(1.0); break;
    case menu::SpeedFast:
    case menu::SpeedSlow:
    case menu::SpeedSlowest:
        // The id's distance from SpeedFast is the speed passed on, so SpeedFast itself sets 0.
        if (TMyApp* app = TMyApp::instance()) app->setAnimationSpeed(id - menu::SpeedFast);
        break;
    case menu::HelpIndex: ui::showHelpFile(QStringLiteral("index.html"), {}); break;
    case menu::HelpMci: ui::showHelpFile(QStringLiteral("mci.html"), {}); break;
    case menu::HelpUsage: ui::showHelpFile(QStringLiteral("uso.html"), {}); break;
    case menu::HelpTutorial: ui::showHelpTopic(utf8("Dove cominciare")); break;
    case menu::HelpDemo: runMenuLine("DemoIt"); break;
    case menu::HelpExamples: openTextFile("esempi/LEGGIMI.TXT", true); break;
    case menu::HelpReleaseNotes: openTextFile("help/BRIVEL.TXT", false); break;
    case menu::AboutLogo: ui::showAboutBox(this); break;
    case menu::AboutNotice: ui::showNoticeBox(this); break;
    case menu::FocusCycle: cycleFocus(); break;
    default: break;
    }
}

} // namespace brivel
