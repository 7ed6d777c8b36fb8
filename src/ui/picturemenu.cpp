// The Disegno menu's "Salva come PNG...".
#include "ui/picturemenu.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "core/frontend.h"
#include "core/interpreter.h"
#include "graphics/picturefiles.h"

namespace brivel::ui {

namespace {

// Adds a PNG export item to an existing menu and carries out the export when it is chosen. The
// item's handler gets a path from choosePngFile, passes it to savePngFile and shows the returned
// message, if there is one, through the front end. The menu bar must be filled before
// addPngMenuItem is called, since the menu is found by its title.
QString choosePngFile(QWidget* owner) {
    if (choosePngFileHook) return choosePngFileHook();
    QString path = QFileDialog::getSaveFileName(owner, QStringLiteral("Salva come PNG"), QString(),
                                                QStringLiteral("File PNG (*.png)"));
    // The suffix test ignores case: "casa" becomes "casa.png", while "casa.PNG" stays as typed.
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    return path;
}

} // namespace

void addPngMenuItem(QMainWindow* window) {
    QMenu* drawing = nullptr;
    for (QAction* a : window->menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("&Disegno")) drawing = a->menu();
    if (!drawing) return;
    auto* png = new QAction(QStringLiteral("Salva come P&NG..."), drawing);
    QAction* before = nullptr;
    const QList<QAction*> items = drawing->actions();
    // Stopping one short of the end keeps items[i + 1] valid. If the sought item is last or
    // absent, before stays null and insertAction appends.
    for (qsizetype i = 0; i + 1 < items.size(); ++i)
        if (items[i]->text() == QStringLiteral("Salva con &nome...")) before = items[i + 1];
    drawing->insertAction(before, png);
    QObject::connect(png, &QAction::triggered, window, [window] {
        const QString path = choosePngFile(window);
        if (path.isEmpty()) return;
        const std::string message = savePngFile(path.toStdString());
        if (!message.empty() && vm.frontEnd)
            vm.frontEnd->messageBox("Errore", message, Buttons::Ok);
    });
}

} // namespace brivel::ui
