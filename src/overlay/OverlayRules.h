#pragma once

#include "assistant/OverlayScreen.h"
#include "assistant/QuickAction.h"
#include "store/TranscriptLine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pevrix {

// The overlay's decisions as pure functions: the views call them and only draw.
namespace OverlayRules {

// Whether the body band shows: any screen but the chat, or a chat with turns, a status or a session.
bool hasBody(const OverlayScreen &screen, bool hasTurns, bool hasStatus, bool isListening);
// The question field's prompt; `sessionFound` is a saved-session screen whose session exists.
QString placeholder(bool sessionFound, bool hasTurns, bool isListening);
// The body's height: `historyBody` on the history screen, else the content clamped to 1…maxBody.
qreal bodyHeight(const OverlayScreen &screen, qreal content, qreal maxBody, qreal historyBody);

// A shortcut in a sentence: the caps joined with "+" ("Super+↩"); empty when unbound.
QString shortcut(const QStringList &caps);
// `text` followed by " (shortcut)", or `text` alone when unbound.
QString withShortcut(const QString &text, const QStringList &caps);

// What the live caption shows.
struct Caption {
    enum Kind { None, Indicator, Lines };
    Kind kind = None;
    bool live = false;           // the indicator's dot: recording (true) or paused
    QString text;                // the indicator's text
    QList<TranscriptLine> lines; // at most the last two, oldest first
    QString hint;                // under the lines
};
Caption caption(bool isListening, bool hasTurns, bool isPaused, int elapsed,
                const QList<TranscriptLine> &lines, const QStringList &askCaps);

// The toolbar's right-hand button.
enum class RightButton { NewChat, History };
RightButton rightButton(bool hasTurns, const OverlayScreen &screen);

// Hover tips.
QString sendTip(bool isBusy, const QStringList &askCaps);
QString screenTip(const QStringList &askCaps);
QString eyeTip(bool hidden);
QString transcriptTip(const OverlayScreen &screen);
QString pauseTip(bool isPaused);
// The stop control ends the session; it promises notes only when they will be written.
QString stopTip(bool summarizeOnStop);
inline QString logoTip() {
    return QStringLiteral("Settings \u00B7 right-click for more");
}
inline QString startTip() {
    return QStringLiteral("Start a session");
}

// The logo menu's rows, in order.
struct MenuRow {
    enum Action {
        QuickAction,
        Separator,
        CopyAnswer,
        History,
        SelectArea,
        Settings,
        InstallUpdate,
        CheckForUpdates,
        Hide,
        Quit
    };
    Action action;
    QString title; // "-" for a separator
    std::optional<pevrix::QuickAction> quick;
    bool operator==(const MenuRow &) const = default;
};
// `updateVersion` is the waiting newer version, when there is one.
QList<MenuRow> menuRows(const std::optional<QString> &updateVersion);

} // namespace OverlayRules
} // namespace pevrix
