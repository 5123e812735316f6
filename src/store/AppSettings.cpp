#include "AppSettings.h"

#include "platform/PreferencesStore.h"

namespace pevrix::AppSettings {

namespace {
bool boolean(const char *key, bool fallback) { return store().boolValue(QLatin1String(key)).value_or(fallback); }
void setBoolean(const char *key, bool on) { store().setBool(QLatin1String(key), on); }

// The stored string when present and not empty, else the default.
QString nonEmpty(const char *key, const QString &fallback) {
    const auto v = store().string(QLatin1String(key));
    return (v && !v->isEmpty()) ? *v : fallback;
}
// The stored string when present (even empty), else the default.
QString plain(const char *key, const QString &fallback) {
    return store().string(QLatin1String(key)).value_or(fallback);
}
void setText(const char *key, const QString &value) { store().setString(QLatin1String(key), value); }
void setOrRemove(const char *key, const QString &value) {
    if (value.isEmpty())
        store().remove(QLatin1String(key));
    else
        store().setString(QLatin1String(key), value);
}
} // namespace

PreferencesStore &store() { return PreferencesStore::standard(); }

bool hideFromScreenShare() { return boolean("hideFromScreenShare", true); }
void setHideFromScreenShare(bool on) { setBoolean("hideFromScreenShare", on); }
bool onboarded() { return boolean("onboarded", false); }
void setOnboarded(bool on) { setBoolean("onboarded", on); }
bool autoStartMeetings() { return boolean("autoStartMeetings", false); }
void setAutoStartMeetings(bool on) { setBoolean("autoStartMeetings", on); }
bool includeScreenshot() { return boolean("includeScreenshot", true); }
void setIncludeScreenshot(bool on) { setBoolean("includeScreenshot", on); }
bool accurateAnswers() { return boolean("accurateAnswers", true); }
void setAccurateAnswers(bool on) { setBoolean("accurateAnswers", on); }
bool saveChats() { return boolean("saveChats", true); }
void setSaveChats(bool on) { setBoolean("saveChats", on); }
bool captureMic() { return boolean("captureMic", true); }
void setCaptureMic(bool on) { setBoolean("captureMic", on); }
bool captureSystemAudio() { return boolean("captureSystemAudio", true); }
void setCaptureSystemAudio(bool on) { setBoolean("captureSystemAudio", on); }
bool autoSuggest() { return boolean("autoSuggest", false); }
void setAutoSuggest(bool on) { setBoolean("autoSuggest", on); }
bool summarizeOnStop() { return boolean("summarizeOnStop", true); }
void setSummarizeOnStop(bool on) { setBoolean("summarizeOnStop", on); }
bool meetingNotifications() { return boolean("meetingNotifications", true); }
void setMeetingNotifications(bool on) { setBoolean("meetingNotifications", on); }
bool migratedFromQuorvel() { return boolean("migratedFromQuorvel", false); }
void setMigratedFromQuorvel(bool on) { setBoolean("migratedFromQuorvel", on); }

double opacity() { return store().number(QStringLiteral("opacity")).value_or(1.0); }
void setOpacity(double value) { store().setNumber(QStringLiteral("opacity"), value); }

QString modelChoice() { return plain("model", QString()); }
void setModelChoice(const QString &model) { setOrRemove("model", model); }
QString transcriptionChoice() { return plain("transcriptionModel", QString()); }
void setTranscriptionChoice(const QString &model) { setOrRemove("transcriptionModel", model); }

QString autoModel() { return nonEmpty("autoModel", QStringLiteral("gpt-6.2-sol")); }
void setAutoModel(const QString &model) { setText("autoModel", model); }
QString autoTranscriptionModel() { return nonEmpty("autoTranscriptionModel", QStringLiteral("gpt-4o-transcribe")); }
void setAutoTranscriptionModel(const QString &model) { setText("autoTranscriptionModel", model); }

QString effectiveAnswerModel() { return nonEmpty("model", autoModel()); }
QString effectiveTranscriptionModel() { return nonEmpty("transcriptionModel", autoTranscriptionModel()); }

QString transcriptLanguageMode() { return nonEmpty("transcriptLanguageMode", QStringLiteral("en")); }
void setTranscriptLanguageMode(const QString &mode) { setText("transcriptLanguageMode", mode); }
QString translateTo() { return plain("translateTo", QString()); }
void setTranslateTo(const QString &code) { setText("translateTo", code); }
QString answerLanguage() { return plain("answerLanguage", QString()); }
void setAnswerLanguage(const QString &language) { setText("answerLanguage", language); }
QString captureArea() { return plain("captureArea", QStringLiteral("screen")); }
void setCaptureArea(const QString &area) { setText("captureArea", area); }
QString micDeviceUID() { return plain("micDeviceUID", QString()); }
void setMicDeviceUID(const QString &uid) { setText("micDeviceUID", uid); }
QString activeMode() { return plain("activeMode", QStringLiteral("general")); }
void setActiveMode(const QString &id) { setText("activeMode", id); }

std::optional<CaptureRegion> captureRegion() {
    const auto blob = store().data(QStringLiteral("captureRegion"));
    if (!blob) return std::nullopt;
    return CaptureRegion::fromBlob(*blob);
}
void setCaptureRegion(const CaptureRegion &region) { store().setData(QStringLiteral("captureRegion"), region.toBlob()); }

std::optional<QByteArray> hotkeysBlob() { return store().data(QStringLiteral("hotkeys.v2")); }
void setHotkeysBlob(const QByteArray &blob) { store().setData(QStringLiteral("hotkeys.v2"), blob); }

std::optional<QString> apiBase() { return store().string(QStringLiteral("apiBase")); }

QString version() {
    static const QString v = QStringLiteral(PEVRIX_VERSION).isEmpty() ? QStringLiteral("dev")
                                                                      : QStringLiteral(PEVRIX_VERSION);
    return v;
}
QString buildNumber() { return QStringLiteral(PEVRIX_BUILD); }

} // namespace pevrix::AppSettings
