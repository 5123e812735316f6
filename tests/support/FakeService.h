#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace pevrix::test {

// An HTTP/1.1 stand-in for the service on 127.0.0.1 (a free port), run by the test's own event
// loop. Routes are scripted per test; every request is recorded (see keepBodies). The sign-in
// page and the token route are built in and check the proof key for real.
class FakeService : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;                              // as sent, still percent-encoded, without the query
        QByteArray query;                             // without "?"
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in the order received
        QByteArray body;                              // de-chunked
        bool chunked = false;                         // the body came with Transfer-Encoding: chunked

        QByteArray header(const QByteArray &name) const; // empty when absent
        bool hasHeader(const QByteArray &name) const;
        QJsonObject json() const; // the body as a JSON object, empty when it is not one
        QString queryItem(const QString &name) const;
    };

    // One scripted answer: a status line and headers, then steps run in order. The body is
    // sent with Content-Length (the sum of the pieces unless declared) or chunked.
    class Reply {
    public:
        explicit Reply(int status = 200)
            : m_status(status) {}

        static Reply json(const QJsonObject &body, int status = 200);
        static Reply raw(int status, const QByteArray &body,
                         const QByteArray &contentType = "application/json");
        static Reply error(int status, const QString &code, const QString &message);
        static Reply empty(int status = 204) { return Reply(status); }
        // A server-sent-event stream (chunked): each payload is one "data: …" event in its own chunk.
        static Reply events(const QList<QByteArray> &payloads = {}, int delayMs = 0);
        // Reads the request and never answers; the connection stays open.
        static Reply noAnswer();
        // Reads the request and resets the connection before any answer. A cut later, once the
        // body has begun (close()), is not always seen: Qt's network layer takes it for the body's
        // end in a few cuts in a hundred, whatever the server does.
        static Reply cut();

        Reply &header(const QByteArray &name, const QByteArray &value);
        Reply &chunked();
        Reply &declareLength(qint64 length); // Content-Length differing from what is sent
        Reply &send(const QByteArray &piece, int delayMs = 0);
        Reply &event(const QByteArray &payload, int delayMs = 0); // "data: payload\n\n"
        Reply &hold();                                            // wait here until releaseHeld()
        Reply &stall();                                           // stop here for good, the connection open
        Reply &close(); // drop the connection here, mid-body when the body is not complete

        int status() const { return m_status; }

    private:
        friend class FakeService;
        struct Step {
            enum Kind { Send, Hold, Stall, Close } kind;
            QByteArray data;
            int delayMs = 0;
        };
        int m_status;
        QList<QPair<QByteArray, QByteArray>> m_headers;
        QList<Step> m_steps;
        bool m_chunked = false;
        bool m_answer = true;
        bool m_cut = false;
        std::optional<qint64> m_length;
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit FakeService(QObject *parent = nullptr, quint16 port = 0);
    ~FakeService() override;

    // http://127.0.0.1:<port>/
    QUrl base() const;
    quint16 port() const;

    // A route answers its method and path (as sent, e.g. "/api/v1/account"); later routes of the
    // same method and path replace earlier ones. Unrouted requests get 404 with an error body.
    void route(const QByteArray &method, const QByteArray &path, const Reply &reply);
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    // Answers every request without a route (instead of 404).
    void fallback(Handler handler) { m_fallback = std::move(handler); }

    // Off: requests are still recorded and answered whole, but the record keeps no bodies, so a
    // long run does not hold every body it was sent.
    bool keepBodies = true;

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QByteArray &path) const;
    int count(const QByteArray &method, const QByteArray &path) const;

    // Lets every stream already waiting at hold() go on with its script; a stream that reaches
    // hold() later waits for the next release (wait for held() first).
    void releaseHeld();
    int held() const { return int(m_held.size()); }
    // Connections still open (held, stalled or being answered).
    int openConnections() const;

    // Sign-in: what the token route answers for a good code, beside the token it issues.
    QJsonObject signInUser{{"email", "ada@example.com"}, {"name", "Ada"}};
    QString issuedToken = QStringLiteral("fake-token-1");
    QString tokenExpiry; // empty: 30 days ahead, with fractions

    // The code the sign-in page issued last, if any.
    QString lastCode() const { return m_lastCode; }

    // Called for every request once it has been read, before it is answered.
    std::function<void(const Request &)> onRequest;

signals:
    void requestReceived();

private:
    class Connection;
    struct Grant {
        QString state, challenge;
    };
    Reply answer(const Request &request);
    Reply signInPage(const Request &request);
    Reply tokenRoute(const Request &request);
    void accept();

    QTcpServer *m_server;
    QHash<QByteArray, Handler> m_routes;
    Handler m_fallback;
    QList<Request> m_requests;
    QList<std::function<void()>> m_held;
    QHash<QString, Grant> m_grants; // code → what the sign-in page saw
    QString m_lastCode;
    QList<Connection *> m_connections;
};

// One streamed piece of a chat answer, as the service sends it.
QByteArray chatPiece(const QString &text);
// A whole streamed chat answer: one event per piece, then the end.
FakeService::Reply chatAnswer(const QStringList &pieces);

} // namespace pevrix::test
