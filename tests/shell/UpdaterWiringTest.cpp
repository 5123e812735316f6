// The shell's wiring of the updater: the settings window's update row and the overlay's update
// offer follow it, and their buttons check and install.
#include "../assistant/ModelFixture.h"
#include "overlay/OverlayView.h"
#include "settings_window/SettingsModel.h"
#include "shell/AppServices.h"
#include "shell/ShellWindows.h"
#include "shell/Updater.h"

using namespace pevrix;
using namespace pevrix::test;

namespace {

TEST_F(ModelFixture, UpdaterFillsTheSettingsRowAndTheOverlayOffer) {
    service.route(
        "GET", "/api/v1/app/version",
        FakeService::Reply::json({{"build", 57},
                                  {"version", "1.4"},
                                  {"download_url", service.base().resolved(QUrl("/P.tar")).toString()},
                                  {"notes", "Faster."}}));
    Updater updater(Updater::Services{api, opener, {}, 56, {}, [] {}, [](const QString &) { return true; }});
    MemorySecretStore keyring;
    AppServices services(home.paths(), keyring, opener);
    ShellWindows windows(services, updater);
    SettingsModel &settings = windows.settings();
    EXPECT_EQ(settings.update(), UpdateState());

    AssistantModel &assistant = makeModel();
    std::unique_ptr<QWidget> content(windows.seams().panelContent(assistant, [](qreal) {}));
    auto *overlay = qobject_cast<OverlayView *>(content.get());
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(overlay->updateOffer);
    EXPECT_EQ(overlay->updateOffer(), std::nullopt);

    ASSERT_TRUE(settings.onCheckForUpdates);
    settings.onCheckForUpdates();
    EXPECT_TRUE(settings.update().checking);
    ASSERT_TRUE(waitFor([&] { return settings.update().updateAvailable; }));
    UpdateState expected;
    expected.updateAvailable = true;
    expected.latestVersion = "1.4";
    expected.notes = "Faster.";
    expected.lastMessage = "Pevrix 1.4 is available.";
    EXPECT_EQ(settings.update(), expected);
    EXPECT_EQ(overlay->updateOffer(), QString("1.4"));

    // Both install buttons reach the updater (this one has no key, so it opens the download).
    for (const auto &install : {overlay->onInstallUpdate, settings.onInstallUpdate}) {
        opener.opened.clear();
        ASSERT_TRUE(install);
        install();
        EXPECT_EQ(opener.opened.size(), 1);
        EXPECT_EQ(settings.update().lastMessage, updater.lastMessage());
        EXPECT_TRUE(settings.update().lastMessage.startsWith("Couldn't update automatically"));
    }
}

TEST_F(ModelFixture, UpdateNowChecksAsAskedAndInstallsWhatItFinds) {
    service.route(
        "GET", "/api/v1/app/version",
        FakeService::Reply::json({{"build", 57},
                                  {"version", "1.4"},
                                  {"download_url", service.base().resolved(QUrl("/P.tar")).toString()}}));
    Updater updater(Updater::Services{api, opener, {}, 56, {}, [] {}, [](const QString &) { return true; }});
    MemorySecretStore keyring;
    AppServices services(home.paths(), keyring, opener);
    ShellWindows windows(services, updater);
    windows.startUpdateChecks(true);
    // The launch's own check and the one asked for; the latter installs (here: opens the download,
    // as this updater has no key). The two run side by side: either may reach the service first.
    ASSERT_TRUE(waitFor(
        [&] { return opener.opened.size() == 1 && service.count("GET", "/api/v1/app/version") == 2; }));
    EXPECT_EQ(opener.opened, QList<QUrl>{service.base().resolved(QUrl("/P.tar"))});
}

} // namespace
