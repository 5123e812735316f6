/*
 * Runs the guided setup as a state machine: a current step, a set of completed steps and the state
 * of a demo overlay. Hot keys enter through demo, which changes the overlay and then passes an
 * event name to handle; handle completes the current page if the name is its own, and a timer
 * moves on through next. Step changes go through setStep, which also runs the repeated access
 * probe while the permissions page shows. finish stores the onboarded flag and calls onFinish, and
 * from then on next does nothing.
 */
#include "OnboardingModel.h"

#include "capture/SystemAccess.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/Published.h"
#include "store/AppSettings.h"

#include <algorithm>

namespace pevrix {

std::optional<OnboardingModel::Step> OnboardingModel::stepFromRaw(int raw) {
    if (raw < 0 || raw >= stepCount) return std::nullopt;
    return Step(raw);
}

OnboardingModel::OnboardingModel(PreferencesStore &prefs, SystemAccess &access, ReminderClock &clock,
                                 QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_access(access)
    , m_clock(clock) {
    connect(&access, &SystemAccess::changed, this, &OnboardingModel::refreshPermissions);
    connect(&prefs, &PreferencesStore::changed, this, [this](const QString &key) {
        if (key != QLatin1String("hideFromScreenShare")) return;
        emit demoUndetectableChanged();
        emit changed();
    });
    refreshPermissions();
}

// Completion and polling are settled before stepChanged goes out, so a listener that rebuilds its
// page on it reads the new page's state. The demo overlay is left alone here; next resets it.
void OnboardingModel::setStep(Step step) {
    if (step == m_step) return;
    m_step = step;
    // Already out of the taskbar (the default): nothing to do on that page but go on.
    if (m_step == Step::Undetectable && demoUndetectable() && m_completed.insert(m_step).second)
        emit completedChanged();
    if (m_step == Step::Permissions && !m_finished)
        startPolling();
    else
        stopPolling();
    emit stepChanged();
    emit changed();
}

// Completes the current page if `event` is the one it waits for. On the Move page "ask" maps to
// Step::Ask, which differs from m_step, so nothing happens; a repeat on a completed page is
// dropped too.
void OnboardingModel::handle(const QString &event) {
    static const std::pair<const char *, Step> pages[] = {{"ask", Step::Ask},
                                                          {"toggle", Step::Hide},
                                                          {"move", Step::Move},
                                                          {"listen", Step::Listen},
                                                          {"eye", Step::Undetectable}};
    const auto found = std::find_if(std::begin(pages), std::end(pages),
                                    [&](const auto &p) { return event == QLatin1String(p.first); });
    if (found == std::end(pages)) return;
    const Step page = found->second;
    if (m_step != page || isCompleted(page)) return;
    // The overlay reports its eye both ways; only "on" does what the page asks.
    if (page == Step::Undetectable && !demoUndetectable()) return;
    m_completed.insert(page);
    emit completedChanged();
    emit changed();
    // During the 700 ms the page may be left by Skip, or lose its completion through the eye.
    // Without the check the late call would carry the user past another page.
    m_clock.callAfter(advanceDelayMs, this, [this, page] {
        if (m_step == page && isCompleted(page)) next();
    });
}

void OnboardingModel::demo(HotKeyAction action) {
    // Set before the signals below, because a listener may read demoMotion while handling them.
    m_motion = Motion::Press;
    switch (action) {
    case HotKeyAction::toggle:
        setHidden(!m_demoHidden);
        handle(QStringLiteral("toggle"));
        break;
    case HotKeyAction::ask:
        publish(*this, m_demoAnswered, true, &OnboardingModel::demoAnsweredChanged);
        handle(QStringLiteral("ask"));
        break;
    case HotKeyAction::listen:
        m_demoListening = !m_demoListening;
        emit demoListeningChanged();
        emit changed();
        handle(QStringLiteral("listen"));
        break;
    case HotKeyAction::moveUp:
    case HotKeyAction::moveDown:
    case HotKeyAction::moveLeft:
    case HotKeyAction::moveRight: {
        setLastArrow(action);
        const qreal dx = action == HotKeyAction::moveLeft    ? -nudgeStep
                         : action == HotKeyAction::moveRight ? nudgeStep
                                                             : 0;
        const qreal dy = action == HotKeyAction::moveUp     ? -nudgeStep
                         : action == HotKeyAction::moveDown ? nudgeStep
                                                            : 0;
        nudge(dx, dy);
        // A press of the same arrow within the delay keeps it lit for its own full delay.
        const quint64 press = ++m_arrowPress;
        m_clock.callAfter(arrowLitMs, this, [this, press] {
            // With presses at 0 and 100 ms, the timer due at 250 holds an older number than
            // m_arrowPress and does nothing; the one due at 350 clears the arrow.
            if (press == m_arrowPress) setLastArrow(std::nullopt);
        });
        break;
    }
    case HotKeyAction::newChat:
    case HotKeyAction::settings:
    case HotKeyAction::scrollUp:
    case HotKeyAction::scrollDown:
        break;
    }
}

// Keeps the card within 80 sideways and 160 up or down. With steps of 40, a third press to the
// right leaves x at 80 but still reaches handle, so a press at the edge completes the page too.
void OnboardingModel::nudge(qreal dx, qreal dy) {
    QPointF offset = m_demoOffset;
    offset.setX(std::clamp(offset.x() + dx, -maxWidth, maxWidth));
    offset.setY(std::clamp(offset.y() + dy, -maxHeight, maxHeight));
    setOffset(offset);
    handle(QStringLiteral("move"));
}

void OnboardingModel::next() {
    if (m_finished) return;
    if (m_step == Step::Done) {
        finish();
        return;
    }
    setStep(Step(int(m_step) + 1));
    // Every page starts with the demo overlay visible and at rest.
    m_motion = Motion::Reset;
    setHidden(false);
    setOffset({});
}

// The flag is set before onFinish runs, so a callback that leads back to finish or next returns at
// once. The setting is written before the callback as well.
void OnboardingModel::finish() {
    if (m_finished) return;
    m_finished = true;
    stopPolling();
    AppSettings(m_prefs).setOnboarded(true);
    if (onFinish) onFinish();
}

bool OnboardingModel::demoUndetectable() const {
    return AppSettings(m_prefs).hideFromScreenShare();
}

void OnboardingModel::toggleUndetectable() {
    AppSettings(m_prefs).setHideFromScreenShare(!demoUndetectable());
    // The value is read back from the store, not assumed from the flip. On other pages handle
    // ignores the name, so only the setting changes.
    if (demoUndetectable()) return handle(QStringLiteral("eye"));
    // Turned off on its own page: the page waits for the eye again rather than moving on.
    if (m_step == Step::Undetectable && m_completed.erase(Step::Undetectable)) {
        // Reached only if an entry was really removed. An advance still pending from handle now
        // finds the page incomplete and stays.
        emit completedChanged();
        emit changed();
    }
}

// Both fields are updated before any signal, so a slot on micOKChanged already sees the current
// screenOK, and `changed` is emitted once even if both differ.
void OnboardingModel::refreshPermissions() {
    const bool micChanged = assign(m_micOK, m_access.microphone());
    const bool screenChanged = assign(m_screenOK, m_access.screen());
    if (micChanged) emit micOKChanged();
    if (screenChanged) emit screenOKChanged();
    if (micChanged || screenChanged) emit changed();
}

// Each timer fires once and pollTick sets the next. Cancelling first keeps a second call from
// starting a parallel chain whose handle would be lost.
void OnboardingModel::startPolling() {
    stopPolling();
    m_pollHandle = m_clock.callAfter(pollMs, this, [this] { pollTick(); });
}

void OnboardingModel::stopPolling() {
    if (m_pollHandle) m_clock.cancel(m_pollHandle);
    m_pollHandle = 0;
}

void OnboardingModel::pollTick() {
    // This timer has fired, so its handle is dropped first; the return below then leaves polling()
    // false.
    m_pollHandle = 0;
    if (m_step != Step::Permissions || m_finished) return;
    // A probe can wait on the sound server for seconds: ticks meanwhile ask nothing more.
    if (!m_access.probing()) m_access.probe();
    m_pollHandle = m_clock.callAfter(pollMs, this, [this] { pollTick(); });
}

void OnboardingModel::requestMic() {
    m_access.probe();
}

void OnboardingModel::requestScreen() {
    // Screen access is the session's kind: there is nothing to ask for and no settings to open.
    refreshPermissions();
}

void OnboardingModel::setHotKeyResults(const HotKeyResults &results) {
    publish(*this, m_results, results, &OnboardingModel::hotKeyResultsChanged);
}

// An action missing from m_results counts as available, so before any results are set no shortcut
// is ruled out by its registration.
bool OnboardingModel::actionAvailable(HotKeyAction action) const {
    const auto found = m_results.find(action);
    return found == m_results.end() || found->second == HotKeyRegistration::Registered;
}

bool OnboardingModel::shortcutAvailable(Step step) const {
    switch (step) {
    case Step::Ask:
        return m_screenOK && actionAvailable(HotKeyAction::ask);
    case Step::Hide:
        return m_screenOK && actionAvailable(HotKeyAction::toggle);
    case Step::Listen:
        return m_screenOK && actionAvailable(HotKeyAction::listen);
    case Step::Move:
        // One working arrow is enough, since a move in any direction completes the page.
        if (!m_screenOK) return false;
        for (HotKeyAction arrow :
             {HotKeyAction::moveUp, HotKeyAction::moveDown, HotKeyAction::moveLeft, HotKeyAction::moveRight})
            if (actionAvailable(arrow)) return true;
        return false;
    default:
        return true;
    }
}

void OnboardingModel::setOffset(QPointF offset) {
    publish(*this, m_demoOffset, offset, &OnboardingModel::demoOffsetChanged);
}

void OnboardingModel::setHidden(bool hidden) {
    publish(*this, m_demoHidden, hidden, &OnboardingModel::demoHiddenChanged);
}

void OnboardingModel::setLastArrow(std::optional<HotKeyAction> arrow) {
    publish(*this, m_lastArrow, arrow, &OnboardingModel::lastArrowChanged);
}

} // namespace pevrix
