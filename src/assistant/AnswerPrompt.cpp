/*
 * Builds the strings and message lists that make up one answer request, mostly by plain
 * concatenation of its inputs. The fixed system text comes from a compiled-in resource; the
 * language and mode block are appended to a copy of it. Transcripts are cut from the front, so the
 * newest words survive, while chat titles are cut from the end. messages() puts the finished parts
 * in sending order: system, earlier exchanges, new user message.
 */
#include "AnswerPrompt.h"
#include "store/CharacterClass.h"

#include "store/Graphemes.h"

#include <QFile>
#include <algorithm>

// Resources of a static library are registered by hand.
static void initPromptResources() {
    // The macro declares an external function, so it must expand outside any namespace; inside
    // pevrix the declared name would not match the generated one.
    Q_INIT_RESOURCE(Prompts);
}

namespace pevrix::AnswerPrompt {

namespace {

QString readPrompt(const QString &path) {
    initPromptResources();
    QFile file(path);
    // qFatal ends the process, so callers never see an empty prompt in place of an unreadable one.
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing built-in prompt %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

} // namespace

const QString &baseSystemPrompt() {
    // Read once, on the first call; the reference handed out stays valid for later callers.
    static const QString text = readPrompt(QStringLiteral(":/assistant/prompts/answer-system.txt"));
    return text;
}

QString systemPrompt(const QString &answerLanguage, const QString &modeBlock) {
    // A copy: the appends below must not alter the shared static text.
    QString text = baseSystemPrompt();
    if (!answerLanguage.isEmpty()) text += QStringLiteral("\n\nAlways answer in ") + answerLanguage + u'.';
    if (!modeBlock.isEmpty()) text += QStringLiteral("\n\n") + modeBlock;
    return text;
}

QString recentTranscript(const QList<TranscriptLine> &lines, qsizetype limit) {
    if (lines.isEmpty() || limit <= 0) return {};
    // A line feed always ends a character, so the joined text's length is the sum of its parts.
    qsizetype first = lines.size(), length = 0;
    // Walks from the newest line back until the limit is covered. With limit 10 and the lines "A:
    // hello", "B: hi", length goes 5, then 5 + 1 + 8 = 14, and the walk stops there.
    while (first > 0 && length < limit) {
        const TranscriptLine &line = lines[first - 1];
        if (first < lines.size()) ++length; // the line feed after it
        length += Graphemes::count(line.speaker + QStringLiteral(": ") + line.text);
        --first;
    }
    QString joined;
    for (qsizetype i = first; i < lines.size(); ++i) {
        if (i > first) joined += u'\n';
        joined += lines[i].speaker + QStringLiteral(": ") + lines[i].text;
    }
    // The oldest line taken may overshoot, so it can lose its start, speaker included: the 14
    // characters above become "ello", a line feed and "B: hi".
    return Graphemes::suffix(joined, limit);
}

QList<ChatMessage> history(const QList<Turn> &turns) {
    QList<ChatMessage> messages;
    // Six turns start at index 2; with fewer than four, max() keeps the index from going negative.
    // Unanswered turns are skipped but still use up one of the four places.
    for (qsizetype i = std::max<qsizetype>(0, turns.size() - kHistoryTurns); i < turns.size(); ++i) {
        const Turn &turn = turns[i];
        if (turn.answer.isEmpty()) continue;
        messages.append({QStringLiteral("user"), turn.question, std::nullopt});
        messages.append({QStringLiteral("assistant"), turn.answer, std::nullopt});
    }
    return messages;
}

QString userText(const UserText &p) {
    QString text;
    if (p.extraContext) text += *p.extraContext + QStringLiteral("\n\n");
    if (!p.transcript.isEmpty())
        text += QStringLiteral(
                    "Live conversation transcript (\"You\" is me, \"Them\" is the other side; most recent "
                    "last):\n") +
                p.transcript + QStringLiteral("\n\n");
    if (p.picture) text += QStringLiteral("A screenshot of my screen is attached.\n\n");
    // The wording is sent only beside a picture, since the text refers to "the image".
    if (p.strict && p.picture && !p.screenText.isEmpty())
        text += QStringLiteral(
                    "Text read from the screen, top to bottom (exact wording: use it to read questions, "
                    "options and numbers precisely; use the image for layout and anything the text "
                    "misses):\n<<<\n") +
                p.screenText + QStringLiteral("\n>>>\n\n");
    text += QStringLiteral("Request: ") + p.request;
    if (p.strict)
        text += QStringLiteral(
            "\n\nBefore answering, read the question carefully and weigh every option; then give "
            "only the final answer in the layout.");
    return text;
}

QList<ChatMessage> messages(const QString &systemPrompt, const QList<ChatMessage> &history,
                            const QString &userText, const std::optional<QString> &pictureBase64) {
    QList<ChatMessage> list;
    list.reserve(history.size() + 2);
    list.append({QStringLiteral("system"), systemPrompt, std::nullopt});
    list.append(history);
    list.append({QStringLiteral("user"), userText, pictureBase64});
    return list;
}

QString sessionContext(const MeetingSession &session) {
    return QStringLiteral("The user is asking about a past meeting titled \"") + session.displayTitle() +
           QStringLiteral("\".\nSummary:\n") + session.summary + QStringLiteral("\n\nTranscript:\n") +
           Graphemes::suffix(session.transcriptText(), kSessionTranscriptLimit);
}

QString chatTitle(const QString &question) {
    QString title = question;
    title.replace(u'\n', u' ');
    title = CharacterClass::trimmedSpacesAndTabs(title);
    // size() counts UTF-16 units, never fewer than the characters, so short titles skip the slower
    // count. A 100-character title becomes 77 characters plus the ellipsis, 78 in all.
    if (title.size() > kChatTitleLimit && Graphemes::count(title) > kChatTitleLimit)
        title = Graphemes::prefix(title, kChatTitleLimit - 3) + QChar(0x2026);
    return title;
}

} // namespace pevrix::AnswerPrompt
