#include "SessionMarkdown.h"

#include <QList>
#include <algorithm>

namespace pevrix::SessionMarkdown {

namespace {

// A date or time format cut into its pieces: runs of one field letter, quoted text (kept as
// written, quotes included) and everything else.
struct Piece {
    enum class Kind { Field, Quoted, Other } kind;
    QString text;
};

QList<Piece> pieces(const QString &format) {
    QList<Piece> out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype j = i + 1;
        Piece::Kind kind = Piece::Kind::Other;
        if (c == u'\'') {
            kind = Piece::Kind::Quoted;
            while (j < format.size()) {
                if (format.at(j) == u'\'') {
                    if (j + 1 < format.size() && format.at(j + 1) == u'\'') {
                        j += 2; // an escaped quote inside the text
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
        } else if (c.isLetter()) {
            kind = Piece::Kind::Field;
            while (j < format.size() && format.at(j) == c)
                ++j;
        } else {
            while (j < format.size() && format.at(j) != u'\'' && !format.at(j).isLetter())
                ++j;
        }
        out.append({kind, format.mid(i, j - i)});
        i = j;
    }
    return out;
}

// Drops the fields that `drop` names, with the separators that tied each to the rest: the one
// after it when it leads, else the one before, and a closing one when nothing follows ("(t)").
QString without(const QString &format, bool (*drop)(const Piece &)) {
    QList<Piece> list = pieces(format);
    const auto isOther = [&](qsizetype i) {
        return i >= 0 && i < list.size() && list[i].kind == Piece::Kind::Other;
    };
    for (qsizetype i = 0; i < list.size();) {
        if (list[i].kind != Piece::Kind::Field || !drop(list[i])) {
            ++i;
            continue;
        }
        list.removeAt(i);
        if (i == 0) {
            if (isOther(0)) list.removeAt(0);
            continue;
        }
        if (isOther(i) && i == list.size() - 1) list.removeAt(i);
        if (isOther(i - 1)) list.removeAt(--i);
    }
    QString out;
    for (const Piece &p : list)
        out += p.text;
    return out.trimmed();
}

// The local times of lines, oldest first. Asking the system for each line's local time costs a
// file check per line; within a run of lines whose first and last share their offset from UTC
// and lie a few hours apart, no change of clocks falls between them, so one offset serves all.
QList<QTime> localTimes(const QList<TranscriptLine> &lines) {
    constexpr qsizetype kRun = 64;
    constexpr qint64 kRunSpanMs = 6 * 3600 * 1000;
    constexpr qint64 kDayMs = 86400 * 1000;
    QList<QTime> out;
    out.reserve(lines.size());
    for (qsizetype begin = 0; begin < lines.size(); begin += kRun) {
        const qsizetype end = std::min(lines.size(), begin + kRun);
        const QDateTime first = lines[begin].time.toLocalTime(), last = lines[end - 1].time.toLocalTime();
        const qint64 firstMs = lines[begin].time.toMSecsSinceEpoch();
        bool shared = first.offsetFromUtc() == last.offsetFromUtc() &&
                      lines[end - 1].time.toMSecsSinceEpoch() - firstMs <= kRunSpanMs;
        for (qsizetype i = begin + 1; shared && i < end; ++i) {
            const qint64 ms = lines[i].time.toMSecsSinceEpoch();
            shared = ms >= lines[i - 1].time.toMSecsSinceEpoch() && ms - firstMs <= kRunSpanMs;
        }
        if (!shared) {
            for (qsizetype i = begin; i < end; ++i)
                out.append(lines[i].time.toLocalTime().time());
            continue;
        }
        const qint64 offsetMs = qint64(first.offsetFromUtc()) * 1000;
        for (qsizetype i = begin; i < end; ++i) {
            const qint64 local = lines[i].time.toMSecsSinceEpoch() + offsetMs;
            out.append(QTime::fromMSecsSinceStartOfDay(int(((local % kDayMs) + kDayMs) % kDayMs)));
        }
    }
    return out;
}

} // namespace

QString dateFormat(const QLocale &locale) {
    QString format = without(locale.dateFormat(QLocale::LongFormat),
                             [](const Piece &p) { return p.text.startsWith(u'd') && p.text.size() >= 3; });
    QList<Piece> list = pieces(format);
    QString out;
    for (const Piece &p : list)
        out += (p.kind == Piece::Kind::Field && p.text == QStringLiteral("MMMM")) ? QStringLiteral("MMM")
                                                                                  : p.text;
    return out;
}

QString lineTimeFormat(const QLocale &locale) {
    return without(locale.timeFormat(QLocale::LongFormat),
                   [](const Piece &p) { return p.text.startsWith(u't'); });
}

QString dateText(const QDateTime &at, const QLocale &locale) {
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), dateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString text(const MeetingSession &session, const QLocale &locale) {
    QString out;
    out += QStringLiteral("# ") + session.displayTitle() + QStringLiteral("\n\n");
    out += dateText(session.startedAt, locale) + QStringLiteral("\n\n");
    if (!session.summary.isEmpty())
        out += QStringLiteral("## Notes\n\n") + session.summary + QStringLiteral("\n\n");
    if (!session.chat.isEmpty()) {
        out += QStringLiteral("## Questions\n\n");
        for (const SavedTurn &turn : session.chat)
            out += QStringLiteral("**") + turn.question + QStringLiteral("**\n\n") + turn.answer +
                   QStringLiteral("\n\n");
    }
    if (!session.lines.isEmpty()) {
        out += QStringLiteral("## Transcript\n\n");
        const QString format = lineTimeFormat(locale);
        const QList<QTime> times = localTimes(session.lines);
        for (qsizetype i = 0; i < session.lines.size(); ++i) {
            const TranscriptLine &line = session.lines[i];
            out += u'[';
            out += locale.toString(times[i], format);
            out += QStringLiteral("] **");
            out += line.speaker;
            out += QStringLiteral(":** ");
            out += line.text;
            out += u'\n';
        }
    }
    return out;
}

} // namespace pevrix::SessionMarkdown
