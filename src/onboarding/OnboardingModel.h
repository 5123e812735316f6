#pragma once

#include "store/HotKeyAction.h"
#include "store/HotKeyConflicts.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>
#include <set>

namespace pevrix {

class PreferencesStore;
class ReminderClock;
class SystemAccess;

// The guided first-run setup: the page showing, the pages the user completed by doing what they
// ask, the system access shown on the permissions page, and the demo overlay the hot keys drive.
// The shell routes hot keys (`demo`) and the assistant's event names (`handle`) into it.
class OnboardingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Step step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(bool micOK READ micOK NOTIFY micOKChanged)
    Q_PROPERTY(bool screenOK READ screenOK NOTIFY screenOKChanged)
    Q_PROPERTY(QPointF demoOffset READ demoOffset NOTIFY demoOffsetChanged)
    Q_PROPERTY(bool demoHidden READ demoHidden NOTIFY demoHiddenChanged)
    Q_PROPERTY(bool demoAnswered READ demoAnswered NOTIFY demoAnsweredChanged)
    Q_PROPERTY(bool demoListening READ demoListening NOTIFY demoListeningChanged)
    Q_PROPERTY(bool demoUndetectable READ demoUndetectable NOTIFY demoUndetectableChanged)
public:
    enum class Step { Welcome, Permissions, Ask, Hide, Move, Listen, Notes, Undetectable, Done };
    Q_ENUM(Step)
    static constexpr int stepCount = 9;
    // Nothing for a value outside 0…8.
    static std::optional<Step> stepFromRaw(int raw);

    // How the demo overlay's latest change should play: a hot-key press, or the reset of a new page.
    enum class Motion { Press, Reset };

    static constexpr qint64 advanceDelayMs = 700, arrowLitMs = 250, pollMs = 1000;
    static constexpr qreal nudgeStep = 40, maxWidth = 80, maxHeight = 160;

    // Reads the access `access` found last (the shell probes it at launch): nothing waits here.
    OnboardingModel(PreferencesStore &prefs, SystemAccess &access, ReminderClock &clock,
                    QObject *parent = nullptr);

    Step step() const { return m_step; }
    // The snapshot renderer sets pages directly; the view follows.
    void setStep(Step step);
    bool micOK() const { return m_micOK; }
    bool screenOK() const { return m_screenOK; }
    const std::set<Step> &completed() const { return m_completed; }
    bool isCompleted(Step step) const { return m_completed.count(step) > 0; }
    QPointF demoOffset() const { return m_demoOffset; } // x right, y down
    bool demoHidden() const { return m_demoHidden; }
    bool demoAnswered() const { return m_demoAnswered; }
    bool demoListening() const { return m_demoListening; }
    // "hideFromScreenShare" as stored, whoever stored it.
    bool demoUndetectable() const;
    std::optional<HotKeyAction> lastArrow() const { return m_lastArrow; }
    Motion demoMotion() const { return m_motion; }
    bool polling() const { return m_pollHandle != 0; }
    bool finished() const { return m_finished; }

    // An event name of the assistant ("ask", "listen", "eye"…): completes the matching page.
    void handle(const QString &event);
    // One hot-key press while the setup runs, played on the demo overlay.
    void demo(HotKeyAction action);
    void next();
    // Ends the setup: once per model.
    void finish();
    // The demo overlay's eye: flips the real "hideFromScreenShare". Its page counts as done while
    // the setting is on (also when it was on before the page showed), and moves on when a click
    // turns it on.
    void toggleUndetectable();

    void refreshPermissions();
    void startPolling();
    void stopPolling();
    // Nothing to grant on Linux: both ask the system again and open nothing.
    void requestMic();
    void requestScreen();

    // What the shell's registration pass made of each action's hot key.
    void setHotKeyResults(const HotKeyResults &results);
    // Whether the shortcut a waiting page asks for can fire here (an X11 session, and a grab the
    // shell did not report as failed). Pages that wait for no shortcut answer true.
    bool shortcutAvailable(Step step) const;

    std::function<void()> onFinish;

signals:
    void stepChanged();
    void micOKChanged();
    void screenOKChanged();
    void completedChanged();
    void demoOffsetChanged();
    void demoHiddenChanged();
    void demoAnsweredChanged();
    void demoListeningChanged();
    void demoUndetectableChanged();
    void lastArrowChanged();
    void hotKeyResultsChanged();
    void changed();

private:
    void nudge(qreal dx, qreal dy);
    void setOffset(QPointF offset);
    void setHidden(bool hidden);
    void setLastArrow(std::optional<HotKeyAction> arrow);
    void pollTick();
    bool actionAvailable(HotKeyAction action) const;

    PreferencesStore &m_prefs;
    SystemAccess &m_access;
    ReminderClock &m_clock;
    Step m_step = Step::Welcome;
    bool m_micOK = false, m_screenOK = false;
    std::set<Step> m_completed;
    QPointF m_demoOffset;
    bool m_demoHidden = false, m_demoAnswered = false, m_demoListening = false;
    std::optional<HotKeyAction> m_lastArrow;
    Motion m_motion = Motion::Press;
    quint64 m_arrowPress = 0;
    quint64 m_pollHandle = 0;
    bool m_finished = false;
    HotKeyResults m_results;
};

} // namespace pevrix
