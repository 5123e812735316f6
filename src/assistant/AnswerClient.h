#pragma once

#include "service/ChatMessage.h"
#include "service/ChatStream.h"
#include "service/OpenAIClient.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

namespace pevrix {

// What the engine asks of the service for answers: whether a token is held, and the chat
// requests, streamed or whole.
class AnswerClient {
public:
    virtual ~AnswerClient() = default;

    virtual bool signedIn() const;
    virtual QPointer<ChatStream> stream(const QString &model, const QList<ChatMessage> &messages,
                                        const std::optional<QString> &kind,
                                        const std::optional<QString> &reasoningEffort, QObject *context,
                                        ChatStream::OnDelta onDelta, ChatStream::OnEnd onEnd);
    virtual QPointer<ChatStream> complete(const QString &model, const QList<ChatMessage> &messages,
                                          const std::optional<QString> &kind,
                                          const std::optional<QString> &reasoningEffort, QObject *context,
                                          OpenAIClient::Completed done);

    static AnswerClient &standard();
};

} // namespace pevrix
