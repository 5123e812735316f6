#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace pevrix {

// A pop-up menu built from (title, action) pairs; a pair without an action is a separator. The
// share menu and the overlay's logo menu use it. GUI thread only.
class ClosureMenu : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString title;
        std::function<void()> action; // empty: a separator
    };
    // Shows the built menu. The menu stays owned by its ClosureMenu; a presenter must not block
    // on it and must not delete it.
    using Presenter = std::function<void(QMenu &menu)>;

    // Builds the menu and hands it to `present`. The menu lives until the next pop, so its items
    // still run after pop has returned.
    static void pop(const QList<Item> &items, const Presenter &present = atPointer);
    // Pops the menu up at the pointer, without an item placed under it; returns at once.
    static void atPointer(QMenu &menu);
    // The menu of the last pop, until the next one; null before the first.
    static QMenu *current();

    ~ClosureMenu() override;

private:
    ClosureMenu();
    void run(QAction *item);

    std::unique_ptr<QMenu> m_menu;
    // Indexed by each item's number (its data); separators take none.
    std::vector<std::function<void()>> m_actions;
};

} // namespace pevrix
