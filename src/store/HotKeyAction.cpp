/*
 * Maps each hot key action to its stored name, title and icon through one table. The enum value is
 * the row index, so the accessors are plain lookups, while fromRaw() searches the rows for a name.
 */
#include "HotKeyAction.h"

namespace pevrix {

namespace {
struct Row {
    const char *raw;
    const char *title;
    const char *icon;
};

// Indexed by HotKeyAction::Value.
constexpr Row kRows[] = {
    {"toggle", "Toggle visibility of Pevrix", "macwindow"},
    {"ask", "Ask Pevrix about your screen or audio", "ellipsis.bubble"},
    {"newChat", "Start a new chat", "plus.bubble"},
    {"settings", "Open Pevrix settings", "gearshape"},
    {"listen", "Start or stop a Pevrix session", "mic"},
    {"moveUp", "Move the window position up", "chevron.up.square"},
    {"moveDown", "Move the window position down", "chevron.down.square"},
    {"moveLeft", "Move the window position left", "chevron.left.square"},
    {"moveRight", "Move the window position right", "chevron.right.square"},
    {"scrollUp", "Scroll the response window up", "arrow.up.to.line"},
    {"scrollDown", "Scroll the response window down", "arrow.down.to.line"},
};
// This guards the number of rows, not their order: a new action needs its row at the same position
// as its enum case, and an entry in allCases().
static_assert(std::size(kRows) == 11);
} // namespace

const std::array<HotKeyAction, 11> &HotKeyAction::allCases() {
    // fromRaw() searches just the actions listed here, so one left out could be saved but not read
    // back.
    static const std::array<HotKeyAction, 11> all{toggle,   ask,      newChat,   settings, listen,    moveUp,
                                                  moveDown, moveLeft, moveRight, scrollUp, scrollDown};
    return all;
}

std::optional<HotKeyAction> HotKeyAction::fromRaw(const QString &raw) {
    for (HotKeyAction a : allCases())
        if (raw == QLatin1String(kRows[a].raw)) return a;
    return std::nullopt;
}

QString HotKeyAction::rawValue() const {
    return QLatin1String(kRows[m_value].raw);
}
QString HotKeyAction::title() const {
    return QLatin1String(kRows[m_value].title);
}
QString HotKeyAction::icon() const {
    return QLatin1String(kRows[m_value].icon);
}

} // namespace pevrix
