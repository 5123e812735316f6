#include "SettingsModel.h"

#include "capture/AreaPicker.h"
#include "capture/CalendarService.h"
#include "capture/MicTester.h"
#include "capture/SystemAccess.h"
#include "platform/KeyboardLayout.h"
#include "platform/LoginItem.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>

namespace pevrix {

SettingsServices SettingsServices::shared() {
    return {PreferencesStore::standard(), Account::shared(),    PevrixAPI::shared(),
            MicTester::shared(),          AreaPicker::shared(), CalendarService::shared(),
            SystemAccess::shared(),       UrlOpener::system()};
}

SettingsModel::SettingsModel(const SettingsServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services) {
    const AppSettings s = settings();
    m_model = s.modelChoice();
    m_transcriptionModel = s.transcriptionChoice();
    m_transcriptionLanguage = s.transcriptLanguageMode();
    m_translateTo = s.translateTo();
    m_autoSuggest = s.autoSuggest();
    m_saveChats = s.saveChats();
    m_accurateAnswers = s.accurateAnswers();
    m_captureArea = s.captureArea();
    m_autoStartMeetings = s.autoStartMeetings();
    m_answerLanguage = s.answerLanguage();
    m_undetectable = s.hideFromScreenShare();
    m_openAtLogin = LoginItem::isEnabled();
    m_micDeviceUID = s.micDeviceUID();
    m_micDevices = services.access.inputs();
    m_meetingNotifications = s.meetingNotifications();
    m_includeScreenshot = s.includeScreenshot();
    m_captureMic = s.captureMic();
    m_captureSystem = s.captureSystemAudio();
    m_summarize = s.summarizeOnStop();
    m_opacity = s.opacity();
    m_bindings = HotKeyBinding::load(services.prefs);
    connect(&services.access, &SystemAccess::changed, this,
            [this] { setMicDevices(m_services.access.inputs()); });
    // A key typed for one account is never saved to the next.
    m_keysAccount = services.account.isSignedIn() ? services.account.email() : QString();
    const auto forgetKeys = [this] {
        const QString now = m_services.account.isSignedIn() ? m_services.account.email() : QString();
        if (now == m_keysAccount) return;
        m_keysAccount = now;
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
    if (results == m_hotKeyResults) return;
    m_hotKeyResults = results;
    publish();
}

SettingsModel::~SettingsModel() {
    if (m_filterInstalled) qApp->removeEventFilter(this);
}

void SettingsModel::publish() {
    emit changed();
    // A setter publishes before it writes: look at the file's answer once it has.
    if (std::exchange(m_checkQueued, true)) return;
    QMetaObject::invokeMethod(this, &SettingsModel::checkSaved, Qt::QueuedConnection);
}

void SettingsModel::checkSaved() {
    m_checkQueued = false;
    const QString error = m_services.prefs.writeError();
    if (error == m_saveError) return;
    m_saveError = error;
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

// Write-through: the value is kept (and published), then stored, then its effects run.

namespace {
template <typename T> bool assign(T &field, const T &value) {
    if (field == value) return false;
    field = value;
    return true;
}
} // namespace

#define PEVRIX_PUBLISH(field, value)                                                                         \
    if (assign(field, value)) publish()

void SettingsModel::setModel(const QString &v) {
    PEVRIX_PUBLISH(m_model, v);
    settings().setModelChoice(m_model);
}
void SettingsModel::setTranscriptionModel(const QString &v) {
    PEVRIX_PUBLISH(m_transcriptionModel, v);
    settings().setTranscriptionChoice(m_transcriptionModel);
}
void SettingsModel::setTranscriptionLanguage(const QString &v) {
    PEVRIX_PUBLISH(m_transcriptionLanguage, v);
    settings().setTranscriptLanguageMode(m_transcriptionLanguage);
}
void SettingsModel::setTranslateTo(const QString &v) {
    PEVRIX_PUBLISH(m_translateTo, v);
    settings().setTranslateTo(m_translateTo);
}
void SettingsModel::setAnswerLanguage(const QString &v) {
    PEVRIX_PUBLISH(m_answerLanguage, v);
    settings().setAnswerLanguage(m_answerLanguage);
}
void SettingsModel::setCaptureArea(const QString &v) {
    PEVRIX_PUBLISH(m_captureArea, v);
    settings().setCaptureArea(m_captureArea);
    if (m_captureArea == QLatin1String("region") && !settings().captureRegion()) pickArea();
}
void SettingsModel::setMicDeviceUID(const QString &v) {
    PEVRIX_PUBLISH(m_micDeviceUID, v);
    settings().setMicDeviceUID(m_micDeviceUID);
    if (m_services.micTester.running()) m_services.micTester.start();
    if (onMicChanged) onMicChanged();
}
void SettingsModel::setUndetectable(bool v) {
    PEVRIX_PUBLISH(m_undetectable, v);
    settings().setHideFromScreenShare(m_undetectable);
    if (onSharingChanged) onSharingChanged();
}
void SettingsModel::setMeetingNotifications(bool v) {
    PEVRIX_PUBLISH(m_meetingNotifications, v);
    settings().setMeetingNotifications(m_meetingNotifications);
    m_services.calendar.refresh();
}
void SettingsModel::setAutoSuggest(bool v) {
    PEVRIX_PUBLISH(m_autoSuggest, v);
    settings().setAutoSuggest(m_autoSuggest);
}
void SettingsModel::setSaveChats(bool v) {
    PEVRIX_PUBLISH(m_saveChats, v);
    settings().setSaveChats(m_saveChats);
}
void SettingsModel::setAccurateAnswers(bool v) {
    PEVRIX_PUBLISH(m_accurateAnswers, v);
    settings().setAccurateAnswers(m_accurateAnswers);
}
void SettingsModel::setAutoStartMeetings(bool v) {
    PEVRIX_PUBLISH(m_autoStartMeetings, v);
    settings().setAutoStartMeetings(m_autoStartMeetings);
}
void SettingsModel::setIncludeScreenshot(bool v) {
    PEVRIX_PUBLISH(m_includeScreenshot, v);
    settings().setIncludeScreenshot(m_includeScreenshot);
}
void SettingsModel::setCaptureMic(bool v) {
    PEVRIX_PUBLISH(m_captureMic, v);
    settings().setCaptureMic(m_captureMic);
}
void SettingsModel::setCaptureSystem(bool v) {
    PEVRIX_PUBLISH(m_captureSystem, v);
    settings().setCaptureSystemAudio(m_captureSystem);
}
void SettingsModel::setSummarize(bool v) {
    PEVRIX_PUBLISH(m_summarize, v);
    settings().setSummarizeOnStop(m_summarize);
}
void SettingsModel::setOpacity(double v) {
    PEVRIX_PUBLISH(m_opacity, v);
    settings().setOpacity(m_opacity);
    if (onOpacityChanged) onOpacityChanged();
}

// Plain published state

void SettingsModel::setKeyDrafts(const QMap<QString, QString> &v) {
    PEVRIX_PUBLISH(m_keyDrafts, v);
}
void SettingsModel::setKeyMessages(const QMap<QString, QString> &v) {
    PEVRIX_PUBLISH(m_keyMessages, v);
}
void SettingsModel::setKeyBusy(const std::optional<QString> &v) {
    PEVRIX_PUBLISH(m_keyBusy, v);
}
void SettingsModel::setFileMessage(const QString &v) {
    PEVRIX_PUBLISH(m_fileMessage, v);
}
void SettingsModel::setUpdate(const UpdateState &state) {
    PEVRIX_PUBLISH(m_update, state);
}

#undef PEVRIX_PUBLISH

void SettingsModel::setMicDevices(const QList<AudioInputDevice> &devices) {
    if (!assign(m_micDevices, devices)) return;
    emit micDevicesChanged();
    publish();
}

std::optional<AudioInputDevice> SettingsModel::defaultInput() const {
    return m_services.access.defaultInput();
}

void SettingsModel::bumpTick() {
    ++m_tick;
    emit tickChanged();
    publish();
}

// Operations

void SettingsModel::reload() {
    setUndetectable(settings().hideFromScreenShare());
    if (assign(m_openAtLogin, LoginItem::isEnabled())) publish();
    if (assign(m_bindings, HotKeyBinding::load(m_services.prefs))) publish();
    // The overlay's own area picker stores the area too: read it back without opening a picker.
    if (assign(m_captureArea, settings().captureArea())) publish();
    bumpTick();
}

void SettingsModel::pickArea() {
    Q_ASSERT(QThread::currentThread() == thread());
    QPointer<SettingsModel> self(this);
    m_services.areaPicker.onPicked = [self] {
        if (!self) return;
        self->setCaptureArea(self->settings().captureArea());
        self->bumpTick();
    };
    m_services.areaPicker.start();
}

void SettingsModel::setOpenAtLogin(bool on) {
    const std::optional<QString> failure = LoginItem::set(on);
    m_loginError = failure ? QStringLiteral("Couldn't change: ") + *failure : QString();
    m_openAtLogin = LoginItem::isEnabled();
    // Published even when nothing moved: the switch flipped itself and must show the real state.
    publish();
}

void SettingsModel::refreshDevices() {
    m_services.access.probe();
}

void SettingsModel::record(HotKeyAction action) {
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
    m_bindings[action] = HotKeyBinding::defaults().at(action);
    publish();
    HotKeyBinding::save(m_bindings, m_services.prefs);
    if (onHotKeysChanged) onHotKeysChanged();
}

bool SettingsModel::handleKey(int qtKey, const std::optional<HotKeyBinding> &binding) {
    if (!m_recording) return false;
    const HotKeyAction action = *m_recording;
    if (qtKey == Qt::Key_Escape) {
        stopRecording();
        return true;
    }
    if (qtKey == Qt::Key_Backspace || qtKey == Qt::Key_Delete) {
        m_bindings[action] = HotKeyBinding{};
        publish();
        HotKeyBinding::save(m_bindings, m_services.prefs);
        stopRecording();
        return true;
    }
    if (!binding) return true; // no modifier (or Shift alone): swallowed, the capture goes on
    m_bindings[action] = *binding;
    publish();
    HotKeyBinding::save(m_bindings, m_services.prefs);
    stopRecording();
    return true;
}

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
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
        return handleKey(key->key(), std::nullopt);
    return handleKey(key->key(), HotKeyBinding::from(*key, KeyboardLayout::current()));
}

} // namespace pevrix
