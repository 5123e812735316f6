#include "ClosureMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>

namespace pevrix {

namespace {

// The menu last popped; replaced by the next pop. Deleted later, never at once: the pop that
// replaces it may come from one of its own items.
QPointer<ClosureMenu> g_current;

} // namespace

ClosureMenu::ClosureMenu()
    : m_menu(std::make_unique<QMenu>()) {
    connect(m_menu.get(), &QMenu::triggered, this, &ClosureMenu::run);
}

ClosureMenu::~ClosureMenu() = default;

void ClosureMenu::pop(const QList<Item> &items, const Presenter &present) {
    auto *menu = new ClosureMenu;
    for (const Item &item : items) {
        if (!item.action) {
            menu->m_menu->addSeparator();
            continue;
        }
        QAction *action = menu->m_menu->addAction(item.title);
        action->setData(qulonglong(menu->m_actions.size()));
        menu->m_actions.push_back(item.action);
    }
    if (g_current) {
        g_current->m_menu->close();
        g_current->deleteLater();
    }
    g_current = menu;
    if (present) present(*menu->m_menu);
}

void ClosureMenu::atPointer(QMenu &menu) {
    menu.popup(QCursor::pos());
}

QMenu *ClosureMenu::current() {
    return g_current ? g_current->m_menu.get() : nullptr;
}

void ClosureMenu::run(QAction *item) {
    bool ok = false;
    const qulonglong index = item->data().toULongLong(&ok);
    if (!ok || index >= m_actions.size()) return;
    // A copy: the action may pop another menu, which schedules this one's deletion.
    const std::function<void()> action = m_actions[index];
    action();
}

} // namespace pevrix
