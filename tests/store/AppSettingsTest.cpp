#include "store/AppFolder.h"
#include "store/AppSettings.h"

#include "TempHome.h"
#include "platform/PreferencesStore.h"

#include <QFileInfo>

using namespace pevrix;
using pevrix::test::TempHomeTest;

class AppSettingsTest : public TempHomeTest {
protected:
    PreferencesStore &prefs() { return AppSettings(PreferencesStore::standard()).store(); }
};

TEST_F(AppSettingsTest, DefaultsWhenAbsent) {
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).hideFromScreenShare());
    EXPECT_FALSE(AppSettings(PreferencesStore::standard()).onboarded());
    EXPECT_FALSE(AppSettings(PreferencesStore::standard()).autoStartMeetings());
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).includeScreenshot());
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).accurateAnswers());
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).saveChats());
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).captureMic());
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).captureSystemAudio());
    EXPECT_FALSE(AppSettings(PreferencesStore::standard()).autoSuggest());
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).summarizeOnStop());
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).meetingNotifications());
    EXPECT_FALSE(AppSettings(PreferencesStore::standard()).migratedFromQuorvel());
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).opacity(), 1.0);
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveAnswerModel(), "gpt-6.2-sol");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveTranscriptionModel(), "gpt-4o-transcribe");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).transcriptLanguageMode(), "en");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).translateTo(), "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).answerLanguage(), "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).captureArea(), "screen");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).micDeviceUID(), "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).activeMode(), "general");
    EXPECT_FALSE(AppSettings(PreferencesStore::standard()).captureRegion());
    EXPECT_FALSE(AppSettings(PreferencesStore::standard()).apiBase());
    // Reading never writes a default back.
    EXPECT_TRUE(prefs().all().isEmpty());
}

TEST_F(AppSettingsTest, WrongTypesReadAsTheDefault) {
    prefs().setString("saveChats", "false");
    prefs().setString("opacity", "0.5");
    prefs().setNumber("captureArea", 3);
    prefs().setBool("hideFromScreenShare", false);
    EXPECT_TRUE(AppSettings(PreferencesStore::standard()).saveChats());
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).opacity(), 1.0);
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).captureArea(), "screen");
    EXPECT_FALSE(AppSettings(PreferencesStore::standard()).hideFromScreenShare());
}

TEST_F(AppSettingsTest, EmptyStringsByKey) {
    prefs().setString("transcriptLanguageMode", "");
    prefs().setString("translateTo", "");
    prefs().setString("captureArea", "");
    prefs().setString("autoModel", "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).transcriptLanguageMode(), "en");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).translateTo(), "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).captureArea(), "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).autoModel(), "gpt-6.2-sol");
}

TEST_F(AppSettingsTest, EffectiveModelChoice) {
    prefs().setString("model", "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveAnswerModel(), "gpt-6.2-sol");
    AppSettings(PreferencesStore::standard()).setAutoModel("auto-pick");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveAnswerModel(), "auto-pick");
    AppSettings(PreferencesStore::standard()).setModelChoice("mine");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveAnswerModel(), "mine");
    AppSettings(PreferencesStore::standard()).setModelChoice("");
    EXPECT_FALSE(prefs().contains("model"));
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).modelChoice(), "");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveAnswerModel(), "auto-pick");

    AppSettings(PreferencesStore::standard()).setAutoTranscriptionModel("t-auto");
    AppSettings(PreferencesStore::standard()).setTranscriptionChoice("t-mine");
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveTranscriptionModel(), "t-mine");
    AppSettings(PreferencesStore::standard()).setTranscriptionChoice("");
    EXPECT_FALSE(prefs().contains("transcriptionModel"));
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).effectiveTranscriptionModel(), "t-auto");
}

TEST_F(AppSettingsTest, CaptureRegionBlob) {
    AppSettings(PreferencesStore::standard()).setCaptureRegion({7, QRectF(120, 80, 640, 360)});
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).captureRegion(), (CaptureRegion{7, QRectF(120, 80, 640, 360)}));
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).store().data("captureRegion"), R"({"display":7,"rect":[[120,80],[640,360]]})");

    struct Case {
        const char *json;
        bool valid;
    };
    for (auto c : {Case{R"({"display":1,"rect":[[1,2],[3,4]]})", true}, Case{R"({"display":1})", false},
                   Case{R"({"rect":[[1,2],[3,4]]})", false}, Case{R"({"display":-1,"rect":[[1,2],[3,4]]})", false},
                   Case{R"({"display":1.5,"rect":[[1,2],[3,4]]})", false},
                   Case{R"({"display":1,"rect":[[1,2],[3]]})", false},
                   Case{R"({"display":"1","rect":[[1,2],[3,4]]})", false}, Case{"not json", false}}) {
        prefs().setData("captureRegion", c.json);
        EXPECT_EQ(AppSettings(PreferencesStore::standard()).captureRegion().has_value(), c.valid) << c.json;
    }
    // An undecodable blob stays stored.
    EXPECT_EQ(prefs().data("captureRegion"), "not json");
}

TEST_F(AppSettingsTest, AppFolderIsCreatedPrivateOnEveryAccess) {
    const QString first = AppFolder::path();
    EXPECT_EQ(first, home.dataHome() + "/Pevrix");
    EXPECT_TRUE(QFileInfo(first).isDir());
    EXPECT_EQ(QFileInfo(first).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ExeUser);
    QDir(first).removeRecursively();
    EXPECT_EQ(AppFolder::path(), first);
    EXPECT_TRUE(QFileInfo(first).isDir());
}

TEST(AppSettingsVersion, ComesFromTheBuild) {
    EXPECT_EQ(AppSettings::version(), PEVRIX_VERSION);
    EXPECT_FALSE(AppSettings::version().isEmpty());
}
