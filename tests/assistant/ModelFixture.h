/*
 * Test support for driving an assistant model without a real screen, clock or chat service. A
 * fixture routes chat requests to a fake service, which answers from one of two reply queues
 * chosen by a request header and falls back to a fixed answer when that queue is empty. Screen
 * captures come from a scripted source that can finish at once or be held. Tests fill the queues
 * and the script first, then make the model, then ask. The helpers at file level turn requests and
 * messages into the same string form, so that whole conversations can be compared.
 */
#pragma once

#include "AssistantModelPeer.h"
#include "FakeClock.h"
#include "ServiceFixture.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "assistant/SessionRun.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSignalSpy>
#include <QStringList>
#include <QTimeZone>
#include <memory>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace pevrix {

namespace test {

// Pictures handed out in order ("picture-1", "picture-2", …, unless scripted), each with its own
// screen text. Held captures finish when the test says so, in any order.
class ScriptedScreen : public ScreenSource {
public:
    // The result is chosen when the capture is asked for, not when it finishes, so held captures
    // keep their pictures whatever order they finish in.
    QFuture<ScreenshotResult> capture(int maxSide) override {
        maxSides.append(maxSide);
        // Counts scripted captures too: with one scripted failure, the second capture is picture
        // 2, not picture 1.
        const int n = int(captures.size()) + 1;
        const ScreenshotResult result = script.isEmpty() ? picture(n) : script.takeFirst();
        // A text the test set beforehand for this picture is kept; a failed capture gets none.
        if (result.ok() && !texts.contains(result.jpegBase64)) texts.insert(result.jpegBase64, textOf(n));
        // QPromise can only be moved, so a shared pointer lets the list entry be copied and this
        // function still use the promise.
        auto promise = std::make_shared<QPromise<ScreenshotResult>>();
        promise->start();
        captures.append({promise, result});
        // Must follow the append, because finish() looks the capture up by index. Unless held, the
        // future is already finished when the caller gets it.
        if (!holdCaptures) finish(n - 1);
        return promise->future();
    }
    // Always ready at once, even while captures are held. A picture without an entry in the table
    // gives an empty text.
    QFuture<QString> recognize(const ScreenshotResult &shot, int limit) override {
        recognized.append(shot.jpegBase64);
        limits.append(limit);
        return QtFuture::makeReadyFuture(texts.value(shot.jpegBase64));
    }

    // Finishes the capture with this index (0 is the first).
    void finish(int index) {
        Capture &c = captures[index];
        // A second call does nothing, so a test may finish a capture that was not held.
        if (c.done) return;
        c.done = true;
        c.promise->addResult(c.result);
        c.promise->finish();
    }

    static QByteArray pictureBytes(int n) { return "picture-" + QByteArray::number(n); }
    // The key that links a picture to its text: picture 1 is "picture-1", in base64
    // "cGljdHVyZS0x".
    static QString pictureBase64(int n) { return QString::fromLatin1(pictureBytes(n).toBase64()); }
    static ScreenshotResult picture(int n) {
        ScreenshotResult shot;
        shot.jpegBase64 = pictureBase64(n);
        return shot;
    }
    static ScreenshotResult failure(CaptureError error) {
        ScreenshotResult shot;
        shot.error = error;
        return shot;
    }
    static ScreenshotResult grabFailure(const QString &text) {
        ScreenshotResult shot;
        shot.grabFailure = text;
        return shot;
    }
    // The number makes each text different, so a test can tell which picture a request was built
    // from.
    static QString textOf(int n) {
        return QStringLiteral("Which planet is red?\nA. Venus\nB. Mars (%1)").arg(n);
    }

    struct Capture {
        std::shared_ptr<QPromise<ScreenshotResult>> promise;
        ScreenshotResult result;
        bool done = false;
    };
    // Used up from the front; when it is empty, numbered pictures follow.
    QList<ScreenshotResult> script;
    bool holdCaptures = false;
    QList<Capture> captures;
    QHash<QString, QString> texts; // base64 picture → its text
    QStringList recognized;
    QList<int> maxSides, limits;
};

// Chat request bodies as the engine's own records, for comparing whole message lists.
inline QStringList messagesOf(const FakeService::Request &request) {
    QStringList list;
    for (const QJsonValue &v : request.json().value("messages").toArray()) {
        const QJsonObject m = v.toObject();
        // The dash stands for no image, as in the overload for ChatMessage; both must use the same
        // mark for their lists to compare equal.
        QString text, image = "-";
        const QJsonValue content = m.value("content");
        if (content.isString()) text = content.toString();
        // Plain string content makes an empty array here, so the loop only matters for content
        // sent in parts. Of several text parts the last one wins.
        for (const QJsonValue &part : content.toArray()) {
            const QJsonObject p = part.toObject();
            if (p.value("type") == "text") text = p.value("text").toString();
            // Drops the data URL prefix and leaves the bare base64 that ChatMessage holds.
            if (p.value("type") == "image_url")
                image =
                    p.value("image_url").toObject().value("url").toString().remove("data:image/jpeg;base64,");
        }
        list << m.value("role").toString() + " | " + text + " | " + image;
    }
    return list;
}
inline QStringList messagesOf(const QList<ChatMessage> &messages) {
    QStringList list;
    for (const ChatMessage &m : messages)
        list << m.role + " | " + m.text + " | " + m.imageBase64.value_or("-");
    return list;
}

// The JSON of one streamed event: for "Mars" it is {"choices":[{"delta":{"content":"Mars"}}]}.
inline QByteArray piece(const QString &text) {
    return QJsonDocument(
               QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}})
        .toJson(QJsonDocument::Compact);
}
// A whole streamed answer: one event per piece, then the end.
inline FakeService::Reply answerOf(const QStringList &pieces) {
    FakeService::Reply reply = FakeService::Reply::events();
    for (const QString &p : pieces)
        reply.event(piece(p));
    return reply.event("[DONE]");
}

// A temporary home with a fake service ("apiBase"), its stores, a fake clock, a scripted screen
// and a model made on demand. Chat requests are answered from two queues: answers and checks.
class ModelFixture : public ServiceTest {
protected:
    ModelFixture() {
        // Only the "check" kind uses the queue of checks. Every other kind, translations included,
        // takes from answerReplies, so tests must queue those replies in the order the requests
        // will arrive.
        service.route("POST", "/api/v1/ai/chat", [this](const FakeService::Request &r) {
            if (r.header("x-pevrix-kind") == "check")
                return checkReplies.isEmpty() ? answerOf({"ANSWER: Mars"}) : checkReplies.takeFirst();
            return answerReplies.isEmpty() ? answerOf({"**Answer:** Mars", "\n\n**Why:**\n- It is red."})
                                           : answerReplies.takeFirst();
        });
    }

    AppSettings settings() { return AppSettings(prefs); }
    // Virtual so that a derived fixture can hand the model another screen.
    virtual ScreenSource &screenSource() { return screen; }
    AssistantModel::Services services() { return {prefs, sessions, modes, clock, screenSource(), api}; }

    // A model of a signed-in user (unless a test signed out first).
    AssistantModel &makeModel(bool signIn = true) {
        // An account the test has already signed in is kept.
        if (signIn && !account) signedIn();
        // A second call replaces the model, and references to the earlier one are then dangling.
        model = std::make_unique<AssistantModel>(services());
        // Connected after construction, so events raised in the constructor are not recorded.
        model->onEvent = [this](const QString &name) { events << name; };
        return *model;
    }

    // Asks and waits for the answer's end.
    bool askAndWait(const QString &question) {
        model->ask(question);
        // Needs makeModel() first. The condition also holds at once if the question was never
        // taken up, so tests check the answer as well.
        return waitFor([&] { return !model->isBusy(); }, 10000);
    }

    QList<FakeService::Request> chats(bool check) const {
        QList<FakeService::Request> found;
        // With check false this returns every request that is not a check, not just answers to
        // questions.
        for (const auto &r : service.requests("POST", "/api/v1/ai/chat"))
            if ((r.header("x-pevrix-kind") == "check") == check) found.append(r);
        return found;
    }
    QList<FakeService::Request> answers() const { return chats(false); }
    QList<FakeService::Request> checks() const { return chats(true); }

    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    test::FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC)};
    ScriptedScreen screen;
    QList<FakeService::Reply> answerReplies, checkReplies;
    // Declared after the stores, the clock and the screen, so it is destroyed before them.
    std::unique_ptr<AssistantModel> model;
    QStringList events;
};

} // namespace test
} // namespace pevrix
