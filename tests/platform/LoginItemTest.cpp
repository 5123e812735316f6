#include "platform/LoginItem.h"

#include "TempHome.h"

#include <QFile>

using namespace pevrix;
using pevrix::test::TempHomeTest;

TEST(LoginItemExec, QuotesByTheDesktopEntryRules) {
    struct Case {
        const char *program, *exec;
    };
    for (auto c :
         {Case{"/usr/bin/pevrix", "/usr/bin/pevrix"}, Case{"/opt/My Apps/pevrix", "\"/opt/My Apps/pevrix\""},
          Case{"/opt/a$b/pevrix", "\"/opt/a\\\\$b/pevrix\""}, Case{"/opt/100%/pevrix", "/opt/100%%/pevrix"},
          Case{"/opt/\"q\"/pevrix", "\"/opt/\\\\\"q\\\\\"/pevrix\""}})
        EXPECT_EQ(LoginItem::execLine(c.program), c.exec) << c.program;
}

class LoginItemTest : public TempHomeTest {};

TEST_F(LoginItemTest, TheAutostartFileIsTheState) {
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_EQ(LoginItem::set(true), std::nullopt);
    EXPECT_TRUE(LoginItem::isEnabled());
    QFile f(home.configHome() + "/autostart/app.pevrix.overlay.desktop");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec="));
    EXPECT_EQ(LoginItem::set(false), std::nullopt);
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_EQ(LoginItem::set(false), std::nullopt); // already off
}

TEST_F(LoginItemTest, ReportsAFolderItCannotCreate) {
    home.writeFile("config/autostart", "a file where the folder should be");
    const auto error = LoginItem::set(true);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(LoginItem::isEnabled());
}

TEST_F(LoginItemTest, AnEntryTurnedOffByDesktopToolsIsOff) {
    struct Case {
        const char *extra;
        bool enabled;
    };
    const Case cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden = true\n", false},
        {"Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Action quit]\nHidden=true\n", true}, // another group's keys do not count
    };
    const QString path = home.configHome() + "/autostart/app.pevrix.overlay.desktop";
    for (const Case &c : cases) {
        home.writeFile(path,
                       QByteArray("[Desktop Entry]\nType=Application\nName=Pevrix\nExec=pevrix\n") + c.extra);
        EXPECT_EQ(LoginItem::isEnabled(), c.enabled) << c.extra;
    }
    // Turning it on writes an entry that is on again.
    EXPECT_EQ(LoginItem::set(true), std::nullopt);
    EXPECT_TRUE(LoginItem::isEnabled());
}
