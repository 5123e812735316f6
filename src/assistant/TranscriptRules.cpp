#include "TranscriptRules.h"

#include "store/CharacterClass.h"
#include "store/Graphemes.h"
#include "store/TranscriptStyle.h"

#include <QSet>
#include <array>

namespace pevrix::TranscriptRules {

namespace {

QSet<QString> distinct(const QStringList &list) {
    return QSet<QString>(list.cbegin(), list.cend());
}

double overlap(const QSet<QString> &a, const QSet<QString> &b) {
    const qsizetype larger = std::max(a.size(), b.size());
    if (larger == 0) return 0;
    const QSet<QString> &small = a.size() <= b.size() ? a : b;
    const QSet<QString> &big = a.size() <= b.size() ? b : a;
    qsizetype common = 0;
    for (const QString &w : small)
        if (big.contains(w)) ++common;
    return double(common) / double(larger);
}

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
    const QStringList w = words(text);
    if (w.isEmpty()) return QStringLiteral("empty");
    const QSet<QString> mine = distinct(w);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const TranscriptLine &line = lines[i];
        const qint64 apartMs = line.time.msecsTo(time);
        if (std::abs(apartMs) > kDuplicateWindowSecs * 1000) {
            if (apartMs > 0) break; // older lines are further away still
            continue;
        }
        const QStringList v = words(line.text);
        if (v.isEmpty()) continue;
        const double share = overlap(mine, distinct(v));
        if (line.speaker != speaker && share >= kEchoOverlap)
            return QStringLiteral("echo of ") + line.speaker;
        if (line.speaker == speaker && share >= kRepeatOverlap && w.size() <= kRepeatMaxWords)
            return QStringLiteral("repeat");
    }
    return std::nullopt;
}

qsizetype insertionIndex(const QList<TranscriptLine> &lines, const QDateTime &time) {
    qsizetype at = lines.size();
    while (at > 0 && lines[at - 1].time > time)
        --at;
    return at;
}

bool acceptsArabic(const QString &mode) {
    return mode == u"ur" || mode == u"ar" || mode == u"auto";
}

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
    const QDateTime end = session.endedAt.value_or(now);
    const qint64 ms = session.startedAt.msecsTo(end);
    return ms > 0 ? int(ms / 1000) : 0;
}

QString notesRequest(const QString &transcriptText, const QString &answerLanguage) {
    QString request = QStringLiteral(
        "Write meeting notes for this transcript (\"You\" is the user, \"Them\" is the other side).\n"
        "First line: a short title (max 6 words), no markdown.\n"
        "Then Markdown sections: ## Key takeaways (bullets, bold the key nouns), ## Decisions (bullets), ## "
        "Action items (bullets with owner if known), ## Open questions (bullets, omit if none).\n");
    if (!answerLanguage.isEmpty()) request += QStringLiteral("Write in ") + answerLanguage + u'.';
    request += QStringLiteral("\n\nTranscript:\n");
    request += Graphemes::suffix(transcriptText, kNotesTranscriptChars);
    return request;
}

Notes parseNotes(const QString &answer) {
    QStringList lines = answer.split(u'\n');
    QString title = lines.takeFirst();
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
    return meeting.start.toUTC().toString(Qt::ISODateWithMs) + u'\n' + meeting.title;
}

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
