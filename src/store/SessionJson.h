#pragma once

#include "MeetingSession.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace pevrix::SessionJson {

// Decodes one session file, with the result of MeetingSession::fromJson over a document parsed by
// Qt (strict types, required keys, whole-second dates, our UUID form; unknown keys are ignored; of
// duplicated keys the last counts). A large history must load quickly, so a file in strict JSON is
// read straight from its bytes without an intermediate document; only what that refuses is read
// again through Qt's document.
std::optional<MeetingSession> decode(QByteArrayView json);

// What can be taken from a file that does not decode, such as one cut short or with one bad line:
// the members read whole before the text failed, with every transcript line and saved turn that
// reads (a bad one is left out alone and counted). Nothing when no line or turn was read. A missing
// id is `id`; a missing start is the first line's time, else the end, else `fallbackStart`.
struct Recovered {
    MeetingSession session;
    int skippedLines = 0, skippedTurns = 0;
};
std::optional<Recovered> recover(QByteArrayView json, const QUuid &id, const QDateTime &fallbackStart);

// Why a file does not decode, for the log.
QString problem(QByteArrayView json);

} // namespace pevrix::SessionJson
