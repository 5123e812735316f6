/*
 * Hosts a real overlay view on a real model, with a fake chat service, clock and screen source, so
 * tests can drive widgets and look at pixels. A test calls makeModel first if it needs state in
 * place before the view exists; otherwise makeView makes the model, shows the view and settles it.
 * The view's height reports come back through a callback that queues a resize, and settle runs the
 * event loop until both heights agree. After changing the model or the view, a test settles before
 * it reads widgets; picture does so itself.
 */
#pragma once

#include "../assistant/AssistantModelPeer.h"
#include "FakeClock.h"
#include "OverlayDesktop.h"
#include "RenderHarness.h"
#include "ServiceFixture.h"
#include "WaitFor.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "capture/CalendarService.h"
#include "capture/ScreenCapture.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Instant.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPromise>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so this must sit in QString's own
// namespace, the global one; inside pevrix a failed comparison wouldn't use it.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace pevrix {
namespace test {

// A JPEG of `size` filled with one colour.
inline QByteArray jpeg(QSize size = {40, 30}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Every capture gives one small picture at once.
class OnePicture : public ScreenSource {
public:
    QFuture<ScreenshotResult> capture(int) override {
        ScreenshotResult shot;
        shot.jpegBase64 = QString::fromLatin1(jpeg().toBase64());
        return QtFuture::makeReadyFuture(shot);
    }
    QFuture<QString> recognize(const ScreenshotResult &, int) override {
        return QtFuture::makeReadyFuture(QString());
    }
};

inline TranscriptLine line(const QString &speaker, const QString &text,
                           std::optional<QString> translation = std::nullopt) {
    // Lines share one time, 25 minutes before the fixture's clock, so only the fresh id tells two
    // of them apart.
    return {QUuid::createUuid(), speaker, text, QDateTime(QDate(2026, 3, 14), QTime(9, 5), Qt::UTC),
            translation};
}

// A temporary home with the fake service, the stores, a real model and the overlay view hosted
// the way the panel hosts it: off screen, 621 wide, resized to every height it reports.
class OverlayTest : public ServiceTest {
protected:
    OverlayTest() {
        Instant::setEnabled(true);
        // The handler reads `replies` when a request comes in, so a test can queue answers after
        // the view is built. With one reply queued, the first ask takes it and the second gets
        // Mars.
        service.route("POST", "/api/v1/ai/chat", [this](const FakeService::Request &) {
            return replies.isEmpty() ? chatAnswer({"**Answer:** Mars"}) : replies.takeFirst();
        });
        prefs.setBool(QStringLiteral("includeScreenshot"), false);
    }
    ~OverlayTest() override {
        // Members declared after `view`, such as `heights` and `menus`, would be destroyed before
        // it, yet its callbacks append to them. Resetting here, view before model, happens while
        // they all still exist.
        view.reset();
        model.reset();
    }

    AssistantModel &makeModel(bool signIn = true) {
        if (signIn && !account) signedIn();
        // A second call destroys the model that an existing view was built on, so the model has to
        // come first.
        model = std::make_unique<AssistantModel>(
            AssistantModel::Services{prefs, sessions, modes, clock, screen, api});
        return *model;
    }

    // `onScreen`: a real always-on-top tool window, as the panel is, instead of an offscreen one.
    OverlayView &makeView(bool signIn = true, bool onScreen = false) {
        // `signIn` counts only when there is no model yet.
        if (!model) makeModel(signIn);
        view = std::make_unique<OverlayView>(
            *model, layout, sessions, calendar, desktop.pieces(), [this](qreal h) {
                heights.append(h);
                // The panel resizes on its next turn.
                QMetaObject::invokeMethod(
                    &context,
                    [this, h] {
                        // This runs a turn later, when the view may be gone. Rounding up keeps a
                        // fractional height from cutting off the last row: 93.2 becomes 94.
                        if (view && h > 10) view->resize(OverlayView::width, int(std::ceil(h)));
                    },
                    Qt::QueuedConnection);
            });
        view->popMenu = [this](const QList<OverlayView::MenuItem> &items) { menus.append(items); };
        if (onScreen)
            view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        else
            view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setAttribute(Qt::WA_TranslucentBackground);
        view->resize(OverlayView::width, 94);
        view->show();
        settle();
        return *view;
    }

    // Lets the view sync and the "panel" follow its height.
    void settle() {
        // One pass can queue work for the next: a sync reports a height, and the report queues a
        // resize.
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        waitFor([this] { return view->height() == view->reportedHeight(); }, 2000);
        QApplication::processEvents();
    }

    QImage picture(const QString &name) {
        settle();
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage shown(image.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(backdrop());
        // The unnamed painter ends with this statement, so `shown` is free again before it is kept
        // and returned.
        QPainter(&shown).drawImage(0, 0, image);
        keep(shown, name);
        return shown;
    }

    QList<FakeService::Request> chats() const { return service.requests("POST", "/api/v1/ai/chat"); }
    static QString requestText(const FakeService::Request &r) {
        // The content is either a plain string or a list of parts, of which the first text part
        // counts. The request must hold at least one message.
        const QJsonArray messages = r.json().value("messages").toArray();
        const QJsonValue content = messages.last().toObject().value("content");
        if (content.isString()) return content.toString();
        for (const QJsonValue &part : content.toArray())
            if (part.toObject().value("type") == "text") return part.toObject().value("text").toString();
        return {};
    }

    // Order matters: members are built from those above them, as `calendar` is from `files`,
    // `notifier` and `clock`.
    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC)};
    OnePicture screen;
    CalendarFiles files{paths};
    Notifier notifier{clock};
    CalendarService calendar{files, notifier, clock, opener, prefs};
    OverlayLayout layout;
    OverlayDesktop desktop{prefs};
    std::unique_ptr<AssistantModel> model;
    std::unique_ptr<OverlayView> view;
    QList<FakeService::Reply> replies;
    QList<qreal> heights;
    QList<QList<OverlayView::MenuItem>> menus;
};

} // namespace test
} // namespace pevrix
