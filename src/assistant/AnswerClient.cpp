/*
 * Forwards questions about sign-in to the account and chat requests to the OpenAI client, and
 * keeps no state between calls. The methods are virtual, so a subclass can answer in their place.
 */
#include "AnswerClient.h"

#include "service/Account.h"

namespace pevrix {

// Asked anew on each call, so signing in or out shows at the next one. It tells that a token is
// held, not that the service accepts it.
bool AnswerClient::signedIn() const {
    return Account::token().has_value();
}

QPointer<ChatStream> AnswerClient::stream(const QString &model, const QList<ChatMessage> &messages,
                                          const std::optional<QString> &kind,
                                          const std::optional<QString> &reasoningEffort, QObject *context,
                                          ChatStream::OnDelta onDelta, ChatStream::OnEnd onEnd) {
    return OpenAIClient::stream(model, messages, kind, reasoningEffort, context, std::move(onDelta),
                                std::move(onEnd));
}

QPointer<ChatStream> AnswerClient::complete(const QString &model, const QList<ChatMessage> &messages,
                                            const std::optional<QString> &kind,
                                            const std::optional<QString> &reasoningEffort, QObject *context,
                                            OpenAIClient::Completed done) {
    return OpenAIClient::complete(model, messages, kind, reasoningEffort, context, std::move(done));
}

AnswerClient &AnswerClient::standard() {
    // Made at the first call and shared by all callers until the program exits.
    static AnswerClient client;
    return client;
}

} // namespace pevrix
