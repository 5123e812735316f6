#pragma once

#include "service/ChatMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace pevrix::OpenAIClient {

// The body of a chat request: compact JSON with "model", "stream" true, "messages" in order and
// "reasoning_effort" only when one is given.
QByteArray requestBody(const QString &model, const QList<ChatMessage> &messages,
                       const std::optional<QString> &reasoningEffort);

} // namespace pevrix::OpenAIClient
