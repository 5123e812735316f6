/*
 * Turns a model name and a list of messages into a streamed chat request and returns the running
 * stream. complete() is built on stream() and merely gathers the pieces, so both share the same
 * sign-in check, headers and cancelling.
 */
#include "OpenAIClient.h"

#include "service/PevrixAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace pevrix {

QByteArray OpenAIClient::requestBody(const QString &model, const QList<ChatMessage> &messages,
                                     const std::optional<QString> &reasoningEffort) {
    QJsonArray wire;
    for (const ChatMessage &message : messages)
        wire.append(message.toJson());
    QJsonObject body{{"model", model}, {"stream", true}, {"messages", wire}};
    // Left out altogether when not given, rather than sent as null.
    if (reasoningEffort) body.insert("reasoning_effort", *reasoningEffort);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QPointer<ChatStream> OpenAIClient::stream(const QString &model, const QList<ChatMessage> &messages,
                                          const std::optional<QString> &kind,
                                          const std::optional<QString> &reasoningEffort, QObject *context,
                                          ChatStream::OnDelta onDelta, ChatStream::OnEnd onEnd) const {
    // Made before the token check, so a signed-out caller also gets a stream it can cancel and
    // hears the error through onEnd, after this call has returned.
    auto *chat = new ChatStream(*m_api, std::move(onDelta), std::move(onEnd), context);
    if (!m_api->token()) {
        chat->failSoon(PevrixAPI::signedOut());
        return chat;
    }
    PevrixAPI::Request request = m_api->request(QStringLiteral("api/v1/ai/chat"), "POST");
    // Replaces the standard limit. Arriving data restarts the timer, so it bounds the silence
    // between pieces and not the length of the whole answer.
    request.timeout = m_api->timeouts().chat;
    request.http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (kind) request.http.setRawHeader("X-Pevrix-Kind", kind->toUtf8());
    request.body = requestBody(model, messages, reasoningEffort);
    chat->start(request);
    return chat;
}

QPointer<ChatStream> OpenAIClient::complete(const QString &model, const QList<ChatMessage> &messages,
                                            const std::optional<QString> &kind,
                                            const std::optional<QString> &reasoningEffort, QObject *context,
                                            Completed done) const {
    // Shared by both callbacks, since it has to outlive this call; it goes away with the last of
    // them.
    auto text = std::make_shared<QString>();
    return stream(
        model, messages, kind, reasoningEffort, context, [text](const QString &piece) { *text += piece; },
        [text, done = std::move(done)](const std::optional<APIError> &error) {
            // Text gathered before a failure is dropped, so a partial answer cannot pass for a
            // whole one.
            if (done) done(error ? QString() : *text, error);
        });
}

} // namespace pevrix
