#include "store/AppFolder.h"
#include "store/AppSettings.h"

#include "TempHome.h"
#include "platform/PreferencesStore.h"

#include <QFileInfo>

using namespace pevrix;
using pevrix::test::TempHomeTest;

class AppSettingsTest : public TempHomeTest {
protected:
    PreferencesStore &prefs() { return AppSettings::store(); }
};

TEST_F(AppSettingsTest, DefaultsWhenAbsent) {
    EXPECT_TRUE(AppSettings::hideFromScreenShare());
    EXPECT_FALSE(AppSettings::onboarded());
    EXPECT_FALSE(AppSettings::autoStartMeetings());
    EXPECT_TRUE(AppSettings::includeScreenshot());
    EXPECT_TRUE(AppSettings::accurateAnswers());
    EXPECT_TRUE(AppSettings::saveChats());
    EXPECT_TRUE(AppSettings::captureMic());
    EXPECT_TRUE(AppSettings::captureSystemAudio());
    EXPECT_FALSE(AppSettings::autoSuggest());
    EXPECT_TRUE(AppSettings::summarizeOnStop());
    EXPECT_TRUE(AppSettings::meetingNotifications());
    EXPECT_FALSE(AppSettings::migratedFromQuorvel());
    EXPECT_EQ(AppSettings::opacity(), 1.0);
    EXPECT_EQ(AppSettings::effectiveAnswerModel(), "gpt-6.2-sol");
    EXPECT_EQ(AppSettings::effectiveTranscriptionModel(), "gpt-4o-transcribe");
    EXPECT_EQ(AppSettings::transcriptLanguageMode(), "en");
    EXPECT_EQ(AppSettings::translateTo(), "");
    EXPECT_EQ(AppSettings::answerLanguage(), "");
    EXPECT_EQ(AppSettings::captureArea(), "screen");
    EXPECT_EQ(AppSettings::micDeviceUID(), "");
    EXPECT_EQ(AppSettings::activeMode(), "general");
    EXPECT_FALSE(AppSettings::captureRegion());
    EXPECT_FALSE(AppSettings::apiBase());
    // Reading never writes a default back.
    EXPECT_TRUE(prefs().all().isEmpty());
}

TEST_F(AppSettingsTest, WrongTypesReadAsTheDefault) {
    prefs().setString("saveChats", "false");
    prefs().setString("opacity", "0.5");
    prefs().setNumber("captureArea", 3);
    prefs().setBool("hideFromScreenShare", false);
    EXPECT_TRUE(AppSettings::saveChats());
    EXPECT_EQ(AppSettings::opacity(), 1.0);
    EXPECT_EQ(AppSettings::captureArea(), "screen");
    EXPECT_FALSE(AppSettings::hideFromScreenShare());
}

TEST_F(AppSettingsTest, EmptyStringsByKey) {
    prefs().setString("transcriptLanguageMode", "");
    prefs().setString("translateTo", "");
    prefs().setString("captureArea", "");
    prefs().setString("autoModel", "");
    EXPECT_EQ(AppSettings::transcriptLanguageMode(), "en");
    EXPECT_EQ(AppSettings::translateTo(), "");
    EXPECT_EQ(AppSettings::captureArea(), "");
    EXPECT_EQ(AppSettings::autoModel(), "gpt-6.2-sol");
}

TEST_F(AppSettingsTest, EffectiveModelChoice) {
    prefs().setString("model", "");
    EXPECT_EQ(AppSettings::effectiveAnswerModel(), "gpt-6.2-sol");
    AppSettings::setAutoModel("auto-pick");
    EXPECT_EQ(AppSettings::effectiveAnswerModel(), "auto-pick");
    AppSettings::setModelChoice("mine");
    EXPECT_EQ(AppSettings::effectiveAnswerModel(), "mine");
    AppSettings::setModelChoice("");
    EXPECT_FALSE(prefs().contains("model"));
    EXPECT_EQ(AppSettings::modelChoice(), "");
    EXPECT_EQ(AppSettings::effectiveAnswerModel(), "auto-pick");

    AppSettings::setAutoTranscriptionModel("t-auto");
    AppSettings::setTranscriptionChoice("t-mine");
    EXPECT_EQ(AppSettings::effectiveTranscriptionModel(), "t-mine");
    AppSettings::setTranscriptionChoice("");
    EXPECT_FALSE(prefs().contains("transcriptionModel"));
    EXPECT_EQ(AppSettings::effectiveTranscriptionModel(), "t-auto");
}

TEST_F(AppSettingsTest, CaptureRegionBlob) {
    AppSettings::setCaptureRegion({7, QRectF(120, 80, 640, 360)});
    EXPECT_EQ(AppSettings::captureRegion(), (CaptureRegion{7, QRectF(120, 80, 640, 360)}));
    EXPECT_EQ(AppSettings::store().data("captureRegion"), R"({"display":7,"rect":[[120,80],[640,360]]})");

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
        EXPECT_EQ(AppSettings::captureRegion().has_value(), c.valid) << c.json;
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
