// "Delete all sessions" on the AI page reaches the engine: a session it still records or writes
// is ended with the rest, and none comes back.
#include "../assistant/ModelFixture.h"
#include "settings_window/AIPage.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsModel.h"
#include "settings_window/SoftButton.h"
#include "shell/AppServices.h"
#include "viewkit/Modals.h"

#include <QFile>

using namespace pevrix;
using namespace pevrix::test;

namespace {

TEST_F(ModelFixture, DeleteAllEndsAResumedLiveMeetingSoItIsNotWrittenAgain) {
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = "Standup";
    meeting.startedAt = clock.now();
    meeting.lines.append({QUuid::createUuid(), "Them", "Hello there", clock.now(), std::nullopt});
    ASSERT_TRUE(sessions.save(meeting));
    AssistantModel &engine = makeModel();
    AssistantModelPeer::startSession(engine, meeting); // resumed from its page, live

    MemorySecretStore keyring;
    AppServices services(home.paths(), keyring, opener);
    SettingsModel settings(services.settings());
    settings.onDeleteAllSessions = [&engine] { return engine.deleteAllSessions(); }; // as the shell sets it
    RecordingModals modals;
    AIPage page(settings, sessions, modals);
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

TEST_F(ModelFixture, DeleteAllCountsANewLiveMeetingThatIsNotListed) {
    AssistantModel &engine = makeModel();
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.startedAt = clock.now();
    AssistantModelPeer::startSession(engine, meeting); // new, never saved: no row in the list
    ASSERT_EQ(sessions.sessions().size(), 0);

    MemorySecretStore keyring;
    AppServices services(home.paths(), keyring, opener);
    SettingsModel settings(services.settings());
    settings.onDeleteAllSessions = [&engine] { return engine.deleteAllSessions(); };
    settings.onHeldSessionCount = [&engine] { return engine.heldSessionIds().size(); };
    RecordingModals modals;
    AIPage page(settings, sessions, modals);
    modals.confirmAnswer = true;
    page.deleteAllButton()->click();
    ASSERT_EQ(modals.asked.size(), 1);
    EXPECT_EQ(modals.asked.first().message, "Delete all 1 sessions?");
    EXPECT_FALSE(engine.isListening());
}

} // namespace
