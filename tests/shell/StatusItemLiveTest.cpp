// The tray without a host: the icon waits, and appears once a host registers on the session bus.
#include "../platform/DesktopClients.h"
#include "WaitFor.h"
#include "shell/StatusItem.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

TEST(StatusItemLive, TheIconWaitsForATrayHost) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QList<ShellRules::Command> ran;
    StatusItem item([&](ShellRules::Command c) { ran.append(c); });
    EXPECT_FALSE(item.isShown());
    // The menu works without a host, as the rows say.
    QList<QAction *> rows = item.menu()->actions();
    ASSERT_EQ(rows.size(), ShellRules::trayRows().size());
    rows.last()->trigger();
    EXPECT_EQ(ran, QList<ShellRules::Command>{ShellRules::Command::Quit});
    EXPECT_EQ(rows.last()->shortcut(), QKeySequence("Ctrl+Q"));

    BusName host("org.kde.StatusNotifierWatcher");
    ASSERT_TRUE(host.owned());
    EXPECT_TRUE(waitFor([&] { return item.isShown(); }));
}
