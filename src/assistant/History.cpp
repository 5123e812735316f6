/*
 * Turns a search text, the sessions found and a selection number into the history screen's
 * decisions, without state of its own. A selection counts positions in the rows built here, so it
 * only has meaning together with the rows it was made for.
 */
#include "History.h"

#include "store/CharacterClass.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace pevrix::History {

namespace {

// Names may take 255 bytes; the rest leaves room for the extension and a file manager's suffix.
constexpr qsizetype kNameBytes = 200;

qsizetype utf8Bytes(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    if (c.isSurrogate()) return 2; // each half of a four-byte pair
    return 3;
}

} // namespace

QString trimmedQuery(const QString &query) {
    return CharacterClass::trimmedSpacesAndTabs(query);
}

Rows rows(const QString &trimmedQuery, QList<MeetingSession> found) {
    std::stable_sort(found.begin(), found.end(), [](const MeetingSession &a, const MeetingSession &b) {
        return a.startedAt > b.startedAt;
    });
    return {!trimmedQuery.isEmpty(), std::move(found)};
}

std::optional<int> moved(int selection, int delta, qsizetype rowCount) {
    if (rowCount <= 0) return std::nullopt;
    // Widened first, so a large delta cannot overflow before the clamp.
    const qint64 to = qint64(selection) + delta;
    return int(std::clamp<qint64>(to, 0, rowCount - 1));
}

Action action(const Rows &rows, int selection, const QString &query) {
    qsizetype index = selection;
    if (rows.askRow) {
        if (selection == 0) return {Action::Kind::AskAboutMeetings, query, {}};
        // Row 0 is the ask row, so row 3 is the session at index 2.
        index = selection - 1;
    }
    if (index < 0 || index >= rows.sessions.size()) return {};
    return {Action::Kind::OpenSession, {}, rows.sessions.at(index).id};
}

QString markdownFileName(const QString &title) {
    QString name = title;
    for (QChar &c : name) {
        if (c == u'/')
            c = u'-';
        else if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    qsizetype bytes = 0, cut = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = graphemes.toNextBoundary(); at != -1; at = graphemes.toNextBoundary()) {
        for (qsizetype i = cut; i < at; ++i)
            bytes += utf8Bytes(name.at(i));
        // cut stays at the last boundary that fits: 67 euro signs of three bytes each make 201, so
        // 66 are kept.
        if (bytes > kNameBytes) break;
        cut = at;
    }
    return name.left(cut) + QStringLiteral(".md");
}

} // namespace pevrix::History
