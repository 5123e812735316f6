/*
 * Checks the rules that decide what is shown for a saved session, from its notes text to its
 * footer buttons and the question asked before deleting. Where a session is needed, session()
 * builds a plain one and the test then changes one field after another, so each expectation
 * depends on the lines above it. Results are compared as whole values, and no overlay or model is
 * needed.
 */
#include "overlay/SessionRules.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace pevrix {
namespace {

// A session with a fresh id and a fixed start. Its kind stays at the default, which the rules
// treat as a meeting; tests that want a chat set the kind themselves.
MeetingSession session(const QString &title, const QString &summary = {}) {
    MeetingSession s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.startedAt = QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
    // 1500 seconds, which the second chip shows as "25m".
    s.endedAt = s.startedAt.addSecs(25 * 60);
    s.summary = summary;
    return s;
}

TEST(SessionRules, NotesDropOnlyAFirstLineRepeatingTheTitle) {
    struct Case {
        QString title, summary, shown;
    };
    // The first line is compared with the title without its heading or bold marks. When it
    // matches, the blank lines after it go too, so the first case starts right at "## Decisions".
    // Outer white space is trimmed even when no line is dropped, as in "Just text".
    for (const Case &c : {
             Case{"Budget review", "# Budget review\n\n## Decisions\n- Flat", "## Decisions\n- Flat"},
             Case{"Budget review", "**Budget review**\nKept flat.", "Kept flat."},
             Case{"Budget review", "## Key takeaways\n- Flat", "## Key takeaways\n- Flat"},
             Case{"Budget review", "# budget review\nx", "# budget review\nx"}, // case counts
             Case{"", "# Untitled session\nx", "x"},                            // the display title
             Case{"Meeting", "# Meeting\nx", "x"},                              // the title itself
             Case{"Budget review", "  \n  Just text  \n", "Just text"},
             Case{"Budget review", "", ""},
         })
        EXPECT_EQ(SessionRules::notesBody(session(c.title, c.summary)), c.shown) << c.summary.toStdString();
}

TEST(SessionRules, TheSecondChipNamesAttendeesElseTheLengthOrTheQuestions) {
    using Chip = SessionRules::ChipText;
    MeetingSession meeting = session("Sync");
    EXPECT_EQ(SessionRules::secondChip(meeting), (Chip{"clock", "25m"}));
    // An empty attendee list counts like one never set: the chip falls back to the length.
    meeting.attendees = QStringList{};
    EXPECT_EQ(SessionRules::secondChip(meeting), (Chip{"clock", "25m"}));
    meeting.attendees = QStringList{"Ann Lee"};
    EXPECT_EQ(SessionRules::secondChip(meeting), (Chip{"person.2", "Ann Lee"}));
    meeting.attendees = QStringList{"Ann Lee", "Bo Kim"};
    EXPECT_EQ(SessionRules::secondChip(meeting), (Chip{"person.2", "Ann Lee + Bo Kim"}));
    // Two names are still spelled out; with three the chip changes to a count.
    meeting.attendees = QStringList{"Ann Lee", "Bo Kim", "Cy Diaz"};
    EXPECT_EQ(SessionRules::secondChip(meeting), (Chip{"person.2", "3 attendees"}));
    MeetingSession chat = session("Chat");
    chat.kind = QStringLiteral("chat");
    chat.chat = {{"Q?", "A."}};
    // This chat also lasts 25 minutes, but its kind makes the chip count questions instead, with
    // the singular for one.
    EXPECT_EQ(SessionRules::secondChip(chat), (Chip{"bubble.left.and.bubble.right", "1 question"}));
}

TEST(SessionRules, NotesAndTheQuestionsCaption) {
    using N = SessionRules::Notes;
    MeetingSession s = session("Sync");
    EXPECT_EQ(SessionRules::notes(s, false), N::None);
    // The second argument alone turns None into Writing while there is neither a summary nor a
    // question.
    EXPECT_EQ(SessionRules::notes(s, true), N::Writing);
    EXPECT_FALSE(SessionRules::questionsCaption(s));
    s.chat = {{"Q?", "A."}};
    // One question in the session changes the same call from Writing to Nothing.
    EXPECT_EQ(SessionRules::notes(s, true), N::Nothing);
    EXPECT_TRUE(SessionRules::questionsCaption(s));
    s.summary = "Notes";
    EXPECT_EQ(SessionRules::notes(s, false), N::Markdown);
    s.kind = QStringLiteral("chat");
    // A meeting has the caption as soon as it has questions, with or without notes; a chat needs
    // notes as well.
    EXPECT_TRUE(SessionRules::questionsCaption(s));
    s.summary.clear();
    EXPECT_FALSE(SessionRules::questionsCaption(s)); // a chat without notes
}

TEST(SessionRules, FooterButtonsPerKindTranscriptAndListening) {
    // Joins title and icon of each button into one string, so a single comparison also covers
    // their number and order.
    const auto titles = [](bool chat, bool transcript, bool listening) {
        QStringList out;
        for (const auto &b : SessionRules::footer(chat, transcript, listening))
            out << b.title + "/" + b.icon;
        return out.join(", ");
    };
    EXPECT_EQ(titles(false, false, false),
              "Back/arrow.left, Show Transcript/doc, Delete/trash, Resume session/play.fill");
    // The transcript flag changes only the title of the second button; its icon stays "doc".
    EXPECT_EQ(titles(false, true, false),
              "Back/arrow.left, Show Summary/doc, Delete/trash, Resume session/play.fill");
    // While listening, the resume button is left out.
    EXPECT_EQ(titles(false, false, true), "Back/arrow.left, Show Transcript/doc, Delete/trash");
    EXPECT_EQ(titles(true, false, false), "Back/arrow.left, Delete/trash");
    // For a chat the other two flags make no difference.
    EXPECT_EQ(titles(true, true, true), "Back/arrow.left, Delete/trash");
}

TEST(SessionRules, DeleteQuestions) {
    const Modals::Question meeting = SessionRules::deleteQuestion(false),
                           chat = SessionRules::deleteQuestion(true);
    EXPECT_EQ(meeting.message, "Delete this session?");
    EXPECT_EQ(chat.message, "Delete this chat?");
    EXPECT_EQ(meeting.informative, "It's removed from History on this computer. This can't be undone.");
    EXPECT_EQ(meeting.confirm, "Delete");
    EXPECT_EQ(meeting.cancel, "Cancel");
    // Asked with the warning symbol, as the other alerts are; the stop symbol reads as an error.
    EXPECT_EQ(Modals::confirmBox(nullptr, meeting, nullptr)->icon(), QMessageBox::Warning);
}

} // namespace
} // namespace pevrix
