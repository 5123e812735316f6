#pragma once

#include "service/MultipartForm.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace pevrix::Transcriber {

// The upload form of one clip: "model", "response_format" json, "language" unless it is empty
// or "auto", "prompt" cut to its first 600 user-perceived characters unless it is empty, and the
// WAV as "audio.wav". Nothing when a value holds the boundary.
std::optional<MultipartForm> form(const QByteArray &wav, const QString &model,
                                  const std::optional<QString> &language,
                                  const std::optional<QString> &prompt,
                                  QByteArray boundary = MultipartForm::randomBoundary());

// The text of a successful answer: its "text" trimmed, or "" when there is none or it is one of
// the phrases the recogniser makes up for silence.
QString resultText(const QByteArray &body);

} // namespace pevrix::Transcriber
