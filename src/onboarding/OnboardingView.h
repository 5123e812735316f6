#pragma once

#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingPages.h"
#include "settings_window/Switch.h"
#include "store/HotKeyBinding.h"
#include "viewkit/PlainButton.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pevrix {

class Account;
class Dots;
class OnboardingIllustration;
class PevrixAPI;
class WelcomeSignIn;

// The guided setup window's whole content, 940 × 600: the current page with its progress dots
// and skip buttons on the left, the demo overlay on the right. The page is rebuilt when the step
// changes; within a page the waiting box, switches and lit keys follow the model in place.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // `bindings`: read once by the shell when it opens the window.
    OnboardingView(OnboardingModel &m, const HotKeyBindings &bindings, Account &account, PevrixAPI &api,
                   QWidget *parent = nullptr);

    static constexpr int windowWidth = 940, windowHeight = 600, leftWidth = 400;

    // The key caps of an action's binding; ["—"] when it has none.
    static QStringList caps(const HotKeyBindings &bindings, HotKeyAction action);
    // Caps as running text: "Super+↩".
    static QString joined(const QStringList &caps);
    // The move-up binding's modifiers as running text ("Super"); "—" without a binding.
    static QString moveModifiers(const HotKeyBindings &bindings);
    static QString moveBody(const HotKeyBindings &bindings);
    // `tray`: a system tray host runs.
    static QString doneText(const HotKeyBindings &bindings, bool tray);
    static QString skipLabel(OnboardingModel::Step step);

    enum class Waiting { Waiting, Done, Unavailable, Click };
    static QString waitingText(Waiting state);
    // The taskbar page's text for the setting as it is stored now.
    static QString undetectableText(bool on);

    // For tests and snapshots: the parts the current page shows.
    QWidget *page() const { return m_page.widget; }
    OnboardingIllustration *illustration() const { return m_illustration; }
    WelcomeSignIn *welcome() const;
    PlainButton *skipButton() const { return m_skip; }
    PlainButton *skipSetupButton() const { return m_skipSetup; }
    PlainButton *primaryButton() const { return m_page.primary; }
    Switch *micSwitch() const { return m_page.micSwitch; }
    Switch *screenSwitch() const { return m_page.screenSwitch; }
    QLabel *allSetLabel() const { return m_page.allSet; }
    QLabel *hintLabel() const { return m_page.hint; }
    QLabel *bodyLabel() const { return m_page.body; }
    QWidget *waitingBox() const;
    Waiting waitingState() const;
    // The progress capsules, in this view's coordinates.
    QList<QRectF> dotRects() const;
    // The move page's big keys with their labels; lit ones report true.
    QList<std::pair<QString, bool>> bigKeys() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    void sync();

    OnboardingModel &m_model;
    const OnboardingPages m_pages;
    QWidget *m_column, *m_progress;
    Dots *m_dots;
    QVBoxLayout *m_columnLayout;
    OnboardingIllustration *m_illustration;
    PlainButton *m_skip, *m_skipSetup;
    OnboardingPage m_page;
};

} // namespace pevrix
