// The menu bar COMMANDS built from its table, and the accelerator Ctrl+Tab.
#include "ui/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "resources/menus.h"
#include "ui/mainwindow.h"

namespace brivel {

void buildCommandsMenu(TMyWindow* window, QMenuBar* bar) {
    QMenu* current = nullptr;
    const char* currentTitle = nullptr;
    for (const menu::MenuRow& row : menu::CommandsMenu) {
        if (!current || QString::fromUtf8(row.menu) != QString::fromUtf8(currentTitle)) {
            current = bar->addMenu(QString::fromUtf8(row.menu));
            currentTitle = row.menu;
        }
        if (!row.text) {
            current->addSeparator();
            continue;
        }
        QAction* action = current->addAction(QString::fromUtf8(row.text));
        action->setData(row.command);
        int command = row.command;
        QObject::connect(action, &QAction::triggered, window,
                         [window, command] { window->command(command); });
    }
}

void installAccelerators(TMyWindow* window) {
    auto* cycle = new QAction(window);
    cycle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    cycle->setShortcutContext(Qt::ApplicationShortcut);
    cycle->setData(int(menu::FocusCycle));
    QObject::connect(cycle, &QAction::triggered, window,
                     [window] { window->command(menu::FocusCycle); });
    window->addAction(cycle);
}

} // namespace brivel
