// The history screen's decisions as tables: rows, moves, the selected row's action, file names.
#include "assistant/History.h"

#include <gtest/gtest.h>

using namespace pevrix;

namespace {

// Every session starts at 09:00, so two with the same day tie exactly and can show whether the
// sort is stable.
MeetingSession at(const char *title, int day) {
    MeetingSession s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.startedAt = QDateTime(QDate(2026, 3, day), QTime(9, 0), Qt::UTC);
    return s;
}

QStringList titles(const QList<MeetingSession> &list) {
    QStringList out;
    for (const MeetingSession &s : list)
        out << s.title;
    return out;
}

} // namespace

TEST(HistoryRules, RowsAreNewestFirstStablyWithAnAskRowForAnyText) {
    // As the store may hold them: a session saved late sits first whatever its start.
    const QList<MeetingSession> found = {at("late save, old", 1), at("b", 5), at("a", 3), at("c", 5)};
    const History::Rows rows = History::rows("budget", found);
    EXPECT_TRUE(rows.askRow);
    // b and c share day 5 and keep the order in which they were found. The late save, though first
    // in the input, has the oldest start and goes last.
    EXPECT_EQ(titles(rows.sessions), (QStringList{"b", "c", "a", "late save, old"}));
    // The count takes in the ask row: one plus four sessions.
    EXPECT_EQ(rows.count(), 5);
    EXPECT_FALSE(History::rows("", found).askRow);
    EXPECT_EQ(History::rows("", {}).count(), 0);
    EXPECT_EQ(History::trimmedQuery(" \t budget plan\t "), "budget plan");
    EXPECT_EQ(History::trimmedQuery("budget\n"), "budget\n"); // line ends are the search's own
}

TEST(HistoryRules, MovesClampToTheRowsAndDoNothingWithoutRows) {
    struct Case {
        int selection, delta;
        qsizetype rows;
        std::optional<int> to;
    };
    // The move is added first and the result clamped after. From a stale selection of 7 in 3 rows,
    // one step up gives 6 and then 2; clamping first would give 1. No rows give no value at all,
    // which differs from row 0.
    for (const Case &c : {Case{0, -1, 3, 0},
                          {0, 1, 3, 1},
                          {2, 1, 3, 2},
                          {1, 1, 3, 2},
                          {7, -1, 3, 2},
                          {0, 1, 1, 0},
                          {0, -1, 0, std::nullopt},
                          {4, 1, 0, std::nullopt}})
        EXPECT_EQ(History::moved(c.selection, c.delta, c.rows), c.to)
            << c.selection << " " << c.delta << " " << c.rows;
}

TEST(HistoryRules, TheSelectedRowAsksOpensOrDoesNothing) {
    // The older session comes first in the input, so the expected ids also prove that the action
    // goes by the sorted rows.
    const QList<MeetingSession> two = {at("older", 1), at("newer", 2)};
    const QUuid older = two[0].id, newer = two[1].id;
    using K = History::Action::Kind;
    struct Case {
        QString query;
        int selection;
        History::Action action;
    };
    const QList<Case> cases = {
        {"  budget  ", 0, {K::AskAboutMeetings, "  budget  ", {}}},
        {"  budget  ", 1, {K::OpenSession, {}, newer}},
        {"  budget  ", 2, {K::OpenSession, {}, older}},
        {"  budget  ", 3, {}},
        {"", 0, {K::OpenSession, {}, newer}},
        {"", 1, {K::OpenSession, {}, older}},
        {"", 2, {}},
        {"", -1, {}},
        {"  budget  ", -1, {}},
    };
    for (const Case &c : cases) {
        // The rows are built from the trimmed query, but the action gets the text as typed and
        // hands it on with its blanks. A selection of -1 does nothing, like one past the end.
        const History::Rows rows = History::rows(History::trimmedQuery(c.query), two);
        EXPECT_EQ(History::action(rows, c.selection, c.query), c.action)
            << c.query.toStdString() << " " << c.selection;
    }
    // Any text can be asked even when no session matches it; an empty query without sessions
    // leaves nothing to do.
    EXPECT_EQ(History::action(History::rows("x", {}), 0, "x"),
              (History::Action{K::AskAboutMeetings, "x", {}}));
    EXPECT_EQ(History::action(History::rows("", {}), 0, ""), History::Action{});
}

TEST(HistoryRules, MarkdownFileNamesStayWithinTheNameLimit) {
    const QString thumbs = QString::fromUtf8("\U0001F44D\U0001F3FD"); // one character, 8 bytes
    const QString accent = QString::fromUtf8("e\u0301");              // one character, 3 bytes
    struct Case {
        QString title, name;
    };
    // The stem may take 200 bytes of UTF-8, and a character is kept whole or dropped. After 198
    // bytes the 8-byte thumb doesn't fit and goes entirely; after 192 it fits exactly and the y is
    // cut. The 3-byte accented letter fits 66 times, as a 67th would make 201. The literal with
    // the control characters is split because a d straight after \x7f would be read as another hex
    // digit.
    const QList<Case> cases = {
        {"Q1/Q2 plan", "Q1-Q2 plan.md"},
        {"a\tb\nc\x7f"
         "d",
         "a b c d.md"},
        {QString(300, u'x'), QString(200, u'x') + ".md"},
        {QString(198, u'x') + thumbs, QString(198, u'x') + ".md"},
        {QString(192, u'x') + thumbs + "y", QString(192, u'x') + thumbs + ".md"},
        {accent.repeated(100), accent.repeated(66) + ".md"},
        {QString::fromUtf8("\u00e9").repeated(150), QString::fromUtf8("\u00e9").repeated(100) + ".md"},
        {"Untitled session", "Untitled session.md"},
    };
    for (const Case &c : cases) {
        const QString name = History::markdownFileName(c.title);
        EXPECT_EQ(name, c.name) << c.title.toStdString();
        // The bound is in bytes, not characters: 200 for the stem and 3 for ".md".
        EXPECT_LE(name.toUtf8().size(), 203);
    }
}
