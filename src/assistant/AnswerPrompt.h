#pragma once

#include "assistant/Turn.h"
#include "service/ChatMessage.h"
#include "store/MeetingSession.h"
#include "store/TranscriptLine.h"

#include <QList>
#include <QString>
#include <optional>

// The texts of an answer request: the system prompt, the tail of the live transcript, the
// earlier exchanges, the user message and the saved chat's title. Pure functions of their inputs.
namespace pevrix::AnswerPrompt {

// The presets of an empty question.
inline const QString kAnswerTheirQuestionTitle = QStringLiteral("Answer their question");
inline const QString kAnswerTheirQuestion = QStringLiteral(
    "Answer the latest question directed at me: from the conversation use Question / Say this / Why; if it's "
    "written on my screen use Question / Answer / Why. Ignore page controls, banners and warnings.");
inline const QString kWhatsOnMyScreenTitle = QStringLiteral("What's on my screen?");
inline const QString kWhatsOnMyScreen =
    QStringLiteral("Find the main question or task in the content of my screen and answer it. Ignore menus, "
                   "buttons, navigation, timers, banners, pop-ups and warnings.");
inline const QString kSummarizeTitle = QStringLiteral("Summarize this meeting");
inline const QString kSummarize = QStringLiteral("Summarize this meeting and list the action items.");

// Bounds of the prompt, in user-perceived characters.
constexpr qsizetype kTranscriptLimit = 8000;
constexpr qsizetype kSessionTranscriptLimit = 30000;
constexpr qsizetype kModeBlockLimit = 40000;
constexpr int kScreenTextLimit = 6000;
constexpr int kPictureMaxSide = 2048;
constexpr qsizetype kHistoryTurns = 4;
constexpr qsizetype kChatTitleLimit = 80;

// The fixed start of every answer's system prompt.
const QString &baseSystemPrompt();
// The base text, then the answer language and the active mode's block when not empty.
QString systemPrompt(const QString &answerLanguage, const QString &modeBlock);

// "Speaker: text" per line, joined by line feeds, cut to its last `limit` characters. Only the
// lines the cut keeps are read.
QString recentTranscript(const QList<TranscriptLine> &lines, qsizetype limit);

// Of the last four turns, each one with an answer as a user and an assistant message.
QList<ChatMessage> history(const QList<Turn> &turns);

struct UserText {
    std::optional<QString> extraContext;
    QString transcript;
    bool picture = false;
    QString screenText; // sent only in the strict mode
    bool strict = false;
    QString request;
};
QString userText(const UserText &parts);

// System prompt, history, then the user message carrying the picture when there is one.
QList<ChatMessage> messages(const QString &systemPrompt, const QList<ChatMessage> &history,
                            const QString &userText, const std::optional<QString> &pictureBase64);

// The context of a question asked on a saved session's page.
QString sessionContext(const MeetingSession &session);

// The title of a new saved chat: the question on one line, at most 78 characters.
QString chatTitle(const QString &question);

} // namespace pevrix::AnswerPrompt
