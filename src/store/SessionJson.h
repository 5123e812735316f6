#pragma once

#include "MeetingSession.h"

#include <QByteArrayView>
#include <optional>

namespace pevrix::SessionJson {

// Decodes one session file straight from its bytes, with the same rules as
// MeetingSession::fromJson over a document parsed by Qt (strict types, required keys, whole-second
// dates, our UUID form; unknown keys are ignored; of duplicated keys the last counts) and strict
// JSON syntax. It exists because a large history must load quickly: it builds no intermediate
// document.
std::optional<MeetingSession> decode(QByteArrayView json);

} // namespace pevrix::SessionJson
