/*
 * Turns plain state into what the overlay shows: whether there is a body and how tall, the live
 * caption, the texts of prompts and tips, and the logo menu's rows. The functions keep no state
 * and call back into no view, so a result depends on the arguments alone, apart from the quick
 * actions that menuRows() lists. Shortcuts arrive as lists of key caps, where an empty list means
 * unbound.
 */
#include "OverlayRules.h"

#include <algorithm>

namespace pevrix::OverlayRules {

bool hasBody(const OverlayScreen &screen, bool hasTurns, bool hasStatus, bool isListening) {
    return screen.kind() != OverlayScreen::Kind::Chat || hasTurns || hasStatus || isListening;
}

QString placeholder(bool sessionFound, bool hasTurns, bool isListening) {
    // A found session wins over turns and listening, so the order of these tests matters.
    if (sessionFound) return QStringLiteral("Ask about this meeting");
    if (hasTurns)
        return isListening ? QStringLiteral("Ask a follow-up about the meeting")
                           : QStringLiteral("Ask a follow-up");
    return isListening ? QStringLiteral("Ask anything") : QStringLiteral("Ask anything about your screen");
}

qreal bodyHeight(const OverlayScreen &screen, qreal content, qreal maxBody, qreal historyBody) {
    if (screen.kind() == OverlayScreen::Kind::History) return historyBody;
    // With a limit of 380, content of 0 gives 1, 200 stays 200 and 600 gives 380. The limit is
    // applied last, so it also wins when it is below 1.
    return std::min(std::max<qreal>(1, content), maxBody);
}

QString shortcut(const QStringList &caps) {
    return caps.join(u'+');
}

QString withShortcut(const QString &text, const QStringList &caps) {
    // Without this an unbound "Ask" would read "Ask ()".
    if (caps.isEmpty()) return text;
    return text + QStringLiteral(" (") + shortcut(caps) + u')';
}

Caption caption(bool isListening, bool hasTurns, bool isPaused, int elapsed,
                const QList<TranscriptLine> &lines, const QStringList &askCaps) {
    Caption c;
    // Once the chat has a turn the caption stays at None, even while listening.
    if (!isListening || hasTurns) return c;
    if (lines.isEmpty()) {
        c.kind = Caption::Indicator;
        c.live = !isPaused;
        // Pausing wins over the elapsed time. While recording, 12 still asks for speech and 13 is
        // the first value to suggest checking the inputs.
        if (isPaused)
            c.text = QStringLiteral("Paused");
        else if (elapsed < 13)
            c.text = QStringLiteral("Listening\u2026 start talking.");
        else
            c.text =
                QStringLiteral("Listening\u2026 nothing heard yet. Check the microphone and system audio in "
                               "Settings \u2192 General.");
        return c;
    }
    c.kind = Caption::Lines;
    // Five lines start at index 3 and leave two. A single line would start at -1, so the start is
    // held at 0; the size is signed, which makes the subtraction work.
    c.lines = lines.mid(std::max<qsizetype>(0, lines.size() - 2));
    const QString rest =
        QStringLiteral(" for help with what they just said \u00B7 grid icon for the full transcript");
    c.hint = askCaps.isEmpty() ? QStringLiteral("Ask") + rest
                               : QStringLiteral("Press ") + shortcut(askCaps) + rest;
    return c;
}

RightButton rightButton(bool hasTurns, const OverlayScreen &screen) {
    // The condition is the whole of the "or": an empty chat offers the history, while the
    // transcript screen offers a new chat even without turns.
    return hasTurns || screen.kind() == OverlayScreen::Kind::Transcript ? RightButton::NewChat
                                                                        : RightButton::History;
}

QString sendTip(bool isBusy, const QStringList &askCaps) {
    return isBusy ? QStringLiteral("Stop") : withShortcut(QStringLiteral("Ask"), askCaps);
}

QString screenTip(const QStringList &askCaps) {
    return withShortcut(QStringLiteral("Ask about your screen"), askCaps);
}

QString eyeTip(bool hidden) {
    // X11 cannot keep windows out of screen sharing: the eye only hides them from the taskbar.
    return hidden
               ? QStringLiteral("Hidden from the taskbar. Screen sharing and recordings still show Pevrix's "
                                "windows: X11 can't hide them.")
               : QStringLiteral("Hide from taskbar");
}

QString transcriptTip(const OverlayScreen &screen) {
    return screen.kind() == OverlayScreen::Kind::Transcript ? QStringLiteral("Show chat")
                                                            : QStringLiteral("Show live transcript");
}

QString pauseTip(bool isPaused) {
    return isPaused ? QStringLiteral("Resume") : QStringLiteral("Pause");
}

QString stopTip(bool summarizeOnStop) {
    return summarizeOnStop ? QStringLiteral("End session & write notes") : QStringLiteral("End session");
}

QList<MenuRow> menuRows(const std::optional<QString> &updateVersion) {
    QList<MenuRow> rows;
    for (QuickAction a : QuickActions::all())
        rows.append({MenuRow::QuickAction, QuickActions::title(a), a});
    // Only quick-action rows carry a value in `quick`; from here on it is empty.
    rows.append({MenuRow::Separator, QStringLiteral("-"), std::nullopt});
    rows.append({MenuRow::CopyAnswer, QStringLiteral("Copy Last Answer"), std::nullopt});
    rows.append({MenuRow::History, QStringLiteral("History"), std::nullopt});
    rows.append({MenuRow::SelectArea, QStringLiteral("Select Screenshot Area\u2026"), std::nullopt});
    rows.append({MenuRow::Settings, QStringLiteral("Settings\u2026"), std::nullopt});
    // One update row is added either way, so the menu has the same length with and without a
    // waiting version.
    if (updateVersion)
        rows.append(
            {MenuRow::InstallUpdate, QStringLiteral("Update to Pevrix ") + *updateVersion, std::nullopt});
    else
        rows.append({MenuRow::CheckForUpdates, QStringLiteral("Check for Updates"), std::nullopt});
    rows.append({MenuRow::Separator, QStringLiteral("-"), std::nullopt});
    rows.append({MenuRow::Hide, QStringLiteral("Hide Pevrix"), std::nullopt});
    rows.append({MenuRow::Quit, QStringLiteral("Quit Pevrix"), std::nullopt});
    return rows;
}

} // namespace pevrix::OverlayRules
