#pragma once

#include "MeetingSession.h"

#include <QByteArrayView>
#include <optional>

namespace pevrix::SessionJson {

// Decodes one session file, with the result of MeetingSession::fromJson over a document parsed by
// Qt (strict types, required keys, whole-second dates, our UUID form; unknown keys are ignored; of
// duplicated keys the last counts). A large history must load quickly, so a file in strict JSON is
// read straight from its bytes without an intermediate document; only what that refuses is read
// again through Qt's document.
std::optional<MeetingSession> decode(QByteArrayView json);

} // namespace pevrix::SessionJson
