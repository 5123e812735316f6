#include "SecretStore.h"

#include <QCoreApplication>
#include <QPointer>

namespace pevrix {

namespace {
// Answers always arrive later, as the system store's do, so callers see one order.
template <typename F> void later(QObject *context, F call) {
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}
} // namespace

std::optional<QByteArray> MemorySecretStore::peek(const QString &account) const {
    const auto it = m_secrets.find(account);
    if (it == m_secrets.end()) return std::nullopt;
    return *it;
}

SecretStore::Availability MemorySecretStore::availability() const {
    return m_available ? Availability::Available : Availability::Unavailable;
}

void MemorySecretStore::read(const QString &account, QObject *context,
                             std::function<void(const Lookup &)> done) {
    Lookup lookup;
    lookup.answered = m_available;
    if (m_available) lookup.secret = peek(account);
    later(context, [done = std::move(done), lookup] { done(lookup); });
}

void MemorySecretStore::write(const QString &account, const QByteArray &secret, QObject *context,
                              std::function<void(bool)> done) {
    if (m_available) m_secrets.insert(account, secret);
    later(context, [done = std::move(done), ok = m_available] { done(ok); });
}

void MemorySecretStore::remove(const QString &account, QObject *context, std::function<void(bool)> done) {
    if (m_available) m_secrets.remove(account);
    later(context, [done = std::move(done), ok = m_available] { done(ok); });
}

} // namespace pevrix
