/*
 * Maps each preference to a fixed key and a default, and passes reads and writes straight to the
 * PreferencesStore without caching, so separate AppSettings objects over one store agree. The
 * getters go through a few helpers that differ in how they treat an empty string: nonEmpty
 * replaces it with the default, while plain returns it. The setters differ too, since setText
 * stores an empty string and setOrRemove deletes the key. A getter and its setter must use the
 * same key and a matching pair of helpers. Setters are const because they change the store, not
 * this object.
 */
#include "AppSettings.h"

#include "platform/PreferencesStore.h"

namespace pevrix {

// A stored false is kept apart from an absent key, which matters for settings that default to
// true: turning one off has to write false, not remove the key.
bool AppSettings::boolean(const char *key, bool fallback) const {
    return store().boolValue(QLatin1String(key)).value_or(fallback);
}
void AppSettings::setBoolean(const char *key, bool on) const {
    store().setBool(QLatin1String(key), on);
}

// The stored string when present and not empty, else the default.
QString AppSettings::nonEmpty(const char *key, const QString &fallback) const {
    // The result is optional, so presence is tested before the text is read.
    const auto v = store().string(QLatin1String(key));
    return (v && !v->isEmpty()) ? *v : fallback;
}
// The stored string when present (even empty), else the default.
QString AppSettings::plain(const char *key, const QString &fallback) const {
    return store().string(QLatin1String(key)).value_or(fallback);
}
void AppSettings::setText(const char *key, const QString &value) const {
    store().setString(QLatin1String(key), value);
}
void AppSettings::setOrRemove(const char *key, const QString &value) const {
    // Removing the key makes an empty choice the same as one never made, so the effective getters
    // fall back to the automatic model.
    if (value.isEmpty())
        store().remove(QLatin1String(key));
    else
        store().setString(QLatin1String(key), value);
}

bool AppSettings::hideFromScreenShare() const {
    // WindowPresenter compares changed keys with this same text to update its windows, so the two
    // spellings must stay equal.
    return boolean("hideFromScreenShare", true);
}
void AppSettings::setHideFromScreenShare(bool on) const {
    setBoolean("hideFromScreenShare", on);
}
bool AppSettings::onboarded() const {
    // While this reads false, a completed sign-in leads to the setup instead of the panel.
    return boolean("onboarded", false);
}
void AppSettings::setOnboarded(bool on) const {
    setBoolean("onboarded", on);
}
bool AppSettings::autoStartMeetings() const {
    return boolean("autoStartMeetings", false);
}
void AppSettings::setAutoStartMeetings(bool on) const {
    setBoolean("autoStartMeetings", on);
}
bool AppSettings::includeScreenshot() const {
    return boolean("includeScreenshot", true);
}
void AppSettings::setIncludeScreenshot(bool on) const {
    setBoolean("includeScreenshot", on);
}
bool AppSettings::accurateAnswers() const {
    return boolean("accurateAnswers", true);
}
void AppSettings::setAccurateAnswers(bool on) const {
    setBoolean("accurateAnswers", on);
}
bool AppSettings::saveChats() const {
    return boolean("saveChats", true);
}
void AppSettings::setSaveChats(bool on) const {
    setBoolean("saveChats", on);
}
bool AppSettings::captureMic() const {
    return boolean("captureMic", true);
}
void AppSettings::setCaptureMic(bool on) const {
    setBoolean("captureMic", on);
}
bool AppSettings::captureSystemAudio() const {
    return boolean("captureSystemAudio", true);
}
void AppSettings::setCaptureSystemAudio(bool on) const {
    setBoolean("captureSystemAudio", on);
}
bool AppSettings::autoSuggest() const {
    return boolean("autoSuggest", false);
}
void AppSettings::setAutoSuggest(bool on) const {
    setBoolean("autoSuggest", on);
}
bool AppSettings::summarizeOnStop() const {
    return boolean("summarizeOnStop", true);
}
void AppSettings::setSummarizeOnStop(bool on) const {
    setBoolean("summarizeOnStop", on);
}
bool AppSettings::meetingNotifications() const {
    return boolean("meetingNotifications", true);
}
void AppSettings::setMeetingNotifications(bool on) const {
    setBoolean("meetingNotifications", on);
}
bool AppSettings::migratedFromQuorvel() const {
    return boolean("migratedFromQuorvel", false);
}
void AppSettings::setMigratedFromQuorvel(bool on) const {
    setBoolean("migratedFromQuorvel", on);
}

double AppSettings::opacity() const {
    // Neither this nor the setter limits the range; previewOpacity hands the number to the panel
    // as stored.
    return store().number(QStringLiteral("opacity")).value_or(1.0);
}
void AppSettings::setOpacity(double value) const {
    store().setNumber(QStringLiteral("opacity"), value);
}

QString AppSettings::modelChoice() const {
    // Read with plain, so an empty result tells the caller that the choice is automatic.
    // effectiveAnswerModel gives the model name that results.
    return plain("model", QString());
}
void AppSettings::setModelChoice(const QString &model) const {
    setOrRemove("model", model);
}
QString AppSettings::transcriptionChoice() const {
    return plain("transcriptionModel", QString());
}
void AppSettings::setTranscriptionChoice(const QString &model) const {
    setOrRemove("transcriptionModel", model);
}

QString AppSettings::autoModel() const {
    // The built-in name also covers a stored empty string, so this doesn't return an empty one.
    return nonEmpty("autoModel", QStringLiteral("gpt-6.2-sol"));
}
void AppSettings::setAutoModel(const QString &model) const {
    setText("autoModel", model);
}
QString AppSettings::autoTranscriptionModel() const {
    return nonEmpty("autoTranscriptionModel", QStringLiteral("gpt-4o-transcribe"));
}
void AppSettings::setAutoTranscriptionModel(const QString &model) const {
    setText("autoTranscriptionModel", model);
}

QString AppSettings::effectiveAnswerModel() const {
    // Resolves in three steps: the user's choice, then the stored automatic model, then the
    // built-in name. With "model" absent and "autoModel" set to "x" the result is "x"; with both
    // absent or empty it is "gpt-6.2-sol".
    return nonEmpty("model", autoModel());
}
QString AppSettings::effectiveTranscriptionModel() const {
    // Follows the same order with the transcription keys, ending at "gpt-4o-transcribe".
    return nonEmpty("transcriptionModel", autoTranscriptionModel());
}

QString AppSettings::transcriptLanguageMode() const {
    // Storing an empty mode therefore has the same effect as having none: both read as "en".
    return nonEmpty("transcriptLanguageMode", QStringLiteral("en"));
}
void AppSettings::setTranscriptLanguageMode(const QString &mode) const {
    setText("transcriptLanguageMode", mode);
}
QString AppSettings::translateTo() const {
    return plain("translateTo", QString());
}
void AppSettings::setTranslateTo(const QString &code) const {
    // An empty code is stored, not removed, and reads the same as an absent key because the
    // default is empty too.
    setText("translateTo", code);
}
QString AppSettings::answerLanguage() const {
    return plain("answerLanguage", QString());
}
void AppSettings::setAnswerLanguage(const QString &language) const {
    setText("answerLanguage", language);
}
QString AppSettings::captureArea() const {
    // The default applies only while the key is absent. A stored empty string comes back empty,
    // not as "screen".
    return plain("captureArea", QStringLiteral("screen"));
}
void AppSettings::setCaptureArea(const QString &area) const {
    setText("captureArea", area);
}
QString AppSettings::micDeviceUID() const {
    return plain("micDeviceUID", QString());
}
void AppSettings::setMicDeviceUID(const QString &uid) const {
    setText("micDeviceUID", uid);
}
QString AppSettings::activeMode() const {
    // As with captureArea, a stored empty string is returned as it is and doesn't become
    // "general".
    return plain("activeMode", QStringLiteral("general"));
}
void AppSettings::setActiveMode(const QString &id) const {
    setText("activeMode", id);
}

std::optional<CaptureRegion> AppSettings::captureRegion() const {
    const auto blob = store().data(QStringLiteral("captureRegion"));
    // Without stored bytes there is no region to decode. Otherwise fromBlob reads what toBlob
    // wrote, so the two must keep to one format.
    if (!blob) return std::nullopt;
    return CaptureRegion::fromBlob(*blob);
}
void AppSettings::setCaptureRegion(const CaptureRegion &region) const {
    store().setData(QStringLiteral("captureRegion"), region.toBlob());
}

std::optional<QByteArray> AppSettings::hotkeysBlob() const {
    // The bytes pass through uninterpreted, and nullopt tells the caller that nothing is stored.
    return store().data(QStringLiteral("hotkeys.v2"));
}
void AppSettings::setHotkeysBlob(const QByteArray &blob) const {
    store().setData(QStringLiteral("hotkeys.v2"), blob);
}

std::optional<QString> AppSettings::apiBase() const {
    // No default is filled in, so the caller can tell an absent address from an empty one.
    return store().string(QStringLiteral("apiBase"));
}

QString AppSettings::version() {
    // Built on the first call and kept for the life of the process. PEVRIX_VERSION must be a
    // string literal, as QStringLiteral needs one at compile time; an empty literal gives "dev".
    static const QString v =
        QStringLiteral(PEVRIX_VERSION).isEmpty() ? QStringLiteral("dev") : QStringLiteral(PEVRIX_VERSION);
    return v;
}
QString AppSettings::buildNumber() {
    // Also needs a string literal, but has no fallback, so an empty PEVRIX_BUILD gives an empty
    // string.
    return QStringLiteral(PEVRIX_BUILD);
}

} // namespace pevrix
