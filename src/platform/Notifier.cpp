/*
 * Holds notification requests until their time, sends them to the desktop's notification server
 * over D-Bus and reports taps on them. A request waits in m_pending beside its timer handle; when
 * the timer fires it leaves that map and goes out through show(), and the id in the server's
 * answer becomes its key in m_shown. The server's signals carry just that id, so m_shown is what
 * turns a tap back into the caller's identifier and userInfo. showNow() goes past both maps.
 */
#include "Notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <limits>

namespace pevrix {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

class SystemClock : public ReminderClock {
public:
    SystemClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }

    quint64 callAfter(qint64 delayMs, QObject *context, std::function<void()> fn) override {
        const quint64 handle = ++m_last;
        arm(handle, std::max<qint64>(delayMs, 0), context, std::move(fn));
        return handle;
    }
    void cancel(quint64 handle) override {
        // The timer is a child of its context and may have gone with it; the QPointer is then null
        // and the delete does nothing.
        if (auto it = m_timers.find(handle); it != m_timers.end()) {
            delete it->second.data();
            m_timers.erase(it);
        }
    }

private:
    // QTimer counts in int milliseconds: longer waits go in steps.
    void arm(quint64 handle, qint64 delayMs, QObject *context, std::function<void()> fn) {
        // The longest step is 2147483647 ms, about 24.8 days. A wait of 30 days (2592000000 ms)
        // takes that step and then one of 444516353 ms, under the same handle, so cancel() works
        // during either.
        const qint64 step = std::min<qint64>(delayMs, std::numeric_limits<int>::max());
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        // Coarse timers may be off by 5%, which is hours over two days.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [=, this] {
            timer->deleteLater();
            // Erased before fn runs: a cancel() of this handle from within fn then finds nothing
            // and cannot delete the timer that is still emitting.
            m_timers.erase(handle);
            if (delayMs > step)
                arm(handle, delayMs - step, context, fn);
            else
                fn();
        });
        m_timers[handle] = timer;
        timer->start(int(step));
    }

    QElapsedTimer m_elapsed;
    quint64 m_last = 0;
    std::map<quint64, QPointer<QTimer>> m_timers;
};
} // namespace

ReminderClock &ReminderClock::system() {
    static SystemClock clock;
    return clock;
}

QString notificationTitle(const QString &title) {
    QString out;
    out.reserve(title.size());
    for (const QChar c : title)
        out += (c.category() == QChar::Other_Control) ? QChar(' ') : c;
    return out;
}

Notifier::Notifier(ReminderClock &clock, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_bus(std::move(bus)) {
    // Naming the service makes the bus library accept these signals only from its owner.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

Notifier::~Notifier() {
    // The callbacks hold a bare `this`, so none may stay with the clock, which outlives this
    // object.
    for (const auto &[identifier, entry] : m_pending)
        m_clock.cancel(entry.first);
}

void Notifier::requestAuthorization(QObject *context, std::function<void(bool)> done) {
    // Asks the bus itself, which answers without starting the service. An error counts as not
    // authorised.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kService;
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call), context);
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, context, [watch, done] {
        watch->deleteLater();
        const QDBusPendingReply<bool> reply = *watch;
        done(!reply.isError() && reply.value());
    });
}

void Notifier::add(const Request &request, const QDateTime &fireAt) {
    // Cancels the timer of an earlier request under this identifier; left running, it would find
    // the new entry and show it at the old time.
    removePending({request.identifier});
    const QString identifier = request.identifier;
    // The wait is worked out once, from the wall clock: a later jump of that clock does not move
    // it. A time already past gives a negative wait, which the clock takes as 0.
    const quint64 handle = m_clock.callAfter(m_clock.now().msecsTo(fireAt), this, [this, identifier] {
        auto it = m_pending.find(identifier);
        if (it == m_pending.end()) return;
        const Request due = it->second.second;
        m_pending.erase(it);
        show(due);
    });
    // Stored after callAfter() returns, so a clock must not call back from inside callAfter(): the
    // callback would find no entry and show nothing.
    m_pending[identifier] = {handle, request};
}

QStringList Notifier::pendingIdentifiers() const {
    QStringList ids;
    for (const auto &[identifier, entry] : m_pending)
        ids << identifier;
    return ids;
}

void Notifier::removePending(const QStringList &identifiers) {
    for (const QString &identifier : identifiers) {
        auto it = m_pending.find(identifier);
        if (it == m_pending.end()) continue;
        m_clock.cancel(it->second.first);
        m_pending.erase(it);
    }
}

void Notifier::show(const Request &request) {
    // 0 asks the server for a new notification; another id makes it replace that one.
    uint replaces = 0;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it->identifier == request.identifier) replaces = it.key();

    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(notifyCall(request, replaces)), this);
    const Shown shown{request.identifier, request.userInfo};
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, shown, replaces] {
        watch->deleteLater();
        const QDBusPendingReply<uint> reply = *watch;
        if (reply.isError()) return;
        // Removed before the insert, because a server that replaces a notification answers with
        // the same id; the other way round the new record would be lost.
        if (replaces != 0) m_shown.remove(replaces);
        m_shown.insert(reply.value(), shown);
    });
}

QDBusMessage Notifier::notifyCall(const Request &request, uint replaces) const {
    // The list goes in pairs of key and label. "default" is the tap on the notification itself, so
    // a request with an action key sends four strings and the label twice.
    QStringList actions{QStringLiteral("default"), request.actionLabel};
    if (!request.actionKey.isEmpty()) actions << request.actionKey << request.actionLabel;
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("app.pevrix.overlay")}};

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The summary is plain text to the server; the body, where markup may apply, is never
    // outside text.
    call << QStringLiteral("Pevrix") << replaces << QString() << notificationTitle(request.title)
         << request.body << actions << hints << int(-1);
    return call;
}

bool Notifier::showNow(const Request &request, int timeoutMs) {
    // The id in the reply is not recorded, so a tap on this notification is not reported.
    const QDBusMessage reply = m_bus.call(notifyCall(request, 0), QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void Notifier::actionInvoked(uint id, const QString &actionKey) {
    Q_UNUSED(actionKey);
    // Other programs' notifications share the server and its signals.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.cend()) return;
    // Copied, because a listener that runs an event loop could let notificationClosed() remove the
    // entry while its fields are in use.
    const Shown shown = *it;
    emit tapped(shown.identifier, shown.userInfo);
}

void Notifier::notificationClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    m_shown.remove(id);
}

} // namespace pevrix
