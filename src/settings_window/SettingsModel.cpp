/*
 * Keeps the settings window's state and turns each edit into a stored value plus its effects.
 * Preference setters write to the store, whose changed signal comes back through publish(); state
 * held here is published directly. publish() announces at once and queues a look at the store's
 * write error. A shortcut capture runs from record() through the application's event filter and
 * handleKey() to stopRecording(), which informs the shell through its callbacks. The services are
 * held by reference, so they must outlive the model.
 */
#include "SettingsModel.h"

#include "capture/AreaPicker.h"
#include "capture/CalendarService.h"
#include "capture/MicTester.h"
#include "capture/SystemAccess.h"
#include "platform/KeyboardLayout.h"
#include "platform/LoginItem.h"
#include "platform/PreferencesStore.h"
#include "platform/Published.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>

namespace pevrix {

SettingsModel::SettingsModel(const SettingsServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services) {
    // Set directly, without a signal: nobody can be connected to the model yet.
    m_micDevices = services.access.inputs();
    // Every writer's change shows: the area picker's, the overlay's eye, the setup's.
    connect(&services.prefs, &PreferencesStore::changed, this, [this] { publish(); });
    connect(&services.access, &SystemAccess::changed, this,
            [this] { setMicDevices(m_services.access.inputs()); });
    // A key typed for one account is never saved to the next.
    m_keysAccount = services.account.isSignedIn() ? services.account.email() : QString();
    // Serves both account signals; when they arrive together, the comparison makes the second a
    // no-op. Signed out counts as an empty string, so signing out drops the drafts as well.
    const auto forgetKeys = [this] {
        const QString now = m_services.account.isSignedIn() ? m_services.account.email() : QString();
        if (now == m_keysAccount) return;
        m_keysAccount = now;
        // The new account is already noted above, even when there is nothing to clear or announce.
        if (m_keyDrafts.isEmpty() && m_keyMessages.isEmpty() && !m_keyBusy) return;
        m_keyDrafts.clear();
        m_keyMessages.clear();
        m_keyBusy.reset();
        publish();
    };
    connect(&services.account, &Account::isSignedInChanged, this, forgetKeys);
    connect(&services.account, &Account::emailChanged, this, forgetKeys);
}

void SettingsModel::setHotKeyResults(const HotKeyResults &results) {
    if (assign(m_hotKeyResults, results)) publish();
}

SettingsModel::~SettingsModel() {
    if (m_filterInstalled) qApp->removeEventFilter(this);
}

void SettingsModel::publish() {
    emit changed();
    // A setter publishes before it writes: look at the file's answer once it has.
    if (std::exchange(m_checkQueued, true)) return;
    // The flag folds a burst into one check: three publishes before the event loop runs again emit
    // changed three times but queue checkSaved() once.
    QMetaObject::invokeMethod(this, &SettingsModel::checkSaved, Qt::QueuedConnection);
}

void SettingsModel::checkSaved() {
    // Cleared before anything is emitted, so that a publish set off by the signal below can queue
    // the next check.
    m_checkQueued = false;
    const QString error = m_services.prefs.writeError();
    if (error == m_saveError) return;
    m_saveError = error;
    // Emitted directly, since publish() would queue another check for a change that wrote nothing.
    emit changed();
}

// Navigation

void SettingsModel::setPage(SettingsPage page) {
    if (page == m_page) return;
    m_page = page;
    emit pageChanged();
    publish();
}

void SettingsModel::setSearch(const QString &text) {
    if (text == m_search) return;
    m_search = text;
    emit searchChanged();
    publish();
}

// A new destination discards the forward list. From General, going to Modes and then Ai leaves
// General and Modes in the back list; stepBack() then shows Modes, with Ai in the forward list and
// General still behind.
void SettingsModel::go(SettingsPage page) {
    if (page == m_page) return;
    m_back.append(m_page);
    m_forward.clear();
    m_page = page;
    emit pageChanged();
    publish();
}

void SettingsModel::stepBack() {
    if (m_back.isEmpty()) return;
    const SettingsPage target = m_back.takeLast();
    m_forward.append(m_page);
    m_page = target;
    emit pageChanged();
    publish();
}

void SettingsModel::stepForward() {
    if (m_forward.isEmpty()) return;
    const SettingsPage target = m_forward.takeLast();
    m_back.append(m_page);
    m_page = target;
    emit pageChanged();
    publish();
}

// Write-through: the value is stored (the store's announcement publishes it), then its effects run.

void SettingsModel::setModel(const QString &v) {
    settings().setModelChoice(v);
}
void SettingsModel::setTranscriptionModel(const QString &v) {
    settings().setTranscriptionChoice(v);
}
void SettingsModel::setTranscriptionLanguage(const QString &v) {
    settings().setTranscriptLanguageMode(v);
}
void SettingsModel::setTranslateTo(const QString &v) {
    settings().setTranslateTo(v);
}
void SettingsModel::setAnswerLanguage(const QString &v) {
    settings().setAnswerLanguage(v);
}
void SettingsModel::setCaptureArea(const QString &v) {
    settings().setCaptureArea(v);
    // The picker opens by itself when no region is stored yet; with one stored, choosing "region"
    // again leaves it as it is.
    if (v == QLatin1String("region") && !settings().captureRegion()) pickArea();
}
void SettingsModel::setMicDeviceUID(const QString &v) {
    settings().setMicDeviceUID(v);
    // A running test is started again after the new device is stored, not before, so the choice is
    // already in the store by then.
    if (m_services.micTester.running()) m_services.micTester.start();
    if (onMicChanged) onMicChanged();
}
void SettingsModel::setUndetectable(bool v) {
    settings().setHideFromScreenShare(v);
}
void SettingsModel::setMeetingNotifications(bool v) {
    settings().setMeetingNotifications(v);
    m_services.calendar.refresh();
}
void SettingsModel::setAutoSuggest(bool v) {
    settings().setAutoSuggest(v);
}
void SettingsModel::setSaveChats(bool v) {
    settings().setSaveChats(v);
}
void SettingsModel::setAccurateAnswers(bool v) {
    settings().setAccurateAnswers(v);
}
void SettingsModel::setAutoStartMeetings(bool v) {
    settings().setAutoStartMeetings(v);
}
void SettingsModel::setIncludeScreenshot(bool v) {
    settings().setIncludeScreenshot(v);
}
void SettingsModel::setCaptureMic(bool v) {
    settings().setCaptureMic(v);
}
void SettingsModel::setCaptureSystem(bool v) {
    settings().setCaptureSystemAudio(v);
}
void SettingsModel::setSummarize(bool v) {
    settings().setSummarizeOnStop(v);
}
void SettingsModel::setOpacity(double v) {
    settings().setOpacity(v);
    if (onOpacityChanged) onOpacityChanged();
}

// Plain published state

void SettingsModel::setKeyDrafts(const QMap<QString, QString> &v) {
    if (assign(m_keyDrafts, v)) publish();
}
void SettingsModel::setKeyMessages(const QMap<QString, QString> &v) {
    if (assign(m_keyMessages, v)) publish();
}
void SettingsModel::setKeyBusy(const std::optional<QString> &v) {
    if (assign(m_keyBusy, v)) publish();
}
void SettingsModel::setFileMessage(const QString &v) {
    if (assign(m_fileMessage, v)) publish();
}
void SettingsModel::setUpdate(const UpdateState &state) {
    if (assign(m_update, state)) publish();
}

// Runs when the access service announces a change. If assign() reports no difference, neither
// signal goes out.
void SettingsModel::setMicDevices(const QList<AudioInputDevice> &devices) {
    if (!assign(m_micDevices, devices)) return;
    emit micDevicesChanged();
    publish();
}

std::optional<AudioInputDevice> SettingsModel::defaultInput() const {
    return m_services.access.defaultInput();
}

bool SettingsModel::openAtLogin() const {
    return m_services.loginItem.isEnabled();
}

HotKeyBindings SettingsModel::bindings() const {
    return HotKeyBinding::load(m_services.prefs);
}

// The bindings are stored as one set: all are loaded, this action's is replaced, and all are
// saved, so the other actions keep theirs.
void SettingsModel::saveBinding(HotKeyAction action, const HotKeyBinding &binding) {
    HotKeyBindings bindings = this->bindings();
    bindings[action] = binding;
    HotKeyBinding::save(bindings, m_services.prefs);
    publish(); // also when it was already stored
}

void SettingsModel::bumpTick() {
    ++m_tick;
    emit tickChanged();
    publish();
}

// Operations

void SettingsModel::pickArea() {
    Q_ASSERT(QThread::currentThread() == thread());
    // The picker keeps this callback after the call returns, so it holds a guarded pointer that
    // turns null if the model is deleted first. Each call replaces the callback set before.
    QPointer<SettingsModel> self(this);
    m_services.areaPicker.onPicked = [self] {
        if (self) self->bumpTick();
    };
    m_services.areaPicker.start();
}

void SettingsModel::setOpenAtLogin(bool on) {
    const std::optional<QString> failure = m_services.loginItem.set(on);
    // A success also clears the message left by an earlier failure.
    m_loginError = failure ? QStringLiteral("Couldn't change: ") + *failure : QString();
    // Published even when nothing moved: the switch flipped itself and must show the real state.
    publish();
}

void SettingsModel::refreshDevices() {
    m_services.access.probe();
}

void SettingsModel::record(HotKeyAction action) {
    // Ending an earlier capture first leaves one event filter and one state connection in place,
    // and tells the shell that it is over before the new one begins.
    stopRecording();
    m_recording = action;
    emit recordingChanged();
    publish();
    if (onRecordingChanged) onRecordingChanged(true);
    qApp->installEventFilter(this);
    m_filterInstalled = true;
    // A capture must not outlive the user's attention: leaving the program ends it.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) stopRecording();
    });
}

// May be called at any time: with no capture running it sends no signal and makes no callback. The
// recording is cleared before it is announced, so a listener that calls this again returns early.
// The hot-key callback comes last, after the shell has heard that recording ended, and it runs for
// a cancelled capture too.
void SettingsModel::stopRecording() {
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        disconnect(qApp, &QGuiApplication::applicationStateChanged, this, nullptr);
        m_filterInstalled = false;
    }
    if (!m_recording) return;
    m_recording.reset();
    emit recordingChanged();
    publish();
    if (onRecordingChanged) onRecordingChanged(false);
    if (onHotKeysChanged) onHotKeysChanged();
}

void SettingsModel::reset(HotKeyAction action) {
    saveBinding(action, HotKeyBinding::defaults().at(action));
    // No capture ends here, so the callback that stopRecording() would make is made directly.
    if (onHotKeysChanged) onHotKeysChanged();
}

// Escape leaves the stored binding alone, Backspace and Delete store an empty one, and any other
// key stores the binding passed in. Saving comes before stopRecording(), because that runs
// onHotKeysChanged and the shell must find the new binding in the store.
bool SettingsModel::handleKey(int qtKey, const std::optional<HotKeyBinding> &binding) {
    if (!m_recording) return false;
    const HotKeyAction action = *m_recording;
    if (qtKey == Qt::Key_Escape) {
        stopRecording();
        return true;
    }
    if (qtKey == Qt::Key_Backspace || qtKey == Qt::Key_Delete) {
        saveBinding(action, HotKeyBinding{});
        stopRecording();
        return true;
    }
    if (!binding) return true; // no modifier (or Shift alone): swallowed, the capture goes on
    saveBinding(action, *binding);
    stopRecording();
    return true;
}

// Returning true consumes an event. During a capture this holds back key presses, while mouse
// events and key releases pass through.
bool SettingsModel::eventFilter(QObject *watched, QEvent *event) {
    if (!m_recording) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed so no shortcut fires; the key press that follows is handled below.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    // The application filter sees the press once per object it travels through: take it at the window.
    if (!watched->isWindowType()) return true;
    const auto *key = static_cast<QKeyEvent *>(event);
    // These keys count whatever modifiers are held: Ctrl+Backspace clears the shortcut instead of
    // becoming it.
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
        return handleKey(key->key(), std::nullopt);
    return handleKey(key->key(), HotKeyBinding::from(*key, KeyboardLayout::current()));
}

} // namespace pevrix
