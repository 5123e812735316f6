// The Secret Service through libsecret's asynchronous calls. GLib's callbacks are dispatched by
// Qt's GLib event loop; under another event dispatcher a timer drives GLib's default context
// while calls are pending.
#include "SecretStore.h"

#include "Paths.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#undef signals // GLib uses the word as a name
#include <libsecret/secret.h>

namespace pevrix {

namespace {

const SecretSchema *schema() {
    static const SecretSchema s = {"app.pevrix.overlay.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SecretSchemaAttributeType(0)}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// A profile is its config folder: two profiles (the user's own, a private one) never share an item.
QByteArray profileKey(const Paths &paths) {
    return QDir::cleanPath(QDir(paths.configHome()).absolutePath()).toUtf8();
}

// Errors that say no Secret Service is on the bus: the bus can't be reached, or nothing owns
// the service's name and nothing could be started to own it. Any other error (a time-out, a
// refused item, a dismissed prompt) concerns its own call only.
bool noService(const GError *error) {
    if (error->domain == G_IO_ERROR)
        return error->code != G_IO_ERROR_CANCELLED && error->code != G_IO_ERROR_TIMED_OUT;
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        return true;
    default:
        return false;
    }
}

// Shared by the store and its calls in flight, so a call may outlive the store.
struct Call;
struct State {
    SecretStore::Availability availability = SecretStore::Availability::Unknown;
    QList<Call *> calls; // in flight
    QTimer *pump = nullptr;
};

// One libsecret call: its time-out and how its answer is handed over. A call that times out
// answers at once with `fail`; GLib's late answer then only frees it. No call is cancelled in
// GLib: the bus connection every call shares is made under the cancellable of whichever call
// asks for it first, and once that one is cancelled the connection fails each call waiting on it.
struct Call {
    std::shared_ptr<State> state;
    QTimer timer;
    bool answered = false;
    std::function<void(GAsyncResult *, GError **)> finish;
    std::function<void()> fail;

    Call(std::shared_ptr<State> s, std::chrono::milliseconds timeout)
        : state(std::move(s)) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { giveUp(); });
        timer.start(timeout);
        state->calls.append(this);
        if (state->calls.size() == 1 && state->pump) state->pump->start();
    }
    ~Call() {
        state->calls.removeOne(this);
        if (state->calls.isEmpty() && state->pump) state->pump->stop();
    }

    void giveUp() {
        if (answered) return;
        answered = true;
        timer.stop();
        if (fail) fail();
    }

    static void ready(GObject *, GAsyncResult *result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call *>(data));
        if (call->answered) return;
        call->answered = true;
        call->timer.stop();
        GError *error = nullptr;
        call->finish(result, &error);
        if (error) {
            if (noService(error)) call->state->availability = SecretStore::Availability::Unavailable;
            g_error_free(error);
        } else {
            call->state->availability = SecretStore::Availability::Available;
        }
    }
};

template <typename F> void later(QObject *context, F call) {
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

class LinuxSecretStore : public SystemSecretStore {
public:
    LinuxSecretStore(const Paths &paths, std::chrono::milliseconds timeout,
                     std::chrono::milliseconds probeTimeout)
        : m_state(std::make_shared<State>())
        , m_profile(profileKey(paths))
        , m_timeout(timeout) {
        auto *dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
        if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
            m_state->pump = new QTimer(QCoreApplication::instance());
            m_state->pump->setInterval(10);
            QObject::connect(m_state->pump, &QTimer::timeout, [] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
            });
        }
        // Opening a session needs the service to answer; nothing waits for it.
        auto *call = new Call(m_state, probeTimeout);
        call->finish = [](GAsyncResult *result, GError **error) {
            if (SecretService *service = secret_service_get_finish(result, error)) g_object_unref(service);
        };
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, &Call::ready, call);
    }

    Availability availability() const override { return m_state->availability; }
    void setTimeout(std::chrono::milliseconds timeout) override { m_timeout = timeout; }

    void read(const QString &account, QObject *context, std::function<void(const Lookup &)> done) override {
        QPointer<QObject> target(context);
        if (unavailable(context, [done] { done(Lookup{}); })) return;
        auto *call = new Call(m_state, m_timeout);
        call->fail = [target, done] {
            if (target) later(target, [done] { done(Lookup{}); });
        };
        call->finish = [target, done](GAsyncResult *result, GError **error) {
            gchar *secret = secret_password_lookup_finish(result, error);
            Lookup lookup;
            lookup.answered = *error == nullptr;
            if (secret) {
                lookup.secret = QByteArray(secret);
                secret_password_free(secret);
            }
            if (target) later(target, [done, lookup] { done(lookup); });
        };
        secret_password_lookup(schema(), nullptr, &Call::ready, call, "account", account.toUtf8().constData(),
                               "profile", m_profile.constData(), nullptr);
    }

    void write(const QString &account, const QByteArray &secret, QObject *context,
               std::function<void(bool)> done) override {
        QPointer<QObject> target(context);
        if (unavailable(context, [done] { done(false); })) return;
        auto *call = new Call(m_state, m_timeout);
        call->fail = [target, done] {
            if (target) later(target, [done] { done(false); });
        };
        call->finish = [target, done](GAsyncResult *result, GError **error) {
            const bool stored = secret_password_store_finish(result, error);
            if (target) later(target, [done, stored] { done(stored); });
        };
        secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, "Pevrix sign-in", secret.constData(),
                              nullptr, &Call::ready, call, "account", account.toUtf8().constData(), "profile",
                              m_profile.constData(), nullptr);
    }

    void remove(const QString &account, QObject *context, std::function<void(bool)> done) override {
        QPointer<QObject> target(context);
        if (unavailable(context, [done] { done(false); })) return;
        auto *call = new Call(m_state, m_timeout);
        call->fail = [target, done] {
            if (target) later(target, [done] { done(false); });
        };
        call->finish = [target, done](GAsyncResult *result, GError **error) {
            secret_password_clear_finish(result, error);
            const bool removed = *error == nullptr;
            if (target) later(target, [done, removed] { done(removed); });
        };
        secret_password_clear(schema(), nullptr, &Call::ready, call, "account", account.toUtf8().constData(),
                              "profile", m_profile.constData(), nullptr);
    }

private:
    // A store known to be missing answers at once instead of waiting for a time-out.
    template <typename F> bool unavailable(QObject *context, F answer) {
        if (m_state->availability != Availability::Unavailable) return false;
        later(context, std::move(answer));
        return true;
    }

    std::shared_ptr<State> m_state;
    const QByteArray m_profile;
    std::chrono::milliseconds m_timeout;
};

} // namespace

std::unique_ptr<SystemSecretStore> makeSystemSecretStore(const Paths &paths,
                                                         std::chrono::milliseconds timeout,
                                                         std::chrono::milliseconds probeTimeout) {
    return std::make_unique<LinuxSecretStore>(paths, timeout, probeTimeout);
}

} // namespace pevrix
