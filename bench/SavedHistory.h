/*
 * Fills a temporary home with generated sessions as soon as a SavedHistory is constructed, saving
 * them one by one through the real session store. The object has to live as long as the benchmarks
 * read the history, since it owns that home. The fixed seed repeats the same words in each run,
 * while ids and dates differ.
 */
#pragma once
// The large history the store and history benchmarks share: 2,000 saved sessions of 200
// transcript lines, three exchanges and notes each, written into a temporary home.
#include "TempHome.h"
#include "platform/Paths.h"
#include "store/SessionStore.h"

#include <QRandomGenerator>
#include <QString>

namespace pevrix::bench {

constexpr int kSessions = 2000;
constexpr int kLines = 200;
// Said in a few transcripts only; never in a title or summary.
const QString kTranscriptOnly = QStringLiteral("zephyrine");

const char *const kWords[] = {
    "the",     "we",      "budget",   "quarter", "should",   "customer", "roadmap", "ship",     "next",
    "week",    "numbers", "pipeline", "think",   "about",    "review",   "launch",  "team",     "hiring",
    "plan",    "risk",    "because",  "really",  "maybe",    "agree",    "design",  "feedback", "pricing",
    "revenue", "and",     "to",       "a",       "is",       "that",     "for",     "on",       "with",
    "can",     "you",     "meeting",  "update",  "deadline", "owner",    "decide",  "question", "sounds",
    "good",    "right",   "yes",      "no",      "okay",     "let's",    "move",    "forward",  "Monday"};

// The upper bound of bounded() is exclusive, hence the + 1. minWords must be at least 1, because
// the first character is accessed without a check for an empty string.
inline QString sentence(QRandomGenerator &rng, int minWords, int maxWords) {
    QString s;
    const int n = int(rng.bounded(minWords, maxWords + 1));
    for (int i = 0; i < n; ++i) {
        if (i) s += u' ';
        s += QString::fromLatin1(kWords[rng.bounded(int(std::size(kWords)))]);
    }
    s[0] = s[0].toUpper();
    return s + u'.';
}

struct SavedHistory {
    SavedHistory() {
        QRandomGenerator rng(42);
        SessionStore store(Paths::fromEnvironment());
        // Sessions start three hours apart, so 2,000 of them span about 250 days and the newest is
        // still some 150 days old.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-400);
        for (int i = 0; i < kSessions; ++i) {
            MeetingSession s;
            s.id = QUuid::createUuid();
            s.title = QStringLiteral("Sync %1 ").arg(i) + sentence(rng, 2, 4);
            s.startedAt = base.addSecs(qint64(i) * 3 * 3600);
            s.endedAt = s.startedAt.addSecs(45 * 60);
            s.summary = QStringLiteral("## Key takeaways\n- ") + sentence(rng, 12, 20) +
                        QStringLiteral("\n- ") + sentence(rng, 12, 20) +
                        QStringLiteral("\n## Action items\n- ") + sentence(rng, 8, 14);
            s.attendees = QStringList{"Ann Lee", "Bo Kim", "Cy Diaz"};
            for (int l = 0; l < kLines; ++l) {
                QString text = sentence(rng, 6, 22);
                // True for sessions 0, 97, 194 and so on up to 1940, so the word occurs in 21
                // transcripts, once in each.
                if (i % 97 == 0 && l == 150) text += u' ' + kTranscriptOnly;
                // Lines are 12 seconds apart: the last starts 2,388 seconds in, before the
                // session's end at 2,700.
                s.lines.append({QUuid::createUuid(), l % 2 ? "Them" : "You", text,
                                s.startedAt.addSecs(l * 12),
                                l % 10 == 0 ? std::optional<QString>(sentence(rng, 6, 12)) : std::nullopt});
            }
            for (int t = 0; t < 3; ++t)
                s.chat.append({sentence(rng, 5, 10) + u'?', sentence(rng, 30, 60)});
            // Stops the whole program, so nothing is measured on a partly written history.
            if (!store.save(s)) qFatal("the history could not be written");
        }
    }
    // Members are initialised before the constructor's body runs, so the home exists by the time
    // the store takes its paths from the environment.
    pevrix::test::TempHome home;
};

} // namespace pevrix::bench
