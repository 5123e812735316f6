/*
 * Runs the whole listening path against fake services: a clip played on one side is uploaded, its
 * transcription is filtered and inserted as a line, and the line may then set off a translation or
 * an automatic answer. The tests script the replies before playing the clip that uses them, since
 * replies are handed out in the order the requests arrive. Where that order matters they wait for
 * a request to be held or counted before going on. Time comes from the fake clock, which decides
 * where a line lands and whether an automatic answer is due.
 */
#include "ListeningFixture.h"

#include "store/Log.h"
#include "store/TranscriptStyle.h"

#include <QFile>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class TranscriptLines : public ListeningFixture {
protected:
    // A transcription that the service keeps back until releaseHeld(), for tests where results
    // overtake each other.
    static FakeService::Reply heldText(const QString &text) {
        return FakeService::Reply(200)
            .header("Content-Type", "application/json")
            .hold()
            .send(QJsonDocument(QJsonObject{{"text", text}}).toJson(QJsonDocument::Compact));
    }
    // Translations share the chat address with answers and are told apart only by this header.
    QList<FakeService::Request> translations() const {
        QList<FakeService::Request> found;
        for (const auto &r : service.requests("POST", "/api/v1/ai/chat"))
            if (r.header("x-pevrix-kind") == "translate") found.append(r);
        return found;
    }
};

// Text in Arabic script, which some language modes refuse.
const QString kArabic = QString::fromUtf8("مرحبا كيف حالك");

} // namespace

TEST_F(TranscriptLines, UploadsCarryTheModelLanguageAndRecentLinesAsContext) {
    settings().setTranscriptLanguageMode("de");
    AssistantModel &m = makeListeningModel();
    startBoth();
    // One text per upload, in order, whichever side speaks.
    transcripts = {"Guten Morgen zusammen", "Wie geht es euch"};
    ASSERT_TRUE(say("Them", 1));
    ASSERT_TRUE(say("You", 2));
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].text("model"), "gpt-4o-transcribe");
    EXPECT_EQ(uploads[0].text("language"), "de");
    EXPECT_FALSE(uploads[0].has("prompt")); // no hint, no lines yet
    // The context crosses sides: the line of "Them" goes with the clip of "You". With no hint for
    // this mode, the prompt is the context alone, without a leading line break.
    EXPECT_EQ(uploads[1].text("prompt"), "Guten Morgen zusammen");
    // The start of a WAV file.
    EXPECT_TRUE(uploads[1].parts.value("file").data.startsWith("RIFF"));
    EXPECT_EQ(m.lines().size(), 2);
}

TEST_F(TranscriptLines, ResultsThatComeBackOutOfOrderAreInsertedByTime) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    transcriptReplies = {heldText("Spoken first, heard last")};
    ASSERT_TRUE(side("Them")->play(utterance()));
    // The first clip's request must have taken the held reply before the second clip is played, or
    // the two could swap texts.
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    // Puts the second clip 4 s later, so the line that arrives first has the later time.
    clock.advance(4000);
    QSignalSpy inserted(&m, &AssistantModel::lineInserted);
    ASSERT_TRUE(say("You", 1));
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return m.lines().size() == 2; }));
    // The text of "You" is the fixture's default for the second upload, as only the first was
    // scripted.
    EXPECT_EQ(texts(m.lines()), QStringList({"Them: Spoken first, heard last", "You: Line 2 alpha2 bravo2"}));
    EXPECT_LT(m.lines()[0].time, m.lines()[1].time);
    ASSERT_EQ(inserted.size(), 2);
    // The second signal belongs to the line that arrived last but sits first, so a listener has to
    // find the place by id and not assume the end.
    EXPECT_EQ(inserted[1][0].toUuid(), m.lines()[0].id);
}

TEST_F(TranscriptLines, AWrongScriptResultIsAskedAgainWithoutContextUnlessTheModeTakesIt) {
    struct Case {
        const char *mode;
        QStringList replies;
        int uploads;
        QStringList lines;
    };
    // In "en" the Arabic result costs a third upload: the retry's text is kept if its script fits,
    // and the line is dropped if it is Arabic again. "ar" and "auto" take the first result, so two
    // uploads are enough.
    for (const Case &c :
         {Case{"en", {"Hello there", kArabic, "How are you"}, 3, {"Them: Hello there", "You: How are you"}},
          Case{"en", {"Hello there", kArabic, kArabic}, 3, {"Them: Hello there"}},
          Case{"ar", {"Hello there", kArabic}, 2, {"Them: Hello there", "You: " + kArabic}},
          Case{"auto", {"Hello there", kArabic}, 2, {"Them: Hello there", "You: " + kArabic}}}) {
        settings().setTranscriptLanguageMode(c.mode);
        transcripts = c.replies;
        AssistantModel &m = makeListeningModel();
        startBoth();
        ASSERT_TRUE(say("Them", 1));
        // Played without say(), because this clip may not end up as a line.
        ASSERT_TRUE(side("You")->play(utterance()));
        // One expected line means the second clip was dropped, which only the log shows. Just one
        // case is like this, so a log entry left by an earlier case can't end the wait too soon.
        if (c.lines.size() == 1)
            ASSERT_TRUE(waitFor([&] { return log().contains("dropped wrong-script line"); })) << c.mode;
        else
            ASSERT_TRUE(waitFor([&] { return m.lines().size() == c.lines.size(); })) << c.mode;
        EXPECT_EQ(uploads.size(), c.uploads) << c.mode;
        EXPECT_EQ(texts(m.lines()), c.lines) << c.mode;
        if (c.uploads == 3) {
            // The retry carries the hint alone.
            EXPECT_TRUE(uploads[1].text("prompt").endsWith("Hello there")) << c.mode;
            // The refused result may have been led astray by the earlier lines, so they must not
            // go along a second time.
            EXPECT_FALSE(uploads[2].text("prompt").contains("Hello there")) << c.mode;
            EXPECT_EQ(uploads[2].text("prompt"), TranscriptStyle::request(c.mode).hint);
        }
        // Each case starts with a new model and empty lists; otherwise the upload counts and
        // indexes would run on from the case before.
        model.reset();
        probes.clear();
        uploads.clear();
    }
}

TEST_F(TranscriptLines, EchoesAndRepeatsAreDroppedAndLogged) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    // The second text differs from the first only in case and comes from the other side, so it is
    // an echo. The third has no words and the fourth no characters.
    transcripts = {"Can everyone hear me clearly now", "can everyone hear me clearly now", "?! -", ""};
    ASSERT_TRUE(say("Them", 1));
    // One clip at a time, so each gets its scripted text.
    for (const char *speaker : {"You", "Them", "Them"}) {
        // Waits on uploads and not on lines, since none of these three clips leaves a line.
        const qsizetype before = uploads.size();
        ASSERT_TRUE(side(speaker)->play(utterance()));
        ASSERT_TRUE(waitFor([&] { return uploads.size() == before + 1; }));
    }
    // The blank text is the last of the three, so once it is logged the script is used up and the
    // next clip gets a default text.
    ASSERT_TRUE(waitFor([&] { return log().contains("transcribed Them: 0 chars"); }));
    ASSERT_TRUE(say("Them", 2));
    // The default text is numbered by upload: four clips came before it, although only one became
    // a line.
    EXPECT_EQ(texts(m.lines()),
              QStringList({"Them: Can everyone hear me clearly now", "Them: Line 5 alpha5 bravo5"}));
    const QString text = log();
    EXPECT_TRUE(text.contains("dropped You line: echo of Them"));
    EXPECT_TRUE(text.contains("dropped Them line: empty"));
}

TEST_F(TranscriptLines, TranslationsFindTheirLineByIdAndNoneReachAClearedTranscript) {
    settings().setTranslateTo("Spanish");
    // Keeps a request for notes from taking a reply meant for a translation when listening stops.
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    // The first line's translation is held and the second line's is not, so they finish in reverse
    // order. The spaces around the held text must be gone in the result.
    answerReplies = {FakeService::Reply::events().hold().event(chatPiece(" Hola a todos ")).event("[DONE]"),
                     chatAnswer({"Uno"})};
    transcripts = {"Hello everyone", "One two three"};
    ASSERT_TRUE(say("Them", 1));
    // The first line has to take the held reply before the second line asks for its own.
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    // A clip spoken earlier lands before it meanwhile and is translated first.
    clock.jump(-10000);
    QSignalSpy changedLine(&m, &AssistantModel::lineChanged);
    ASSERT_TRUE(say("You", 2));
    // The earlier line has pushed "Hello everyone" from index 0 to 1 while its translation is
    // still on the way.
    ASSERT_EQ(m.lines()[0].text, "One two three");
    ASSERT_TRUE(waitFor([&] { return changedLine.size() == 1; }));
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return changedLine.size() == 2; }));
    EXPECT_EQ(m.lines()[0].translation, "Uno");
    EXPECT_EQ(m.lines()[1].translation, "Hola a todos");
    EXPECT_EQ(changedLine[1][0].toUuid(), m.lines()[1].id);
    const auto requests = translations();
    ASSERT_EQ(requests.size(), 2);
    // The request carries the line alone, without earlier lines as context.
    EXPECT_EQ(
        messagesOf(requests[0]),
        QStringList({"system | Translate the user's text into Spanish. Reply with only the translation, "
                     "nothing else. | -",
                     "user | Hello everyone | -"}));

    // Cleared while a translation is on its way: nothing changes on screen; the stopped session
    // still gets it.
    const QUuid id = AssistantModelPeer::session(m)->id;
    answerReplies = {FakeService::Reply::events().hold().event(chatPiece("Tarde")).event("[DONE]")};
    transcripts = {"Late"};
    // 10 s back and now 20 s forward puts this line after the other two, at index 2.
    clock.jump(20000);
    ASSERT_TRUE(say("Them", 3));
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    m.stopListening();
    m.clear();
    // Forgets the two earlier signals, so that any signal from here on fails the test.
    changedLine.clear();
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] {
        const auto s = AssistantModelPeer::runSession(m, id);
        return s && s->lines.size() == 3 && s->lines[2].translation == "Tarde";
    }));
    EXPECT_TRUE(m.lines().isEmpty());
    EXPECT_TRUE(changedLine.isEmpty());
    passGrace();
    ASSERT_TRUE(saved(id));
    EXPECT_EQ(saved(id)->lines[2].translation, "Tarde");
}

TEST_F(TranscriptLines, TranslationIsAskedOnlyForTextNotAlreadyInTheLanguage) {
    settings().setTranslateTo("English");
    makeListeningModel();
    startBoth();
    // The first text has only plain English letters and the second no letters at all, so neither
    // needs translating. The accented letters of the third do.
    transcripts = {"Plain English words", "12345", QString::fromUtf8("Ça va très bien")};
    ASSERT_TRUE(say("Them", 1));
    ASSERT_TRUE(say("You", 2));
    ASSERT_TRUE(say("Them", 3));
    // The lines come in order, so a wrong request for either earlier text would be the first in
    // the list and fail the comparison below.
    ASSERT_TRUE(waitFor([&] { return translations().size() == 1; }));
    EXPECT_EQ(messagesOf(translations()[0])[1], QString::fromUtf8("user | Ça va très bien | -"));
}

TEST_F(TranscriptLines, AFailedTranscriptionShowsItsErrorAndTheSessionGoesOn) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    // Only one reply is scripted, so the next clip is transcribed as usual.
    transcriptReplies = {FakeService::Reply::error(500, "server_error", "Transcription is unavailable.")};
    ASSERT_TRUE(side("Them")->play(utterance()));
    ASSERT_TRUE(waitFor([&] { return !m.status().isEmpty(); }));
    EXPECT_EQ(m.status(), "Transcription is unavailable.");
    EXPECT_TRUE(m.statusIsError());
    EXPECT_TRUE(m.isListening());
    EXPECT_TRUE(log().contains("transcribe failed: Transcription is unavailable."));
    // The count of one shows that the failed clip left no line behind.
    ASSERT_TRUE(say("Them", 1));
}

TEST_F(TranscriptLines, TheOtherSidesQuestionGetsAnAutomaticAnswer) {
    settings().setAutoSuggest(true);
    settings().setIncludeScreenshot(true); // the automatic answer sends none all the same
    AssistantModel &m = makeListeningModel();
    startBoth();
    transcripts = {"What is your notice period?", "Why did you leave your last job?", "What about you?"};
    ASSERT_TRUE(say("Them", 1));
    // Waits for the answer's end as well, because a busy model gives no automatic answer.
    ASSERT_TRUE(waitFor([&] { return answers().size() == 1 && !m.isBusy(); }));
    EXPECT_EQ(m.turns()[0].question, "What is your notice period?");
    EXPECT_TRUE(messagesOf(answers()[0])
                    .last()
                    .contains("Request: They just asked: \"What is your notice period?\". Give me the exact "
                              "words to say back."));
    EXPECT_TRUE(screen.captures.isEmpty());
    // 19 s later: too soon.
    clock.advance(19000);
    ASSERT_TRUE(say("Them", 2));
    // 21 s after the first: answered; a question of "You" never is.
    clock.advance(2000);
    ASSERT_TRUE(say("You", 3));
    // Gives a request that was started by mistake the chance to go out before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers().size(), 1);
    transcripts = {"Where do you live now?"};
    ASSERT_TRUE(say("Them", 4));
    // The question skipped at 19 s did not restart the 20 s wait, or this one, 2 s after it, would
    // be skipped too.
    ASSERT_TRUE(waitFor([&] { return answers().size() == 2; }));
}

TEST_F(TranscriptLines, TheMicrophoneIsMutedWhileTheOtherSideSpeaks) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    echoFrozen = true; // everything below happens within 0.35 s
    ASSERT_TRUE(side("Them")->play(tone(4000)));
    // Falls inside the time in which the microphone is muted, so this clip must never reach the
    // service.
    ASSERT_TRUE(side("You")->play(utterance()));
    echoFrozen = false;
    ASSERT_TRUE(say("You", 1));
    // Only the last clip was uploaded: neither the tone nor the muted clip counts.
    EXPECT_EQ(uploads.size(), 1);
    EXPECT_EQ(m.lines()[0].speaker, "You");
}
