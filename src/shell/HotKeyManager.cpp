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

QString HotKeyManager::refusalLine(quint32 keyCode, int status) {
    return QStringLiteral("could not register hotkey %1 (status %2) \u2014 another app may own it")
        .arg(keyCode)
        .arg(status);
}

HotKeyRegistration HotKeyManager::registerKey(const HotKeyBinding &binding, std::function<void()> handler) {
    const quint32 id = m_nextID++;
    const QByteArray position = KeyCodes::position(binding.keyCode);
    const auto result = m_grabber->grab(int(id), position, quint16(KeyCodes::xModifiers(binding.modifiers)));
    switch (result) {
    case HotKeyGrabber::Result::grabbed:
        m_handlers.insert(id, std::move(handler));
        return HotKeyRegistration::registered;
    case HotKeyGrabber::Result::unavailable:
        return HotKeyRegistration::noX11;
    case HotKeyGrabber::Result::noKey:
        return HotKeyRegistration::noKey;
    case HotKeyGrabber::Result::refused: {
        const QString line = refusalLine(binding.keyCode, kBadAccess);
        if (systemLog)
            systemLog(line);
        else
            SystemLog::write(line);
        return HotKeyRegistration::refused;
    }
    }
    return HotKeyRegistration::refused;
}

void HotKeyManager::unregisterAll() {
    m_grabber->releaseAll();
    m_handlers.clear();
}

void HotKeyManager::press(quint32 id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            const auto it = m_handlers.constFind(id);
            if (it == m_handlers.constEnd()) return;
            const auto handler = *it; // the handler may re-register and drop itself
            handler();
        },
        Qt::QueuedConnection);
}

} // namespace pevrix
