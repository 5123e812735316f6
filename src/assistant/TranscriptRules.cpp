/*
 * Decides from its arguments alone whether a line repeats another, where it belongs, what goes
 * into a prompt, whether it asks a question, how notes are requested and read back, and which
 * meeting to start. No state is kept between calls; the caller passes in the time, the lines and
 * the meetings already started. Lists of lines must run from oldest to newest: insertionIndex
 * keeps that order, and duplicateReason ends its search early because of it. parseNotes relies on
 * the title line that notesRequest asks for.
 */
#include "TranscriptRules.h"

#include "store/CharacterClass.h"
#include "store/Graphemes.h"
#include "store/TranscriptStyle.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace pevrix::TranscriptRules {

namespace {

// The distinct words of a text as sorted views into its lower-cased copy: the duplicate filter
// looks at a dozen lines for every result, so it allocates little.
// Any strict order will do for finding common words; length first spares most comparisons.
bool before(QStringView a, QStringView b) {
    if (a.size() != b.size()) return a.size() < b.size();
    // The lengths are equal here, so the comparison stays inside both views. The order is not
    // alphabetical: "b" comes before "aa".
    return std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) < 0;
}

// The views point into lower, so they last only until the next read. "No, no, wait" gives the
// words "no" and "wait" with a total of 3.
struct WordSet {
    QString lower;
    std::vector<QStringView> words; // distinct, sorted
    qsizetype total = 0;            // repeats counted

    void read(const QString &text) {
        lower = text.toLower();
        words.clear();
        qsizetype start = -1;
        const char16_t *data = reinterpret_cast<const char16_t *>(lower.constData());
        for (qsizetype i = 0; i < lower.size();) {
            qsizetype units = 1;
            const char16_t unit = data[i];
            bool inWord;
            if (unit < 0x80) // most text: no table lookup
                inWord = (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
                         (unit >= u'A' && unit <= u'Z');
            else
                inWord = CharacterClass::isWordCharacter(CharacterClass::codePointAt(lower, i, &units));
            if (inWord && start < 0) start = i;
            if (!inWord && start >= 0) {
                words.push_back(QStringView(lower).mid(start, i - start));
                start = -1;
            }
            // A character outside the basic plane takes two UTF-16 units; stepping by one would
            // land in the middle of it.
            i += units;
        }
        // A word that runs to the end of the text has met no separator to close it.
        if (start >= 0) words.push_back(QStringView(lower).mid(start));
        total = qsizetype(words.size());
        std::sort(words.begin(), words.end(), before);
        // unique removes only neighbours that are equal, so it needs the sort before it; total was
        // taken earlier to count the repeats.
        words.erase(std::unique(words.begin(), words.end()), words.end());
    }
};

// Walks both sorted lists once and divides the common words by the larger set. "we ship friday"
// against "we ship on friday" gives 3 of 4, or 0.75; two words found in a line of ten distinct
// ones give only 0.2. Two empty sets give 0.
double overlap(const WordSet &a, const WordSet &b) {
    const size_t larger = std::max(a.words.size(), b.words.size());
    if (larger == 0) return 0;
    size_t common = 0;
    auto i = a.words.cbegin(), j = b.words.cbegin();
    while (i != a.words.cend() && j != b.words.cend()) {
        if (before(*i, *j)) {
            ++i;
        } else if (before(*j, *i)) {
            ++j;
        } else {
            ++common;
            ++i;
            ++j;
        }
    }
    return double(common) / double(larger);
}

// Compared with lower-cased text, so entries must be lower case; the space after an opener is
// tested separately.
const std::array<QLatin1StringView, 24> kOpeners{
    QLatin1StringView("what"),      QLatin1StringView("why"),      QLatin1StringView("how"),
    QLatin1StringView("when"),      QLatin1StringView("where"),    QLatin1StringView("who"),
    QLatin1StringView("which"),     QLatin1StringView("can you"),  QLatin1StringView("could you"),
    QLatin1StringView("would you"), QLatin1StringView("do you"),   QLatin1StringView("did you"),
    QLatin1StringView("are you"),   QLatin1StringView("have you"), QLatin1StringView("is there"),
    QLatin1StringView("tell me"),   QLatin1StringView("walk me"),  QLatin1StringView("explain"),
    QLatin1StringView("kya"),       QLatin1StringView("kaise"),    QLatin1StringView("kyun"),
    QLatin1StringView("kab"),       QLatin1StringView("kahan"),    QLatin1StringView("kaun")};

} // namespace

// Keeps the words in their order with repeats, unlike WordSet, which sorts them and drops repeats.
QStringList words(const QString &text) {
    QStringList out;
    const QString lower = text.toLower();
    QString current;
    for (qsizetype i = 0; i < lower.size();) {
        qsizetype units = 1;
        const char32_t c = CharacterClass::codePointAt(lower, i, &units);
        if (CharacterClass::isWordCharacter(c)) {
            current += QStringView(lower).mid(i, units);
        } else if (!current.isEmpty()) {
            out << current;
            current.clear();
        }
        i += units;
    }
    if (!current.isEmpty()) out << current;
    return out;
}

std::optional<QString> duplicateReason(const QList<TranscriptLine> &lines, const QString &text,
                                       const QString &speaker, const QDateTime &time) {
    WordSet mine;
    mine.read(text);
    // Text without a single word character, such as "...", is turned away here before any line is
    // looked at.
    if (mine.total == 0) return QStringLiteral("empty");
    WordSet other;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const TranscriptLine &line = lines[i];
        const qint64 apartMs = line.time.msecsTo(time);
        // The distance is positive for a line older than the new text. A line too far ahead is
        // only skipped, since a clip that was sent again late may still have neighbours further
        // back.
        if (std::abs(apartMs) > kDuplicateWindowSecs * 1000) {
            if (apartMs > 0) break; // older lines are further away still
            continue;
        }
        other.read(line.text);
        if (other.total == 0) continue;
        const double share = overlap(mine, other);
        // The same words from the other speaker count as an echo at any length. From the same
        // speaker they count as a repeat only when the new text is short, with repeated words
        // included in its length.
        if (line.speaker != speaker && share >= kEchoOverlap)
            return QStringLiteral("echo of ") + line.speaker;
        if (line.speaker == speaker && share >= kRepeatOverlap && mine.total <= kRepeatMaxWords)
            return QStringLiteral("repeat");
    }
    return std::nullopt;
}

// Walks back from the end, where new lines usually belong. A line with an equal time goes after
// those present: at times 10, 20 and 30, a new 20 gets index 2. An empty list gives 0.
qsizetype insertionIndex(const QList<TranscriptLine> &lines, const QDateTime &time) {
    qsizetype at = lines.size();
    while (at > 0 && lines[at - 1].time > time)
        --at;
    return at;
}

bool acceptsArabic(const QString &mode) {
    return mode == u"ur" || mode == u"ar" || mode == u"auto";
}

// The last lines are picked first and filtered afterwards, so a line left out is not replaced by
// an older one and the result can be empty. Text that is too long loses its beginning, which keeps
// the latest words.
QString context(const QList<TranscriptLine> &lines, bool arabicAccepted) {
    QStringList kept;
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - kContextLines); i < lines.size(); ++i)
        if (arabicAccepted || !TranscriptStyle::isArabicScript(lines[i].text)) kept << lines[i].text;
    return Graphemes::suffix(kept.join(u' '), kContextChars);
}

QString prompt(const QString &hint, const QString &context) {
    QStringList parts;
    if (!hint.isEmpty()) parts << hint;
    if (!context.isEmpty()) parts << context;
    return parts.join(u'\n');
}

// Judged by script, not by vocabulary. Text without letters, such as a number, needs no
// translation. English wants every letter in ASCII, so "café" with 3 of 4 does not pass; Hindi
// wants more than half in Devanagari, so 6 of 10 passes and 5 of 10 does not.
bool alreadyIn(const QString &text, const QString &language) {
    qsizetype letters = 0, ascii = 0, devanagari = 0;
    for (char32_t c : text.toUcs4()) {
        if (!CharacterClass::isLetter(c)) continue;
        ++letters;
        if (c <= 0x7F) ++ascii;
        if (c >= 0x0900 && c <= 0x097F) ++devanagari;
    }
    if (letters == 0) return true;
    if (language == u"English") return ascii == letters;
    if (language == u"Hindi") return 2 * devanagari > letters;
    return false;
}

bool looksLikeQuestion(const QString &text) {
    const QString t = text.toLower().trimmed();
    if (t.endsWith(u'?')) return true;
    // An opener must be followed by a space, so "whatever" does not match "what", and the text
    // needs at least three words: "what is this" passes, "what now" does not unless it ends in a
    // question mark.
    for (const QLatin1StringView opener : kOpeners)
        if (t.startsWith(opener) && t.size() > opener.size() && t.at(opener.size()) == u' ')
            return t.split(u' ', Qt::SkipEmptyParts).size() > 2;
    return false;
}

bool wantsAutoAnswer(const QString &speaker, bool autoSuggest, bool busy, std::optional<qint64> sinceLastMs,
                     const QString &text) {
    return speaker == kThem && autoSuggest && !busy && (!sinceLastMs || *sinceLastMs > kSuggestionGapMs) &&
           looksLikeQuestion(text);
}

QString autoAnswerRequest(const QString &text) {
    return QStringLiteral("They just asked: \"") + text +
           QStringLiteral("\". Give me the exact words to say back.");
}

int resumedElapsed(const MeetingSession &session, const QDateTime &now) {
    // Capped before the cast, so a very large count becomes the greatest int instead of wrapping.
    return int(std::min<qint64>(session.listenedSeconds(now), std::numeric_limits<int>::max()));
}

QString notesRequest(const QString &transcriptText, const QString &answerLanguage) {
    QString request = QStringLiteral(
        "Write meeting notes for this transcript (\"You\" is the user, \"Them\" is the other side).\n"
        "First line: a short title (max 6 words), no markdown.\n"
        "Then Markdown sections: ## Key takeaways (bullets, bold the key nouns), ## Decisions (bullets), ## "
        "Action items (bullets with owner if known), ## Open questions (bullets, omit if none).\n");
    if (!answerLanguage.isEmpty()) request += QStringLiteral("Write in ") + answerLanguage + u'.';
    request += QStringLiteral("\n\nTranscript:\n");
    // A transcript over the limit loses its beginning, so the notes then cover the later part.
    request += Graphemes::suffix(transcriptText, kNotesTranscriptChars);
    return request;
}

Notes parseNotes(const QString &answer) {
    // Every line break counts as one, whatever the writer used.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
    // The pair of carriage return and line feed stands first in the pattern, so it counts as one
    // break. An empty answer still splits into one empty line, which keeps takeFirst valid.
    QStringList lines = answer.split(lineBreak);
    QString title = lines.takeFirst();
    // Markdown marks are taken off both ends and left alone inside: "# **Budget review**" has 19
    // characters, from stops at 4 and to at 17, leaving "Budget review".
    auto trimmable = [](QChar c) { return c == u'#' || c == u'*' || c == u' ' || c == u'\t'; };
    qsizetype from = 0, to = title.size();
    while (from < to && trimmable(title.at(from)))
        ++from;
    while (to > from && trimmable(title.at(to - 1)))
        --to;
    title = title.mid(from, to - from);
    return {Graphemes::prefix(title, kNotesTitleChars), lines.join(u'\n').trimmed()};
}

QString meetingKey(const CalendarService::Upcoming &meeting) {
    // An occurrence id of an event with a UID is "UID/start"; one without is a bare UUID.
    if (meeting.id.contains(u'/')) return meeting.id;
    // UTC gives the same key for the same instant in whatever zone it is expressed. Two such
    // meetings with equal start and title share a key.
    return meeting.start.toUTC().toString(Qt::ISODateWithMs) + u'\n' + meeting.title;
}

// Returns the first meeting in list order whose start lies in the window, both ends included; one
// that began 30 seconds ago counts as -30000 ms. The set is only read, so the caller has to add
// the key, or the same meeting is returned again while its window lasts.
std::optional<CalendarService::Upcoming> meetingToStart(const QList<CalendarService::Upcoming> &upcoming,
                                                        const QDateTime &now, const QSet<QString> &started) {
    for (const CalendarService::Upcoming &meeting : upcoming) {
        const qint64 fromNowMs = now.msecsTo(meeting.start);
        if (fromNowMs < -kAutoStartBeforeSecs * 1000 || fromNowMs > kAutoStartAheadSecs * 1000) continue;
        if (started.contains(meetingKey(meeting))) continue;
        return meeting;
    }
    return std::nullopt;
}

} // namespace pevrix::TranscriptRules
