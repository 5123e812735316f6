#pragma once

#include "store/CaptureRegion.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace pevrix {

class PreferencesStore;

// Typed access to every preference with its default, over the store it is given. Absent or wrongly
// typed values read as the default; reading never writes a default back. Cheap to copy.
class AppSettings {
public:
    explicit AppSettings(PreferencesStore &store)
        : m_store(&store) {}

    PreferencesStore &store() const { return *m_store; }

    // Boolean keys
    bool hideFromScreenShare() const; // default true
    void setHideFromScreenShare(bool on) const;
    bool onboarded() const; // default false
    void setOnboarded(bool on) const;
    bool autoStartMeetings() const; // default false
    void setAutoStartMeetings(bool on) const;
    bool includeScreenshot() const; // default true
    void setIncludeScreenshot(bool on) const;
    bool accurateAnswers() const; // default true
    void setAccurateAnswers(bool on) const;
    bool saveChats() const; // default true
    void setSaveChats(bool on) const;
    bool captureMic() const; // default true
    void setCaptureMic(bool on) const;
    bool captureSystemAudio() const; // default true
    void setCaptureSystemAudio(bool on) const;
    bool autoSuggest() const; // default false
    void setAutoSuggest(bool on) const;
    bool summarizeOnStop() const; // default true
    void setSummarizeOnStop(bool on) const;
    bool meetingNotifications() const; // default true
    void setMeetingNotifications(bool on) const;
    bool migratedFromQuorvel() const; // default false
    void setMigratedFromQuorvel(bool on) const;

    // "opacity": the stored number, else 1.0.
    double opacity() const;
    void setOpacity(double value) const;

    // "model" / "transcriptionModel": the user's own choice; "" is the automatic choice and removes the key.
    QString modelChoice() const;
    void setModelChoice(const QString &model) const;
    QString transcriptionChoice() const;
    void setTranscriptionChoice(const QString &model) const;

    // The service's automatic choices ("" counts as absent).
    QString autoModel() const; // default "gpt-6.2-sol"
    void setAutoModel(const QString &model) const;
    QString autoTranscriptionModel() const; // default "gpt-4o-transcribe"
    void setAutoTranscriptionModel(const QString &model) const;

    QString effectiveAnswerModel() const;
    QString effectiveTranscriptionModel() const;

    QString transcriptLanguageMode() const; // default "en" ("" counts as absent)
    void setTranscriptLanguageMode(const QString &mode) const;
    QString translateTo() const; // default "" (off)
    void setTranslateTo(const QString &code) const;
    QString answerLanguage() const; // default ""
    void setAnswerLanguage(const QString &language) const;
    QString captureArea() const; // default "screen"
    void setCaptureArea(const QString &area) const;
    QString micDeviceUID() const; // default "" (the system's default input)
    void setMicDeviceUID(const QString &uid) const;
    QString activeMode() const; // default "general"
    void setActiveMode(const QString &id) const;

    std::optional<CaptureRegion> captureRegion() const;
    void setCaptureRegion(const CaptureRegion &region) const;

    std::optional<QByteArray> hotkeysBlob() const; // "hotkeys.v2"
    void setHotkeysBlob(const QByteArray &blob) const;

    std::optional<QString> apiBase() const; // set from outside only

    // The short version shown to the user; "dev" when the build has none.
    static QString version();
    static QString buildNumber();

private:
    bool boolean(const char *key, bool fallback) const;
    void setBoolean(const char *key, bool on) const;
    QString nonEmpty(const char *key, const QString &fallback) const;
    QString plain(const char *key, const QString &fallback) const;
    void setText(const char *key, const QString &value) const;
    void setOrRemove(const char *key, const QString &value) const;

    PreferencesStore *m_store;
};
} // namespace pevrix
