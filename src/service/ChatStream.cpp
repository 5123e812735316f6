/*
 * Feeds the bytes of a streamed answer to an event reader and hands the resulting events to the
 * caller through one queue. A 200 answer goes to the reader as it arrives; with another status the
 * body is collected and turned into an error once the reply has finished. Both the normal end and
 * a failure pass through end(), while cancel() stops without calling back. m_over marks either
 * outcome and makes late signals harmless.
 */
#include "ChatStream.h"

#include "service/PevrixAPI.h"
#include "store/Log.h"

#include <QNetworkReply>
#include <QTimer>

namespace pevrix {

ChatStream::ChatStream(PevrixAPI &api, OnDelta onDelta, OnEnd onEnd, QObject *context)
    : QObject(context)
    , m_api(api)
    , m_onDelta(std::make_shared<const OnDelta>(std::move(onDelta)))
    , m_onEnd(std::move(onEnd)) {}

ChatStream::~ChatStream() {
    dropReply();
}

void ChatStream::start(const PevrixAPI::Request &request) {
    m_reply = m_api.start(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &ChatStream::read);
    connect(m_reply, &QNetworkReply::finished, this, &ChatStream::replyFinished);
}

void ChatStream::failSoon(const APIError &error) {
    // Deferred, so the caller has its stream pointer before onEnd runs; a cancel() in between sets
    // m_over and silences it.
    QTimer::singleShot(0, this, [this, error] {
        if (!m_over) end(error);
    });
}

void ChatStream::cancel() {
    if (m_over) return;
    m_over = true;
    m_pending.clear();
    dropReply();
    deleteLater();
}

void ChatStream::dropReply() {
    if (!m_reply) return;
    QNetworkReply *reply = m_reply.data();
    // The order matters: abort() emits finished at once, so the member is cleared and the signals
    // are cut first, or replyFinished() would run in the middle of the teardown.
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void ChatStream::read() {
    if (m_over || !m_reply) return;
    if (m_status < 0) m_status = PevrixAPI::status(m_reply);
    const QByteArray bytes = m_reply->readAll();
    if (m_status == 200)
        deliver(m_reader.feed(bytes));
    else
        m_errorBody += bytes;
}

void ChatStream::replyFinished() {
    if (m_over || !m_reply) return;
    // Takes in what is still buffered and settles m_status, which is 0 if no HTTP status came. The
    // callbacks this runs may cancel the stream, hence the check that follows.
    read();
    if (m_over) return;
    std::optional<APIError> failure = PevrixAPI::transportError(m_reply);
    if (!failure && m_status == 0) failure = PevrixAPI::noResponse();
    if (!failure && m_status != 200) {
        // The body is read as lines and joined without their line breaks.
        m_errorBody.replace('\r', QByteArray()).replace('\n', QByteArray());
        const APIError answer = m_api.error(m_errorBody, m_status);
        dropReply();
        // Heard after the session-expired reaction a 401 queued, as every service call is.
        PevrixAPI::deliver(this, [this, answer] { deliver({{SseReader::Event::Kind::Failed, {}, answer}}); });
        return;
    }
    dropReply();
    // The end waits behind the pieces still in line.
    QList<SseReader::Event> last;
    if (failure) {
        last.append({SseReader::Event::Kind::Failed, {}, *failure});
    } else {
        // Lets the reader give up what it still holds. If it saw no end marker, a Done is added so
        // that onEnd still runs.
        last = m_reader.finish();
        if (!m_reader.ended()) {
            Log::write(QStringLiteral("chat answer ended without done"));
            last.append({SseReader::Event::Kind::Done, {}, {}});
        }
    }
    deliver(std::move(last));
}

// Pieces wait in line, so a callback that spins the event loop cannot reorder them.
void ChatStream::deliver(QList<SseReader::Event> events) {
    m_pending += std::move(events);
    // If the callback for piece A spins the event loop and B arrives, the nested call only queues
    // B; the outer loop hands it out once A's callback returns.
    if (m_delivering) return;
    m_delivering = true;
    const QPointer<ChatStream> alive(this);
    while (!m_pending.isEmpty() && !m_over) {
        SseReader::Event event = m_pending.takeFirst();
        switch (event.kind) {
        case SseReader::Event::Kind::Piece: {
            // Held here too: the callback may end the caller's context, and this stream with it.
            const auto onDelta = m_onDelta;
            if (*onDelta) (*onDelta)(event.text);
            // The callback may have deleted the stream, so no member may be touched from here, not
            // even m_delivering.
            if (!alive) return;
            break;
        }
        case SseReader::Event::Kind::Done:
            return end(std::nullopt);
        case SseReader::Event::Kind::Failed:
            return end(event.error);
        }
    }
    m_delivering = false;
}

void ChatStream::end(const std::optional<APIError> &error) {
    if (m_over) return;
    m_over = true;
    m_pending.clear();
    dropReply();
    deleteLater();
    // Moved out and called last, because onEnd may destroy the context and with it this stream.
    const OnEnd onEnd = std::exchange(m_onEnd, {});
    if (onEnd) onEnd(error);
}

} // namespace pevrix
