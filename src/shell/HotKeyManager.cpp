/*
 * Registers global hot keys through the grabber and runs their handlers. registerKey() stores a
 * handler under a fresh id only when the grab succeeds, and the grabber reports a press by that
 * id. Failures are remembered per key combination rather than per id, so repeated attempts at the
 * same refused key log one line. Dropping the registrations leaves that memory and the id counter
 * untouched.
 */
#include "HotKeyManager.h"

#include "platform/HotKeyGrabber.h"
#include "platform/SystemLog.h"
#include "platform/UserActivation.h"
#include "store/KeyCodes.h"

namespace pevrix {

namespace {
constexpr int kBadAccess = 10;
} // namespace

HotKeyManager::HotKeyManager(QObject *parent)
    : QObject(parent)
    , m_grabber(new HotKeyGrabber(this)) {
    // After the grabber's filter, so the press time is seen before the grab takes the press.
    UserActivation::watchKeyPresses();
    connect(m_grabber, &HotKeyGrabber::pressed, this, [this](int id) { press(quint32(id)); });
}

HotKeyManager::~HotKeyManager() = default;

namespace {
// Packs both numbers into one hash key, key code in the upper 32 bits: key code 2 with modifiers 5
// gives 0x0000000200000005.
quint64 combination(const HotKeyBinding &binding) {
    return (quint64(binding.keyCode) << 32) | binding.modifiers;
}
} // namespace

QString HotKeyManager::refusalLine(HotKeyAction action, const HotKeyBinding &binding, int status) {
    return QStringLiteral(
               "could not register the hot key %1 of \u201C%2\u201D (key code %3, status %4) \u2014 "
               "another app may own it")
        .arg(binding.caps().join(u'+'), action.title())
        .arg(binding.keyCode)
        .arg(status);
}

std::optional<HotKeyRegistration> HotKeyManager::lastFailure(const HotKeyBinding &binding) const {
    const auto it = m_failures.constFind(combination(binding));
    if (it == m_failures.constEnd()) return std::nullopt;
    return *it;
}

HotKeyRegistration HotKeyManager::registerKey(HotKeyAction action, const HotKeyBinding &binding,
                                              std::function<void()> handler) {
    // The id is spent before the outcome is known, so a failed grab leaves a gap: if id 1 is
    // refused, the next attempt uses 2.
    const quint32 id = m_nextID++;
    const QByteArray position = KeyCodes::position(binding.keyCode);
    const auto result = m_grabber->grab(int(id), position, quint16(KeyCodes::xModifiers(binding.modifiers)));
    switch (result) {
    case HotKeyGrabber::Result::Grabbed:
        m_handlers.insert(id, std::move(handler));
        m_failures.remove(combination(binding));
        return HotKeyRegistration::Registered;
    case HotKeyGrabber::Result::Unavailable:
        // A missing X11 session says nothing about the combination, so m_failures keeps what it
        // held.
        return HotKeyRegistration::NoX11;
    case HotKeyGrabber::Result::NoKey:
        m_failures.insert(combination(binding), HotKeyRegistration::NoKey);
        return HotKeyRegistration::NoKey;
    case HotKeyGrabber::Result::Refused: {
        // Every pass tries again (the panel's keys at each show): only news reaches the log.
        if (lastFailure(binding) != HotKeyRegistration::Refused) {
            const QString line = refusalLine(action, binding, kBadAccess);
            if (systemLog)
                systemLog(line);
            else
                SystemLog::write(line);
        }
        m_failures.insert(combination(binding), HotKeyRegistration::Refused);
        return HotKeyRegistration::Refused;
    }
    }
    // Each case above returns; this serves only a value that none of them handles.
    return HotKeyRegistration::Refused;
}

// m_failures stays, so registering the same refused keys again does not repeat their log lines.
void HotKeyManager::unregisterAll() {
    m_grabber->releaseAll();
    m_handlers.clear();
}

void HotKeyManager::press(quint32 id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // The lookup happens when the queued call runs, not at the press: if unregisterAll()
            // came in between, the id is gone and the press is dropped.
            const auto it = m_handlers.constFind(id);
            if (it == m_handlers.constEnd()) return;
            const auto handler = *it; // the handler may re-register and drop itself
            handler();
        },
        Qt::QueuedConnection);
}

} // namespace pevrix
