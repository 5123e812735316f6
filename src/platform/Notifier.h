#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

class QDBusPendingCallWatcher;

namespace pevrix {

// The clock reminders are kept by. The wall clock can jump (a resume, a time change); the
// monotonic one never does, so comparing them tells when it did. Tests inject their own.
class ReminderClock {
public:
    virtual ~ReminderClock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monotonicMs() const = 0;
    // Calls `fn` once on the GUI thread after `delayMs` (negative counts as 0), unless cancelled
    // or `context` is gone first. Handles are never 0.
    virtual quint64 callAfter(qint64 delayMs, QObject *context, std::function<void()> fn) = 0;
    virtual void cancel(quint64 handle) = 0;

    static ReminderClock &system();
};

// Local notifications over org.freedesktop.Notifications. Requests wait in our own schedule
// until their time (they show only while the program runs); a request added under a pending
// identifier replaces it, and one shown under an identifier still on screen replaces that one.
class Notifier : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString identifier;
        QString title; // plain text
        QString body;
        QVariantMap userInfo;
        QString actionKey; // a button besides the tap on the body; empty: none
        QString actionLabel;
    };

    explicit Notifier(ReminderClock &clock, QDBusConnection bus = QDBusConnection::sessionBus(),
                      QObject *parent = nullptr);
    ~Notifier() override;

    // Authorised means the notification service has an owner on the session bus. Answers on
    // the GUI thread while `context` lives.
    void requestAuthorization(QObject *context, std::function<void(bool granted)> done);

    void add(const Request &request, const QDateTime &fireAt);
    // Shows it at once and waits up to `timeoutMs` for the server to take it: the program is
    // ending and no event loop is left to deliver an answer. False when it was not taken.
    bool showNow(const Request &request, int timeoutMs);
    QStringList pendingIdentifiers() const;
    void removePending(const QStringList &identifiers);

signals:
    // A tap (the body or the action) on a notification this object showed. Any number of
    // listeners may hear it.
    void tapped(const QString &identifier, const QVariantMap &userInfo);

private slots:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Shown {
        QString identifier;
        QVariantMap userInfo;
    };
    void show(const Request &request);
    QDBusMessage notifyCall(const Request &request, uint replaces) const;

    ReminderClock &m_clock;
    QDBusConnection m_bus;
    std::map<QString, std::pair<quint64, Request>> m_pending; // by identifier: timer handle, request
    QHash<uint, Shown> m_shown;                               // by the server's id: only ids we were given
};

// The title as it goes out: plain text on one line.
QString notificationTitle(const QString &title);

} // namespace pevrix
