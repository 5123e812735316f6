#pragma once

#include "service/APIError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace pevrix {

// Reads a chat answer sent as server-sent events. It is fed the body in whatever chunks the
// network delivers and turns each complete line into at most one event. Lines end at LF, CRLF or
// CR; a line is only decoded once it is whole, so a character split across chunks is read intact.
// A line longer than kMaxLineBytes is not kept: it is skipped up to its end, like any line that
// holds no event.
class SseReader {
public:
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    struct Event {
        enum class Kind { Piece, Done, Failed };
        Kind kind = Kind::Piece;
        QString text;   // Piece: the non-empty content of the first choice's delta
        APIError error; // Failed: the error object the service sent inside the stream
        bool operator==(const Event &) const = default;
    };

    // Reads the bytes; returns the events of the lines they complete, in order. After "[DONE]" or
    // an error object nothing more is read.
    QList<Event> feed(QByteArrayView bytes);
    // The body has ended: a last line without a line break is read too.
    QList<Event> finish();

    // "[DONE]" or an error object was read.
    bool ended() const { return m_ended; }

    // The event of one line (without its line break), or nothing for a line to ignore.
    static bool readLine(QByteArrayView line, Event &event);

private:
    void take(QByteArrayView line, QList<Event> &out);
    void keep(QByteArrayView bytes);

    QByteArray m_partial;    // the start of a line whose end has not arrived yet
    bool m_overlong = false; // that line passed the cap: the rest of it is dropped
    bool m_skipLF = false;   // the last chunk ended in CR: a leading LF belongs to that break
    bool m_ended = false;
};

} // namespace pevrix
