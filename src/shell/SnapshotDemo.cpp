/*
 * Builds the fixed sessions, chat turns and overlay states that the snapshot run draws. Texts and
 * durations are constant, while ids are random and dates follow `now`, so one result must be kept
 * and shared wherever ids have to match. The session list goes into the store, and the id of one
 * of its sessions goes to overlayStates() for the notes picture.
 */
#include "SnapshotDemo.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QUuid>

namespace pevrix::Snapshot::Demo {

namespace {

TranscriptLine line(const QString &speaker, const QString &text, const QDateTime &time) {
    return TranscriptLine{QUuid::createUuid(), speaker, text, time, std::nullopt};
}

// Leaving out the screenshot gives a turn without a thumbnail.
Turn turn(const QString &question, const QString &answer, const std::optional<QByteArray> &screenshot = {}) {
    return Turn{QUuid::createUuid(), question, answer, screenshot};
}

} // namespace

QColor backdrop() {
    return QColor::fromRgbF(0.35f, 0.45f, 0.6f);
}

// Only the local date of `now` counts, not its time: a run at 08:00 still gets a session that
// starts at 10:12 the same day.
QDateTime sampleStart(const QDateTime &now, int dayOffset, QTime time) {
    const QDate day = now.toLocalTime().date().addDays(dayOffset);
    // Walk the local day minute by minute (clock changes fall on whole minutes): the first
    // instant whose wall clock reaches the time is its first occurrence, or the end of a gap
    // that skips it.
    QDateTime at = day.startOfDay(Qt::LocalTime);
    // 26 hours cover even a day that a clock change lengthens to 25. On an ordinary day, 10:12 is
    // reached at step 10 × 60 + 12 = 612.
    for (int minutes = 0; minutes <= 26 * 60; ++minutes) {
        const QDateTime local = at.toLocalTime();
        // The later-date test covers a gap that runs up to midnight: if 23:30 is skipped, the walk
        // lands on the next day and stops there.
        if (local.date() > day || (local.date() == day && local.time() >= time)) return local;
        at = at.addSecs(60);
    }
    // Reached only if the walk finds no match; Qt then resolves the local time by its own rules.
    return QDateTime(day, time, Qt::LocalTime);
}

QList<MeetingSession> sampleSessions(const QDateTime &now) {
    const QString summary = QStringList{"Pricing call",
                                        "",
                                        "**Key takeaways**",
                                        "- Team plan fits their 40 seats",
                                        "- They want SSO before rollout",
                                        "",
                                        "**Action items**",
                                        "- Send the security review by Friday"}
                                .join('\n');
    struct Row {
        QString title;
        int day;
        QTime start;
        int seconds;
    };
    // Lengths are in seconds: 1920 is 32 minutes, so the first session runs from 10:12 to 10:44.
    // The two rows without a title show how an untitled session is listed. The rows must stay
    // newest first, since nothing sorts them later.
    const Row rows[] = {{QStringLiteral("Pricing call"), 0, QTime(10, 12), 1920},
                        {QString(), 0, QTime(9, 12), 120},
                        {QString(), -1, QTime(15, 12), 3840},
                        {QStringLiteral("Weekly sync"), -3, QTime(11, 12), 1080}};
    QList<MeetingSession> sessions;
    for (const Row &row : rows) {
        MeetingSession s;
        s.id = QUuid::createUuid();
        s.title = row.title;
        s.startedAt = sampleStart(now, row.day, row.start);
        // Adds elapsed time to the start, so the length stays right even if a clock change falls
        // inside the session.
        s.endedAt = s.startedAt.addSecs(row.seconds);
        // Both lines carry the session's start time, so their order in the list is what tells them
        // apart.
        s.lines = {
            line(QStringLiteral("Them"), QStringLiteral("Can you walk me through pricing?"), s.startedAt),
            line(QStringLiteral("You"), QStringLiteral("Sure, the team plan is per seat."), s.startedAt)};
        s.summary = summary;
        s.attendees = QStringList{QStringLiteral("Maya"), QStringLiteral("Tomas")};
        sessions.append(s);
    }
    return sessions;
}

QImage screenshotImage() {
    // The format has no alpha channel, which suits JPEG, as that cannot store one. A new QImage
    // holds undefined pixels, so the fill has to come before any painting.
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(20, 36, 200, 24), QColor::fromRgbF(0.4f, 0.3f, 0.9f));
    // The bars stand 24 px apart and are 14 px high, which leaves gaps of 10 px. The last ends at
    // 158 + 14 = 172, inside the 200 px height.
    for (int y : {86, 110, 134, 158})
        painter.fillRect(QRect(20, y, 260, 14), QColor(142, 142, 147));
    return image;
}

std::optional<QByteArray> screenshotJpeg() {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The write fails when Qt's JPEG plugin is not available; the caller then gets a long chat
    // without thumbnails.
    if (!writer.write(screenshotImage())) return std::nullopt;
    return data;
}

QString examAnswer() {
    return QStringList{"**Question:** Which of the following is a biotechnological product?",
                       "",
                       "**Answer:** D. All of the above.",
                       "",
                       "**Why:**",
                       "- Insulin, antibiotics, and vaccines can all be produced using living cells or other "
                       "biological processes."}
        .join('\n');
}

QList<OverlayState> overlayStates(const QDateTime &now, const std::optional<QByteArray> &screenshot,
                                  const QUuid &notesSession) {
    QList<OverlayState> states;
    // The empty braces keep the default demo state, which is the idle panel.
    states.append({QStringLiteral("1-idle"), {}});

    AssistantModel::DemoState listening;
    listening.isListening = true;
    listening.elapsed = 1;
    states.append({QStringLiteral("2-listening"), listening});

    AssistantModel::DemoState chat;
    chat.isListening = true;
    chat.elapsed = 4;
    chat.lines = {line(QStringLiteral("Them"), QStringLiteral("How long does onboarding take?"), now)};
    chat.turns = {
        turn(QStringLiteral("Answer their question"),
             QStringLiteral("Say onboarding takes about two weeks: one call to connect their tools, "
                            "then their team is live by the next sprint."))};
    states.append({QStringLiteral("3-chat"), chat});

    AssistantModel::DemoState transcript;
    transcript.isListening = true;
    transcript.elapsed = 75;
    transcript.screen = OverlayScreen::transcript();
    transcript.lines = {
        line(QStringLiteral("Them"),
             QStringLiteral("Thanks for joining. Can you walk me through how onboarding works?"), now),
        line(QStringLiteral("You"), QStringLiteral("Sure, let me pull that up."), now)};
    states.append({QStringLiteral("4-transcript"), transcript});

    AssistantModel::DemoState longChat;
    // Three equal answers with pictures make the chat long. Each turn gets its own id, and the
    // image bytes are shared, not copied.
    for (int i = 0; i < 3; ++i)
        longChat.turns.append(turn(QStringLiteral("What's on my screen?"), examAnswer(), screenshot));
    // run() compares this name to decide when to load the sample sessions, so a rename has to be
    // made there too. The history and notes states must stay after it, or they would be drawn from
    // a store without samples.
    states.append({QStringLiteral("4b-long-chat"), longChat});

    AssistantModel::DemoState history;
    history.screen = OverlayScreen::history();
    states.append({QStringLiteral("5-history"), history});

    AssistantModel::DemoState notes;
    // The id must belong to a session that is in the store by the time this state is drawn.
    notes.screen = OverlayScreen::session(notesSession, false);
    states.append({QStringLiteral("6-notes"), notes});
    return states;
}

} // namespace pevrix::Snapshot::Demo
