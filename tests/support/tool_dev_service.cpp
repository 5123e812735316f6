// A stand-in for the service that a person can point "apiBase" at to try Pevrix without an
// account: every route answers plausibly, sign-in included. State lives in memory only.
//   pevrix-dev-service [--port N] [--record FILE]
//     --port N       default 8765; 0 picks a free port
//     --record FILE  appends one JSON line per request received (what the journeys read back)
// POST /dev/next-answer {"mode": "slow" | "stall" | "held"} makes the next answer crawl, stop
// halfway with the connection kept open (the journeys' faults), or wait before its first piece
// until POST /dev/release (the benchmarks' start line); nothing else is changed by it.
#include "FakeService.h"
#include "MultipartFields.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <cstdio>

using pevrix::test::FakeService;
using pevrix::test::MultipartFields;
using Reply = FakeService::Reply;
using Request = FakeService::Request;

namespace {

// UTC with three digits of milliseconds and a literal Z. A positive argument goes back in time:
// 86400 gives this time yesterday.
QString nowWithFractions(qint64 secondsAgo = 0) {
    return QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'");
}

// Registers its routes in the constructor, with their state in the members below. The handlers
// capture `this`, so the object must stay where it was constructed for as long as requests are
// served.
class DevService {
public:
    DevService(quint16 port, const QString &recordFile)
        : m_service(nullptr, port) {
        // Without a record file no request hook is set, and m_record stays closed.
        if (!recordFile.isEmpty()) {
            m_record.setFileName(recordFile);
            if (!m_record.open(QIODevice::Append | QIODevice::Text))
                qFatal("pevrix-dev-service: cannot write %s", qPrintable(recordFile));
            m_service.keepBodies = false;
            m_service.onRequest = [this](const Request &r) { record(r); };
        }
        // authorised() compares each bearer token with this value, so a client has to sign in or
        // send it to reach the routes added through authed().
        m_service.issuedToken = QStringLiteral("dev-token");
        m_service.signInUser = user();
        // The id "current" is what the session list tests for its "current" flag. The last number
        // is the idle time in seconds, so the laptop appears as used a day ago.
        m_sessions = {{"current", "desktop", "Pevrix (Linux)", "127.0.0.1", 0},
                      {"laptop-2", "desktop", "Pevrix (macOS)", "192.0.2.10", 86400}};

        // Only answers: the token stays the same, so a client that still sends it is let in
        // afterwards.
        authed("POST", "/api/v1/auth/logout", [](const Request &) { return Reply::empty(); });
        authed("GET", "/api/v1/account", [this](const Request &) {
            return Reply::json(
                {{"user", user()},
                 {"has_password", false},
                 {"connected", QJsonArray{QJsonObject{{"provider", "google"}, {"email", m_email}}}}});
        });
        authed("PATCH", "/api/v1/account", [this](const Request &r) {
            // Trimmed before the test, so a name of spaces alone is refused and " Ann " is stored
            // as "Ann".
            const QString name = r.json().value("name").toString().trimmed();
            if (name.isEmpty()) return Reply::error(422, "invalid_name", "Enter a name.");
            m_name = name;
            // signInUser is set from the result of user() at that moment, so it has to be set
            // again after a rename or the next sign-in would report the old name.
            m_service.signInUser = user();
            return Reply::json({{"user", user()}});
        });
        // The confirmation must equal the address exactly, case included. A match is answered as a
        // success but leaves the account, its keys and its sessions as they were, so the service
        // can go on being used.
        authed("DELETE", "/api/v1/account", [this](const Request &r) {
            if (r.json().value("confirm").toString() != m_email)
                return Reply::error(400, "confirm_mismatch", "Type your e-mail address to confirm.");
            return Reply::empty();
        });
        // Times are worked out at each listing from the idle seconds, so the current session
        // appears as used just now however long the service has run.
        authed("GET", "/api/v1/account/sessions", [this](const Request &) {
            QJsonArray list;
            for (const Session &s : m_sessions)
                list.append(QJsonObject{{"id", s.id},
                                        {"client", s.client},
                                        {"user_agent", s.agent},
                                        {"ip", s.ip},
                                        {"last_used_at", nowWithFractions(s.idleSeconds)},
                                        {"current", s.id == "current"}});
            return Reply::json({{"sessions", list}});
        });
        // Both providers are listed whether or not they have a key. A stored key is never sent
        // back whole: "last4" appears only when one is configured, and withId() takes no key under
        // 8 characters, so at most half of it shows.
        authed("GET", "/api/v1/account/keys", [this](const Request &) {
            QJsonObject keys;
            for (const QString &id : {QStringLiteral("openai"), QStringLiteral("gemini")}) {
                QJsonObject entry{{"configured", m_keys.contains(id)}};
                if (m_keys.contains(id)) entry.insert("last4", m_keys.value(id).right(4));
                keys.insert(id, entry);
            }
            return Reply::json({{"keys", keys}});
        });
        // Each default must also stand in the list it belongs to, so keep the two together when
        // changing a model name.
        authed("GET", "/api/v1/ai/models", [](const Request &) {
            const QJsonObject openai{
                {"provider", "openai"},
                {"available", true},
                {"answer", QJsonArray{"gpt-6.2-sol", "gpt-5-mini"}},
                {"transcribe", QJsonArray{"gpt-4o-transcribe", "gpt-4o-mini-transcribe"}},
                {"default_answer", "gpt-6.2-sol"},
                {"default_transcribe", "gpt-4o-transcribe"}};
            const QJsonObject gemini{{"provider", "gemini"},
                                     {"available", true},
                                     {"answer", QJsonArray{"gemini-3-pro", "gemini-3-flash"}},
                                     {"transcribe", QJsonArray{"gemini-3-flash"}},
                                     {"default_answer", "gemini-3-pro"},
                                     {"default_transcribe", "gemini-3-flash"}};
            return Reply::json({{"providers", QJsonArray{openai, gemini}}});
        });
        // A requested pace applies to one ordinary answer. Requests with a kind header, such as
        // "translate" or "check", run at normal pace and leave m_nextAnswer for the question it
        // was meant for.
        authed("POST", "/api/v1/ai/chat", [this](const Request &r) {
            Reply reply = chat(r, r.header("x-pevrix-kind").isEmpty() ? m_nextAnswer : Pace::Normal);
            if (r.header("x-pevrix-kind").isEmpty()) m_nextAnswer = Pace::Normal;
            return reply;
        });
        // Registered without authed(), so a test driver can call it without a token. The last mode
        // sent before a chat wins, and an unknown mode leaves the earlier choice in place.
        m_service.route("POST", "/dev/next-answer", [this](const Request &r) {
            const QString mode = r.json().value("mode").toString();
            if (mode == "slow")
                m_nextAnswer = Pace::Slow;
            else if (mode == "stall")
                m_nextAnswer = Pace::Stall;
            else if (mode == "held")
                m_nextAnswer = Pace::Held;
            else if (mode == "normal")
                m_nextAnswer = Pace::Normal;
            else
                return Reply::error(400, "invalid_mode", "Send \"slow\", \"stall\", \"held\" or \"normal\".");
            return Reply::empty();
        });
        m_service.route("POST", "/dev/release", [this](const Request &) {
            // Read before the release, so the reply tells how many answers were waiting.
            const int held = m_service.held();
            m_service.releaseHeld();
            return Reply::json({{"released", held}});
        });
        authed("POST", "/api/v1/ai/transcribe", [this](const Request &r) { return transcribe(r); });
        // The reply is built once, here. The build macro is a string and becomes a number; text
        // that is no number would be reported as build 0.
        m_service.route("GET", "/api/v1/app/version",
                        Reply::json({{"build", QString(PEVRIX_DEV_BUILD).toInt()},
                                     {"version", PEVRIX_DEV_VERSION},
                                     {"notes", "You are up to date."}}));
        // These pages need no sign-in. `page + 1` skips the leading slash, so "/terms" is named as
        // "terms" in the text.
        for (const char *page : {"/terms", "/privacy", "/account"})
            m_service.route("GET", page,
                            Reply::raw(200,
                                       "<h1>Pevrix development service</h1><p>This page stands in for " +
                                           QByteArray(page + 1) + ".</p>",
                                       "text/html"));
        // Routes with an id in the path.
        m_service.fallback([this](const Request &r) { return withId(r); });
    }

    QUrl base() const { return m_service.base(); }

private:
    // The pace reaches chat() as a value: Slow adds words and widens the spacing, Stall ends the
    // pieces halfway, and Held puts a hold before the first one.
    enum class Pace { Normal, Slow, Stall, Held };

    struct Session {
        QString id, client, agent, ip;
        qint64 idleSeconds;
    };

    QJsonObject user() const { return {{"email", m_email}, {"name", m_name}}; }

    // One line per request: what it asked, never the picture or the sound itself.
    void record(const Request &r) {
        QJsonObject line{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                         {"method", QString::fromLatin1(r.method)},
                         {"path", QString::fromLatin1(r.path)}};
        // The key is left out for ordinary requests, so a reader of the log tells them by its
        // absence.
        if (const QByteArray kind = r.header("x-pevrix-kind"); !kind.isEmpty())
            line.insert("kind", QString::fromUtf8(kind));
        if (r.path == "/api/v1/ai/chat") {
            const QJsonObject body = r.json();
            QJsonArray messages;
            bool screenshot = false;
            for (const QJsonValue &m : body.value("messages").toArray()) {
                const QJsonValue content = m.toObject().value("content");
                // Content is either a string or a list of parts. toString() gives nothing for a
                // list and toArray() nothing for a string, so both forms pass through the same
                // lines. With several text parts the last one is logged.
                QString text = content.toString();
                for (const QJsonValue &part : content.toArray()) {
                    const QJsonObject o = part.toObject();
                    if (o.value("type") == "text") text = o.value("text").toString();
                    if (o.value("type") == "image_url") screenshot = true;
                }
                messages.append(QJsonObject{{"role", m.toObject().value("role")}, {"text", text}});
            }
            line.insert("messages", messages);
            // True when any message of the request carried a picture, not just the last.
            line.insert("screenshot", screenshot);
            // Tells only that an effort was given, not which.
            line.insert("reasoning", body.contains("reasoning_effort"));
            const QString user =
                messages.isEmpty() ? QString() : messages.last().toObject().value("text").toString();
            // Takes what stands between the marker lines of the last message:
            // "Text:\n<<<\nHello\n>>>" gives "Hello". Without an opening marker the result is
            // empty and the key is left out.
            const QString recognised =
                user.section(QStringLiteral("\n<<<\n"), 1).section(QStringLiteral("\n>>>"), 0, 0);
            if (!recognised.isEmpty()) line.insert("recognised", recognised);
        } else if (r.path == "/api/v1/ai/transcribe") {
            // The size of the whole multipart body, with its boundaries and other fields, not of
            // the sound alone.
            line.insert("bytes", r.body.size());
            // transcribe() raises m_clips before it makes its text, so the + 1 names the same
            // sentence as long as this hook runs before the handler. A refused upload gets no text
            // here, as it gets none there.
            if (validClip(r)) line.insert("text", transcription(m_clips + 1));
        }
        // Compact JSON escapes line breaks inside strings, so a request stays on one line whatever
        // its text holds.
        m_record.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        // Lets another process read the line while the service is still running.
        m_record.flush();
    }

    bool authorised(const Request &r) const {
        return r.header("authorization") == "Bearer " + m_service.issuedToken.toUtf8();
    }

    // Wraps the handler in a token check, so it runs only for a signed-in client. The token is
    // read at each request, not at registration.
    void authed(const QByteArray &method, const QByteArray &path, FakeService::Handler handler) {
        m_service.route(method, path, [this, handler](const Request &r) {
            if (!authorised(r)) return Reply::error(401, "unauthorized", "Sign in to continue.");
            return handler(r);
        });
    }

    Reply withId(const Request &r) {
        // The closing slash keeps the plain lists out: "/api/v1/account/keys" does not start with
        // the first prefix.
        static const QByteArray keys = "/api/v1/account/keys/", sessions = "/api/v1/account/sessions/";
        const bool isKey = r.path.startsWith(keys), isSession = r.path.startsWith(sessions);
        // Unknown paths answer 404 before the token is looked at; a path with a known prefix needs
        // the token first.
        if (!isKey && !isSession) return Reply::error(404, "not_found", "No such route.");
        if (!authorised(r)) return Reply::error(401, "unauthorized", "Sign in to continue.");
        // Ids arrive percent-encoded: "laptop%2D2" becomes "laptop-2" and so matches the stored
        // session.
        const QString id = QUrl::fromPercentEncoding(r.path.mid(isKey ? keys.size() : sessions.size()));
        if (isSession && r.method == "DELETE") {
            // An id that is not in the list removes nothing and still gets the empty success, so a
            // repeated delete does no harm.
            m_sessions.removeIf([&](const Session &s) { return s.id == id; });
            return Reply::empty();
        }
        // Tested before the method, so an unknown provider answers 404 to each of them and m_keys
        // only ever holds the two ids the key list shows.
        if (isKey && id != "openai" && id != "gemini")
            return Reply::error(404, "unknown_provider", "Unknown provider.");
        if (isKey && r.method == "PUT") {
            const QString key = r.json().value("api_key").toString();
            if (key.size() < 8) return Reply::error(422, "invalid_key", "That key looks too short.");
            // Replaces a key stored earlier for the same provider.
            m_keys.insert(id, key);
            return Reply::empty();
        }
        if (isKey && r.method == "DELETE") {
            m_keys.remove(id);
            return Reply::empty();
        }
        // Reached by a known provider with a method other than PUT or DELETE, and by a session
        // path with one other than DELETE.
        return Reply::error(405, "method_not_allowed", "Method not allowed.");
    }

    // Used by both record() and transcribe(), so the log and the answer agree on which uploads
    // count as clips. A body that cannot be read, a missing file or an empty model fails.
    static bool validClip(const Request &r) {
        const auto fields = MultipartFields::read(r.header("content-type"), r.body);
        return fields && fields->has("file") && !fields->text("model").isEmpty();
    }

    // The text of the n-th clip (from 1): the next sentence of a fixed list, naming the clip's
    // number, so every clip of a session becomes its own line (no two alike within the repeat
    // filter's half minute).
    static QString transcription(int n) {
        static const char *const sentences[] = {"Thanks for joining, let's start with the project timeline.",
                                                "The design review moved to Thursday afternoon.",
                                                "Could you share the latest budget numbers with the team?",
                                                "We still need a decision on the vendor contract.",
                                                "Marketing wants the launch date confirmed by Friday.",
                                                "I can take the action item for the customer survey.",
                                                "What is blocking the data migration right now?",
                                                "Testing found two issues in the checkout flow.",
                                                "Let's schedule a follow-up call next Monday morning.",
                                                "The new hire starts on the support team next week.",
                                                "Please send the meeting notes to everyone afterwards.",
                                                "That covers everything on today's agenda, thank you."};
        // Taken from the array, so a sentence can be added without another change.
        constexpr int count = int(sizeof sentences / sizeof *sentences);
        // n must be at least 1. Clip 12 takes the last sentence and clip 13 the first again, told
        // apart by the number in front.
        return QStringLiteral("Clip %1: ").arg(n) + QString::fromUtf8(sentences[(n - 1) % count]);
    }

    Reply transcribe(const Request &r) {
        if (!validClip(r))
            return Reply::error(400, "invalid_upload", "Send the clip as \"file\" with a \"model\".");
        // Raised only after the check, so a refused upload leaves no gap in the numbering.
        ++m_clips;
        return Reply::json({{"text", transcription(m_clips)}});
    }

    // Streams a short answer word by word, as server-sent events. A question on screen asked
    // strictly (with a reasoning effort) gets the Answer layout, and its second opinion (kind
    // "check") the matching line, so the double check can be seen.
    static Reply chat(const Request &r, Pace pace) {
        // Ends as the last text found in any message, whatever its role; a picture part does not
        // clear it.
        QString question;
        for (const QJsonValue &m : r.json().value("messages").toArray()) {
            const QJsonValue content = m.toObject().value("content");
            if (content.isString()) question = content.toString();
            for (const QJsonValue &part : content.toArray())
                if (part.toObject().value("type") == "text")
                    question = part.toObject().value("text").toString();
        }
        // The answer when no branch below applies. The question is cut to 200 characters to keep
        // the stream short.
        QString answer =
            QStringLiteral("**Development service.** You asked: ") + question.left(200) +
            QStringLiteral("\n\nThis answer streams in small pieces so you can watch it arrive.");
        const QJsonArray messages = r.json().value("messages").toArray();
        // Only a first message with plain string content counts; a list of parts gives an empty
        // string.
        const QString system =
            messages.isEmpty() ? QString() : messages.first().toObject().value("content").toString();
        // The name is cut out step by step: "Translate the user's text into German written
        // plainly. Keep names." gives "German written plainly", then "German", and the text
        // "Hello" is answered as "[German] Hello".
        if (r.header("x-pevrix-kind") == "translate") {
            // "Translate the user's text into <language>…": the language in brackets, then the text.
            const QString language = system.section(QStringLiteral(" into "), 1)
                                         .section(u'.', 0, 0)
                                         .section(QStringLiteral(" written"), 0, 0);
            answer = u'[' + language + QStringLiteral("] ") + question;
        } else if (question.startsWith(QStringLiteral("Write meeting notes for this transcript"))) {
            // Counts line breaks plus one: "A\nB" gives 2. An empty transcript still counts as 1.
            const qsizetype lines = question.section(QStringLiteral("Transcript:\n"), 1).count(u'\n') + 1;
            answer =
                QStringLiteral("Development meeting notes\n## Key takeaways\n- The **transcript** had %1 "
                               "lines.\n## Decisions\n- Keep the development service.\n## Action items\n- "
                               "Try a real account (you).")
                    .arg(lines);
        } else if (r.header("x-pevrix-kind") == "check") {
            answer = QStringLiteral("ANSWER: Development answer");
        } else if (r.json().contains("reasoning_effort")) {
            // Takes the first line after the last "Request: ". Without that label the whole
            // question is used, again only its first line.
            const QString request = question.section(QStringLiteral("Request: "), -1).section(u'\n', 0, 0);
            answer =
                QStringLiteral("**Question:** ") + request.left(200) +
                QStringLiteral("\n\n**Answer:** Development answer\n\n**Why:**\n- The development service "
                               "gives this answer to every question on screen.");
        }
        // Splits at spaces only, so line breaks stay inside the pieces and the Markdown layout
        // survives. Each piece gets its space back when sent, and the joined text equals the
        // answer plus one space at the end.
        QStringList words = answer.split(' ');
        // Lengthens the answer by 200 words, "more1" to "more200", so there is time to act while
        // it is arriving.
        if (pace == Pace::Slow)
            for (int i = 1; i <= 200; ++i)
                words.append(QStringLiteral("more%1").arg(i));
        Reply reply = Reply::events();
        if (pace == Pace::Held) {
            // One wide first piece, easy to see arrive on screen.
            words.prepend(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMM\n\n"));
            // Has to come before the first event is added, as the wait belongs ahead of the first
            // piece.
            reply.hold();
        }
        for (qsizetype i = 0; i < words.size(); ++i) {
            // Of 10 words the first 5 are sent. Returning here also skips "[DONE]", so the client
            // sees an answer that neither goes on nor ends.
            if (pace == Pace::Stall && i == words.size() / 2) return reply.stall();
            // The chunk shape of a streamed chat completion: the client reads
            // choices[0].delta.content and joins the pieces.
            const QJsonObject delta{
                {"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", words[i] + ' '}}}}}}};
            reply.event(QJsonDocument(delta).toJson(QJsonDocument::Compact), pace == Pace::Slow ? 150 : 40);
        }
        // Marks the regular end, which a client can tell from a stream that merely stopped.
        return reply.event("[DONE]");
    }

    FakeService m_service;
    QFile m_record;
    // Holds for one ordinary chat request, then goes back to Normal.
    Pace m_nextAnswer = Pace::Normal;
    // Clips accepted so far; the first is number 1.
    int m_clips = 0;
    QString m_email = QStringLiteral("dev@example.com");
    QString m_name = QStringLiteral("Dev User");
    QList<Session> m_sessions;
    QMap<QString, QString> m_keys;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    quint16 port = 8765;
    // Index 0 is the program itself, so a match has to be above it; -1 means absent. An option
    // that comes last without a value is ignored and the default stays.
    const qsizetype at = args.indexOf("--port");
    // Text that is no number becomes 0, which picks a free port.
    if (at > 0 && at + 1 < args.size()) port = quint16(args[at + 1].toUInt());
    const qsizetype recordAt = args.indexOf("--record");
    DevService service(port, recordAt > 0 && recordAt + 1 < args.size() ? args[recordAt + 1] : QString());
    // Prints the address the service reports, not the port asked for, since 0 leaves the choice
    // open until it listens.
    std::printf(
        "pevrix-dev-service on %s\nPut \"apiBase\": \"%s\" into $XDG_CONFIG_HOME/Pevrix/preferences.json.\n",
        qPrintable(service.base().toString()), qPrintable(service.base().toString()));
    // Output to a pipe is held back in a buffer, and a program waiting to read the address would
    // otherwise not get it while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
