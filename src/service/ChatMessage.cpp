/*
 * Writes a chat message as JSON. An image travels inside the request itself as a data URL, so it
 * needs no upload of its own.
 */
#include "ChatMessage.h"

#include <QJsonArray>

namespace pevrix {

QJsonObject ChatMessage::toJson() const {
    if (!imageBase64) return {{"role", role}, {"content", text}};
    const QJsonObject image{{"url", "data:image/jpeg;base64," + *imageBase64}, {"detail", "high"}};
    return {{"role", role},
            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}},
                                   QJsonObject{{"type", "image_url"}, {"image_url", image}}}}};
}

} // namespace pevrix
