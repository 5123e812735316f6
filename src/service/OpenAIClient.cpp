#include "OpenAIClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pevrix::OpenAIClient {

QByteArray requestBody(const QString &model, const QList<ChatMessage> &messages,
                       const std::optional<QString> &reasoningEffort) {
    QJsonArray wire;
    for (const ChatMessage &message : messages)
        wire.append(message.toJson());
    QJsonObject body{{"model", model}, {"stream", true}, {"messages", wire}};
    if (reasoningEffort) body.insert("reasoning_effort", *reasoningEffort);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace pevrix::OpenAIClient
