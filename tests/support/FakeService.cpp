/*
 * Runs a small HTTP server on the loopback address that answers with scripted replies, including
 * delayed, stalled and broken ones. Each accepted socket gets a Connection, which gathers one
 * request, records it in the service, asks answer() for a Reply and plays that reply's steps in
 * order. A Reply is only a list of steps until then, so it can be built ahead and reused. Held
 * steps wait in a list shared by the connections until releaseHeld(). Two built-in routes play the
 * browser sign-in and the exchange of its code for a token, linked by the stored grants.
 */
#include "FakeService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace pevrix::test {

namespace {
// The query is not part of the key: "GET /desktop" serves "/desktop?state=x" too. Method and path
// match by exact case.
QByteArray routeKey(const QByteArray &method, const QByteArray &path) {
    return method + ' ' + path;
}

// The client's end of a connection when the client runs in this process (the tests), else -1.
int clientEnd(const QTcpSocket &server) {
    const auto port = [](int fd, auto get) -> int {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        // Descriptors that are not IPv4 sockets give -1, which equals no real port, so ordinary
        // files in the folder drop out by themselves.
        if (get(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0 || address.sin_family != AF_INET)
            return -1;
        return ntohs(address.sin_port);
    };
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        // The client's end mirrors the server's: if the server has local port 8080 and peer port
        // 50000, the client has local 50000 and peer 8080. The server's own descriptor is skipped.
        if (fd != int(server.socketDescriptor()) && port(fd, ::getsockname) == server.peerPort() &&
            port(fd, ::getpeername) == server.localPort())
            return fd;
    }
    return -1;
}

// True once every byte sent on `server` has been read by its client, when that is in this process:
// a close that reaches a client together with data it has not read yet can be taken for the
// end of the body, a close that comes alone never is.
bool readByClient(const QTcpSocket &server) {
    int unsent = 0;
    // A failed query counts as read, so that drop() does not wait for an answer it cannot get. The
    // count covers bytes the client's kernel has not acknowledged yet.
    if (::ioctl(int(server.socketDescriptor()), SIOCOUTQ, &unsent) != 0) return true;
    if (unsent > 0) return false;
    const int client = clientEnd(server);
    int unread = 0;
    // With a client in another process, acknowledged bytes are all that can be known, so they
    // count as read.
    return client < 0 || ::ioctl(client, FIONREAD, &unread) != 0 || unread == 0;
}

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QString expiryIn30Days() {
    return QDateTime::currentDateTimeUtc().addDays(30).toString(
        QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}
} // namespace

// ---- Request ----

QByteArray FakeService::Request::header(const QByteArray &name) const {
    // parse() stores names in lower case, so lowering the name asked for makes the lookup ignore
    // case. Of repeated headers the first wins.
    for (const auto &[key, value] : headers)
        if (key == name.toLower()) return value;
    return {};
}

bool FakeService::Request::hasHeader(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first == name.toLower()) return true;
    return false;
}

QJsonObject FakeService::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

QString FakeService::Request::queryItem(const QString &name) const {
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue(name, QUrl::FullyDecoded);
}

// ---- Reply ----

FakeService::Reply FakeService::Reply::json(const QJsonObject &body, int status) {
    return raw(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeService::Reply FakeService::Reply::raw(int status, const QByteArray &body,
                                           const QByteArray &contentType) {
    Reply r(status);
    r.header("Content-Type", contentType);
    // An empty body adds no step, and play() then declares a length of 0.
    if (!body.isEmpty()) r.send(body);
    return r;
}

FakeService::Reply FakeService::Reply::error(int status, const QString &code, const QString &message) {
    return json({{"error", QJsonObject{{"code", code}, {"message", message}}}}, status);
}

// The delay comes before each payload, the first included. The stream ends normally after the last
// step unless the caller appends hold(), stall() or close().
FakeService::Reply FakeService::Reply::events(const QList<QByteArray> &payloads, int delayMs) {
    Reply r(200);
    r.header("Content-Type", "text/event-stream").header("Cache-Control", "no-cache").chunked();
    for (const QByteArray &p : payloads)
        r.event(p, delayMs);
    return r;
}

// The request is still recorded, but not even a status line goes back and the connection stays
// open.
FakeService::Reply FakeService::Reply::noAnswer() {
    Reply r;
    r.m_answer = false;
    return r;
}

// Resets the connection in place of a status line, unlike close(), which breaks it off after the
// head and the earlier steps.
FakeService::Reply FakeService::Reply::cut() {
    Reply r;
    r.m_answer = false;
    r.m_cut = true;
    return r;
}

FakeService::Reply &FakeService::Reply::header(const QByteArray &name, const QByteArray &value) {
    m_headers.append({name, value});
    return *this;
}
FakeService::Reply &FakeService::Reply::chunked() {
    m_chunked = true;
    return *this;
}
// Replaces the computed Content-Length, so a body can end short: declaring 100 and sending 10
// leaves the client 90 bytes short when the connection closes. It has no effect on a chunked
// reply.
FakeService::Reply &FakeService::Reply::declareLength(qint64 length) {
    m_length = length;
    return *this;
}
FakeService::Reply &FakeService::Reply::send(const QByteArray &piece, int delayMs) {
    m_steps.append({Step::Send, piece, delayMs});
    return *this;
}
// The empty line ends the event for the reader; without it the payload would run on into the next
// one.
FakeService::Reply &FakeService::Reply::event(const QByteArray &payload, int delayMs) {
    return send("data: " + payload + "\n\n", delayMs);
}
// Pauses the reply here until releaseHeld(); stall() pauses it with nothing to resume it.
FakeService::Reply &FakeService::Reply::hold() {
    m_steps.append({Step::Hold, {}, 0});
    return *this;
}
FakeService::Reply &FakeService::Reply::stall() {
    m_steps.append({Step::Stall, {}, 0});
    return *this;
}
FakeService::Reply &FakeService::Reply::close() {
    m_steps.append({Step::Close, {}, 0});
    return *this;
}

// ---- one client connection: reads requests, plays their replies ----

class FakeService::Connection : public QObject {
public:
    // The socket owns this object, and deletes itself once disconnected, so both go together.
    // Callbacks that may run later must therefore check that the connection still exists.
    Connection(FakeService *service, QTcpSocket *socket)
        : QObject(socket)
        , m_service(service)
        , m_socket(socket) {
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            parse();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpSocket *socket() const { return m_socket; }

private:
    void parse() {
        if (m_busy) return; // one request at a time; the answer closes the connection
        if (!m_head) {
            // A request may arrive in several reads. Until the empty line after the headers is in,
            // the bytes stay in the buffer and the next read tries again.
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            m_buffer.remove(0, end + 4);
            // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. "GET
            // /desktop?state=x HTTP/1.1" gives the path "/desktop" and the query "state=x".
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            Request r;
            r.method = first.value(0);
            const QByteArray target = first.value(1);
            const qsizetype q = target.indexOf('?');
            r.path = q < 0 ? target : target.left(q);
            r.query = q < 0 ? QByteArray() : target.mid(q + 1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    r.headers.append(
                        {lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
            }
            r.chunked = r.header("transfer-encoding").toLower().contains("chunked");
            // Kept across reads, so a body that comes later continues from here without its head
            // being parsed again.
            m_head = r;
        }
        if (!readBody()) return;
        m_busy = true;
        // The handler works on this copy, so it sees the body even when keepBodies is off and the
        // recorded one is cleared.
        Request request = *m_head;
        m_head.reset();
        m_service->m_requests.append(request);
        if (!m_service->keepBodies) m_service->m_requests.last().body.clear();
        // The hook and the signal run before the route is looked up, so a route set in the hook
        // already applies to this request.
        if (m_service->onRequest) m_service->onRequest(request);
        emit m_service->requestReceived();
        play(m_service->answer(request));
    }

    // True once the whole body of m_head is in.
    bool readBody() {
        if (!m_head->chunked) {
            // Without a Content-Length header this is 0, and the request is complete with an empty
            // body.
            const qint64 length = m_head->header("content-length").toLongLong();
            if (m_buffer.size() < length) return false;
            m_head->body = m_buffer.left(length);
            m_buffer.remove(0, length);
            return true;
        }
        // Each complete chunk moves from the buffer to the body at once, so after a partial one
        // the next read resumes at that chunk's size line.
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n");
            if (lineEnd < 0) return false;
            bool ok = false;
            // The size is hexadecimal and anything after ';' is dropped: "1a;x=y" means 26 bytes.
            const qint64 size = m_buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok) {
                m_socket->abort();
                return false;
            }
            // The search for the end starts at the size line's own line break, so "0\r\n\r\n"
            // without trailers matches at once.
            if (size == 0) {
                // The last chunk, optional trailers, then an empty line.
                const qsizetype end = m_buffer.indexOf("\r\n\r\n", lineEnd);
                if (end < 0) return false;
                m_buffer.remove(0, end + 4);
                return true;
            }
            // The two 2s are the line breaks after the size and after the data: "5\r\nhello\r\n"
            // has lineEnd 1 and needs 1 + 2 + 5 + 2 = 10 bytes.
            if (m_buffer.size() < lineEnd + 2 + size + 2) return false;
            m_head->body += m_buffer.mid(lineEnd + 2, size);
            m_buffer.remove(0, lineEnd + 2 + size + 2);
        }
    }

    void play(const Reply &reply) {
        // Tested before m_answer, because cut() clears that flag too and would otherwise pass for
        // noAnswer().
        if (reply.m_cut) return reset();
        if (!reply.m_answer) return;
        m_reply = reply;
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.m_status) + ' ' + reason(reply.m_status) + "\r\n";
        for (const auto &[name, value] : reply.m_headers)
            head += name + ": " + value + "\r\n";
        if (reply.m_chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            // Adds up the Send steps even if a hold, stall or close stands between them, so a
            // reply closed halfway still promises its full length.
            qint64 length = 0;
            for (const auto &step : reply.m_steps)
                if (step.kind == Reply::Step::Send) length += step.data.size();
            head += "Content-Length: " + QByteArray::number(reply.m_length.value_or(length)) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        step(0);
    }

    // Plays one step and starts the next from its end, now or from a timer or release. Past the
    // last step it ends the body and closes once the written bytes are out.
    void step(int index) {
        if (index >= m_reply.m_steps.size()) {
            if (m_reply.m_chunked) m_socket->write("0\r\n\r\n");
            m_socket->disconnectFromHost();
            return;
        }
        const Reply::Step &s = m_reply.m_steps[index];
        switch (s.kind) {
        case Reply::Step::Send: {
            QPointer<Connection> self(this);
            auto sendIt = [self, index] {
                if (!self) return;
                const QByteArray &data = self->m_reply.m_steps[index].data;
                if (self->m_reply.m_chunked) {
                    // An empty chunk would read as "0\r\n\r\n", which ends the body early.
                    if (!data.isEmpty())
                        self->m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
                } else {
                    self->m_socket->write(data);
                }
                // Hands the piece to the system now, so that it does not wait in the buffer to be
                // joined with the next one.
                self->m_socket->flush();
                self->step(index + 1);
            };
            if (s.delayMs > 0)
                QTimer::singleShot(s.delayMs, this, sendIt);
            else
                sendIt();
            return;
        }
        case Reply::Step::Hold: {
            QPointer<Connection> self(this);
            // The service's list can outlive this connection, so the entry does nothing once the
            // client is gone.
            m_service->m_held.append([self, index] {
                if (self) self->step(index + 1);
            });
            return;
        }
        // Nothing is scheduled, so the connection stays open and silent until the client leaves or
        // the service is destroyed.
        case Reply::Step::Stall:
            return;
        case Reply::Step::Close:
            drop();
            return;
        }
    }

    // A reset, as a connection lost on the way ends, once the client has read what was sent.
    void drop() {
        // Looks every 2 ms whether the client has read everything, and resets anyway after 5
        // seconds, so a client that stopped reading cannot hold it up for good.
        auto *poll = new QTimer(this);
        const QDeadlineTimer patience(5000);
        connect(poll, &QTimer::timeout, this, [this, poll, patience] {
            const bool read = m_socket->bytesToWrite() == 0 && readByClient(*m_socket);
            if (!read && !patience.hasExpired()) return;
            poll->stop();
            reset();
        });
        poll->start(2);
    }
    void reset() {
        // Lingering for zero seconds makes the close send a reset instead of a normal end, so the
        // client sees an error. It must be set while abort() has not yet closed the descriptor.
        const linger now{1, 0};
        ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        m_socket->abort();
    }

    FakeService *m_service;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    std::optional<Request> m_head;
    bool m_busy = false;
    Reply m_reply;
};

// ---- FakeService ----

FakeService::FakeService(QObject *parent, quint16 port)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    if (!m_server->listen(QHostAddress::LocalHost, port)) qFatal("fake service: cannot listen");
    connect(m_server, &QTcpServer::newConnection, this, &FakeService::accept);
    route("GET", "/desktop", [this](const Request &r) { return signInPage(r); });
    route("POST", "/api/v1/desktop/token", [this](const Request &r) { return tokenRoute(r); });
}

FakeService::~FakeService() {
    // Aborting only schedules the sockets' deletion, so the list does not change during this loop.
    for (Connection *c : std::as_const(m_connections))
        c->socket()->abort();
}

QUrl FakeService::base() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}
quint16 FakeService::port() const {
    return m_server->serverPort();
}

void FakeService::route(const QByteArray &method, const QByteArray &path, const Reply &reply) {
    // The reply is captured by value, and each matching request plays it from its first step.
    route(method, path, [reply](const Request &) { return reply; });
}

void FakeService::route(const QByteArray &method, const QByteArray &path, Handler handler) {
    m_routes.insert(routeKey(method, path), std::move(handler));
}

QList<FakeService::Request> FakeService::requests(const QByteArray &method, const QByteArray &path) const {
    QList<Request> found;
    for (const Request &r : m_requests)
        if (r.method == method && r.path == path) found.append(r);
    return found;
}

int FakeService::count(const QByteArray &method, const QByteArray &path) const {
    return int(requests(method, path).size());
}

void FakeService::releaseHeld() {
    // The list is emptied before its entries run, so a reply that reaches a second hold() joins
    // the new list and waits for the next release.
    const auto held = std::exchange(m_held, {});
    for (const auto &go : held)
        go();
}

int FakeService::openConnections() const {
    return int(m_connections.size());
}

void FakeService::accept() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new Connection(this, socket);
        m_connections.append(connection);
        // Only the pointer's value is used here, to find the entry; the connection is already
        // being destroyed.
        connect(connection, &QObject::destroyed, this,
                [this, connection] { m_connections.removeOne(connection); });
    }
}

FakeService::Reply FakeService::answer(const Request &request) {
    // An exact route comes first, then the fallback if one is set, then a 404 in JSON.
    const auto it = m_routes.constFind(routeKey(request.method, request.path));
    if (it != m_routes.constEnd()) return (*it)(request);
    if (m_fallback) return m_fallback(request);
    return Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No such route."));
}

// The browser's visit: remembers the challenge under a new one-time code and sends the browser
// on to the pevrix:// link, as the real page does after the user signed in.
FakeService::Reply FakeService::signInPage(const Request &request) {
    const QString state = request.queryItem(QStringLiteral("state"));
    const QString challenge = request.queryItem(QStringLiteral("challenge"));
    if (state.isEmpty() || challenge.isEmpty())
        return Reply::raw(400, "<p>Missing state or challenge.</p>", "text/html");
    const QString code = QString::number(QRandomGenerator::global()->generate64(), 16);
    // Kept for tokenRoute(), which finds the challenge again by this code.
    m_grants.insert(code, {state, challenge});
    m_lastCode = code;
    QUrl link(QStringLiteral("pevrix://auth"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), code);
    query.addQueryItem(QStringLiteral("state"), state);
    link.setQuery(query);
    return Reply::raw(302, "<p>Signed in. You can return to Pevrix.</p>", "text/html")
        .header("Location", link.toEncoded());
}

// Exchanges a code from signInPage() for the token. The caller proves it began the sign-in by
// sending the verifier whose hash was the challenge.
FakeService::Reply FakeService::tokenRoute(const Request &request) {
    const QJsonObject body = request.json();
    const QString code = body.value(QLatin1String("code")).toString();
    const QString verifier = body.value(QLatin1String("code_verifier")).toString();
    const auto grant = m_grants.constFind(code);
    if (grant == m_grants.constEnd())
        return Reply::error(400, QStringLiteral("invalid_grant"),
                            QStringLiteral("This sign-in code is not valid."));
    // The challenge is the verifier's SHA-256 in URL-safe base64 without padding: 32 bytes give 43
    // characters. Padding or the ordinary alphabet would make a right verifier fail.
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const bool matches = expected == grant->challenge;
    // The comparison stands before this line because erasing ends the use of the grant. A second
    // try with the same code gets the "not valid" error.
    m_grants.erase(grant); // a code works once, whatever the outcome
    if (!matches)
        return Reply::error(400, QStringLiteral("invalid_grant"),
                            QStringLiteral("The proof key does not match."));
    return Reply::json({{"token", issuedToken},
                        {"expires_at", tokenExpiry.isEmpty() ? expiryIn30Days() : tokenExpiry},
                        {"user", signInUser}});
}

// One streamed piece of a chat answer: "Hi" becomes {"choices":[{"delta":{"content":"Hi"}}]}.
QByteArray chatPiece(const QString &text) {
    return QJsonDocument(
               QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// Sends one event per piece and then the "[DONE]" mark, so two pieces make three events.
FakeService::Reply chatAnswer(const QStringList &pieces) {
    FakeService::Reply reply = FakeService::Reply::events();
    for (const QString &p : pieces)
        reply.event(chatPiece(p));
    return reply.event("[DONE]");
}

} // namespace pevrix::test
