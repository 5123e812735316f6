#pragma once

#include "store/CaptureRegion.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace pevrix {

class PreferencesStore;

// Typed access to every preference with its default. Absent or wrongly typed values read as the
// default; reading never writes a default back.
namespace AppSettings {

PreferencesStore &store();

// Boolean keys
bool hideFromScreenShare();      // default true
void setHideFromScreenShare(bool on);
bool onboarded();                // default false
void setOnboarded(bool on);
bool autoStartMeetings();        // default false
void setAutoStartMeetings(bool on);
bool includeScreenshot();        // default true
void setIncludeScreenshot(bool on);
bool accurateAnswers();          // default true
void setAccurateAnswers(bool on);
bool saveChats();                // default true
void setSaveChats(bool on);
bool captureMic();               // default true
void setCaptureMic(bool on);
bool captureSystemAudio();       // default true
void setCaptureSystemAudio(bool on);
bool autoSuggest();              // default false
void setAutoSuggest(bool on);
bool summarizeOnStop();          // default true
void setSummarizeOnStop(bool on);
bool meetingNotifications();     // default true
void setMeetingNotifications(bool on);
bool migratedFromQuorvel();      // default false
void setMigratedFromQuorvel(bool on);

// "opacity": the stored number, else 1.0.
double opacity();
void setOpacity(double value);

// "model" / "transcriptionModel": the user's own choice; "" is the automatic choice and removes the key.
QString modelChoice();
void setModelChoice(const QString &model);
QString transcriptionChoice();
void setTranscriptionChoice(const QString &model);

// The service's automatic choices ("" counts as absent).
QString autoModel();              // default "gpt-6.2-sol"
void setAutoModel(const QString &model);
QString autoTranscriptionModel(); // default "gpt-4o-transcribe"
void setAutoTranscriptionModel(const QString &model);

QString effectiveAnswerModel();
QString effectiveTranscriptionModel();

QString transcriptLanguageMode(); // default "en" ("" counts as absent)
void setTranscriptLanguageMode(const QString &mode);
QString translateTo();            // default "" (off)
void setTranslateTo(const QString &code);
QString answerLanguage();         // default ""
void setAnswerLanguage(const QString &language);
QString captureArea();            // default "screen"
void setCaptureArea(const QString &area);
QString micDeviceUID();           // default "" (the system's default input)
void setMicDeviceUID(const QString &uid);
QString activeMode();             // default "general"
void setActiveMode(const QString &id);

std::optional<CaptureRegion> captureRegion();
void setCaptureRegion(const CaptureRegion &region);

std::optional<QByteArray> hotkeysBlob(); // "hotkeys.v2"
void setHotkeysBlob(const QByteArray &blob);

std::optional<QString> apiBase(); // set from outside only

// The short version shown to the user; "dev" when the build has none.
QString version();
QString buildNumber();

} // namespace AppSettings
} // namespace pevrix
