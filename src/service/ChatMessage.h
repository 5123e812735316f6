#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace pevrix {

// One message of a chat request, built by the assistant engine and never stored.
struct ChatMessage {
    QString role; // "system", "user" or "assistant"
    QString text;
    std::optional<QString> imageBase64; // a JPEG as standard base64, without line breaks

    // The form the chat endpoint reads: "content" is the text, or with an image the text part
    // followed by the image part at high detail.
    QJsonObject toJson() const;

    bool operator==(const ChatMessage &) const = default;
};

} // namespace pevrix
