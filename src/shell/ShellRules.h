#pragma once

#include "store/HotKeyBinding.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

class QAbstractScrollArea;
class QWidget;

// The shell's decisions as pure functions: the delegate, the panel and the tray only apply them.
// Geometry is Qt's: y grows downwards; a rectangle's right edge is x + width.
namespace pevrix::ShellRules {

enum class FirstWindow { Wait, SignIn, Panel, Onboarding };
// Waits while the saved session is still loading, so no sign-in window flashes up.
FirstWindow firstWindow(bool loadingSession, bool signedIn, bool onboarded);

// The actions the registration pass wants, in HotKeyAction order: none while a shortcut is being
// recorded; toggle, ask and listen always; the others while the panel shows or onboarding runs.
// Unbound actions (empty label) are left out.
QList<HotKeyAction> wantedActions(const HotKeyBindings &bindings, bool recording, bool panelVisible,
                                  bool onboarding);

enum class Dispatch { Demo, SignIn, Run };
// Onboarding plays every action but settings on its demo; signed out, every action opens sign-in.
Dispatch dispatch(bool onboarding, HotKeyAction action, bool signedIn);

// The move hot keys' step (dx, dy); nothing for the other actions. moveUp is dy −40.
std::optional<QPoint> moveStep(HotKeyAction action);
// The scroll hot keys' delta; 0 for the other actions.
int scrollStep(HotKeyAction action);

// The panel's new top-left after a move: at least 80 px of its width on the visible area at either
// side, its bottom never below it and, last, its top never above it.
QPoint moved(const QRect &frame, QPoint delta, const std::optional<QRect> &available);

inline constexpr int kPanelWidth = 621;
inline constexpr int kPanelStartHeight = 100;
// Where the panel appears: centred, its top 40 px below the top of the visible area.
QPoint placement(const QRect &available);

struct Fit {
    std::optional<QRect> frame;                // the new frame when it changes
    std::optional<qreal> maxBody, historyBody; // the new limits when they change
};
// Fitting the panel to the reported content height: nothing for a height of 10 or less (or not a
// number); the top kept, then moved into the visible area without leaving it at the top.
Fit fit(const QRect &frame, qreal height, const std::optional<QRect> &available, qreal maxBody,
        qreal historyBody);

// The tallest scroll area with content under `root` (a QScrollArea counts only with a widget),
// depth first visiting the last child first; on equal heights the first found stays.
QAbstractScrollArea *findScrollArea(QWidget *root);
// The vertical offset after scrolling by `delta`, kept within [0, max].
int scrolled(int value, int delta, int maximum);

// The relaunch: waits up to 50 × 0.2 s for `pid` to end, then starts the program ($0) again;
// with `removeFolder`, first deletes the folder $1.
QString relaunchScript(qint64 pid, bool removeFolder = false);

enum class Command { About, Ask, Listen, Toggle, NewChat, History, Settings, SetupAgain, HideAll, Quit };
struct MenuRow {
    QString title;    // empty for a separator
    QString shortcut; // shown beside the title ("Ctrl+H"); empty for none
    std::optional<Command> command;
    bool isSeparator() const { return !command; }
};
// The application menu's keys, which act in every Pevrix window (Ctrl+W, which closes the
// window itself, aside).
struct WindowKey {
    QString sequence; // "Ctrl+H"
    Command command;
};
QList<WindowKey> windowKeys();
// The tray's menu: the status rows, with the application menu's rows that have no other place.
// A row shows the window key that runs its command, and no other.
QList<MenuRow> trayRows();

// The tray icon at `size` px: the logo light with a thin dark outline, on transparency.
QImage trayIcon(int size);

} // namespace pevrix::ShellRules
