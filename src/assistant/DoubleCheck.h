#pragma once

#include "service/ChatMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

// The second opinion on an answer to a question on screen: its request, the answer lines of both
// sides, their comparison and the verdict appended to the answer.
namespace pevrix::DoubleCheck {

// The checker's system prompt.
const QString &checkerPrompt();
// The messages of the second request: the checker prompt, then the picture with the screen's text.
QList<ChatMessage> messages(const QString &pictureBase64, const QString &screenText);

// The normalised "answer:" lines of the main answer, and the "ANSWER:" lines of the check's reply.
QStringList mainAnswers(const QString &answer);
QStringList secondAnswers(const QString &reply);

// The canonical form of one answer: no trailing parenthesis, option letter, case or outer
// punctuation (a minus before a number stays).
QString normalizeAnswer(const QString &text);
// Whether two normalised answers agree: equal, one holding the other as whole words, or sharing
// at least 60 % of their words. A number with its point or separators is one word.
bool sameAnswer(const QString &a, const QString &b);
// "\n\n✓ Double-checked", or the low-confidence note naming the differing positions.
QString verdict(const QStringList &main, const QStringList &second);

// The words of a text as the comparison sees them.
QStringList words(const QString &text);

} // namespace pevrix::DoubleCheck
