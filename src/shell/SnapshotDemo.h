#pragma once

#include "assistant/AssistantModel.h"
#include "store/MeetingSession.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace pevrix::Snapshot {

// The fixed demo data the snapshot pictures show. "now" is the moment the run starts.
namespace Demo {

// The colour every picture is composed over.
QColor backdrop();

// The start of a sample session: `dayOffset` days from now's local date at `time` (second 0).
// A time that a clock change skips gives the first time after the gap; a repeated one gives its
// first occurrence.
QDateTime sampleStart(const QDateTime &now, int dayOffset, QTime time);
// The four sample sessions, newest first, as the history and notes pictures list them.
QList<MeetingSession> sampleSessions(const QDateTime &now);

// The picture the long chat's turns carry: a white page with a title bar and four grey lines.
QImage screenshotImage();
// That picture as JPEG; nothing when it cannot be encoded.
std::optional<QByteArray> screenshotJpeg();
// The Markdown answer of the long chat.
QString examAnswer();

// One overlay picture: its name and the state set on a new model.
struct OverlayState {
    QString name;
    AssistantModel::DemoState state;
};
// The overlay pictures in writing order. `screenshot`: the long chat's thumbnails (none: none);
// `notesSession`: the session whose notes "6-notes" shows.
QList<OverlayState> overlayStates(const QDateTime &now, const std::optional<QByteArray> &screenshot,
                                  const QUuid &notesSession);

} // namespace Demo
} // namespace pevrix::Snapshot
