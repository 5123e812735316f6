/*
 * Checks how LoginItem turns starting at login on and off through a desktop entry in the autostart
 * folder, and how it quotes the program's path for that entry. The fixture points the item at a
 * temporary home, so the tests can write, break or inspect the file directly and then ask the item
 * what it makes of it.
 */
#include "platform/LoginItem.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace pevrix;
using pevrix::test::TempHomeTest;

TEST(LoginItemExec, QuotesByTheDesktopEntryRules) {
    struct Case {
        const char *program, *exec;
    };
    // Two layers of escaping meet here. Inside quotes a $ or a quote mark needs a backslash, and
    // the entry's string format doubles that backslash, so a$b is stored with two. A percent sign
    // starts a field code and is doubled instead, which needs no quotes.
    for (auto c :
         {Case{"/usr/bin/pevrix", "/usr/bin/pevrix"}, Case{"/opt/My Apps/pevrix", "\"/opt/My Apps/pevrix\""},
          Case{"/opt/a$b/pevrix", "\"/opt/a\\\\$b/pevrix\""}, Case{"/opt/100%/pevrix", "/opt/100%%/pevrix"},
          Case{"/opt/\"q\"/pevrix", "\"/opt/\\\\\"q\\\\\"/pevrix\""}})
        EXPECT_EQ(LoginItem::execLine(c.program), c.exec) << c.program;
}

class LoginItemTest : public TempHomeTest {
protected:
    // Can use home because the base class, and its members with it, is constructed first.
    LoginItem item{home.paths()};
};

TEST_F(LoginItemTest, TheAutostartFileIsTheState) {
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.set(true), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
    QFile f(home.configHome() + "/autostart/app.pevrix.overlay.desktop");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec="));
    EXPECT_EQ(item.set(false), std::nullopt);
    EXPECT_FALSE(item.isEnabled());
    // A missing file is the wanted state, so removing it again is not an error.
    EXPECT_EQ(item.set(false), std::nullopt); // already off
}

TEST_F(LoginItemTest, ReportsAFolderItCannotCreate) {
    // A plain file of that name keeps the folder from being created, which makes set() fail.
    home.writeFile("config/autostart", "a file where the folder should be");
    const auto error = item.set(true);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(item.isEnabled());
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
        // Rewrites the whole file each round, so no key from the case before remains.
        home.writeFile(path,
                       QByteArray("[Desktop Entry]\nType=Application\nName=Pevrix\nExec=pevrix\n") + c.extra);
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.extra;
    }
    // Turning it on writes an entry that is on again.
    EXPECT_EQ(item.set(true), std::nullopt);
    EXPECT_TRUE(item.isEnabled());
}

// The entry goes to the autostart folder of the profile it is given, whatever the environment says.
TEST_F(LoginItemTest, TheEntryIsInTheProfileItIsGiven) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const Paths other = Paths::under(elsewhere.path());
    // Can be const and still be switched, since the state is in the file and not in the object.
    const LoginItem theirs(other);
    EXPECT_EQ(theirs.entryPath(), other.configHome() + "/autostart/app.pevrix.overlay.desktop");
    EXPECT_EQ(theirs.set(true), std::nullopt);
    EXPECT_TRUE(QFile::exists(theirs.entryPath()));
    EXPECT_TRUE(theirs.isEnabled());
    // Looks for the folder, not just the entry, so even an empty one left in the wrong profile
    // fails the test.
    EXPECT_FALSE(QDir(home.configHome() + "/autostart").exists()) << "nothing in the environment's profile";
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(theirs.set(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(theirs.entryPath()));
}
