/*
 * Holds the shell's decisions as free functions that keep no state between calls: which window
 * comes first, which hot keys to hold, where the panel may go and how tall it gets. Callers pass
 * in the current geometry and flags and apply the result themselves; OverlayPanel does so for
 * moving, fitting and scrolling. The rest supplies the relaunch script, the window shortcuts, the
 * tray menu's rows and the tray icon's picture.
 */
#include "ShellRules.h"

#include "viewkit/AppMark.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace pevrix::ShellRules {

// The order of the tests is the rule: a session still loading hides the other two answers, and
// onboarding counts only once signed in.
FirstWindow firstWindow(bool loadingSession, bool signedIn, bool onboarded) {
    if (loadingSession) return FirstWindow::Wait;
    if (!signedIn) return FirstWindow::SignIn;
    return onboarded ? FirstWindow::Panel : FirstWindow::Onboarding;
}

QList<HotKeyAction> wantedActions(const HotKeyBindings &bindings, bool recording, bool panelVisible,
                                  bool onboarding) {
    QList<HotKeyAction> wanted;
    // While recording is on no key is wanted at all, not even the three that are otherwise held
    // all the time.
    if (recording) return wanted;
    const bool live = panelVisible || onboarding;
    for (HotKeyAction action : HotKeyAction::allCases()) {
        const auto it = bindings.find(action);
        // An action without a binding, or with an empty key, has nothing to grab.
        if (it == bindings.end() || it->second.key.isEmpty()) continue;
        const bool always =
            action == HotKeyAction::toggle || action == HotKeyAction::ask || action == HotKeyAction::listen;
        if (always || live) wanted.append(action);
    }
    return wanted;
}

Dispatch dispatch(bool onboarding, HotKeyAction action, bool signedIn) {
    // Settings is exempt from the demo, but it still falls through to the sign-in test below.
    if (onboarding && action != HotKeyAction::settings) return Dispatch::Demo;
    if (!signedIn) return Dispatch::SignIn;
    return Dispatch::Run;
}

std::optional<QPoint> moveStep(HotKeyAction action) {
    switch (action) {
    case HotKeyAction::moveUp:
        return QPoint(0, -40);
    case HotKeyAction::moveDown:
        return QPoint(0, 40);
    case HotKeyAction::moveLeft:
        return QPoint(-40, 0);
    case HotKeyAction::moveRight:
        return QPoint(40, 0);
    default:
        return std::nullopt;
    }
}

int scrollStep(HotKeyAction action) {
    if (action == HotKeyAction::scrollUp) return -80;
    if (action == HotKeyAction::scrollDown) return 80;
    return 0;
}

// Keeps at least 80 px of the width inside the area and the top edge on it. With an area 1920 wide
// at x 0 and a frame 600 wide, x stays between -520 and 1840. Without an area the move is not
// limited.
QPoint moved(const QRect &frame, QPoint delta, const std::optional<QRect> &available) {
    int x = frame.x() + delta.x();
    int y = frame.y() + delta.y();
    if (!available) return {x, y};
    const QRect &v = *available;
    const int w = frame.width(), h = frame.height();
    x = std::max(x, v.x() - w + 80);
    x = std::min(x, v.x() + v.width() - 80);
    y = std::min(y, v.y() + v.height() - h);
    // The top limit is applied last so that it wins: a frame 1200 high in an area 1080 high gets
    // -120 from the line before and 0 here, keeping its top edge in view.
    y = std::max(y, v.y());
    return {x, y};
}

QPoint placement(const QRect &available) {
    return {available.x() + (available.width() - kPanelWidth) / 2, available.y() + 40};
}

// Fills in only what has to change, so an empty field tells the caller to leave that value alone.
// For a frame at y 700, a reported height of 500.2 and an area from 0 to 1080, the height becomes
// 501 and the top moves up to 579.
Fit fit(const QRect &frame, qreal height, const std::optional<QRect> &available, qreal maxBody,
        qreal historyBody) {
    Fit result;
    const double rounded = std::ceil(height);
    if (!(rounded > 10)) return result; // NaN compares false too
    // Capped before the cast, since converting a double beyond the range of int is undefined; an
    // infinite height ends up as 1000000.
    const int h = int(std::min(rounded, 1e6));
    int top = frame.y();
    if (available) {
        const QRect &v = *available;
        // An area 1080 high leaves 940, so the limits are 380 and 480; one 500 high gives 360 for
        // both, and below 300 the floor of 160 holds.
        const qreal room = std::max(v.height() - 140, 160);
        const qreal newMax = std::min<qreal>(room, 380), newHistory = std::min<qreal>(room, 480);
        if (newMax != maxBody) result.maxBody = newMax;
        if (newHistory != historyBody) result.historyBody = newHistory;
        const int bottom = v.y() + v.height();
        if (top < v.y()) top = v.y();
        // Growing past the bottom pushes the panel up, but not above the area's top; a panel
        // taller than the area runs off the bottom instead.
        if (top + h > bottom) top = std::max(v.y(), bottom - h);
    }
    const QRect next(frame.x(), top, frame.width(), h);
    if (next != frame) result.frame = next;
    return result;
}

// Walks the widget tree with an explicit stack and returns the tallest scroll area, or null if
// there is none. On equal heights the first one visited stays, and siblings are visited last to
// first.
QAbstractScrollArea *findScrollArea(QWidget *root) {
    if (!root) return nullptr;
    QAbstractScrollArea *best = nullptr;
    QList<QWidget *> stack{root};
    while (!stack.isEmpty()) {
        QWidget *view = stack.takeLast();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(view)) {
            auto *plain = qobject_cast<QScrollArea *>(area);
            // A QScrollArea without a widget has nothing to scroll and is passed over; other kinds
            // of scroll area always count.
            const bool hasContent = !plain || plain->widget();
            if (hasContent && (!best || area->height() > best->height())) best = area;
        }
        // Child widgets that are windows of their own, such as dialogs, are left out along with
        // what they contain.
        for (QObject *child : view->children())
            if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow()) stack.append(w);
    }
    return best;
}

// Limits the new value to 0 through maximum: 30 moved by -80 gives 0. A negative maximum counts as
// 0.
int scrolled(int value, int delta, int maximum) {
    return std::min(std::max(0, maximum), std::max(0, value + delta));
}

// The shell text expects the program as $0 and, when removeFolder is set, the folder to delete as
// $1. kill -0 sends no signal and only tests for the process; 50 tries 0.2 s apart wait about ten
// seconds, after which the script goes on even if the process remains. Entry::run() answers
// --relaunched with a wait of its own for the instance's place.
QString relaunchScript(qint64 pid, bool removeFolder) {
    return QStringLiteral("for i in $(seq 1 50); do kill -0 ") + QString::number(pid) +
           QStringLiteral(" 2>/dev/null || break; sleep 0.2; done; ") +
           (removeFolder ? QStringLiteral("rm -rf -- \"$1\"; ") : QString()) +
           QStringLiteral("exec \"$0\" --relaunched");
}

QList<WindowKey> windowKeys() {
    return {{QStringLiteral("Ctrl+,"), Command::Settings},
            {QStringLiteral("Ctrl+H"), Command::HideAll},
            {QStringLiteral("Ctrl+Q"), Command::Quit}};
}

QList<MenuRow> trayRows() {
    const MenuRow separator;
    QList<MenuRow> rows{
        {QStringLiteral("About Pevrix"), {}, Command::About},
        separator,
        {QStringLiteral("Ask Pevrix"), {}, Command::Ask},
        {QStringLiteral("Start / Stop Session"), {}, Command::Listen},
        {QStringLiteral("Show / Hide Pevrix"), {}, Command::Toggle},
        {QStringLiteral("New Chat"), {}, Command::NewChat},
        separator,
        {QStringLiteral("History"), {}, Command::History},
        {QStringLiteral("Settings\u2026"), {}, Command::Settings},
        {QStringLiteral("Run Setup Again\u2026"), {}, Command::SetupAgain},
        separator,
        {QStringLiteral("Hide Pevrix"), {}, Command::HideAll},
        {QStringLiteral("Quit Pevrix"), {}, Command::Quit},
    };
    // Shortcuts are copied from windowKeys() so that menu and windows agree; a change there shows
    // up here too. Rows whose command has no window key keep an empty shortcut.
    for (MenuRow &row : rows)
        for (const WindowKey &key : windowKeys())
            if (row.command == key.command) row.shortcut = key.sequence;
    return rows;
}

QImage trayIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Hosts don't tint the icon: a light mark reads on dark panels, its outline on light ones.
    const qreal ring = std::max<qreal>(1, size / 22.0);
    // The mark is smaller by one ring on each side, which leaves room for the shifted copies: at
    // size 22 the ring is 1 and the mark 20 by 20, at 44 they are 2 and 40.
    const QSizeF canvas(size - 2 * ring, size - 2 * ring);
    const QColor outline(0x20, 0x20, 0x20, 230);
    // Eight dark copies, each shifted by one ring around the centre, form the outline. The light
    // mark has to be painted after them, or they would cover it.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            if (!dx && !dy) continue;
            p.save();
            p.translate(ring + dx * ring, ring + dy * ring);
            AppMark::paint(p, canvas, outline);
            p.restore();
        }
    p.translate(ring, ring);
    AppMark::paint(p, canvas, QColor(0xF2, 0xF2, 0xF2));
    return image;
}

} // namespace pevrix::ShellRules
