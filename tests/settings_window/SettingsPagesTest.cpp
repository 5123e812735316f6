// The Account, Modes, Shortcuts, AI and Security pages, offscreen, over real files in a temporary
// home and the fake service.
#include "FileSizeLimit.h"
#include "RenderHarness.h"
#include "SettingsFixture.h"
#include "settings_window/AIPage.h"
#include "settings_window/AccountPage.h"
#include "settings_window/Avatar.h"
#include "settings_window/CalendarPage.h"
#include "settings_window/ModesPage.h"
#include "settings_window/PermissionsCard.h"
#include "settings_window/SecurityPage.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsRootView.h"
#include "settings_window/SettingsStyle.h"
#include "settings_window/ShortcutsPage.h"
#include "settings_window/SoftButton.h"
#include "settings_window/TextField.h"
#include "settings_window/TextLink.h"
#include "store/Graphemes.h"
#include "store/ModeImport.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Modals.h"
#include "viewkit/PlainButton.h"

#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTest>

namespace pevrix {
namespace {

using Reply = test::FakeService::Reply;
using Kind = AIPage::Kind;

// Text that isn't a JSON object, malformed text included, comes back as an empty object rather
// than an error, so a typo in a literal shows up only as fields missing from the reply a test
// serves.
QJsonObject parse(const char *json) {
    return QJsonDocument::fromJson(json).object();
}

// Both stores are created at the first call of their accessor, so files a test puts in place
// earlier are already there when a store is built. The fixture's members outlive the test body, so
// a page declared as a local goes before the stores and modals it refers to.
class PagesTest : public test::SettingsTest {
protected:
    ModeStore &modes() {
        // The paths are resolved at this first call only; later calls return the same object. The
        // store shares the fixture's prefs, which is how a test can read the activeMode key right
        // after an activation.
        if (!m_modes) m_modes = std::make_unique<ModeStore>(Paths::fromEnvironment(), prefs);
        return *m_modes;
    }
    SessionStore &sessions() {
        if (!m_sessions) m_sessions = std::make_unique<SessionStore>(Paths::fromEnvironment());
        return *m_sessions;
    }
    QString modesFile() const { return Paths::fromEnvironment().appFolderPath() + "/modes.json"; }
    // Reads the file anew at each call and bypasses the store's memory, so it shows what was
    // really written. A missing or unreadable file gives empty bytes, which makes a contains()
    // check fail without crashing.
    QByteArray modesOnDisk() const {
        QFile f(modesFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The bytes go out unchanged, so a test controls blank content and line ends itself. The full
    // path returned can go straight into modals.filesAnswer.
    QString writeDoc(const QString &name, const QByteArray &bytes) {
        const QString path = home.root() + "/docs/" + name;
        home.writeFile(path, bytes);
        return path;
    }
    QString writePdf(const QString &name, const QString &text) {
        const QString path = home.root() + "/docs/" + name;
        // QPdfWriter doesn't create folders, so without this one it could not open its file.
        QDir().mkpath(home.root() + "/docs");
        QPdfWriter writer(path);
        // Declared after the writer and so destroyed before it. Ending the painter completes the
        // PDF, and the file is whole by the time the caller has its path.
        QPainter painter(&writer);
        QFont font("DejaVu Sans");
        font.setPointSize(14);
        painter.setFont(font);
        // The position is in the writer's dots, 1200 to the inch by default, and y is the
        // baseline. 14 points are 14 / 72 * 1200, about 233 dots, so a baseline at 800 leaves room
        // for the letters above it.
        painter.drawText(QPointF(500, 800), text);
        return path;
    }
    // Routes for a signed-in profile with these devices.
    void routeProfile(const char *sessionsJson) {
        // A password and no connected list in this reply is the combination that makes the
        // security page's sign-in row read "Password".
        service.route("GET", "/api/v1/account", Reply::json(parse(R"({"has_password":true})")));
        service.route("GET", "/api/v1/account/sessions", Reply::json(parse(sessionsJson)));
    }
    // The two replies are set together because the AI page combines them: the keys give the last
    // four characters of a saved key, the models give availability and the lists for the pickers.
    // A second call replaces what later requests get.
    void routeProviders(const char *keys, const char *models) {
        service.route("GET", "/api/v1/account/keys", Reply::json(parse(keys)));
        service.route("GET", "/api/v1/ai/models", Reply::json(parse(models)));
    }

    // Answers dialogs from values the test sets and records what was asked, so no test stops at a
    // real dialog.
    RecordingModals modals;
    std::unique_ptr<ModeStore> m_modes;
    std::unique_ptr<SessionStore> m_sessions;
};

// ---- Security

TEST(SecurityPage, DeviceLabels) {
    struct Case {
        const char *client, *agent, *label;
    };
    // The agents overlap, and the rows pin which match wins. Edge's text also holds Chrome and
    // Safari, Chrome's also holds Safari, Android's also holds Linux, and the iPad's and iPhone's
    // also say Mac OS X. A check for the more general word must come after the specific one.
    const Case cases[] = {
        {"web", "Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0",
         "Edge on Windows"},
        {"web", "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36",
         "Chrome on Android"},
        {"web",
         "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Safari/604.1",
         "Safari on iPad"},
        {"web", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1", "Safari on iPhone"},
        {"web", "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox on Linux"},
        {"web", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Safari/605.1.15", "Safari on Mac"},
        {"web", "curl/8.0", "Browser"},
        {"web", "", "Browser"},
        {"desktop", "Mozilla/5.0 (Windows NT 10.0) Chrome/120.0", "Pevrix for Windows"},
        {"desktop", "Pevrix/2.1 (Macintosh; Intel Mac OS X 14_0)", "Pevrix for Mac"},
        {"desktop", "Pevrix/2.1 CFNetwork/1490.0.4 Darwin/23.2.0", "Pevrix for Mac"},
        {"desktop", "Pevrix/2.1 (X11; Linux x86_64)", "Pevrix for Linux"},
        {"desktop", "Pevrix (macOS)", "Pevrix for Mac"},
        {"desktop", "Mozilla/5.0", "Pevrix desktop app"},
        {"desktop", "", "Pevrix desktop app"},
    };
    // The client outranks the browser named in the agent: a desktop client with a Chrome agent is
    // still labelled as the app on Windows. Darwin alone is enough for Mac. An agent that matches
    // nothing, or an empty one, leaves a general label without a platform.
    for (const Case &c : cases) {
        Account::Device d;
        d.client = c.client;
        d.userAgent = c.agent;
        EXPECT_EQ(SecurityPage::label(d), c.label) << c.agent;
    }
}

TEST(SecurityPage, SubtitlesAndRelativeTimes) {
    // One fixed instant serves both as "now" and as the base of each past time, so the results
    // don't depend on the clock of the machine.
    const QDateTime now = QDateTime::fromString("2026-06-10T12:00:00Z", Qt::ISODate);
    struct Case {
        qint64 secondsAgo;
        const char *text;
    };
    // The rows sit around changes of wording: 59 seconds is still "now" and 60 is a minute, 8 days
    // is "last week", and 15 days makes two whole weeks (15 / 7 = 2). A time one hour ahead also
    // reads "now", so a clock that runs fast doesn't produce a negative age.
    for (const Case c : {Case{-3600, "now"},
                         {0, "now"},
                         {59, "now"},
                         {60, "1 minute ago"},
                         {300, "5 minutes ago"},
                         {3600, "1 hour ago"},
                         {7200, "2 hours ago"},
                         {86400, "yesterday"},
                         {3 * 86400, "3 days ago"},
                         {8 * 86400, "last week"},
                         {15 * 86400, "2 weeks ago"},
                         {40 * 86400, "last month"},
                         {400 * 86400, "last year"}})
        EXPECT_EQ(SecurityPage::relative(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;

    Account::Device d;
    // The subtitle is joined from the parts that exist: none gives an empty text, and the
    // separator appears only when both the time and the address are there. One device is changed a
    // field at a time to go through all four combinations.
    EXPECT_EQ(SecurityPage::subtitle(d, now), "");
    d.ip = "10.0.0.1";
    EXPECT_EQ(SecurityPage::subtitle(d, now), "10.0.0.1");
    d.lastUsed = now.addSecs(-120);
    EXPECT_EQ(SecurityPage::subtitle(d, now), "Last active 2 minutes ago · 10.0.0.1");
    d.ip.clear();
    EXPECT_EQ(SecurityPage::subtitle(d, now), "Last active 2 minutes ago");
}

TEST(SecurityPage, SignInRowStates) {
    const QList<Account::Connection> google{{"github", "a@x"}, {"google", "a@x"}};
    // Google stands second in the list and a password exists too, yet it decides the title. The
    // whole list therefore has to be searched, and before the password is considered.
    EXPECT_EQ(SecurityPage::signIn(google, true, "pevrix.test").first, "Sign in with Google");
    EXPECT_EQ(SecurityPage::signIn({}, true, "pevrix.test"),
              std::make_pair(QString("Password"), QString("You sign in with your email and password.")));
    // With neither a password nor Google the text falls back to the host passed in; a GitHub
    // connection alone gets no wording of its own.
    EXPECT_EQ(SecurityPage::signIn({{"github", "a@x"}}, false, "pevrix.test").second,
              "Sign in from pevrix.test.");
}

// The steps depend on their order. Request indexes and the recorded dialogs count from the start
// of the test, and the last deletion signs the account out, after which the earlier steps could
// not run.
TEST_F(PagesTest, SecurityPageSignsOutAnotherDeviceAndDeletesTheAccount) {
    Account &account = signedIn();
    routeProfile(
        R"({"sessions":[{"id":"me","client":"desktop","user_agent":"Pevrix/2 X11 Linux","current":true},
                                 {"id":"d2","client":"web","user_agent":"Firefox/1 Linux","ip":"10.1.1.1"}]})");
    SecurityPage page(model(), modals);
    // One placeholder row stands in while the device list hasn't arrived; the real rows take its
    // place during the wait below.
    EXPECT_EQ(page.deviceRows()[0]->title(), "Loading devices…");
    page.show();
    ASSERT_TRUE(test::waitFor([&] { return page.deviceRows().size() == 2; }));
    EXPECT_EQ(page.deviceRows()[0]->title(), "Pevrix for Linux");
    EXPECT_EQ(page.deviceRows()[1]->title(), "Firefox on Linux");
    // The reply gives no time of last use for d2, so the subtitle is the address alone, without a
    // separator.
    EXPECT_EQ(page.deviceRows()[1]->subtitle(), "10.1.1.1");
    EXPECT_EQ(page.signOutButton("me"), nullptr); // "This device"
    EXPECT_EQ(page.signInRow()->title(), "Password");

    // The other device signed out disappears at the refresh that follows.
    service.route("DELETE", "/api/v1/account/sessions/d2", Reply::json({}));
    // Set before the click, because the page fetches the list again after the DELETE is answered
    // and must then find the shorter one.
    routeProfile(R"({"sessions":[{"id":"me","client":"desktop","current":true}]})");
    page.signOutButton("d2")->click();
    ASSERT_TRUE(test::waitFor([&] { return page.deviceRows().size() == 1; }));
    EXPECT_EQ(service.count("DELETE", "/api/v1/account/sessions/d2"), 1);

    // Declined: nothing sent.
    page.deleteButton()->click();
    // No typed answer has been set so far, and the recording modals take that as a declined
    // dialog. The question itself is still recorded, so its wording can be checked.
    ASSERT_EQ(modals.asked.size(), 1);
    EXPECT_EQ(modals.asked[0].confirm, "Delete Account");
    EXPECT_TRUE(modals.asked[0].informative.contains("on this computer"));
    EXPECT_EQ(modals.placeholders[0], "ada@example.com");
    EXPECT_EQ(service.count("DELETE", "/api/v1/account"), 0);

    // Refused: what was typed goes as typed; the refusal reaches the alert; still signed in.
    service.route("DELETE", "/api/v1/account", Reply::error(403, "wrong_confirm", "Type your e-mail."));
    // Case and spaces differ from the account's address, so trimming or lower-casing on the way
    // would show in the request. Whether the text matches is left for the service to decide.
    modals.typedAnswer = " ADA@example.com ";
    page.deleteButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return !modals.alerts.isEmpty(); }));
    EXPECT_EQ(service.requests("DELETE", "/api/v1/account").value(0).json()["confirm"].toString(),
              " ADA@example.com ");
    EXPECT_EQ(modals.alerts[0], std::make_pair(QString("Account not deleted"), QString("Type your e-mail.")));
    EXPECT_TRUE(account.isSignedIn());

    // An empty confirmation is sent too; success signs out.
    service.route("DELETE", "/api/v1/account", Reply::json({}));
    // An empty string is an answer, unlike the unset value of the declined dialog, so it must not
    // be taken for a cancel.
    modals.typedAnswer = "";
    page.deleteButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return !account.isSignedIn(); }));
    // Index 1 is the second DELETE of this test: the declined dialog sent none and the refused try
    // was index 0.
    EXPECT_EQ(service.requests("DELETE", "/api/v1/account").value(1).json()["confirm"].toString(), "");
    // Still the single alert from the refusal; a deletion that succeeds raises none.
    EXPECT_EQ(modals.alerts.size(), 1);
}

// ---- Account

TEST(AccountPage, CapitalizedProviderAndAvatarText) {
    EXPECT_EQ(AccountPage::capitalized("github"), "Github");
    EXPECT_EQ(AccountPage::capitalized("google"), "Google");
    // The first letter of each word goes up and the rest goes down, so capitals in the input don't
    // survive.
    EXPECT_EQ(AccountPage::capitalized("GITLAB enterprise"), "Gitlab Enterprise");
    struct Case {
        const char *name, *email, *initial;
    };
    // The name is used first, then the e-mail address, then nothing. The initial is a whole
    // visible character: the emoji in the last row is three code points in five UTF-16 units, and
    // taking only the first unit would leave half a surrogate pair.
    for (const Case c :
         {Case{"ada", "x@y", "A"}, {"", "bob@y", "B"}, {"", "", ""}, {"👩‍💻 Dev", "", "👩‍💻"}})
        EXPECT_EQ(Avatar::initial(QString::fromUtf8(c.name), c.email), QString::fromUtf8(c.initial))
            << c.name;
}

TEST_F(PagesTest, AccountPageRenamesAndKeepsOutOfAClosedPage) {
    Account &account = signedIn();
    routeProfile(R"({"sessions":[]})");
    // Held by pointer so the test can destroy the page while one of its requests is still open.
    auto page = std::make_unique<AccountPage>(model());
    EXPECT_EQ(page->headerText(), "Ada");
    EXPECT_EQ(page->shownName(), "Ada");
    // An empty list of connections still yields one row, which says that there are none.
    ASSERT_EQ(page->connectionRows().size(), 1);
    EXPECT_EQ(page->connectionRows()[0]->title(), "No connected accounts");

    page->openEditor();
    EXPECT_EQ(page->nameField()->text(), "Ada");
    // Only white space, so trimming leaves nothing. The save has to stop before the network, with
    // the editor open and the count of PATCH requests still 0.
    page->nameField()->setText("  \n ");
    page->save();
    EXPECT_EQ(page->error(), "Enter a name.");
    // The error takes the place of the name row's subtitle, so cancelling the editor also has to
    // clear it, as checked further down.
    EXPECT_EQ(page->nameRow()->subtitle(), "Enter a name.");
    EXPECT_TRUE(page->editing());
    EXPECT_EQ(service.count("PATCH", "/api/v1/account"), 0);

    service.route("PATCH", "/api/v1/account", Reply::error(409, "taken", "That name is taken."));
    page->nameField()->setText(" Ada L \n");
    QTest::keyClick(page->nameField(), Qt::Key_Return); // Return saves
    ASSERT_TRUE(test::waitFor([&] { return page->error() == "That name is taken."; }));
    // The name is trimmed before it is sent, in contrast to the confirmation for deleting an
    // account, which goes out untouched.
    EXPECT_EQ(service.requests("PATCH", "/api/v1/account").value(0).json()["name"].toString(), "Ada L");
    EXPECT_TRUE(page->editing());
    page->cancelEditor();
    // The subtitle is an optional: this asks for none at all, not for an empty text.
    EXPECT_FALSE(page->nameRow()->subtitle());
    // Opening fills the field from the account. "Ada L" was refused and then abandoned, so it must
    // not come back.
    page->openEditor();
    EXPECT_EQ(page->nameField()->text(), "Ada"); // refilled

    service.route("PATCH", "/api/v1/account",
                  Reply::json(parse(R"({"user":{"name":"Ada L","email":"ada@example.com"}})")));
    page->nameField()->setText("Ada L");
    page->save();
    ASSERT_TRUE(test::waitFor([&] { return !page->editing(); }));
    EXPECT_EQ(page->shownName(), "Ada L");

    // Pending when the page closes: the answer touches nothing.
    service.route("PATCH", "/api/v1/account",
                  Reply(200).hold().send(R"({"user":{"name":"Late","email":"ada@example.com"}})"));
    page->openEditor();
    page->nameField()->setText("Late");
    page->save();
    // The request has to reach the service before the page is destroyed. Otherwise it might never
    // be sent, and the case of a late answer would not be covered.
    ASSERT_TRUE(test::waitFor([&] { return service.held() == 1; }));
    page.reset();
    // The answer arrives when the page is gone. The account takes the new name by itself, while a
    // callback into the page would reach a destroyed object.
    service.releaseHeld();
    ASSERT_TRUE(test::waitFor([&] { return account.name() == "Late"; })); // answered, nothing else touched

    // Connections, the web link and sign-out.
    routeProfile(R"({"sessions":[]})");
    // Replaces the account reply that routeProfile() has just set, so it must come after that
    // call; the other way round the connection would be lost.
    service.route("GET", "/api/v1/account",
                  Reply::json(parse(R"({"connected":[{"provider":"github","email":"ada@gh"}]})")));
    AccountPage again(model());
    again.show();
    ASSERT_TRUE(test::waitFor([&] { return again.connectionRows().value(0)->title() == "Github"; }));
    again.webLink()->click();
    EXPECT_EQ(opener.opened.value(0), api.url("account"));
    again.signOutButton()->click();
    // Checked with no wait: signing out takes effect within the click and doesn't depend on a
    // reply.
    EXPECT_FALSE(account.isSignedIn());
}

// ---- Shortcuts

TEST(ShortcutsPage, LabelsDefaultsAndProblems) {
    const HotKeyBindings defaults = HotKeyBinding::defaults();
    const HotKeyBinding ask = defaults.at(HotKeyAction::ask);
    EXPECT_EQ(ShortcutsPage::keyLabel(ask, false), ask.caps());
    // While keys are being recorded the prompt hides the binding, even though one is set.
    EXPECT_EQ(ShortcutsPage::keyLabel(ask, true), QStringList{"Press keys…"});
    EXPECT_EQ(ShortcutsPage::keyLabel({}, false), QStringList{"Not set"});
    EXPECT_EQ(ShortcutsPage::keyLabel({36, 256, ""}, false), QStringList{"Not set"}); // no label: not set

    for (HotKeyAction a : HotKeyAction::allCases())
        EXPECT_TRUE(ShortcutsPage::atDefault(a, defaults)) << a.rawValue().toStdString();
    HotKeyBindings changed = defaults;
    // Only the key's text changes here, and that is enough for the binding to count as changed.
    changed[HotKeyAction::ask].key = "K";
    EXPECT_FALSE(ShortcutsPage::atDefault(HotKeyAction::ask, changed));
    // A removed entry differs from the default as well. binding() gives an empty HotKeyBinding for
    // it, so a caller needs no check of its own for a missing action.
    changed.erase(HotKeyAction::toggle);
    EXPECT_FALSE(ShortcutsPage::atDefault(HotKeyAction::toggle, changed));
    EXPECT_EQ(ShortcutsPage::binding(HotKeyAction::toggle, changed), HotKeyBinding{});

    HotKeyBindings same = defaults;
    // newChat gets ask's binding so that the SameAsOther message has another action to name: the
    // title in it belongs to the action that holds the equal binding.
    same[HotKeyAction::newChat] = same[HotKeyAction::ask];
    struct Case {
        HotKeyAction action;
        HotKeyRegistration result;
        std::optional<QString> text;
    };
    // Registered and Off both give no text, since a shortcut that is switched off is not a failure
    // to report.
    const Case cases[] = {
        {HotKeyAction::ask, HotKeyRegistration::Registered, std::nullopt},
        {HotKeyAction::ask, HotKeyRegistration::Off, std::nullopt},
        {HotKeyAction::ask, HotKeyRegistration::Refused, "Another program uses this shortcut."},
        {HotKeyAction::ask, HotKeyRegistration::NoKey, "Your keyboard has no key for this."},
        {HotKeyAction::ask, HotKeyRegistration::NoX11, "Global shortcuts need an X11 session."},
        {HotKeyAction::newChat, HotKeyRegistration::SameAsOther,
         "Same shortcut as “" + HotKeyAction(HotKeyAction::ask).title() + "”."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShortcutsPage::problem(c.action, {{c.action, c.result}}, same), c.text) << int(c.result);
    // An action without an entry in the results counts as having no problem, so an empty map shows
    // no errors.
    EXPECT_EQ(ShortcutsPage::problem(HotKeyAction::ask, {}, same), std::nullopt);
}

// The capture is a state of the model, not of the page. Hiding the page therefore has to end it in
// the model, or key presses would still be taken for a shortcut that nobody sees being recorded.
TEST_F(PagesTest, ShortcutsPageFollowsTheModelAndEndsACaptureWhenHidden) {
    SettingsModel &s = model();
    ShortcutsPage page(s);
    page.show();
    const HotKeyAction ask = HotKeyAction::ask;
    EXPECT_EQ(page.shownLabel(ask), HotKeyBinding::defaults().at(ask).caps());
    EXPECT_FALSE(page.resetButton(ask)->isEnabled());

    int recordingCalls = 0;
    // Counts changes in both directions, since the new state passed in is ignored.
    s.onRecordingChanged = [&](bool) { ++recordingCalls; };
    page.keyButton(ask)->click();
    EXPECT_EQ(page.shownLabel(ask), QStringList{"Press keys…"});
    EXPECT_EQ(page.shownLabel(HotKeyAction::toggle),
              HotKeyBinding::defaults().at(HotKeyAction::toggle).caps());
    // Delete during a capture clears the shortcut and ends the capture, so the row changes from
    // the prompt to "Not set" and now differs from its default.
    s.handleKey(Qt::Key_Delete, std::nullopt);
    EXPECT_EQ(page.shownLabel(ask), QStringList{"Not set"});
    EXPECT_TRUE(page.resetButton(ask)->isEnabled());
    page.resetButton(ask)->click();
    EXPECT_EQ(page.shownLabel(ask), HotKeyBinding::defaults().at(ask).caps());
    EXPECT_FALSE(page.resetButton(ask)->isEnabled());

    // toggle gets a good result alongside the refused one to show that the message stays on the
    // row it belongs to.
    s.setHotKeyResults(
        {{ask, HotKeyRegistration::Refused}, {HotKeyAction::toggle, HotKeyRegistration::Registered}});
    EXPECT_EQ(page.shownProblem(ask), "Another program uses this shortcut.");
    EXPECT_EQ(page.shownProblem(HotKeyAction::toggle), std::nullopt);

    // The first capture has already been counted, so the count restarts. From here exactly two
    // changes are expected: on at the click and off at hide().
    recordingCalls = 0;
    page.keyButton(HotKeyAction::listen)->click();
    ASSERT_TRUE(s.recording());
    page.hide();
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(recordingCalls, 2);
}

// ---- Modes

TEST(ModeDetail, SizesAndMessages) {
    struct Case {
        int chars;
        const char *text;
    };
    // Sizes are cut to whole thousands, with 1k as the least: 1999 gives 1, 2500 gives 2 and 12345
    // gives 12, while 0 and 999 are raised to 1.
    for (const Case c : {Case{0, "1k chars"},
                         {999, "1k chars"},
                         {1999, "1k chars"},
                         {2500, "2k chars"},
                         {12345, "12k chars"}})
        EXPECT_EQ(ModeDetail::sizeText(Graphemes::count(QString(c.chars, 'a'))), c.text) << c.chars;
    // An accented letter written as two code points is one character.
    QString combining;
    // 1500 letters take 3000 code units here. Counting units would give "3k chars", while counting
    // visible characters gives 1500 / 1000 = 1.
    for (int i = 0; i < 1500; ++i)
        combining += QString::fromUtf8("e\u0301");
    EXPECT_EQ(ModeDetail::sizeText(Graphemes::count(combining)), "1k chars");
    // The argument lists the files that could not be read, so an empty list means that all went
    // well.
    EXPECT_EQ(ModeDetail::importMessage({}), "Added.");
    EXPECT_EQ(ModeDetail::importMessage({"a.txt", "b.pdf"}), "Couldn't read: a.txt, b.pdf");
}

// Two ids are followed throughout. The selected mode is highlighted and shown in the detail, while
// the active one has the check mark and gives the footer its "Using" title. They may differ, and
// the activate button is what makes them the same.
TEST_F(PagesTest, ModesPageListsSelectsActivatesAndDeletes) {
    ModeStore &store = modes();
    ModesPage page(model(), store, modals);
    // Fresh: General first, then the groups.
    QStringList ids = page.rowIDs();
    EXPECT_EQ(ids, (QStringList{"general", "sales", "recruiting", "support", "negotiation", "teammeet",
                                "pitch", "lecture", "brainstorm"}));
    EXPECT_EQ(page.highlightedID(), "general");
    EXPECT_EQ(page.checkedID(), "general");
    EXPECT_EQ(page.footerTitle(), "Using General");
    EXPECT_TRUE(page.footerShowsActive());
    // General has no button to customize it, unlike Sales further down.
    EXPECT_FALSE(page.detail()->customizeButton());

    // New Mode twice: two rows on top, the later highlighted, General still active.
    page.newModeButton()->click();
    page.newModeButton()->click();
    ids = page.rowIDs();
    // The nine built-in modes plus the two new ones. Both carry the same name, so only their ids
    // tell the rows apart.
    ASSERT_EQ(ids.size(), 11);
    EXPECT_EQ(page.highlightedID(), ids[0]);
    EXPECT_EQ(page.rowName(ids[0]), "New Mode");
    EXPECT_EQ(page.rowName(ids[1]), "New Mode");
    EXPECT_EQ(page.footerTitle(), "Using General");
    EXPECT_EQ(page.activateButton()->text(), "Activate New Mode");
    ASSERT_TRUE(page.detail()->nameField());

    // Customize a built-in: a copy on top, selected, not active.
    page.clickRow("sales");
    EXPECT_EQ(page.highlightedID(), "sales");
    EXPECT_EQ(page.checkedID(), "general");
    ASSERT_TRUE(page.detail()->customizeButton());
    page.detail()->customizeButton()->click();
    EXPECT_EQ(page.rowName(page.rowIDs()[0]), "Sales (Custom)");
    // Index 1 is Sales, in the order of the rows listed at the start. The copy takes over its
    // instructions in full.
    EXPECT_EQ(page.detail()->instructionsField()->toPlainText(), ModeStore::builtIns()[1].instructions);

    // Selecting and activating are separate.
    const QString copy = page.rowIDs()[0];
    // The copy is followed by its id from here on, because its name changes in the next step.
    page.activateButton()->click();
    EXPECT_EQ(store.activeID(), copy);
    EXPECT_EQ(page.checkedID(), copy);
    EXPECT_EQ(page.highlightedID(), copy);
    EXPECT_TRUE(page.footerShowsActive());
    // The choice is in the preferences right after the click, with no flush in between.
    EXPECT_EQ(prefs.string("activeMode"), copy);

    // Typing reaches the store at once; the field is not rebuilt under it.
    QLineEdit *name = page.detail()->nameField();
    name->setFocus();
    // With everything selected, the first key replaces the old name instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, "Deals");
    // The same pointer as before the typing. Every key changes the store, and a page that answered
    // by rebuilding its detail would destroy the field and lose the focus after the first letter.
    EXPECT_EQ(page.detail()->nameField(), name);
    EXPECT_EQ(store.mode(copy)->name, "Deals");
    EXPECT_EQ(page.rowName(copy), "Deals");
    EXPECT_EQ(page.footerTitle(), "Using Deals");

    // Deleting the active mode: General is active and shown.
    page.detail()->deleteButton()->click();
    EXPECT_EQ(store.activeID(), "general");
    EXPECT_EQ(page.detail()->modeID(), "general");
    EXPECT_TRUE(page.footerShowsActive());
    // Nine built-in modes, two new ones and the copy made 12; without the deleted copy it is 11
    // again.
    EXPECT_EQ(page.rowIDs().size(), 11);

    // An unknown selected id shows the active mode with no row highlighted.
    store.setSelectedID("gone");
    EXPECT_EQ(page.detail()->modeID(), "general");
    EXPECT_EQ(page.highlightedID(), "");
}

// addFiles() returns while the reading still goes on, and the outcome arrives later through the
// model's fileMessage(). The test uses that gap twice: once for an edit and once for deleting the
// mode.
TEST_F(PagesTest, ModesPageImportsOnAWorkerAndKeepsEditsMadeMeanwhile) {
    ModeStore &store = modes();
    SettingsModel &s = model();
    ModesPage page(s, store, modals);
    page.newModeButton()->click();
    const QString id = store.selectedID();

    const QString pdf = writePdf("brief.pdf", "Quarterly budget review");
    // This file can be opened, but holds only white space. No text means it is reported as unread,
    // and it must not stop the PDF beside it from being added.
    const QString blank = writeDoc("blank.txt", "  \n\t \n");
    modals.filesAnswer = {pdf, blank};
    page.detail()->addFiles();
    EXPECT_TRUE(modals.fileFilters.value(0).contains("*.odt"));
    // Typed while the files are read: kept.
    page.detail()->instructionsField()->setPlainText("typed meanwhile");
    ASSERT_TRUE(test::waitFor([&] { return !s.fileMessage().isEmpty(); }));
    EXPECT_EQ(s.fileMessage(), "Couldn't read: blank.txt");
    const Mode mode = *store.mode(id);
    EXPECT_EQ(mode.instructions, "typed meanwhile");
    ASSERT_EQ(mode.files.size(), 1);
    EXPECT_EQ(mode.files[0].name, "brief.pdf");
    ASSERT_EQ(page.detail()->fileRowTexts().size(), 1);
    // The PDF's text is far below a thousand characters and still reads 1k, the least size shown.
    // Only the start of the row is compared, so what follows it may vary.
    EXPECT_TRUE(page.detail()->fileRowTexts()[0].startsWith("brief.pdf 1k chars"));

    // Removal by the row's button.
    page.detail()->removeButtons()[0]->click();
    EXPECT_TRUE(store.mode(id)->files.isEmpty());

    // A cancelled dialog changes nothing and keeps the message.
    modals.filesAnswer = {};
    page.detail()->addFiles();
    EXPECT_EQ(s.fileMessage(), "Couldn't read: blank.txt");

    // Deleted while reading: nothing is added anywhere.
    modals.filesAnswer = {writeDoc("notes.txt", "some notes")};
    s.setFileMessage("");
    page.detail()->addFiles();
    store.deleteMode(id);
    // A result that is dropped leaves no sign to wait for. So some time passes first, then busy()
    // confirms that the reading is over, and a last round of events lets a late delivery run
    // before the checks.
    QTest::qWait(200);
    ASSERT_TRUE(test::waitFor([&] { return !store.imports().busy(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.mode(id));
    // Looks through the remaining custom modes too, since the files must not end up in another one
    // once their own is gone.
    for (const Mode &m : store.custom())
        EXPECT_TRUE(m.files.isEmpty());
}

// The page only starts an import and the store runs it. The first half destroys the page alone,
// and the import must finish; the second half destroys both, and the import must end without a
// result.
TEST_F(PagesTest, AnImportEndsWithTheStoreThatRunsIt) {
    // Held by pointers of its own instead of modes(), because the fixture's store lives to the end
    // of the test and this one has to go midway.
    auto store = std::make_unique<ModeStore>(Paths::fromEnvironment(), prefs);
    auto page = std::make_unique<ModesPage>(model(), *store, modals);
    page->newModeButton()->click();
    const QString id = store->selectedID();
    // The page may go first: the files still join the mode.
    modals.filesAnswer = {writeDoc("notes.txt", "some notes")};
    page->detail()->addFiles();
    page.reset();
    ASSERT_TRUE(test::waitFor([&] { return !model().fileMessage().isEmpty(); }));
    EXPECT_EQ(model().fileMessage(), "Added.");
    EXPECT_EQ(store->mode(id)->files.size(), 1);
    // Emptied so that any text found at the end can only have come from the second import.
    model().setFileMessage("");

    // A document large enough to be still in reading when the page and the store go.
    page = std::make_unique<ModesPage>(model(), *store, modals);
    // The line is 24 bytes, repeated 1,500,000 times: 36 MB of text, which keeps the worker
    // occupied while the page and the store are destroyed.
    modals.filesAnswer = {writeDoc("big.txt", QByteArray("quarterly budget review\n").repeated(1500000))};
    page->detail()->addFiles();
    page.reset();
    // The store goes after the page, which holds a reference to it.
    store.reset();
    // Nothing is read any more, and nothing arrives for the store that is gone.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // Gives an event still queued from the ended import the chance to arrive, where it would show
    // as a message below.
    QTest::qWait(100);
    // A new store has only the saved file to go by. One file in the mode means that notes.txt was
    // saved and big.txt was not added.
    ModeStore again(Paths::fromEnvironment(), prefs);
    ASSERT_TRUE(again.mode(id));
    EXPECT_EQ(again.mode(id)->files.size(), 1);
    EXPECT_TRUE(model().fileMessage().isEmpty());
}

TEST_F(PagesTest, ModesJsonHoldsTheLastKeystrokeOnceThePageHides) {
    ModeStore &store = modes();
    // Uses the fixture's account if there is one and makes one only if there is none, so the
    // window and the test don't work with two different accounts.
    SettingsRootView root(model(), *(account ? account.get() : &makeAccount()),
                          SettingsRootView::standardFactories(store, sessions(), modals));
    root.show();
    model().go(SettingsPage::Modes);
    // The window gets the page from its factory, so the test has to look it up and doesn't own it.
    auto *page = root.findChild<ModesPage *>();
    ASSERT_TRUE(page);
    page->newModeButton()->click();
    QPlainTextEdit *field = page->detail()->instructionsField();
    field->setFocus();
    QTest::keyClicks(field, "abc");
    // The text is in the store but not yet on disk. Without this check an earlier write could make
    // the ones below pass, and they would say nothing about hiding the page.
    EXPECT_TRUE(store.pending());
    model().go(SettingsPage::Shortcuts); // the Modes page hides
    EXPECT_FALSE(store.pending());
    // Compares with compact JSON, so a space after the colon would already break the match.
    EXPECT_TRUE(modesOnDisk().contains("\"instructions\":\"abc\""));
}

TEST_F(PagesTest, AFailedModesWriteShowsOnThePage) {
    ModeStore &store = modes();
    ModesPage page(model(), store, modals);
    QDir(Paths::fromEnvironment().appFolderPath()).removeRecursively();
    // A plain file now stands where the folder was, so modes.json can't be created below it,
    // whatever rights the user has. The store and the page already exist by then, so it is the
    // write that fails and not the loading.
    home.writeFile(Paths::fromEnvironment().appFolderPath(), "not a folder");
    page.newModeButton()->click();
    // Changes are written with a delay; flush() writes at once, so the error is there without a
    // wait.
    store.flush();
    EXPECT_FALSE(page.errorLabel()->isHidden());
    EXPECT_TRUE(page.errorLabel()->text().startsWith("Your modes couldn't be saved: "));
    // The reason that follows the fixed words is not known in advance, and QLabel could otherwise
    // take parts of it for markup.
    EXPECT_EQ(page.errorLabel()->textFormat(), Qt::PlainText);
}

TEST_F(PagesTest, ARefusedPreferenceShowsInTheWindowUntilAChangeIsSaved) {
    SettingsRootView root(model(), *(account ? account.get() : &makeAccount()),
                          SettingsRootView::standardFactories(modes(), sessions(), modals));
    root.show();
    // The starting value is read rather than assumed, so each negation below is a real change
    // whatever the default is.
    const bool saveChats = model().saveChats();
    model().setSaveChats(!saveChats);
    // The write has to be finished before the file is read as the state to compare with.
    prefs.waitForWrites();
    QFile file(prefs.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_TRUE(root.saveError()->isHidden());
    {
        test::FileSizeLimit full(16); // smaller than any preferences file
        // Returns to the starting value while the file still holds the opposite, so memory and
        // disk differ until a later write succeeds.
        model().setSaveChats(saveChats);
    }
    EXPECT_TRUE(test::waitFor([&] { return !root.saveError()->isHidden(); }, 3000)) << "never shown";
    EXPECT_TRUE(root.saveError()->text().startsWith("Your settings couldn't be saved: "))
        << root.saveError()->text().toStdString();
    EXPECT_EQ(root.saveError()->textFormat(), Qt::PlainText);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte as before: a write that fails must neither shorten the last good file nor
    // replace it in part.
    EXPECT_EQ(file.readAll(), before);
    file.close();

    model().setSaveChats(!saveChats); // room again: the next change writes everything
    prefs.waitForWrites();
    EXPECT_TRUE(test::waitFor([&] { return root.saveError()->isHidden(); }, 3000))
        << root.saveError()->text().toStdString();
}

// ---- AI

TEST(AIPage, KeyRows) {
    Account::Provider p{"openai", std::nullopt, false, {}, {}, {}, {}};
    struct Case {
        std::optional<QString> last4;
        bool available;
        int models;
        const char *message, *title, *subtitle;
    };
    // The title depends only on whether the account has a key of its own. For the subtitle a
    // message comes first, so "Bad key." hides a connected state with 3 models. Then comes the
    // state of the own key, then the shared key if the provider is available without one, and last
    // the place to get a key.
    const Case cases[] = {
        {"1234", true, 3, "", "OpenAI key  ••••1234", "Connected · 3 models"},
        {"1234", false, 0, "", "OpenAI key  ••••1234", "Saved, but it couldn't list models."},
        {"1234", true, 3, "Bad key.", "OpenAI key  ••••1234", "Bad key."},
        {std::nullopt, true, 2, "", "OpenAI API key",
         "Using Pevrix's shared key. Add your own to use your account."},
        {std::nullopt, false, 0, "", "OpenAI API key", "From platform.openai.com/api-keys"},
        {std::nullopt, false, 0, "Paste a key first.", "OpenAI API key", "Paste a key first."},
    };
    for (const Case &c : cases) {
        p.keyLast4 = c.last4;
        p.available = c.available;
        // The list repeats one name, because only the number of models goes into the subtitle.
        p.answerModels = QStringList(c.models, "m");
        EXPECT_EQ(AIPage::keyTitle(p), QString::fromUtf8(c.title));
        EXPECT_EQ(AIPage::keySubtitle(p, c.message), QString::fromUtf8(c.subtitle));
    }
    EXPECT_EQ(AIPage::displayName("gemini"), "Gemini");
    // An id that is neither "openai" nor "gemini" is shown under the OpenAI name, not as the raw
    // id.
    EXPECT_EQ(AIPage::displayName("anthropic"), "OpenAI");
    EXPECT_EQ(AIPage::icon("anthropic"), "circle.hexagongrid");
    // A message takes the place of the usual text, so the host passed in doesn't appear.
    EXPECT_EQ(AIPage::signInSubtitle("Link expired.", "h"), "Link expired.");
}

TEST(AIPage, PickerEntriesAndSubtitles) {
    // Both providers list "shared" for answers, and only the first has a model for transcription;
    // the cases below rest on both facts.
    const QList<Account::Provider> providers{{"openai", {}, true, {"gpt-a", "shared"}, {"whisper"}, {}, {}},
                                             {"gemini", {}, true, {"shared", "gem-b"}, {}, {}, {}}};
    using E = AIPage::Entry;
    // An entry holds the text shown, the value stored and a flag for section headers. Auto and the
    // headers both have an empty value, so only the flag tells them apart. A model that two
    // providers offer appears in both sections.
    EXPECT_EQ(AIPage::modelEntries(providers, Kind::Answer, "shared"),
              (QList<E>{{"Auto (recommended)", "", false},
                        {"OpenAI", "", true},
                        {"gpt-a", "gpt-a", false},
                        {"shared", "shared", false},
                        {"Gemini", "", true},
                        {"shared", "shared", false},
                        {"gem-b", "gem-b", false}}));
    // A stored choice that no provider lists is added at the end, so the picker can still show it.
    // That makes four entries: Auto, the OpenAI header, whisper and "old". Gemini has nothing to
    // transcribe with and so gets no header.
    EXPECT_EQ(AIPage::modelEntries(providers, Kind::Transcribe, "old").back(), (E{"old", "old", false}));
    EXPECT_EQ(AIPage::modelEntries(providers, Kind::Transcribe, "old").size(), 4);
    // Without providers an empty choice leaves Auto alone, while "x" is added as itself and makes
    // two.
    EXPECT_EQ(AIPage::modelEntries({}, Kind::Answer, ""), (QList<E>{{"Auto (recommended)", "", false}}));
    EXPECT_EQ(AIPage::modelEntries({}, Kind::Answer, "x").size(), 2);

    EXPECT_EQ(AIPage::sessionsSubtitle(1),
              "1 saved session. Audio is never saved — only text transcripts and notes.");
    // Only a count of exactly 1 takes the singular; 0 takes the plural as well.
    EXPECT_TRUE(AIPage::sessionsSubtitle(0).startsWith("0 saved sessions."));
    EXPECT_TRUE(AIPage::sessionsSubtitle(2).startsWith("2 saved sessions."));
}

TEST_F(PagesTest, AutoSubtitlesReadThePreferences) {
    EXPECT_EQ(AIPage::autoSubtitle(prefs, Kind::Answer), "Auto: gpt-6.2-sol");
    EXPECT_EQ(AIPage::autoSubtitle(prefs, Kind::Transcribe), "Auto: gpt-4o-transcribe");
    // An empty stored name counts as none, so the default stays and the row doesn't end after
    // "Auto: ". Answers and transcription read separate keys, so setting one leaves the other as
    // it was.
    prefs.setString("autoModel", "");
    prefs.setString("autoTranscriptionModel", "t-auto");
    EXPECT_EQ(AIPage::autoSubtitle(prefs, Kind::Answer), "Auto: gpt-6.2-sol");
    EXPECT_EQ(AIPage::autoSubtitle(prefs, Kind::Transcribe), "Auto: t-auto");
    prefs.setString("autoModel", "a-auto");
    EXPECT_EQ(AIPage::autoSubtitle(prefs, Kind::Answer), "Auto: a-auto");
}

// Both "Refresh" buttons are links: the title alone at 12 points in the link colour, no bezel.
TEST_F(PagesTest, TheRefreshButtonsAreLinks) {
    signedIn();
    routeProviders(R"({"keys":{}})",
                   R"({"providers":[{"provider":"openai","available":true,"answer":["gpt-a"]}]})");
    SecurityPage security(model(), modals);
    AIPage ai(model(), sessions(), modals);
    ASSERT_TRUE(ai.showsModels());
    for (auto [name, button] : {std::pair<const char *, QWidget *>{"security", security.refreshButton()},
                                {"models", ai.modelsRefreshButton()}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(button);
        EXPECT_EQ(static_cast<QAbstractButton *>(button)->text(), "Refresh");
        EXPECT_NEAR(QFontInfo(button->font()).pixelSize(), 12, 0.5);
        QPalette palette = button->palette();
        // Painting the window in a known colour gives the pixels without text a definite value to
        // compare with.
        palette.setColor(QPalette::Window, test::backdrop());
        button->setPalette(palette);
        const QImage picture = test::renderWidget(button, QStringLiteral("refresh-link-%1").arg(name));
        EXPECT_LE(picture.height(), 20) << "one line of 12-point text";
        // Nothing but text: above and below it the backdrop, and the ink is the link colour.
        for (QPoint edge :
             {QPoint(picture.width() / 2, 0), QPoint(picture.width() / 2, picture.height() - 1)})
            EXPECT_TRUE(test::pixelNear(picture, edge, test::backdrop(), 2));
        // Counts pixels near the link colour. The tolerance is wider than for the edges because
        // the smoothed outlines of letters blend with the backdrop, and more than 10 hits are
        // needed so that a stray pixel doesn't count as text.
        int linkInk = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                linkInk += test::pixelNear(picture, {x, y}, SettingsStyle::link(), 24) ? 1 : 0;
        EXPECT_GT(linkInk, 10);
    }
}

// Drafts, messages and the provider being checked are held in the model, and the page only shows
// them. The checks therefore read both sides, and signing out has to clear the model for the
// widgets to follow.
TEST_F(PagesTest, AIPageSavesKeysAsTypedAndForgetsDraftsAtSignOut) {
    Account &account = signedIn();
    routeProviders(R"({"keys":{}})",
                   R"({"providers":[{"provider":"openai","available":true,"answer":["gpt-a"]}]})");
    SettingsModel &s = model();
    AIPage page(s, sessions(), modals);
    EXPECT_TRUE(page.showsProviders());
    EXPECT_TRUE(page.showsModels());
    QLineEdit *field = page.keyField("openai");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The hint asks input methods not to store what is typed, which hiding the characters on
    // screen doesn't achieve.
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhSensitiveData);

    struct Case {
        const char *typed;
        bool sent;
    };
    // Blank: refused before anything is sent.
    QTest::keyClicks(field, "   ");
    page.saveButton("openai")->click();
    EXPECT_EQ(s.keyMessages().value("openai"), "Paste a key first.");
    EXPECT_EQ(page.keyRow("openai")->subtitle(), "Paste a key first.");
    EXPECT_FALSE(s.keyBusy());
    EXPECT_EQ(service.count("PUT", "/api/v1/account/keys/openai"), 0);

    // Line breaks only pass this test; the account trims them away.
    s.setKeyDrafts({{"openai", "\n\n"}});
    service.route("PUT", "/api/v1/account/keys/openai",
                  Reply::error(400, "invalid_key", "That key was refused."));
    page.saveButton("openai")->click();
    // The busy state is set within the click and cleared when the reply comes, so it can be seen
    // here before any wait.
    EXPECT_EQ(s.keyBusy(), "openai");
    EXPECT_EQ(page.saveButton("openai")->text(), "Checking…");
    ASSERT_TRUE(test::waitFor([&] { return !s.keyBusy(); }));
    EXPECT_EQ(service.requests("PUT", "/api/v1/account/keys/openai").value(0).json()["api_key"].toString(),
              "");
    EXPECT_EQ(s.keyMessages().value("openai"), "That key was refused.");
    EXPECT_EQ(s.keyDrafts().value("openai"), "\n\n"); // kept on failure

    // Success with spaces around: sent trimmed, the field emptied, the row shows the key.
    service.route("PUT", "/api/v1/account/keys/openai", Reply::json({}));
    // Routed before the save, because a successful one fetches the keys and models again. The last
    // four characters and the second model checked below come from these replies.
    routeProviders(R"({"keys":{"openai":{"configured":true,"last4":"1234"}}})",
                   R"({"providers":[{"provider":"openai","available":true,"answer":["gpt-a","gpt-b"]}]})");
    field->clear();
    QTest::keyClicks(field, "  sk-abc1234 ");
    page.saveButton("openai")->click();
    ASSERT_TRUE(test::waitFor([&] { return !s.keyBusy(); }));
    // Index 1 is the second PUT: the blank draft was never sent, and the refused one was index 0.
    EXPECT_EQ(service.requests("PUT", "/api/v1/account/keys/openai").value(1).json()["api_key"].toString(),
              "sk-abc1234");
    EXPECT_EQ(s.keyDrafts().value("openai"), "");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(page.keyRow("openai")->title(), "OpenAI key  ••••1234");
    EXPECT_EQ(page.keyRow("openai")->subtitle(), "Connected · 2 models");
    EXPECT_FALSE(page.removeButton("openai")->isHidden());

    // The picker: Auto, the OpenAI section; the choice comes through `activated`.
    QComboBox *picker = page.answerPicker();
    // The entries are Auto, the OpenAI header, gpt-a and gpt-b. Index 1 is thus the header, which
    // is disabled so that it can't be chosen, and index 3 is gpt-b.
    ASSERT_EQ(picker->count(), 4);
    // QComboBox uses a QStandardItemModel unless it is given another model, and the cast holds
    // only as long as the page keeps it.
    auto *items = static_cast<QStandardItemModel *>(picker->model());
    EXPECT_FALSE(items->item(1)->isEnabled());
    // Emitted by hand as a user's pick would be. Changing the index from code doesn't emit this
    // signal, so refilling the list can't be mistaken for a choice.
    picker->activated(3);
    EXPECT_EQ(s.model(), "gpt-b");
    EXPECT_EQ(prefs.string("model"), "gpt-b");
    EXPECT_EQ(page.answerRow()->subtitle(), "Used for answers about your screen and conversation.");
    picker->activated(0);
    EXPECT_EQ(s.model(), "");
    // Auto is stored by removing the key, not by writing an empty string.
    EXPECT_FALSE(prefs.string("model"));

    // A draft typed for this account is gone when it signs out.
    QTest::keyClicks(page.keyField("gemini"), "AIza-secret");
    EXPECT_EQ(s.keyDrafts().value("gemini"), "AIza-secret");
    // Checked without a wait: the drafts are gone within this call, so a key typed under one
    // account can't be saved under the next, and the page already shows the sign-in row instead.
    account.signOut();
    EXPECT_TRUE(s.keyDrafts().isEmpty());
    EXPECT_TRUE(s.keyMessages().isEmpty());
    EXPECT_FALSE(page.showsProviders());
    EXPECT_FALSE(page.showsModels());
    EXPECT_FALSE(page.signInRow()->isHidden());
}

TEST_F(PagesTest, YourDataOpensTheFolderAndDeletesAllWhenConfirmed) {
    SessionStore &store = sessions();
    MeetingSession one;
    one.id = QUuid::createUuid();
    one.title = "Standup";
    one.startedAt = QDateTime::currentDateTimeUtc();
    // Saved before the page is built, so its first count already includes this session.
    ASSERT_TRUE(store.save(one));
    AIPage page(model(), store, modals);
    EXPECT_FALSE(page.showsModels()); // signed out
    EXPECT_FALSE(page.showsProviders());
    EXPECT_EQ(page.signInRow()->subtitle(), AIPage::signInSubtitle({}, api.base().host()));
    EXPECT_TRUE(page.cancelSignInButton()->isHidden());
    EXPECT_EQ(page.signInButton()->text(), "Sign in");
    page.signInButton()->click(); // the browser opens; the row offers to cancel or open it again
    EXPECT_FALSE(page.cancelSignInButton()->isHidden());
    EXPECT_EQ(page.signInButton()->text(), "Open again");
    page.cancelSignInButton()->click();
    EXPECT_TRUE(page.cancelSignInButton()->isHidden());
    // Signing in has opened an address through the same opener, and value(0) below would otherwise
    // find that one.
    opener.opened.clear();
    EXPECT_TRUE(page.folderRow()->subtitle()->startsWith("1 saved session."));

    const QString host = api.base().host();
    EXPECT_EQ(AIPage::sendingSubtitle(host),
              "Short audio clips for transcription, and your question with recent transcript, screenshot and "
              "active mode when you ask. It goes through " +
                  host + " to OpenAI or Gemini, depending on the model; Pevrix doesn't store it.");
    page.openFolderButton()->click();
    EXPECT_EQ(opener.opened.value(0), QUrl::fromLocalFile(store.dir()));

    modals.confirmAnswer = false;
    page.deleteAllButton()->click();
    ASSERT_EQ(modals.asked.size(), 1);
    EXPECT_EQ(modals.asked[0].message, "Delete all 1 sessions?");
    // Declined in the dialog, so the file has to be there still.
    EXPECT_TRUE(QFile::exists(store.fileFor(one.id)));

    modals.confirmAnswer = true;
    // A file that cannot be removed keeps its session, and the row says so.
    ASSERT_TRUE(QFile::remove(store.fileFor(one.id)));
    // A folder with something in it now has the session file's name, so removing it as a file
    // fails whatever rights the user has. The reason in the row is the system's own text.
    ASSERT_TRUE(QDir().mkpath(store.fileFor(one.id) + "/x"));
    page.deleteAllButton()->click();
    EXPECT_EQ(*page.deleteAllRow()->subtitle(), "Couldn't delete 1 session: Is a directory");
    // The session still counts, because what stands for it on disk could not be removed.
    EXPECT_TRUE(page.folderRow()->subtitle()->startsWith("1 saved session."));
    ASSERT_TRUE(QDir(store.fileFor(one.id)).removeRecursively());
    // Now nothing is left under the session's name, and deleting still succeeds: a missing file
    // counts as deleted. The usual text replaces the failure.
    page.deleteAllButton()->click();
    EXPECT_EQ(*page.deleteAllRow()->subtitle(), "Permanently delete every saved transcript and note.");
    EXPECT_FALSE(QFile::exists(store.fileFor(one.id)));
    EXPECT_TRUE(page.folderRow()->subtitle()->startsWith("0 saved sessions."));
}

// Every button that opens a folder or a web page says so in place when nothing opened, and the
// next click that opens takes the failure away.
TEST_F(PagesTest, APlaceThatDidNotOpenIsToldWhereTheUserClicked) {
    SettingsModel &s = model();
    CalendarPage calendarPage(s);
    PermissionsCard permissions(s);
    AIPage ai(s, sessions(), modals);
    AccountPage account(s);
    // A row without a subtitle reads as an empty text, so it can be compared like the others.
    const auto subtitle = [](SettingRow *row) { return row->subtitle().value_or(QString()); };
    struct Case {
        const char *what;
        std::function<void()> click;
        std::function<QString()> shown;
        QString failure;
    };
    // Each case looks its row up again when it clicks or reads, so a page that rebuilds its rows
    // between the two isn't read through an old pointer.
    const QList<Case> cases{
        {"general page, calendar row", [&] { permissions.rowWidgets()[2].button->click(); },
         [&] { return subtitle(permissions.rowWidgets()[2].row); }, CalendarService::kNotOpened},
        {"calendar page, connect", [&] { calendarPage.connectButton()->click(); },
         [&] { return subtitle(calendarPage.calendarsRow()); }, CalendarService::kNotOpened},
        {"calendar page, open", [&] { calendarPage.openButton()->click(); },
         [&] { return subtitle(calendarPage.addRow()); }, CalendarService::kNotOpened},
        {"AI page, sessions folder", [&] { ai.openFolderButton()->click(); },
         [&] { return subtitle(ai.folderRow()); },
         "Couldn't open the sessions folder: no file manager answered."},
        {"account page, web link", [&] { account.webLink()->click(); }, [&] { return account.webLinkText(); },
         "Couldn't open your browser. Go to " + api.url("account").toString()},
    };
    // Refusals run first for all the cases, on the same pages. The second round thus starts with
    // every failure on display and shows that an opening takes it away; in the other order there
    // would be nothing to clear.
    for (const bool refuse : {true, false})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (refuse ? ", refused" : ", opened"));
            opener.refuse = refuse;
            const qsizetype before = opener.opened.size();
            c.click();
            // The opener records an attempt even when it refuses, so one click adds one entry in
            // both rounds. The count is relative because the list goes on across the cases.
            EXPECT_EQ(opener.opened.size(), before + 1);
            if (refuse)
                EXPECT_EQ(c.shown(), c.failure);
            else
                EXPECT_NE(c.shown(), c.failure);
        }
}

} // namespace
} // namespace pevrix
