/*
 * Creates the app's windows through the factories in ShellSeams and decides which is on screen as
 * the user signs in, goes through setup, opens the settings or signs out. The windows other than
 * the panel are made on demand and tracked by QPointer, so a deleted one reads as null and can be
 * built again. Asking for the panel or the settings while signed out leads to the sign-in window
 * instead. createPanel has to run before the panel is shown or its opacity previewed, since those
 * paths use it without a null check. A flag remembers that the settings hid the panel, so that
 * closing them brings it back.
 */
#include "WindowPresenter.h"

#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/UserActivation.h"
#include "platform/WindowTraits.h"
#include "service/Account.h"
#include "shell/AppDelegate.h"
#include "shell/OverlayPanel.h"
#include "store/AppSettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace pevrix {

namespace {

// Counted from the latest opacity change, since each new preview cancels the pending hide.
constexpr qint64 kOpacityPreviewMs = 2'000;

// Calls `onClose` when the window is closed (it only hides: the window is kept), and moves a
// window by a press on its background when asked.
class WindowWatch : public QObject {
public:
    // The window is the parent, so the watch dies with it and m_window stays valid for as long as
    // events arrive.
    WindowWatch(QWidget *window, bool draggable, std::function<void()> onClose)
        : QObject(window)
        , m_window(window)
        , m_draggable(draggable)
        , m_onClose(std::move(onClose)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_window) return false;
        if (event->type() == QEvent::Close && m_onClose) {
            // The callback is queued so that it runs after the close event has been dealt with.
            // With the watch as context, it is dropped if the window is deleted first.
            const auto onClose = m_onClose;
            QMetaObject::invokeMethod(
                this, [onClose] { onClose(); }, Qt::QueuedConnection);
        }
        if (m_draggable && event->type() == QEvent::MouseButtonPress) {
            auto *press = static_cast<QMouseEvent *>(event);
            // windowHandle is null until the widget has a native window, and without one there is
            // nothing to move. Returning true consumes the press that started the move.
            if (press->button() == Qt::LeftButton && m_window->windowHandle()) {
                m_window->windowHandle()->startSystemMove();
                return true;
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_draggable;
    std::function<void()> m_onClose;
};

} // namespace

WindowPresenter::WindowPresenter(const Services &services, const ShellSeams &seams, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_seams(seams) {
    // The overlay's eye, the settings switch and the setup's demo all write it.
    connect(&services.prefs, &PreferencesStore::changed, this, [this](const QString &key) {
        if (key == QLatin1String("hideFromScreenShare")) applySharingEverywhere();
    });
}

WindowPresenter::~WindowPresenter() {
    // The onboarding host goes before its window. The windows are held by QPointer, so one that
    // was already deleted is null here and its delete does nothing. This destructor must stay
    // where OnboardingHost is a complete type, because the header only declares it.
    delete m_panel;
    delete m_settingsWindow;
    delete m_signInWindow;
    m_onboarding.reset();
    delete m_onboardingWindow;
}

bool WindowPresenter::isSignedIn() const {
    return m_services.account.isSignedIn();
}

void WindowPresenter::shownChanged() {
    if (onShownChanged) onShownChanged();
}

bool WindowPresenter::panelVisible() const {
    return m_panel && m_panel->isVisible();
}

void WindowPresenter::createPanel(AssistantModel &model) {
    AppSettings settings(m_services.prefs);
    // m_panel is set before setUpWindow runs, because that method compares against it to leave the
    // panel without Ctrl+W and without a WindowWatch.
    m_panel = new OverlayPanel;
    setUpWindow(m_panel, false);
    WindowTraits::applyHideFromScreenShare(m_panel, settings.hideFromScreenShare());
    m_panel->setOpacity(settings.opacity());
    if (m_seams.panelContent) {
        // The content may report a height after the panel has been deleted, so the callback holds
        // a guarded pointer.
        QPointer<OverlayPanel> panel(m_panel);
        m_panel->setContent(m_seams.panelContent(model, [panel](qreal h) {
            if (panel) panel->reportHeight(h);
        }));
    }
    m_panel->onLimits = [this](qreal maxBody, qreal historyBody) {
        if (m_seams.panelLimits) m_seams.panelLimits(m_panel->content(), maxBody, historyBody);
    };
}

void WindowPresenter::setUpWindow(QWidget *window, bool draggable) {
    // The application menu's keys, in every Pevrix window.
    const auto key = [this, window](const QKeySequence &seq, std::function<void()> fn) {
        // The shortcut belongs to the window and fires only while that window is active, so the
        // same keys can be registered in several windows.
        auto *shortcut = new QShortcut(seq, window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(fn));
    };
    for (const ShellRules::WindowKey &k : ShellRules::windowKeys())
        key(QKeySequence(k.sequence), [this, command = k.command] {
            // onCommand is looked up when the key is pressed, so it may be assigned after the
            // window is made.
            if (onCommand) onCommand(command);
        });
    if (window != m_panel) key(QKeySequence(QStringLiteral("Ctrl+W")), [window] { window->close(); });
    if (window != m_panel) new WindowWatch(window, draggable, {});
}

void WindowPresenter::centre(QWidget *window) {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Uses the current size, so callers resize first. A 960x700 window on an available area of
    // 1920x1080 at the origin lands at 480, 190.
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void WindowPresenter::activate(QWidget *window) {
    if (!window) return;
    // A supplied activate seam replaces the platform's activation entirely.
    if (m_seams.activate) return m_seams.activate(window);
    UserActivation::activate(window);
}

void WindowPresenter::hidePanel() {
    // Doesn't report the change; showSettings and showOnboarding call shownChanged themselves.
    if (m_panel) m_panel->hide();
}

void WindowPresenter::showPanel() {
    if (!isSignedIn()) return showSignIn();
    m_panel->showWithoutActivating();
    shownChanged();
}

void WindowPresenter::showSettings(const std::optional<QString> &page) {
    if (!isSignedIn()) return showSignIn();
    // The page is passed on before the window is made, so on first opening the choice precedes the
    // window.
    if (page && m_seams.settingsGo) m_seams.settingsGo(*page);
    if (!m_settingsWindow && m_seams.settingsWindow) {
        QWidget *w = m_seams.settingsWindow();
        w->setWindowTitle(QStringLiteral("Pevrix Settings"));
        w->resize(960, 700);
        w->setMinimumSize(860, 640);
        centre(w);
        setUpWindow(w, false);
        QPointer<WindowPresenter> self(this);
        // This second watch carries the close callback, which is queued and may therefore run
        // after the presenter is gone, hence the guarded pointer.
        new WindowWatch(w, false, [self] {
            if (self) self->settingsWillClose();
        });
        m_settingsWindow = w;
    }
    applySharingEverywhere();
    if (panelVisible()) {
        // Set only if the panel was showing, so closing the settings doesn't bring up a panel that
        // was hidden beforehand.
        m_panelHiddenForSettings = true;
        hidePanel();
        shownChanged();
    }
    activate(m_settingsWindow);
}

void WindowPresenter::settingsWillClose() {
    // signedOut and restartOnboarding clear the flag before closing the settings, so this queued
    // call then returns here and the panel stays hidden.
    if (!m_panelHiddenForSettings) return;
    m_panelHiddenForSettings = false;
    showPanel();
}

void WindowPresenter::showSignIn() {
    if (m_signInWindow) return activate(m_signInWindow);
    if (!m_seams.signInWindow) return;
    QWidget *w = m_seams.signInWindow();
    w->resize(850, 705);
    centre(w);
    setUpWindow(w, true);
    WindowTraits::applyHideFromScreenShare(w, AppSettings(m_services.prefs).hideFromScreenShare());
    m_signInWindow = w;
    hidePanel();
    activate(w);
}

void WindowPresenter::showOnboarding() {
    if (!m_seams.onboarding) return;
    // Drops any earlier setup first, so there is one host and one window at a time.
    closeOnboarding();
    m_onboarding = m_seams.onboarding();
    QPointer<WindowPresenter> self(this);
    m_onboarding->onFinish = [self] {
        if (!self) return;
        // Later: the model that calls this is dropped here.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (!self) return;
                self->closeOnboarding();
                self->showPanel();
            },
            Qt::QueuedConnection);
    };
    QWidget *w = m_onboarding->window();
    w->resize(940, 600);
    centre(w);
    setUpWindow(w, true);
    // Stored before applySharingEverywhere, which reaches the window through this field.
    m_onboardingWindow = w;
    hidePanel();
    shownChanged();
    applySharingEverywhere();
    activate(w);
}

void WindowPresenter::showOrStartOnboarding() {
    if (m_onboardingWindow) return activate(m_onboardingWindow);
    showOnboarding();
}

void WindowPresenter::closeOnboarding() {
    // A replaced or finished onboarding's window goes with it.
    QPointer<QWidget> old = m_onboardingWindow;
    // The field is cleared first, then the window is hidden, and the host is destroyed before its
    // window. If the host deletes the window itself, old becomes null and deleteLater is skipped.
    m_onboardingWindow = nullptr;
    if (old) old->hide();
    m_onboarding.reset();
    if (old) old->deleteLater();
}

void WindowPresenter::applySharingEverywhere() {
    const bool hide = AppSettings(m_services.prefs).hideFromScreenShare();
    // The cast gives the list a single element type. Windows not made yet are null and get the
    // preference when they are created.
    for (QWidget *w : {static_cast<QWidget *>(m_panel), m_settingsWindow.data(), m_onboardingWindow.data(),
                       m_signInWindow.data()})
        if (w) WindowTraits::applyHideFromScreenShare(w, hide);
}

void WindowPresenter::previewOpacity() {
    m_panel->setOpacity(AppSettings(m_services.prefs).opacity());
    if (!m_settingsWindow || !m_settingsWindow->isVisible()) return;
    if (panelVisible()) {
        if (!m_opacityHideScheduled) return; // showing before any preview: it stays
    } else {
        m_panel->showWithoutActivating();
    }
    // Restarts the countdown: with previews at 0 and 1500 ms, the panel hides at 3500 ms.
    if (m_opacityHide) m_services.clock.cancel(m_opacityHide);
    m_opacityHideScheduled = true;
    m_opacityHide = m_services.clock.callAfter(kOpacityPreviewMs, this, [this] {
        m_opacityHide = 0;
        // If the settings closed in the meantime, the panel may have been brought back to stay, so
        // it is left alone.
        if (m_settingsWindow && m_settingsWindow->isVisible()) hidePanel();
    });
}

void WindowPresenter::hideAll() {
    for (QWidget *w : {static_cast<QWidget *>(m_panel), m_settingsWindow.data(), m_onboardingWindow.data(),
                       m_signInWindow.data()})
        if (w) w->hide();
    // hide sends no close event, so settingsWillClose doesn't run for it. Without this reset, a
    // later close of the settings could bring the panel back.
    m_panelHiddenForSettings = false;
}

void WindowPresenter::signedIn() {
    // Without a sign-in window there is nothing to move on from, so a repeated call has no effect.
    if (!m_signInWindow) return;
    QWidget *w = m_signInWindow;
    m_signInWindow = nullptr;
    w->hide();
    // Deferred, so a call that began inside this window can still return through it. The account
    // must already count as signed in, or showPanel would open a new sign-in window.
    w->deleteLater();
    if (AppSettings(m_services.prefs).onboarded())
        showPanel();
    else
        showOnboarding();
}

void WindowPresenter::signedOut() {
    // Cleared before close, which queues settingsWillClose; otherwise that call would go on to
    // showPanel.
    m_panelHiddenForSettings = false;
    if (m_settingsWindow) m_settingsWindow->close();
    hidePanel();
    closeOnboarding();
    showSignIn();
}

void WindowPresenter::restartOnboarding() {
    m_panelHiddenForSettings = false;
    if (m_settingsWindow) m_settingsWindow->close();
    // A setup window that is already open is brought forward with its progress kept, not started
    // over.
    showOrStartOnboarding();
}

} // namespace pevrix
