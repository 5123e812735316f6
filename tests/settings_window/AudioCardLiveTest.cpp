// The audio card on the test environment's sound server: the fake microphone is listed, its test
// shows the meter, and leaving the page or closing the window stops it.
#include "../capture/AudioTestSupport.h"
#include "SettingsFixture.h"
#include "settings_window/AudioCard.h"
#include "settings_window/GeneralPage.h"
#include "settings_window/LevelMeter.h"
#include "settings_window/Picker.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsRootView.h"
#include "settings_window/SoftButton.h"

#include <QLabel>

namespace pevrix {
namespace {

// The home comes first among the bases, so it is set up before SettingsSet and torn down after it.
class AudioCardLive : public test::TempHomeTest, public test::SettingsSet {
public:
    AudioCardLive()
        : SettingsSet(std::function<SystemAccess::Probe()>{}) {} // the real sound server
    // Runs resetModel() while both bases are still whole; they are destroyed only after this body.
    ~AudioCardLive() override { resetModel(); }
};

TEST_F(AudioCardLive, TheTestShowsTheMeterAndStopsWithThePageAndTheWindow) {
    SettingsModel &s = model();
    auto view = std::make_unique<SettingsRootView>(s, *account);
    view->resize(960, 700);
    view->show();
    auto *page = qobject_cast<GeneralPage *>(view->pageView());
    ASSERT_TRUE(page);
    AudioCard *card = page->audioCard();
    // Shown, the card asks the server for its inputs.
    ASSERT_TRUE(test::waitFor([&] { return card->picker()->texts().contains("Fake-microphone"); }, 15000))
        << card->picker()->texts().join(", ").toStdString();
    EXPECT_EQ(card->row()->subtitle(), "Default - Fake-microphone");
    EXPECT_EQ(card->picker()->texts().first(), "Default (Fake-microphone)");

    test::SpeechFile speech;
    card->testButton()->click();
    // Ends on an error as well, so a failed start is reported at once with its message instead of
    // after 15 seconds.
    ASSERT_TRUE(test::waitFor([&] { return micTester.running() || !micTester.error().isEmpty(); }, 15000));
    ASSERT_TRUE(micTester.running()) << micTester.error().toStdString();
    EXPECT_FALSE(card->meterRow()->isHidden());
    EXPECT_TRUE(card->testButton()->isHidden());
    EXPECT_EQ(card->status()->text(), QString::fromUtf8("Say something…"));
    // Started only once the test is running, so the status could first be seen waiting for sound.
    // The meter then has to move because of this playback.
    test::Playback play(speech.path(), "micfeed");
    ASSERT_TRUE(test::waitFor([&] { return card->meter()->level() > 0.15; }, 20000));
    EXPECT_EQ(card->status()->text(), "Hearing you");
    EXPECT_GT(LevelMeter::litSegments(card->meter()->level()), 3);

    // Another page: the card goes, and the test with it.
    s.go(SettingsPage::About);
    // Checked without waiting: the test must already be stopped when go() returns. The same holds
    // for close() below.
    EXPECT_FALSE(micTester.running());
    s.stepBack();
    // Page and card are fetched again because the earlier pointers belong to the page that was
    // left. The new card starts with its meter hidden.
    page = qobject_cast<GeneralPage *>(view->pageView());
    ASSERT_TRUE(page);
    card = page->audioCard();
    EXPECT_TRUE(card->meterRow()->isHidden());
    card->testButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return micTester.running(); }, 15000)) << micTester.error().toStdString();
    // Closing the window stops it too.
    view->close();
    EXPECT_FALSE(micTester.running());
}

TEST_F(AudioCardLive, AnUnpluggedMicrophoneStaysChosenUntilAnotherIs) {
    // Set before the model is first asked for, so the model meets a stored device that the sound
    // server doesn't list.
    prefs.setString("micDeviceUID", "alsa_input.usb-gone");
    SettingsModel &s = model();
    GeneralPage page(s);
    page.show();
    AudioCard *card = page.audioCard();
    // The texts below depend on the server's answer, so they are read only after the device list
    // has arrived.
    ASSERT_TRUE(test::waitFor([&] { return !s.micDevices().isEmpty(); }, 15000));
    EXPECT_EQ(card->row()->subtitle(), "Unplugged - using default");
    EXPECT_EQ(card->picker()->texts().last(), "Unplugged device");
    EXPECT_EQ(card->picker()->tag(), "alsa_input.usb-gone");
    int changes = 0;
    s.onMicChanged = [&] { ++changes; };
    // indexOf gives -1 for a missing entry, and 0 is the default entry, so only an index above 0
    // is the device itself.
    const int fake = card->picker()->texts().indexOf("Fake-microphone");
    ASSERT_GT(fake, 0);
    // Stands for the user picking the entry. The handlers must have finished when the emit
    // returns, as nothing below waits.
    emit card->picker()->activated(fake);
    // What is stored is the device's identifier, not the name shown in the list.
    EXPECT_EQ(prefs.string("micDeviceUID"), "fakemic");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(card->row()->subtitle(), "Fake-microphone");
    // The placeholder is listed only while the missing device is the chosen one.
    EXPECT_FALSE(card->picker()->texts().contains("Unplugged device"));
}

} // namespace
} // namespace pevrix
