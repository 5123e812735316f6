// "Delete all sessions" on the AI page, wired to the engine as the shell wires it: a session the
// engine still records or writes is ended with the rest, and none comes back.
#include "../assistant/AssistantModelPeer.h"
#include "SettingsFixture.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "settings_window/AIPage.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SoftButton.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Modals.h"

#include <QCoreApplication>
#include <QFile>

namespace pevrix {
namespace {

class NoScreen : public ScreenSource {
public:
    QFuture<ScreenshotResult> capture(int) override { return QtFuture::makeReadyFuture(ScreenshotResult{}); }
    QFuture<QString> recognize(const ScreenshotResult &, int) override {
        return QtFuture::makeReadyFuture(QString());
    }
};

class AIPageDeleteAll : public test::SettingsTest {
protected:
    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    NoScreen screen;
    RecordingModals modals;
};

TEST_F(AIPageDeleteAll, EndsAResumedLiveMeetingSoItIsNotWrittenAgain) {
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = "Standup";
    meeting.startedAt = clock.now();
    meeting.lines.append({QUuid::createUuid(), "Them", "Hello there", clock.now(), std::nullopt});
    ASSERT_TRUE(sessions.save(meeting));
    AssistantModel engine({prefs, sessions, modes, clock, screen, api});
    AssistantModelPeer::startSession(engine, meeting); // resumed from its page, live
    model().onDeleteAllSessions = [&engine] { return engine.deleteAllSessions(); };
    AIPage page(model(), sessions, modals);
    modals.confirmAnswer = true;
    page.deleteAllButton()->click();
    EXPECT_FALSE(engine.isListening());
    EXPECT_TRUE(page.folderRow()->subtitle()->startsWith("0 saved sessions."));
    EXPECT_FALSE(QFile::exists(sessions.fileFor(meeting.id)));

    // A line that was still on its way, and the time its record would be written.
    AssistantModelPeer::accept(engine, "Late words here", clock.now(), "You");
    clock.advance(5000);
    QCoreApplication::processEvents();
    sessions.waitForWrites();
    EXPECT_FALSE(QFile::exists(sessions.fileFor(meeting.id)));
    EXPECT_EQ(SessionStore(paths).sessions().size(), 0);
}

} // namespace
} // namespace pevrix
