// Pictures of the Account, Modes, Shortcuts, AI and Security pages, signed in with devices, keys
// and a mode of the user's own; kept under the test output folder.
#include "RenderHarness.h"
#include "SettingsFixture.h"
#include "settings_window/AIPage.h"
#include "settings_window/ModesPage.h"
#include "settings_window/SecurityPage.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsRootView.h"
#include "settings_window/SettingsStyle.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Modals.h"
#include "viewkit/Snapshot.h"
#include "viewkit/Symbols.h"

#include <QJsonDocument>
#include <QScrollArea>

namespace pevrix {
namespace {

using Reply = test::FakeService::Reply;

class PagePictures : public test::SettingsTest {
protected:
    // Text that is not a JSON object gives an empty object without an error, so a slip in one of
    // the replies below shows up as missing data on a page.
    QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }
};

TEST_F(PagePictures, TheFivePagesSignedIn) {
    // The replies are routed before the account signs in and refreshes, so the requests have
    // something to find.
    service.route(
        "GET", "/api/v1/account",
        Reply::json(parse(R"({"has_password":true,"connected":[{"provider":"google","email":"ada@g"}]})")));
    service.route("GET", "/api/v1/account/sessions", Reply::json(parse(R"({"sessions":[
        {"id":"me","client":"desktop","current":true,"ip":"10.0.0.2"},
        {"id":"w","client":"web","user_agent":"Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0","ip":"10.0.0.3"}]})")));
    service.route("GET", "/api/v1/account/keys",
                  Reply::json(parse(R"({"keys":{"openai":{"configured":true,"last4":"1234"}}})")));
    service.route("GET", "/api/v1/ai/models", Reply::json(parse(R"({"providers":[
        {"provider":"openai","available":true,"answer":["gpt-a","gpt-b"],"transcribe":["whisper"]}]})")));
    Account &account = signedIn();
    account.refreshProfile();
    account.refreshProviders();
    // The replies arrive through the event loop. Two devices match the two sessions routed above;
    // without them, or with the models still loading, the pictures would show half-filled pages,
    // so the test stops here.
    ASSERT_TRUE(test::waitFor([&] { return account.devices().size() == 2 && !account.loadingModels(); }));

    ModeStore modes(Paths::fromEnvironment(), prefs);
    Mode mine = modes.create(std::nullopt);
    mine.name = "Interview prep";
    mine.instructions = "Ask about the last project first.";
    mine.files = {{QUuid::createUuid(), "cv.pdf", QString(4200, 'a')}};
    // `mine` is a local value: the name, instructions and file reach the store with this call and
    // not before.
    modes.update(mine);
    SessionStore sessions(Paths::fromEnvironment());
    RecordingModals modals;

    SettingsModel &s = model();
    for (auto [page, name] : {std::pair{SettingsPage::Account, "account"},
                              {SettingsPage::Modes, "modes"},
                              {SettingsPage::Shortcuts, "shortcuts"},
                              {SettingsPage::Ai, "ai"},
                              {SettingsPage::Security, "security"}}) {
        // The page is chosen before the view is built, so the new view starts out on it.
        s.setPage(page);
        SettingsRootView view(s, account, SettingsRootView::standardFactories(modes, sessions, modals));
        const QImage image = Snapshot::render(&view, QSize(960, 700));
        test::keep(image, QString("settings-%1").arg(name));
        const std::string n = name;
        EXPECT_TRUE(test::pixelNear(image, {2, 2}, SettingsStyle::window())) << n;
        // Something is drawn on the page, and the page fits the window's width.
        const QRect area(view.scrollArea()->mapTo(&view, QPoint()), view.scrollArea()->size());
        // The ink is looked for in the upper half of the scroll area, since a short page may leave
        // the lower half empty.
        EXPECT_TRUE(test::hasInk(image, area.adjusted(0, 0, 0, -area.height() / 2), SettingsStyle::window()))
            << n;
        // The limit comes to 568 pixels and does not depend on the 960 the picture is rendered at.
        EXPECT_LE(view.pageView()->minimumSizeHint().width(), 860 - 252 - 40) << n;
    }
    // Every symbol of every page has its icon: none fell back to the document.
    for (SettingsPage page : {SettingsPage::General, SettingsPage::Calendar, SettingsPage::About}) {
        // These pages are rendered for their symbol lookups alone; the images are dropped.
        s.setPage(page);
        SettingsRootView view(s, account, SettingsRootView::standardFactories(modes, sessions, modals));
        Snapshot::render(&view, QSize(960, 700));
    }
    // The names are asked of the class and not of a view, so this one check, made after both
    // loops, covers the eight pages rendered.
    EXPECT_EQ(Symbols::unknownNames(), QStringList());
}

} // namespace
} // namespace pevrix
