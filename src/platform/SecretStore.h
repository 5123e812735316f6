#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pevrix {

// Where the program keeps a secret (the sign-in token): the desktop's Secret Service, or memory
// when none answers. Every operation is asynchronous and ends with a call of `done` on the GUI
// thread while `context` is alive; none blocks the caller.
class SecretStore {
public:
    enum class Availability { Unknown, Available, Unavailable };

    // What a read found: `answered` false when the store could not be asked (no service, time-out).
    struct Lookup {
        bool answered = false;
        std::optional<QByteArray> secret;
    };

    virtual ~SecretStore() = default;

    virtual Availability availability() const = 0;
    virtual void read(const QString &account, QObject *context, std::function<void(const Lookup &)> done) = 0;
    // `done(true)` once the store confirmed it holds the secret.
    virtual void write(const QString &account, const QByteArray &secret, QObject *context,
                       std::function<void(bool stored)> done) = 0;
    virtual void remove(const QString &account, QObject *context, std::function<void(bool removed)> done) = 0;
};

class Paths;

// The Secret Service through libsecret, its items kept apart per profile (the config folder of
// the Paths it is made over). Availability is probed at construction without
// waiting. A call that gets no answer within its time-out (an unlock prompt nobody answered yet)
// fails alone; the store is given up, and every later call fails at once, only when no Secret
// Service is on the bus.
class SystemSecretStore : public SecretStore {
public:
    // The time-out of the calls started from now on.
    virtual void setTimeout(std::chrono::milliseconds timeout) = 0;
};
std::unique_ptr<SystemSecretStore>
makeSystemSecretStore(const Paths &paths, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                      std::chrono::milliseconds probeTimeout = std::chrono::seconds(5));

// Secrets held in memory for this run only; also stands in for a store that is missing.
class MemorySecretStore : public SecretStore {
public:
    explicit MemorySecretStore(bool available = true)
        : m_available(available) {}

    void setAvailable(bool on) { m_available = on; }
    std::optional<QByteArray> peek(const QString &account) const;

    Availability availability() const override;
    void read(const QString &account, QObject *context, std::function<void(const Lookup &)> done) override;
    void write(const QString &account, const QByteArray &secret, QObject *context,
               std::function<void(bool)> done) override;
    void remove(const QString &account, QObject *context, std::function<void(bool)> done) override;

private:
    bool m_available;
    QMap<QString, QByteArray> m_secrets;
};

} // namespace pevrix
