/*
 * Builds the request for a second opinion on a screen question and judges whether the two replies
 * agree. Both replies go through answerLines, which keeps the lines labelled as answers and
 * normalises them; verdict then pairs the two lists by position and compares each pair with
 * sameAnswer. That comparison rests on wordSpans, so what counts as one word decides containment
 * and overlap alike.
 */
#include "DoubleCheck.h"

#include "store/CharacterClass.h"
#include "store/Graphemes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <utility>
#include <vector>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one. It registers the
// resources explicitly, which Qt needs when they are linked in from a static library.
static void initCheckerResources() {
    Q_INIT_RESOURCE(Prompts);
}

namespace pevrix::DoubleCheck {

namespace {

using CharacterClass::codePointAt;
using CharacterClass::codePointBefore;
using CharacterClass::isWordCharacter;

bool isDigit(char32_t c) {
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

bool digitAt(const QString &text, qsizetype i) {
    return i < text.size() && isDigit(codePointAt(text, i));
}

// Spans [begin, end) of the words of `text`: runs of letters, marks and numbers, where a point
// or comma between two digits and a minus before a number that no word precedes belong to it.
std::vector<std::pair<qsizetype, qsizetype>> wordSpans(const QString &text) {
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype units = 1;
        const char32_t c = codePointAt(text, i, &units);
        // In "-3" the minus is part of the number; in "5-3" the 5 before it makes it a separator,
        // giving the words 5 and 3.
        const bool minus =
            c == u'-' && digitAt(text, i + 1) && (i == 0 || !isWordCharacter(codePointBefore(text, i)));
        if (!isWordCharacter(c) && !minus) {
            i += units;
            continue;
        }
        const qsizetype begin = i;
        i += units;
        char32_t previous = c;
        // Traced on "-3.5, x": the minus and the 3 start the word, the point stands between two
        // digits and joins it, and the comma has a space after it and ends it, so the spans are
        // [0, 4) and [6, 7).
        while (i < n) {
            qsizetype u = 1;
            const char32_t d = codePointAt(text, i, &u);
            if (isWordCharacter(d)) {
                previous = d;
                i += u;
            } else if ((d == u'.' || d == u',') && isDigit(previous) && digitAt(text, i + 1)) {
                previous = d;
                i += u;
            } else {
                break;
            }
        }
        spans.emplace_back(begin, i);
    }
    return spans;
}

// Whether `inner` occurs in `outer` starting and ending between words.
bool containsAsWords(const QString &outer, const QString &inner) {
    if (inner.size() > outer.size()) return false;
    const auto spans = wordSpans(outer);
    // True when pos cuts a word; a word's own start and end do not count as inside. So "3" is not
    // found in "3.5", where its end at 1 falls within the span [0, 3).
    const auto inside = [&](qsizetype pos) {
        for (const auto &[begin, end] : spans)
            if (begin < pos && pos < end) return true;
        return false;
    };
    // A hit inside a word does not end the search: for "cat" in "concat cat" the one at 3 is
    // rejected and the one at 7 accepted.
    for (qsizetype at = outer.indexOf(inner); at >= 0; at = outer.indexOf(inner, at + 1))
        if (!inside(at) && !inside(at + inner.size())) return true;
    return false;
}

QStringList answerLines(const QString &text, bool upper) {
    QStringList list;
    for (const QString &piece : text.split(u'\n')) {
        QString line = piece;
        line.remove(u'*');
        line = CharacterClass::trimmedSpacesAndTabs(line);
        // Case is folded for the label test only; the answer is cut from the line as written.
        const bool found = upper ? line.toUpper().startsWith(QLatin1String("ANSWER:"))
                                 : line.toLower().startsWith(QLatin1String("answer:"));
        if (found) list.append(normalizeAnswer(line.mid(Graphemes::prefix(line, 7).size())));
    }
    return list;
}

} // namespace

const QString &checkerPrompt() {
    static const QString text = [] {
        initCheckerResources();
        QFile file(QStringLiteral(":/assistant/prompts/checker-system.txt"));
        if (!file.open(QIODevice::ReadOnly)) qFatal("missing built-in checker prompt");
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

QList<ChatMessage> messages(const QString &pictureBase64, const QString &screenText) {
    QString user = QStringLiteral("Screenshot attached.");
    if (!screenText.isEmpty())
        user += QStringLiteral("\nText read from the screen, top to bottom:\n<<<\n") + screenText +
                QStringLiteral("\n>>>");
    return {{QStringLiteral("system"), checkerPrompt(), std::nullopt},
            {QStringLiteral("user"), user, pictureBase64}};
}

QStringList mainAnswers(const QString &answer) {
    return answerLines(answer, false);
}

QStringList secondAnswers(const QString &reply) {
    return answerLines(reply, true);
}

QString normalizeAnswer(const QString &input) {
    // \s only means Unicode white space with the Unicode properties option.
    static const QRegularExpression trailingParenthesis(QStringLiteral("\\s*\\([^)]*\\)\\s*\\.?$"),
                                                        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression optionLetter(QStringLiteral("^[A-Ha-h][\\.\\)]\\s+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    // Trimmed first so the patterns meet the real ends of the text. "B) Paris (France)." loses "
    // (France).", then "B) ", and ends as "paris". A lone "B)" has no space after it, so the
    // letter stays and the answer is "b".
    QString text = CharacterClass::trimmedSpacesAndTabs(input);
    QRegularExpressionMatch match = trailingParenthesis.match(text);
    if (match.hasMatch()) text.remove(match.capturedStart(), match.capturedLength());
    match = optionLetter.match(text);
    if (match.hasMatch()) text.remove(match.capturedStart(), match.capturedLength());
    text = text.toLower();

    qsizetype begin = 0, end = text.size();
    while (begin < end) {
        qsizetype units = 1;
        const char32_t c = codePointAt(text, begin, &units);
        if (isWordCharacter(c) || (c == u'-' && digitAt(text, begin + units))) break;
        begin += units;
    }
    while (end > begin) {
        qsizetype units = 1;
        if (isWordCharacter(codePointBefore(text, end, &units))) break;
        end -= units;
    }
    return text.mid(begin, end - begin);
}

QStringList words(const QString &text) {
    QStringList list;
    for (const auto &[begin, end] : wordSpans(text))
        list.append(text.mid(begin, end - begin));
    return list;
}

bool sameAnswer(const QString &a, const QString &b) {
    // An empty answer agrees with nothing, not even with another empty one.
    if (a.isEmpty() || b.isEmpty()) return false;
    if (a == b) return true;
    if (containsAsWords(a, b) || containsAsWords(b, a)) return true;
    const QStringList wa = words(a), wb = words(b);
    const QSet<QString> sa(wa.begin(), wa.end()), sb(wb.begin(), wb.end());
    if (sa.isEmpty() || sb.isEmpty()) return false;
    // intersect and unite change the set they are called on, hence the copies. "red green blue"
    // and "blue green red gold" share 3 of 4 distinct words, 0.75, and agree; "red green" and
    // "green blue" share 1 of 3 and do not.
    const qsizetype both = QSet<QString>(sa).intersect(sb).size();
    const qsizetype either = QSet<QString>(sa).unite(sb).size();
    return double(both) / double(either) >= 0.6;
}

QString verdict(const QStringList &main, const QStringList &second) {
    QStringList which, picks;
    for (qsizetype i = 0; i < main.size(); ++i) {
        // A position the second list lacks is not compared. With "4", "paris" against "4", "rome"
        // the first pair agrees, and the second yields "question 2" and the pick "rome".
        if (i >= second.size() || sameAnswer(main[i], second[i])) continue;
        which.append(QStringLiteral("question ") + QString::number(i + 1));
        picks.append(QChar(0x201C) + second[i] + QChar(0x201D));
    }
    if (which.isEmpty()) return QStringLiteral("\n\n\u2713 Double-checked");
    return QStringLiteral("\n\n\u26A0\uFE0F **Low confidence** on ") +
           (main.size() == 1 ? QStringLiteral("this answer") : which.join(QStringLiteral(", "))) +
           QStringLiteral(": a second check picked ") + picks.join(QStringLiteral(", ")) +
           QStringLiteral(". Check it yourself.");
}

} // namespace pevrix::DoubleCheck
