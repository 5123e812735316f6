#pragma once

#include "capture/AudioInputDevice.h"
#include "settings_window/SettingsPage.h"
#include "store/AppSettings.h"
#include "store/HotKeyBinding.h"
#include "store/HotKeyConflicts.h"
#include "store/SessionStore.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace pevrix {

class Account;
class AreaPicker;
class CalendarService;
class LoginItem;
class MicTester;
class PevrixAPI;
class PreferencesStore;
class SystemAccess;
class UrlOpener;

// What the settings window works with, passed down as one bundle so tests and snapshots can use
// their own.
struct SettingsServices {
    PreferencesStore &prefs;
    Account &account;
    PevrixAPI &api;
    MicTester &micTester;
    AreaPicker &areaPicker;
    CalendarService &calendar;
    SystemAccess &access;
    UrlOpener &opener;
    const LoginItem &loginItem;
};

// The self-updater's state as the General page shows it; the shell fills it.
struct UpdateState {
    bool updateAvailable = false;
    QString latestVersion;
    QString notes;
    bool checking = false;
    bool installing = false;
    double progress = 0;
    QString lastMessage;
    bool operator==(const UpdateState &) const = default;
};

// The settings window's model: the page shown with its history and search, every preference the
// window edits (read through the store, which announces every writer's change; written through at
// once, each with its effect), the AI page's key form state, the
// hot-key bindings with the capture of a new shortcut, and the callbacks to the shell. GUI thread.
class SettingsModel : public QObject {
    Q_OBJECT
    // Every published value; `changed` follows each change (views re-render from it).
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QString transcriptionModel READ transcriptionModel WRITE setTranscriptionModel NOTIFY changed)
    Q_PROPERTY(QString transcriptionLanguage READ transcriptionLanguage WRITE setTranscriptionLanguage NOTIFY
                   changed)
    Q_PROPERTY(QString translateTo READ translateTo WRITE setTranslateTo NOTIFY changed)
    Q_PROPERTY(QString answerLanguage READ answerLanguage WRITE setAnswerLanguage NOTIFY changed)
    Q_PROPERTY(QString captureArea READ captureArea WRITE setCaptureArea NOTIFY changed)
    Q_PROPERTY(QString micDeviceUID READ micDeviceUID WRITE setMicDeviceUID NOTIFY changed)
    Q_PROPERTY(bool undetectable READ undetectable WRITE setUndetectable NOTIFY changed)
    Q_PROPERTY(
        bool meetingNotifications READ meetingNotifications WRITE setMeetingNotifications NOTIFY changed)
    Q_PROPERTY(bool autoSuggest READ autoSuggest WRITE setAutoSuggest NOTIFY changed)
    Q_PROPERTY(bool saveChats READ saveChats WRITE setSaveChats NOTIFY changed)
    Q_PROPERTY(bool accurateAnswers READ accurateAnswers WRITE setAccurateAnswers NOTIFY changed)
    Q_PROPERTY(bool autoStartMeetings READ autoStartMeetings WRITE setAutoStartMeetings NOTIFY changed)
    Q_PROPERTY(bool includeScreenshot READ includeScreenshot WRITE setIncludeScreenshot NOTIFY changed)
    Q_PROPERTY(bool captureMic READ captureMic WRITE setCaptureMic NOTIFY changed)
    Q_PROPERTY(bool captureSystem READ captureSystem WRITE setCaptureSystem NOTIFY changed)
    Q_PROPERTY(bool summarize READ summarize WRITE setSummarize NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY changed)
    Q_PROPERTY(QString fileMessage READ fileMessage WRITE setFileMessage NOTIFY changed)
    Q_PROPERTY(bool openAtLogin READ openAtLogin NOTIFY changed)
    Q_PROPERTY(QString loginError READ loginError NOTIFY changed)
    Q_PROPERTY(int tick READ tick NOTIFY tickChanged)
public:
    explicit SettingsModel(const SettingsServices &services, QObject *parent = nullptr);
    ~SettingsModel() override;

    const SettingsServices &services() const { return m_services; }

    // Navigation
    SettingsPage page() const { return m_page; }
    void setPage(SettingsPage page); // from outside (snapshots): no history
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    QList<SettingsPage> back() const { return m_back; }
    QList<SettingsPage> forward() const { return m_forward; }
    void go(SettingsPage page);
    void stepBack();
    void stepForward();

    // Preferences, read from the store whoever wrote them; each setter writes through on every
    // assignment (equal values included), then runs its effect.
    QString model() const { return settings().modelChoice(); }
    void setModel(const QString &v);
    QString transcriptionModel() const { return settings().transcriptionChoice(); }
    void setTranscriptionModel(const QString &v);
    QString transcriptionLanguage() const { return settings().transcriptLanguageMode(); }
    void setTranscriptionLanguage(const QString &v);
    QString translateTo() const { return settings().translateTo(); }
    void setTranslateTo(const QString &v);
    QString answerLanguage() const { return settings().answerLanguage(); }
    void setAnswerLanguage(const QString &v);
    QString captureArea() const { return settings().captureArea(); }
    void setCaptureArea(const QString &v);
    QString micDeviceUID() const { return settings().micDeviceUID(); }
    void setMicDeviceUID(const QString &v);
    bool undetectable() const { return settings().hideFromScreenShare(); }
    void setUndetectable(bool v);
    bool meetingNotifications() const { return settings().meetingNotifications(); }
    void setMeetingNotifications(bool v);
    bool autoSuggest() const { return settings().autoSuggest(); }
    void setAutoSuggest(bool v);
    bool saveChats() const { return settings().saveChats(); }
    void setSaveChats(bool v);
    bool accurateAnswers() const { return settings().accurateAnswers(); }
    void setAccurateAnswers(bool v);
    bool autoStartMeetings() const { return settings().autoStartMeetings(); }
    void setAutoStartMeetings(bool v);
    bool includeScreenshot() const { return settings().includeScreenshot(); }
    void setIncludeScreenshot(bool v);
    bool captureMic() const { return settings().captureMic(); }
    void setCaptureMic(bool v);
    bool captureSystem() const { return settings().captureSystemAudio(); }
    void setCaptureSystem(bool v);
    bool summarize() const { return settings().summarizeOnStop(); }
    void setSummarize(bool v);
    double opacity() const { return settings().opacity(); }
    void setOpacity(double v);

    // Plain published state
    QMap<QString, QString> keyDrafts() const { return m_keyDrafts; }
    void setKeyDrafts(const QMap<QString, QString> &v);
    QMap<QString, QString> keyMessages() const { return m_keyMessages; }
    void setKeyMessages(const QMap<QString, QString> &v);
    std::optional<QString> keyBusy() const { return m_keyBusy; }
    void setKeyBusy(const std::optional<QString> &v);
    QString fileMessage() const { return m_fileMessage; }
    void setFileMessage(const QString &v);
    bool openAtLogin() const;
    // Why the preferences file refused the last change; empty while every change is in it.
    QString saveError() const { return m_saveError; }
    QString loginError() const { return m_loginError; }
    QList<AudioInputDevice> micDevices() const { return m_micDevices; }
    std::optional<AudioInputDevice> defaultInput() const;
    HotKeyBindings bindings() const;
    std::optional<HotKeyAction> recording() const { return m_recording; }
    // What became of each action's hot key at the shell's last registration pass.
    HotKeyResults hotKeyResults() const { return m_hotKeyResults; }
    void setHotKeyResults(const HotKeyResults &results);
    int tick() const { return m_tick; }
    void bumpTick();
    UpdateState update() const { return m_update; }
    void setUpdate(const UpdateState &state); // the shell's updater

    // Operations
    void pickArea();
    void setOpenAtLogin(bool on);
    // Asks the sound server for the inputs again; micDevices follows when it answers.
    void refreshDevices();
    void record(HotKeyAction action);
    void stopRecording();
    void reset(HotKeyAction action);

    // Callbacks to the shell, each called only when set.
    std::function<void()> onHotKeysChanged;
    std::function<void(bool)> onRecordingChanged;
    std::function<void()> onOpacityChanged;
    std::function<void()> onMicChanged;
    std::function<void()> onResetOnboarding;
    // The update row's two actions; the shell's updater fills them.
    std::function<void()> onCheckForUpdates;
    std::function<void()> onInstallUpdate;
    // "Delete all sessions": the engine deletes them, ending the ones it still records or writes
    // so none comes back. Unset, the page deletes the files itself.
    std::function<SessionStore::Removal()> onDeleteAllSessions;
    // How many sessions that deletes; unset, the listed ones.
    std::function<qsizetype()> onHeldSessionCount;

    // The capture's handling of one key press; true when it took the key (every key while capturing).
    bool handleKey(int qtKey, const std::optional<HotKeyBinding> &binding);

signals:
    void pageChanged();
    void searchChanged();
    void tickChanged();
    void micDevicesChanged();
    void recordingChanged();
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppSettings settings() const { return AppSettings(m_services.prefs); }
    void publish();
    void checkSaved();
    void setMicDevices(const QList<AudioInputDevice> &devices);
    void saveBinding(HotKeyAction action, const HotKeyBinding &binding);

    SettingsServices m_services;
    SettingsPage m_page = SettingsPage::General;
    QString m_search;
    QList<SettingsPage> m_back, m_forward;
    QMap<QString, QString> m_keyDrafts, m_keyMessages;
    std::optional<QString> m_keyBusy;
    QString m_fileMessage, m_loginError, m_saveError;
    bool m_checkQueued = false;
    QList<AudioInputDevice> m_micDevices;
    std::optional<HotKeyAction> m_recording;
    HotKeyResults m_hotKeyResults;
    QString m_keysAccount; // whose key drafts these are
    bool m_filterInstalled = false;
    int m_tick = 0;
    UpdateState m_update;
};

} // namespace pevrix
