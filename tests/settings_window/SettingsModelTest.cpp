/*
 * Drives the settings model and the page list and checks what they store, announce and show. The
 * model and the tests share one preferences store, so a test can play another writer by changing
 * it directly. The model is built at the first call of model(): what is stored before that call
 * tests the starting values, and what is stored after it tests how the model follows changes.
 * Callbacks and signals append to a list of words, which makes their order and number as testable
 * as the values. The capture tests put their callbacks in place in SetUp(), before any key is
 * recorded.
 */
#include "SettingsFixture.h"
#include "platform/LoginItem.h"
#include "settings_window/SettingsPage.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <unistd.h>

namespace pevrix {
namespace {

using test::SettingsTest;
using P = SettingsPage;

TEST(SettingsPages, SearchMatchesTitlesThenKeywordsWithoutTrimming) {
    struct Case {
        const char *search;
        QList<SettingsPage> pages;
    };
    // Case is ignored, so "KEY" finds pages, and the search has to occur as it is written:
    // "account" matches and "accounts" does not. An empty search gives seven pages without the
    // Account page, and "account" finds Security alone.
    for (const auto &c :
         {Case{"", {P::General, P::Calendar, P::Modes, P::Shortcuts, P::Ai, P::Security, P::About}},
          Case{"KEY", {P::Shortcuts, P::Ai}}, Case{"account", {P::Security}}, Case{" audio", {P::General}},
          Case{"Keyboard", {P::Shortcuts}}, Case{"zzz", {}}, Case{"accounts", {}},
          // The words of the pages as they read here.
          Case{"taskbar", {P::General}}, Case{"hide", {P::General}}, Case{"ics", {P::Calendar}},
          Case{"google", {}}, Case{"undetect", {}}})
        EXPECT_EQ(SettingsPages::filter(c.search), c.pages) << c.search;
}

TEST(SettingsPages, RawValuesAreTheCaseNames) {
    // The round trip covers each page in all(), so a new page whose raw value cannot be read back
    // fails here.
    for (SettingsPage page : SettingsPages::all())
        EXPECT_EQ(SettingsPages::fromRawValue(SettingsPages::rawValue(page)), page);
    EXPECT_EQ(SettingsPages::fromRawValue("ai"), P::Ai);
    // Unlike the search, raw values are matched with their case, and an unknown or empty one gives
    // no page instead of a default.
    EXPECT_EQ(SettingsPages::fromRawValue("AI"), std::nullopt);
    EXPECT_EQ(SettingsPages::fromRawValue(""), std::nullopt);
    EXPECT_EQ(SettingsPages::title(P::Ai), "AI & Models");
}

TEST_F(SettingsTest, BackAndForwardKeepTheirHistory) {
    SettingsModel &s = model();
    EXPECT_EQ(s.page(), P::General);
    s.go(P::General); // the page shown: nothing
    EXPECT_TRUE(s.back().isEmpty());
    s.stepBack(); // empty: nothing
    EXPECT_EQ(s.page(), P::General);

    // After these two steps the history holds General and Calendar. Stepping back twice puts Modes
    // and then Calendar on the forward list, so the page to visit next is the last entry, and
    // stepForward() takes Calendar first.
    s.go(P::Calendar);
    s.go(P::Modes);
    s.stepBack();
    s.stepBack();
    EXPECT_EQ(s.page(), P::General);
    EXPECT_EQ(s.forward(), (QList<SettingsPage>{P::Modes, P::Calendar}));
    EXPECT_TRUE(s.back().isEmpty());
    s.stepForward();
    EXPECT_EQ(s.page(), P::Calendar);
    EXPECT_EQ(s.back(), QList<SettingsPage>{P::General});
    EXPECT_EQ(s.forward(), QList<SettingsPage>{P::Modes});
    // Going to a new page from the middle of the history drops the forward list: Modes can no
    // longer be reached by stepping forward, and Calendar joins the back list.
    s.go(P::Ai);
    EXPECT_EQ(s.back(), (QList<SettingsPage>{P::General, P::Calendar}));
    EXPECT_TRUE(s.forward().isEmpty());
    // Ai is already shown, so the back list keeps its two entries.
    s.go(P::Ai);
    EXPECT_EQ(s.back().size(), 2);
}

// Every preference is written through on every assignment, equal values included, under its
// key and type; effects follow the write.
TEST_F(SettingsTest, SettersWriteThroughEvenEqualValues) {
    SettingsModel &s = model();
    // `stored` is the value expected in the file, with its JSON type; `assign` calls the setter
    // under test.
    struct Case {
        const char *key;
        std::function<void()> assign;
        QJsonValue stored;
    };
    // Some of these values are what the model already holds: sharing starts out hidden, and true
    // is assigned again. A setter that skipped equal values would leave the key missing. An empty
    // translateTo is stored as an empty string, unlike the two models checked after the loop.
    const QList<Case> cases{
        {"model", [&] { s.setModel("gpt-x"); }, "gpt-x"},
        {"transcriptionModel", [&] { s.setTranscriptionModel("whisper"); }, "whisper"},
        {"transcriptLanguageMode", [&] { s.setTranscriptionLanguage("en"); }, "en"},
        {"translateTo", [&] { s.setTranslateTo(""); }, ""},
        {"answerLanguage", [&] { s.setAnswerLanguage("French"); }, "French"},
        {"captureArea", [&] { s.setCaptureArea("window"); }, "window"},
        {"micDeviceUID", [&] { s.setMicDeviceUID("usb-mic"); }, "usb-mic"},
        {"hideFromScreenShare", [&] { s.setUndetectable(true); }, true},
        {"meetingNotifications", [&] { s.setMeetingNotifications(true); }, true},
        {"autoSuggest", [&] { s.setAutoSuggest(false); }, false},
        {"saveChats", [&] { s.setSaveChats(false); }, false},
        {"accurateAnswers", [&] { s.setAccurateAnswers(true); }, true},
        {"autoStartMeetings", [&] { s.setAutoStartMeetings(true); }, true},
        {"includeScreenshot", [&] { s.setIncludeScreenshot(true); }, true},
        {"captureMic", [&] { s.setCaptureMic(false); }, false},
        {"captureSystemAudio", [&] { s.setCaptureSystem(true); }, true},
        {"summarizeOnStop", [&] { s.setSummarize(false); }, false},
        {"opacity", [&] { s.setOpacity(0.7); }, 0.7},
    };
    for (const Case &c : cases) {
        // The key is removed first so that finding it afterwards proves the setter wrote it, and
        // not an earlier case or the model's start.
        prefs.remove(c.key);
        ASSERT_FALSE(prefs.contains(c.key)) << c.key;
        c.assign();
        // Writes reach the disk later than the call returns; without this wait the file could
        // still hold the state before the assignment.
        prefs.waitForWrites(); // the file is read as a file
        QFile file(paths.preferencesFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject onDisk = QJsonDocument::fromJson(file.readAll()).object();
        // JSON values of different types are unequal, so a flag saved as text would fail here, and
        // so would a missing key.
        EXPECT_EQ(onDisk.value(c.key), c.stored) << c.key;
    }
    // An empty answer model is the automatic choice: the key goes.
    s.setModel("");
    EXPECT_FALSE(prefs.contains("model"));
    s.setTranscriptionModel("");
    EXPECT_FALSE(prefs.contains("transcriptionModel"));
}

TEST_F(SettingsTest, EffectsRunAfterTheWriteInOrder) {
    SettingsModel &s = model();
    QStringList calls;
    // The callbacks read the value back from the store instead of taking it from the model. An
    // effect that ran before its write would record the old value, or find none.
    QObject::connect(&prefs, &PreferencesStore::changed, &s, [&](const QString &key) {
        if (key == "hideFromScreenShare")
            calls << "sharing:" + QString::number(*prefs.boolValue("hideFromScreenShare"));
    });
    s.onOpacityChanged = [&] { calls << "opacity:" + QString::number(*prefs.number("opacity")); };
    s.onMicChanged = [&] { calls << "mic:" + *prefs.string("micDeviceUID"); };
    // Sharing starts out hidden, so the first call is a change and adds "sharing:0". The second is
    // equal and adds nothing, which is why the list below has three entries and not four.
    s.setUndetectable(false);
    s.setUndetectable(false);
    s.setOpacity(0.5);
    s.setMicDeviceUID("a");
    // An equal value is written but announces nothing.
    EXPECT_EQ(calls, (QStringList{"sharing:0", "opacity:0.5", "mic:a"}));
    // Not running, the test does not start because the device changed.
    EXPECT_FALSE(micTester.running());
}

// Other windows write sharing and the bindings, the overlay's picker the area: the model shows
// each at once and tells its views.
TEST_F(SettingsTest, WhatOtherWritersStoreShowsAtOnce) {
    // The model has to exist before the writes below; otherwise it would simply load them as its
    // starting values.
    SettingsModel &s = model();
    QSignalSpy changed(&s, &SettingsModel::changed);
    prefs.setBool("hideFromScreenShare", false);
    EXPECT_FALSE(s.undetectable());
    EXPECT_EQ(changed.count(), 1);
    prefs.setString("captureArea", "window");
    EXPECT_EQ(s.captureArea(), "window");
    EXPECT_EQ(changed.count(), 2);
    HotKeyBindings bindings = s.bindings();
    bindings[HotKeyAction::ask] = {36, 0x1000, "↩"};
    // Saving the whole set of bindings counts as one change: the signal count goes from 2 to 3.
    HotKeyBinding::save(bindings, prefs);
    EXPECT_EQ(s.bindings(), bindings);
    EXPECT_EQ(changed.count(), 3);
    // Changes in the store do not move the tick; the region test further down shows a finished
    // pick doing so.
    EXPECT_EQ(s.tick(), 0);
}

TEST_F(SettingsTest, InitialValuesComeFromThePreferences) {
    // These are stored before model() is called, because the model takes its starting values when
    // it is built.
    prefs.setString("captureArea", "");
    prefs.setString("transcriptLanguageMode", "");
    prefs.setString("model", "m1");
    prefs.setNumber("opacity", 0.6);
    prefs.setBool("saveChats", false);
    SettingsModel &s = model();
    EXPECT_EQ(s.captureArea(), ""); // a stored empty area stays empty
    // The empty language falls back to "en", while the empty area two lines up is kept as it is.
    EXPECT_EQ(s.transcriptionLanguage(), "en");
    EXPECT_EQ(s.model(), "m1");
    EXPECT_DOUBLE_EQ(s.opacity(), 0.6);
    EXPECT_FALSE(s.saveChats());
    // Nothing was stored for sharing, so this is the default.
    EXPECT_TRUE(s.undetectable());
    EXPECT_EQ(s.page(), P::General);
}

TEST_F(SettingsTest, RegionOpensThePickerOnlyWithoutAStoredArea) {
    SettingsModel &s = model();
    s.setCaptureArea("window");
    EXPECT_TRUE(areaPicker.windows().isEmpty());
    // With a region stored, choosing "region" reuses it: no picker window opens and no callback is
    // set.
    AppSettings(prefs).setCaptureRegion(CaptureRegion{1, QRectF(0, 0, 640, 360)});
    s.setCaptureArea("region");
    EXPECT_TRUE(areaPicker.windows().isEmpty());
    EXPECT_FALSE(areaPicker.onPicked);
    // Removing the region is the one difference from the case before it, so the picker that opens
    // now is due to the missing value.
    prefs.remove("captureRegion");
    s.setCaptureArea("region");
    ASSERT_TRUE(areaPicker.onPicked); // the model's callback: the pick re-reads and ticks
    const int tick = s.tick();
    // What the picker does at the end of a drag.
    AppSettings(prefs).setCaptureRegion(CaptureRegion{1, QRectF(0, 0, 200, 100)});
    prefs.setString("captureArea", "region");
    // The picker's steps are played by hand in this order: the region and the area are stored
    // first and the callback comes last, so the model finds the new values when it reads them
    // again.
    areaPicker.onPicked();
    EXPECT_EQ(s.tick(), tick + 1);
    EXPECT_EQ(s.captureArea(), "region");
    // Ends the pick that the second "region" assignment began, so that it does not outlast the
    // test.
    areaPicker.cancel();
}

TEST_F(SettingsTest, OpenAtLoginWritesTheAutostartEntry) {
    SettingsModel &s = model();
    EXPECT_FALSE(s.openAtLogin());
    s.setOpenAtLogin(true);
    EXPECT_TRUE(s.openAtLogin());
    // The file is checked as well as the model, since the model's answer alone would not prove
    // that anything was written.
    EXPECT_TRUE(QFile::exists(loginItem.entryPath()));
    EXPECT_EQ(s.loginError(), "");
    s.setOpenAtLogin(false);
    EXPECT_FALSE(s.openAtLogin());
    EXPECT_FALSE(QFile::exists(loginItem.entryPath()));
}

TEST_F(SettingsTest, OpenAtLoginFailureShowsTheReasonAndTheRealState) {
    SettingsModel &s = model();
    const QString folder = QFileInfo(loginItem.entryPath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder can still be entered and listed, but no file can be created in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Permissions do not hold the superuser back: a folder in the entry's place stops everyone.
    if (geteuid() == 0) {
        // A path that is already a folder cannot be opened as a file for writing, whoever asks.
        ASSERT_TRUE(QDir().mkpath(loginItem.entryPath()));
    }
    s.setOpenAtLogin(true);
    // The model reports what really holds and not what was asked for, so the switch stays off
    // after the failure.
    EXPECT_FALSE(s.openAtLogin());
    EXPECT_TRUE(s.loginError().startsWith("Couldn't change: ")) << s.loginError().toStdString();
    // The message must have a reason after the fixed prefix; the prefix alone would satisfy the
    // check above.
    EXPECT_GT(s.loginError().size(), QString("Couldn't change: ").size());
    // Write permission is given back so that the next attempt can succeed and the folder can be
    // cleaned up.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The folder exists in the superuser's case alone; in the other there is nothing to remove and
    // the call does no harm.
    QDir(loginItem.entryPath()).removeRecursively();
    s.setOpenAtLogin(true);
    EXPECT_TRUE(s.openAtLogin());
    // A success clears the message left by the earlier failure.
    EXPECT_EQ(s.loginError(), "");
}

class Capture : public SettingsTest {
protected:
    QStringList calls;
    // The model is built here, so its callbacks are in place before a test body starts.
    void SetUp() override {
        SettingsModel &s = model();
        s.onRecordingChanged = [this](bool on) { calls << (on ? "recording" : "stopped"); };
        s.onHotKeysChanged = [this] { calls << "hotkeys"; };
    }
    // Reads the bindings afresh from the preferences, so a test can check what was saved apart
    // from what the model holds.
    HotKeyBindings stored() { return HotKeyBinding::load(prefs); }
};

TEST_F(Capture, KeysEndTheCaptureAsTheirRulesSay) {
    SettingsModel &s = model();
    const HotKeyBinding superShiftK{40, 0x100 | 0x200, "K"};
    // An empty `result` means the default binding is expected, as each round starts from a reset.
    // That differs from HotKeyBinding{}, which says the action was left with an empty binding.
    struct Case {
        const char *name;
        int key;
        std::optional<HotKeyBinding> binding;
        bool ends;
        std::optional<HotKeyBinding> result; // the stored binding afterwards; none: unchanged
    };
    for (const auto &c : {Case{"Esc", Qt::Key_Escape, std::nullopt, true, std::nullopt},
                          Case{"bare key", Qt::Key_A, std::nullopt, false, std::nullopt},
                          Case{"combination", Qt::Key_K, superShiftK, true, superShiftK},
                          Case{"Backspace", Qt::Key_Backspace, std::nullopt, true, HotKeyBinding{}},
                          Case{"Delete", Qt::Key_Delete, std::nullopt, true, HotKeyBinding{}}}) {
        // The reset announces a change of its own, so the list is cleared after it and before the
        // capture starts.
        s.reset(HotKeyAction::ask);
        calls.clear();
        s.record(HotKeyAction::ask);
        // While capturing, a key is reported as taken even when it settles nothing: the bare A
        // returns true and the capture goes on.
        EXPECT_TRUE(s.handleKey(c.key, c.binding)) << c.name;
        EXPECT_EQ(s.recording().has_value(), !c.ends) << c.name;
        const HotKeyBinding expected = c.result.value_or(HotKeyBinding::defaults().at(HotKeyAction::ask));
        EXPECT_EQ(s.bindings().at(HotKeyAction::ask), expected) << c.name;
        EXPECT_EQ(stored().at(HotKeyAction::ask), expected) << c.name;
        // Each ending announces the hot keys after the stop, Esc included, though it leaves the
        // binding as it was.
        const QStringList expectedCalls =
            c.ends ? QStringList{"recording", "stopped", "hotkeys"} : QStringList{"recording"};
        EXPECT_EQ(calls, expectedCalls) << c.name;
        // This matters for the bare key, whose capture is still open; for the others it has
        // nothing to end.
        s.stopRecording();
    }
    EXPECT_FALSE(s.handleKey(Qt::Key_Escape, std::nullopt)); // not capturing: not taken
}

TEST_F(Capture, RecordingAnotherActionEndsTheFirst) {
    SettingsModel &s = model();
    s.record(HotKeyAction::ask);
    calls.clear();
    s.record(HotKeyAction::listen);
    // The first capture is closed completely, its hot keys announced, before the second one
    // reports that it records.
    EXPECT_EQ(calls, (QStringList{"stopped", "hotkeys", "recording"}));
    EXPECT_EQ(s.recording(), HotKeyAction::listen);
    s.stopRecording();
    // The first three entries belong to the switch between the actions, so the comparison starts
    // after them.
    EXPECT_EQ(calls.mid(3), (QStringList{"stopped", "hotkeys"}));
    calls.clear();
    s.stopRecording(); // nothing to end
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(Capture, ResetKeepsTheCaptureGoing) {
    SettingsModel &s = model();
    s.record(HotKeyAction::ask);
    // Delete empties the binding, which gives the reset something to restore. It also ends the
    // capture, so a new one is started on the next line.
    s.handleKey(Qt::Key_Delete, std::nullopt);
    s.record(HotKeyAction::ask);
    calls.clear();
    s.reset(HotKeyAction::ask);
    // Resetting reports the hot keys without "stopped", which shows that the capture was not ended
    // and begun again.
    EXPECT_EQ(calls, QStringList{"hotkeys"});
    EXPECT_EQ(stored().at(HotKeyAction::ask), HotKeyBinding::defaults().at(HotKeyAction::ask));
    EXPECT_EQ(s.recording(), HotKeyAction::ask);
    const HotKeyBinding ctrlJ{38, 0x1000, "J"};
    // The capture that went on through the reset still accepts a combination, and that replaces
    // the default just restored.
    s.handleKey(Qt::Key_J, ctrlJ);
    EXPECT_EQ(stored().at(HotKeyAction::ask), ctrlJ);
}

TEST_F(Capture, LeavingTheApplicationEndsTheCapture) {
    SettingsModel &s = model();
    s.record(HotKeyAction::ask);
    // The signal is emitted by hand, so the test needs no real window to lose the focus. The
    // ending then runs through the same callbacks as one made by a key.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(calls, (QStringList{"recording", "stopped", "hotkeys"}));
}

} // namespace
} // namespace pevrix
