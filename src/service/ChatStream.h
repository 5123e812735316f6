#pragma once

#include "service/APIError.h"
#include "service/PevrixAPI.h"
#include "service/SseReader.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace pevrix {

// One running chat answer, read as it arrives. Pieces reach `onDelta` on the GUI thread one at a
// time and in order; `onEnd` then runs once, with the error when the answer failed. It lives as a
// child of the caller's context and deletes itself once it has ended or was cancelled.
class ChatStream : public QObject {
    Q_OBJECT
public:
    using OnDelta = std::function<void(const QString &piece)>;
    using OnEnd = std::function<void(const std::optional<APIError> &error)>;

    // Requests go through `api`, which must outlive the stream's request.
    ChatStream(PevrixAPI &api, OnDelta onDelta, OnEnd onEnd, QObject *context);
    ~ChatStream() override;

    // Silent: no further piece (not even one already received) and no end reach the caller, and
    // the connection is dropped.
    void cancel();

    // Used by the chat client: sends the request, or ends with `error` at the next turn of the
    // event loop (so the caller can still cancel).
    void start(const PevrixAPI::Request &request);
    void failSoon(const APIError &error);

private:
    void read();
    void replyFinished();
    void deliver(QList<SseReader::Event> events);
    void end(const std::optional<APIError> &error);
    void dropReply();

    PevrixAPI &m_api;
    std::shared_ptr<const OnDelta> m_onDelta;
    OnEnd m_onEnd;
    QPointer<QNetworkReply> m_reply; // gone with the client's network manager
    SseReader m_reader;
    QList<SseReader::Event> m_pending;
    QByteArray m_errorBody;
    int m_status = -1; // not known yet
    bool m_delivering = false;
    bool m_over = false;
};

} // namespace pevrix
