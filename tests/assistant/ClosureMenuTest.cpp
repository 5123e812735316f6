// The pop-up menu of (title, action) pairs, checked without opening it.
#include "assistant/ClosureMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <gtest/gtest.h>

using namespace pevrix;

namespace {

// Records the menu it was handed, and shows nothing.
struct Recorder {
    QMenu *menu = nullptr;
    ClosureMenu::Presenter presenter() {
        return [this](QMenu &m) { menu = &m; };
    }
};

QStringList shape(const QMenu &menu) {
    QStringList out;
    for (const QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

} // namespace

TEST(ClosureMenu, APairWithoutActionIsASeparatorAndItemsRunTheirOwnAction) {
    QStringList ran;
    Recorder shown;
    ClosureMenu::pop({{"First", [&] { ran << "first"; }}, {"-", {}}, {"Third", [&] { ran << "third"; }}},
                     shown.presenter());
    ASSERT_NE(shown.menu, nullptr);
    EXPECT_EQ(shown.menu, ClosureMenu::current());
    EXPECT_EQ(shape(*shown.menu), QStringList({"First", "---", "Third"}));
    EXPECT_FALSE(shown.menu->isVisible());

    // The second item runs the third pair's action.
    const QList<QAction *> items = shown.menu->actions();
    items[2]->trigger();
    items[0]->trigger();
    EXPECT_EQ(ran, QStringList({"third", "first"}));
}

TEST(ClosureMenu, TheMenuLivesUntilTheNextPopEvenWhenAnItemPopsIt) {
    int runs = 0;
    Recorder first, second;
    ClosureMenu::pop({{"Again",
                       [&] {
                           ++runs;
                           ClosureMenu::pop({{"Inner", [&] { runs += 10; }}}, second.presenter());
                       }}},
                     first.presenter());
    QPointer<QMenu> old = first.menu;
    old->actions()[0]->trigger();
    EXPECT_EQ(runs, 1);
    ASSERT_NE(second.menu, nullptr);
    EXPECT_EQ(ClosureMenu::current(), second.menu);
    // The replaced menu goes once control is back in the event loop, not under its own item.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    second.menu->actions()[0]->trigger();
    EXPECT_EQ(runs, 11);
}

TEST(ClosureMenu, AMenuOfSeparatorsOnlyOrNothingIsHandedOverAllTheSame) {
    for (const QList<ClosureMenu::Item> &items : {QList<ClosureMenu::Item>{}, {{"-", {}}, {"-", {}}}}) {
        Recorder shown;
        ClosureMenu::pop(items, shown.presenter());
        ASSERT_NE(shown.menu, nullptr);
        EXPECT_EQ(shown.menu->actions().size(), items.size());
    }
}
