// What a service sees of a clip's upload, and the development service's side of a session.
#include "ListeningFixture.h"

#include "service/Transcriber.h"

#include <QProcess>

using namespace pevrix;
using namespace pevrix::test;

TEST(MultipartFields, ReadsThePartsOfAnUploadAndRefusesABrokenBody) {
    // Builds the body with the real upload code and reads it back, so both sides must agree on the
    // format. The last argument fixes the boundary.
    const auto form =
        Transcriber::form("RIFFdata", "gpt-4o-transcribe", QString("de"), QString("hint"), "b-1");
    ASSERT_TRUE(form);
    const auto fields = MultipartFields::read(form->contentType(), form->body());
    ASSERT_TRUE(fields);
    // The names are listed in sorted order. The response format is added by the form itself, as no
    // argument asks for it.
    EXPECT_EQ(fields->parts.keys(),
              QList<QByteArray>({"file", "language", "model", "prompt", "response_format"}));
    EXPECT_EQ(fields->text("model"), "gpt-4o-transcribe");
    EXPECT_EQ(fields->text("language"), "de");
    EXPECT_EQ(fields->parts.value("file").data, "RIFFdata");
    EXPECT_EQ(fields->parts.value("file").fileName, "audio.wav");
    EXPECT_EQ(fields->parts.value("file").contentType, "audio/wav");
    // Only the audio part is sent as a file; the others are plain fields.
    EXPECT_TRUE(fields->parts.value("model").fileName.isEmpty());

    EXPECT_FALSE(MultipartFields::read("multipart/form-data", form->body()));           // no boundary
    EXPECT_FALSE(MultipartFields::read("application/json", form->body()));              // not a form
    // Without its last ten bytes the body lacks the complete closing boundary, so an upload that
    // was cut off is not taken for a whole one.
    EXPECT_FALSE(MultipartFields::read(form->contentType(), form->body().chopped(10))); // not closed
    // The boundary is well formed but does not occur in this body.
    EXPECT_FALSE(MultipartFields::read("multipart/form-data; boundary=other", form->body()));
}

namespace {
// Gives the test a suite name of its own on the shared listening fixture.
class DevServiceSession : public ListeningFixture {};
} // namespace

TEST_F(DevServiceSession, ClipsBecomeNumberedSentencesWithTranslationsAndNotes) {
    QProcess dev;
    // Port 0 lets the system pick a free port, so the address is only known once the tool prints
    // it.
    dev.start(PEVRIX_DEV_SERVICE_TOOL, {"--port", "0"});
    ASSERT_TRUE(waitFor([&] { return dev.canReadLine(); }, 10000));
    // Takes everything from the third word of the printed line on, without the line break. This
    // has to be set before the model is made, so that its requests go to the tool and not to the
    // fake service.
    prefs.setString("apiBase", QString::fromUtf8(dev.readLine()).section(' ', 2).trimmed());
    signedIn("dev-token");
    settings().setTranslateTo("Spanish");
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    clock.advance(3000);
    ASSERT_TRUE(say("You", 2));
    EXPECT_EQ(texts(m.lines()),
              QStringList({"Them: Clip 1: Thanks for joining, let's start with the project timeline.",
                           "You: Clip 2: The design review moved to Thursday afternoon."}));
    // Translations arrive after their lines and in no fixed order, so the test waits for both.
    ASSERT_TRUE(waitFor([&] { return m.lines()[0].translation && m.lines()[1].translation; }, 20000));
    EXPECT_EQ(*m.lines()[1].translation, "[Spanish] Clip 2: The design review moved to Thursday afternoon.");

    const QUuid id = AssistantModelPeer::session(m)->id;
    m.stopListening();
    passGrace();
    // The notes are written after listening has stopped; the stored session is read only once they
    // are done.
    ASSERT_TRUE(waitFor([&] { return !m.isSummarizing(); }, 20000));
    const auto session = saved(id);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->title, "Development meeting notes");
    EXPECT_TRUE(session->summary.startsWith("## Key takeaways\n- The **transcript** had 2 lines."))
        << session->summary.toStdString();
    // An empty status shows that no step left an error message.
    EXPECT_EQ(m.status(), "");
    dev.kill();
    // Waits for the process to end before its QProcess object is destroyed.
    dev.waitForFinished();
}
