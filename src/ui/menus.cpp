// The menu bars built from their tables, and the accelerator Ctrl+Tab.
#include "ui/menus.h"

#include <iterator>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "resources/menus.h"
#include "ui/mainwindow.h"

namespace brivel {

// Turns rows of a menu table into Qt menus and routes a chosen item, by its command number, to one
// callback. buildMenuBar walks the rows in order and opens a new menu when the title changes, so
// the rows of one menu must stand together. buildCommandsMenu feeds it the CommandsMenu table, and
// installAccelerators sends its shortcut to the same TMyWindow::command.
void buildMenuBar(QMenuBar* bar, const menu::MenuRow* rows, size_t count,
                  const std::function<void(int)>& command) {
    QMenu* current = nullptr;
    QString currentTitle;
    for (size_t i = 0; i < count; ++i) {
        const menu::MenuRow& row = rows[i];
        QAction* action = nullptr;
        if (!row.menu) {
            // Forgetting the open menu makes a later row start a new one, even if its title equals
            // the last.
            current = nullptr;
            action = bar->addAction(QString::fromUtf8(row.text));
        } else {
            if (!current || QString::fromUtf8(row.menu) != currentTitle) {
                currentTitle = QString::fromUtf8(row.menu);
                current = bar->addMenu(currentTitle);
            }
            if (!row.text) {
                current->addSeparator();
                continue;
            }
            action = current->addAction(QString::fromUtf8(row.text));
        }
        action->setData(row.command);
        if (row.shortcut) {
            action->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        int id = row.command;
        // The lambda keeps its own copies of callback and number, since it runs after this call
        // has returned.
        QObject::connect(action, &QAction::triggered, bar, [command, id] { command(id); });
    }
}

void buildCommandsMenu(TMyWindow* window, QMenuBar* bar) {
    buildMenuBar(bar, menu::CommandsMenu, std::size(menu::CommandsMenu),
                 [window](int id) { window->command(id); });
}

void installAccelerators(TMyWindow* window) {
    auto* cycle = new QAction(window);
    cycle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    cycle->setShortcutContext(Qt::ApplicationShortcut);
    cycle->setData(int(menu::FocusCycle));
    QObject::connect(cycle, &QAction::triggered, window,
                     [window] { window->command(menu::FocusCycle); });
    // The shortcut works only once the action is added to a widget; having the window as parent is
    // not enough.
    window->addAction(cycle);
}

} // namespace brivel
