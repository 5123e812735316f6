#include "SessionMarkdown.h"

#include <QList>

namespace pevrix::SessionMarkdown {

namespace {

// A date or time format cut into its pieces: runs of one field letter, quoted text (kept as
// written, quotes included) and everything else.
struct Piece {
    enum class Kind { field, quoted, other } kind;
    QString text;
};

QList<Piece> pieces(const QString &format) {
    QList<Piece> out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype j = i + 1;
        Piece::Kind kind = Piece::Kind::other;
        if (c == u'\'') {
            kind = Piece::Kind::quoted;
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
            kind = Piece::Kind::field;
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
        return i >= 0 && i < list.size() && list[i].kind == Piece::Kind::other;
    };
    for (qsizetype i = 0; i < list.size();) {
        if (list[i].kind != Piece::Kind::field || !drop(list[i])) {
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

} // namespace

QString dateFormat(const QLocale &locale) {
    QString format = without(locale.dateFormat(QLocale::LongFormat),
                             [](const Piece &p) { return p.text.startsWith(u'd') && p.text.size() >= 3; });
    QList<Piece> list = pieces(format);
    QString out;
    for (const Piece &p : list)
        out += (p.kind == Piece::Kind::field && p.text == QStringLiteral("MMMM")) ? QStringLiteral("MMM")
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
        for (const TranscriptLine &line : session.lines)
            out += u'[' + locale.toString(line.time.toLocalTime().time(), format) + QStringLiteral("] **") +
                   line.speaker + QStringLiteral(":** ") + line.text + u'\n';
    }
    return out;
}

} // namespace pevrix::SessionMarkdown
