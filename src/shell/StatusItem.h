#pragma once

#include "shell/ShellRules.h"

#include <QObject>
#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace pevrix {

class StatusNotifierWatcher;

// The tray icon and its menu. Without a tray host the icon waits for one to appear (a desktop
// panel started after Pevrix); everything stays reachable through the hot keys and the overlay.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(std::function<void(ShellRules::Command)> run, QObject *parent = nullptr);
    ~StatusItem() override;

    // The menu the icon shows (built once; also without a tray host).
    QMenu *menu() const { return m_menu; }
    bool isShown() const { return m_icon != nullptr; }

    static QMenu *buildMenu(const std::function<void(ShellRules::Command)> &run, QObject *owner);

private:
    void showIcon();

    std::function<void(ShellRules::Command)> m_run;
    QMenu *m_menu;
    QSystemTrayIcon *m_icon = nullptr;
    StatusNotifierWatcher *m_watcher = nullptr;
};

} // namespace pevrix
