#pragma once

#include "service/APIError.h"
#include "service/MultipartForm.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QNetworkReply;
class QObject;

namespace pevrix {

class PevrixAPI;

// Turns one speech clip into text through the service's transcription endpoint. It keeps nothing
// between calls but the client it sends through; several uploads may run at once.
class Transcriber {
public:
    explicit Transcriber(PevrixAPI &api)
        : m_api(&api) {}

    // The upload form of one clip: "model", "response_format" json, "language" unless it is
    // empty or "auto", "prompt" cut to its first 600 user-perceived characters unless it is
    // empty, and the WAV as "audio.wav". Nothing when a value holds the boundary.
    static std::optional<MultipartForm> form(const QByteArray &wav, const QString &model,
                                             const std::optional<QString> &language,
                                             const std::optional<QString> &prompt,
                                             QByteArray boundary = MultipartForm::randomBoundary());

    // The text of a successful answer: its "text" trimmed, or "" when there is none or it is one
    // of the phrases the recogniser makes up for silence.
    static QString resultText(const QByteArray &body);

    using Done = std::function<void(const QString &text, const std::optional<APIError> &error)>;

    // Uploads one WAV clip and calls `done` on the GUI thread while `context` lives: the
    // recognised text, or "" and the error. Signed out, it fails with "signed_out" and sends
    // nothing. Returns the running reply (aborting it ends in a cancel), or nothing when it failed
    // before sending.
    QNetworkReply *transcribe(const QByteArray &wav, const QString &model,
                              const std::optional<QString> &language, const std::optional<QString> &prompt,
                              QObject *context, Done done) const;

private:
    PevrixAPI *m_api;
};

} // namespace pevrix
