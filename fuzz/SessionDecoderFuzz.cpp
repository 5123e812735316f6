// The fast decoder of saved sessions agrees with reading the file as a JSON document: the same
// sessions, and the same files refused.
#include "FuzzSupport.h"

#include "store/MeetingSession.h"
#include "store/SessionJson.h"

#include <QJsonDocument>

using namespace pevrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<MeetingSession> fast = SessionJson::decode(bytes);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    std::optional<MeetingSession> slow;
    if (error.error == QJsonParseError::NoError && document.isObject())
        slow = MeetingSession::fromJson(document.object());
    FUZZ_CHECK(fast.has_value() == slow.has_value());
    if (fast) FUZZ_CHECK(*fast == *slow);
    return 0;
}
