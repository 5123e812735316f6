/*
 * Turns the ShellRules rows into one menu, built in the constructor, and shows it on a tray icon.
 * The icon is made at once when a tray is available, otherwise when the watcher reports a host.
 * Every chosen row hands its command to the stored callback.
 */
#include "StatusItem.h"

#include "platform/StatusNotifierWatcher.h"
#include "store/Log.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace pevrix {

QMenu *StatusItem::buildMenu(const std::function<void(ShellRules::Command)> &run, QObject *owner) {
    auto *menu = new QMenu;
    // The menu has no parent, so it follows `owner` to its end unless someone deletes it earlier.
    QObject::connect(owner, &QObject::destroyed, menu, &QObject::deleteLater);
    for (const ShellRules::MenuRow &row : ShellRules::trayRows()) {
        if (row.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(row.title);
        // Shown as a reminder only: the keys act in Pevrix's own windows.
        if (!row.shortcut.isEmpty()) action->setShortcut(QKeySequence(row.shortcut));
        action->setShortcutContext(Qt::WidgetShortcut);
        // Copied out of the row, because the lambda outlives the list being looped over.
        const ShellRules::Command command = *row.command;
        QObject::connect(action, &QAction::triggered, owner, [run, command] {
            if (run) run(command);
        });
    }
    return menu;
}

// m_run must stay declared before m_menu: buildMenu() already reads it here.
StatusItem::StatusItem(std::function<void(ShellRules::Command)> run, QObject *parent)
    : QObject(parent)
    , m_run(std::move(run))
    , m_menu(buildMenu(m_run, this)) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        showIcon();
        return;
    }
    Log::write(QStringLiteral("no tray host: the hot keys and the overlay reach everything"));
    m_watcher = new StatusNotifierWatcher(this);
    connect(m_watcher, &StatusNotifierWatcher::hostAppeared, this, [this] {
        // A host may appear more than once; the check keeps it to one icon.
        if (!m_icon) showIcon();
    });
}

StatusItem::~StatusItem() {
    // The icon goes first, as it still points to the menu, which setContextMenu() does not own.
    delete m_icon;
    delete m_menu;
}

void StatusItem::showIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(ShellRules::trayIcon(size)));
    m_icon = new QSystemTrayIcon(icon, this);
    m_icon->setToolTip(QStringLiteral("Pevrix"));
    m_icon->setContextMenu(m_menu);
    // A click opens the menu too.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) m_menu->popup(QCursor::pos());
    });
    m_icon->show();
}

} // namespace pevrix
