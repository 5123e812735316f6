#pragma once

#include "service/ChatMessage.h"
#include "service/ChatStream.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace pevrix {

class PevrixAPI;

// The one road to the service's AI models for text: posts the messages to the chat endpoint and
// reads the answer as server-sent events. It keeps nothing between calls but the client it sends
// through, so it is cheap to make wherever one is needed.
class OpenAIClient {
public:
    explicit OpenAIClient(PevrixAPI &api)
        : m_api(&api) {}

    // The body of a chat request: compact JSON with "model", "stream" true, "messages" in order
    // and "reasoning_effort" only when one is given.
    static QByteArray requestBody(const QString &model, const QList<ChatMessage> &messages,
                                  const std::optional<QString> &reasoningEffort);

    // Asks the service for an answer and hands each non-empty piece to `onDelta` as it arrives,
    // then calls `onEnd` (with the error when it failed). Signed out, it ends with "signed_out"
    // and sends nothing. `kind` goes out as the "X-Pevrix-Kind" header. The stream is a child of
    // `context`; cancel it through the returned pointer.
    QPointer<ChatStream> stream(const QString &model, const QList<ChatMessage> &messages,
                                const std::optional<QString> &kind,
                                const std::optional<QString> &reasoningEffort, QObject *context,
                                ChatStream::OnDelta onDelta, ChatStream::OnEnd onEnd) const;

    // The whole answer at once: `done` gets the text, or "" and the error when the stream failed.
    using Completed = std::function<void(const QString &text, const std::optional<APIError> &error)>;
    QPointer<ChatStream> complete(const QString &model, const QList<ChatMessage> &messages,
                                  const std::optional<QString> &kind,
                                  const std::optional<QString> &reasoningEffort, QObject *context,
                                  Completed done) const;

private:
    PevrixAPI *m_api;
};

} // namespace pevrix
