/*
 * Exercises the typed settings on top of a preferences file: the values read when nothing is
 * stored, how mistyped and empty entries read, which model wins when several are set, the capture
 * region blob and the application folder. The fixture owns one `PreferencesStore` and makes a new
 * `AppSettings` over it on each call, so the store is what carries a value from one statement to
 * the next. Tests write through either side and check the other. The folder test goes through
 * `Paths` alone, and the version test needs no fixture.
 */
#include "store/AppSettings.h"

#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"

#include <QFileInfo>

using namespace pevrix;
using pevrix::test::TempHomeTest;

class AppSettingsTest : public TempHomeTest {
protected:
    PreferencesStore &prefs() { return m_prefs; }
    // Returns a new object each time, so a value read after a write has to come back through
    // `m_prefs`, not from a field of the object that wrote it.
    AppSettings settings() { return AppSettings(m_prefs); }

private:
    // Initialised after the base class is constructed but before any `SetUp` runs, so the file
    // path follows the environment as it stands at that moment.
    PreferencesStore m_prefs{Paths::fromEnvironment().preferencesFile()};
};

TEST_F(AppSettingsTest, DefaultsWhenAbsent) {
    EXPECT_TRUE(settings().hideFromScreenShare());
    EXPECT_FALSE(settings().onboarded());
    EXPECT_FALSE(settings().autoStartMeetings());
    EXPECT_TRUE(settings().includeScreenshot());
    EXPECT_TRUE(settings().accurateAnswers());
    EXPECT_TRUE(settings().saveChats());
    EXPECT_TRUE(settings().captureMic());
    EXPECT_TRUE(settings().captureSystemAudio());
    EXPECT_FALSE(settings().autoSuggest());
    EXPECT_TRUE(settings().summarizeOnStop());
    EXPECT_TRUE(settings().meetingNotifications());
    EXPECT_FALSE(settings().migratedFromQuorvel());
    EXPECT_EQ(settings().opacity(), 1.0);
    EXPECT_EQ(settings().effectiveAnswerModel(), "gpt-6.2-sol");
    EXPECT_EQ(settings().effectiveTranscriptionModel(), "gpt-4o-transcribe");
    EXPECT_EQ(settings().transcriptLanguageMode(), "en");
    EXPECT_EQ(settings().translateTo(), "");
    EXPECT_EQ(settings().answerLanguage(), "");
    EXPECT_EQ(settings().captureArea(), "screen");
    EXPECT_EQ(settings().micDeviceUID(), "");
    EXPECT_EQ(settings().activeMode(), "general");
    EXPECT_FALSE(settings().captureRegion());
    EXPECT_FALSE(settings().apiBase());
    // Reading never writes a default back.
    EXPECT_TRUE(prefs().all().isEmpty());
}

// A stored value of the wrong type is not converted: the text "false" leaves `saveChats` true, and
// the text "0.5" leaves the opacity at 1.0.
TEST_F(AppSettingsTest, WrongTypesReadAsTheDefault) {
    prefs().setString("saveChats", "false");
    prefs().setString("opacity", "0.5");
    prefs().setNumber("captureArea", 3);
    // The counter-check: this entry has the right type and differs from its default of true, so
    // the test would fail if stored values were simply ignored.
    prefs().setBool("hideFromScreenShare", false);
    EXPECT_TRUE(settings().saveChats());
    EXPECT_EQ(settings().opacity(), 1.0);
    EXPECT_EQ(settings().captureArea(), "screen");
    EXPECT_FALSE(settings().hideFromScreenShare());
}

// Empty text is treated key by key. The transcript language and the automatic model fall back to
// their defaults, while `captureArea` gives back the empty string although its default is
// "screen".
TEST_F(AppSettingsTest, EmptyStringsByKey) {
    prefs().setString("transcriptLanguageMode", "");
    prefs().setString("translateTo", "");
    prefs().setString("captureArea", "");
    prefs().setString("autoModel", "");
    EXPECT_EQ(settings().transcriptLanguageMode(), "en");
    EXPECT_EQ(settings().translateTo(), "");
    EXPECT_EQ(settings().captureArea(), "");
    EXPECT_EQ(settings().autoModel(), "gpt-6.2-sol");
}

// The user's own choice wins over the automatic model, which wins over the built-in default. An
// empty stored choice counts as none, so the first check still sees the built-in name.
TEST_F(AppSettingsTest, EffectiveModelChoice) {
    prefs().setString("model", "");
    EXPECT_EQ(settings().effectiveAnswerModel(), "gpt-6.2-sol");
    settings().setAutoModel("auto-pick");
    EXPECT_EQ(settings().effectiveAnswerModel(), "auto-pick");
    settings().setModelChoice("mine");
    EXPECT_EQ(settings().effectiveAnswerModel(), "mine");
    // Choosing the empty name removes the key instead of storing "", and the automatic model set
    // earlier takes effect again.
    settings().setModelChoice("");
    EXPECT_FALSE(prefs().contains("model"));
    EXPECT_EQ(settings().modelChoice(), "");
    EXPECT_EQ(settings().effectiveAnswerModel(), "auto-pick");

    // The transcription model follows the same order under its own keys.
    settings().setAutoTranscriptionModel("t-auto");
    settings().setTranscriptionChoice("t-mine");
    EXPECT_EQ(settings().effectiveTranscriptionModel(), "t-mine");
    settings().setTranscriptionChoice("");
    EXPECT_FALSE(prefs().contains("transcriptionModel"));
    EXPECT_EQ(settings().effectiveTranscriptionModel(), "t-auto");
}

TEST_F(AppSettingsTest, CaptureRegionBlob) {
    settings().setCaptureRegion({7, QRectF(120, 80, 640, 360)});
    EXPECT_EQ(settings().captureRegion(), (CaptureRegion{7, QRectF(120, 80, 640, 360)}));
    // The second pair is width and height, not the opposite corner: the region starts at 120,80
    // and spans 640 by 360. The exact bytes are compared, so key order and spacing count too.
    EXPECT_EQ(settings().store().data("captureRegion"), R"({"display":7,"rect":[[120,80],[640,360]]})");

    struct Case {
        const char *json;
        bool valid;
    };
    // Only the first row is complete. The others each break one thing: a missing rect or display,
    // a negative, fractional or textual display, a size with one number, or text that is not JSON.
    for (auto c :
         {Case{R"({"display":1,"rect":[[1,2],[3,4]]})", true}, Case{R"({"display":1})", false},
          Case{R"({"rect":[[1,2],[3,4]]})", false}, Case{R"({"display":-1,"rect":[[1,2],[3,4]]})", false},
          Case{R"({"display":1.5,"rect":[[1,2],[3,4]]})", false},
          Case{R"({"display":1,"rect":[[1,2],[3]]})", false},
          Case{R"({"display":"1","rect":[[1,2],[3,4]]})", false}, Case{"not json", false}}) {
        // Written straight to the store, since the typed setter could not produce these malformed
        // blobs.
        prefs().setData("captureRegion", c.json);
        EXPECT_EQ(settings().captureRegion().has_value(), c.valid) << c.json;
    }
    // An undecodable blob stays stored.
    EXPECT_EQ(prefs().data("captureRegion"), "not json");
}

TEST_F(AppSettingsTest, AppFolderIsCreatedPrivateOnEveryAccess) {
    const Paths paths = home.paths();
    const QString first = paths.appFolder();
    EXPECT_EQ(first, home.dataHome() + "/Pevrix");
    EXPECT_TRUE(QFileInfo(first).isDir());
    // Compared for equality, so any group or other permission fails the test. Qt reports the
    // owner's rights and the current user's rights as separate flags, and both sets appear because
    // the user running the test owns the folder.
    EXPECT_EQ(QFileInfo(first).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // Deleting the folder and asking the same `Paths` object again shows that the folder is made
    // on each call, not just the first.
    QDir(first).removeRecursively();
    EXPECT_EQ(paths.appFolder(), first);
    EXPECT_TRUE(QFileInfo(first).isDir());
}

TEST(AppSettingsVersion, ComesFromTheBuild) {
    EXPECT_EQ(AppSettings::version(), PEVRIX_VERSION);
    // Equality alone would also pass if the build defined an empty version.
    EXPECT_FALSE(AppSettings::version().isEmpty());
}
