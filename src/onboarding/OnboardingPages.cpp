/*
 * Turns the model's current step into a fresh column of widgets. OnboardingPages holds what the
 * pages need, and its build makes a short-lived PageBuilder that picks a function by step, stacks
 * the rows in one layout and records in an OnboardingPage the parts that must change later. The
 * buttons call back into the model, whose signals make the view build the next page or update the
 * recorded parts. Those parts start out plain here: which of them show, and in what state, is
 * settled by OnboardingView::sync, so it has to run after each build.
 */
#include "OnboardingPages.h"

#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingWidgets.h"
#include "onboarding/WelcomeSignIn.h"
#include "settings_window/Labels.h"
#include "settings_window/Switch.h"
#include "viewkit/GradientButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pevrix {

using Step = OnboardingModel::Step;

// Lays out one page, a function per step, and keeps the parts that follow the model.
class PageBuilder {
public:
    // The builder serves a single build. Its m_bindings refers to the copy inside `pages`, and the
    // widget made here has no parent until the caller puts it in a layout.
    explicit PageBuilder(const OnboardingPages &pages)
        : m_model(pages.m_model)
        , m_bindings(pages.m_bindings)
        , m_account(pages.m_account)
        , m_api(pages.m_api)
        , m_tray(pages.m_tray) {
        m_page.widget = new QWidget;
        m_layout = Setup::column(m_page.widget);
    }

    // The step's function adds its rows to m_layout from top to bottom, so the order of its calls
    // is the order on screen. The returned copy points at the same widgets.
    OnboardingPage build() {
        switch (m_model.step()) {
        case Step::Welcome:
            welcome();
            break;
        case Step::Permissions:
            permissions();
            break;
        case Step::Ask:
            shortcut(QStringLiteral("Press"), HotKeyAction::ask, QStringLiteral("to get an instant answer"),
                     QStringLiteral("Pevrix reads your screen and answers. Try it now: open anything with a "
                                    "question on it, then press the shortcut."));
            break;
        case Step::Hide:
            shortcut(QStringLiteral("Hide Pevrix using the following hotkeys"), HotKeyAction::toggle,
                     QString(),
                     QStringLiteral("Press it once to hide the window, and again to bring it back."));
            break;
        case Step::Move:
            move();
            break;
        case Step::Listen:
            shortcut(QStringLiteral("Pevrix is now listening in"), HotKeyAction::listen, QString(),
                     QString::fromUtf8("Start a session in your next call and Pevrix transcribes both sides "
                                       "live. Ask “Answer their question” any time."));
            break;
        case Step::Notes:
            notes();
            break;
        case Step::Undetectable:
            undetectable();
            break;
        case Step::Done:
            done();
            break;
        }
        return m_page;
    }

private:
    void welcome() {
        // The sign-in can report after Skip has already moved the setup on; without the test, that
        // call would jump over a second page.
        m_page.welcome = new WelcomeSignIn(m_account, m_api, [model = &m_model] {
            if (model->step() == Step::Welcome) model->next();
        });
        m_layout->addWidget(m_page.welcome);
    }

    void permissions() {
        titled(QStringLiteral("Let's get you set up"));
        body(
            QStringLiteral("Pevrix hears meetings through the sound server and reads the screen through X11. "
                           "Nothing needs granting; here is what it found."));
        m_layout->addWidget(Setup::spaced(permissionRows(), 24));
        m_layout->addWidget(Setup::spaced(primary(QStringLiteral("Continue"), next()), 18));
    }

    // A page that waits for the step's shortcut.
    void shortcut(const QString &before, HotKeyAction action, const QString &after, const QString &text) {
        m_layout->addWidget(shortcutTitle(before, OnboardingView::caps(m_bindings, action), after));
        body(text);
        m_layout->addWidget(waiting());
    }

    void move() {
        m_layout->addWidget(moveBlock());
        body(OnboardingView::moveBody(m_bindings));
        m_layout->addWidget(waiting());
    }

    void notes() {
        titled(QStringLiteral("Pevrix just wrote your notes for you"));
        body(
            QStringLiteral("When a session ends, Pevrix writes the summary, decisions and action items. Find "
                           "them in History, and ask about any past meeting."));
        m_layout->addWidget(Setup::spaced(primary(QStringLiteral("Continue"), next()), 24));
    }

    void undetectable() {
        titled(QStringLiteral("Now, keep Pevrix out of your taskbar"));
        body(OnboardingView::undetectableText(m_model.demoUndetectable()));
        QLabel *note = plainLabel(QStringLiteral("Screen sharing and recordings still show Pevrix's windows: "
                                                 "X11 can't hide them."),
                                  Fonts::ui(12), Palette::white(0.45));
        note->setWordWrap(true);
        note->setContentsMargins(0, 12, 0, 0);
        m_layout->addWidget(note);
        // Waits for the eye while the setting is off; offers to go on while it is on.
        m_layout->addWidget(waiting());
        // Both this button and the waiting box are built, and the view shows one of them at a
        // time. It hides the button's parent, which is the spaced wrapper, so the gap goes with
        // it. Added without Setup::spaced, the button would have the page as its parent and the
        // whole page would be hidden.
        m_layout->addWidget(Setup::spaced(primary(QStringLiteral("Continue"), next()), 24));
    }

    void done() {
        titled(QStringLiteral("You're all set"));
        body(OnboardingView::doneText(m_bindings, m_tray));
        m_layout->addWidget(Setup::spaced(
            primary(QStringLiteral("Start using Pevrix"), [model = &m_model] { model->finish(); }), 24));
    }

    void titled(const QString &title) {
        m_layout->addWidget(Setup::title(title));
        m_layout->addSpacing(12);
    }

    // Keeps the label in m_page, because the undetectable page's text follows the setting while it
    // shows.
    void body(const QString &text) {
        m_page.body = Setup::body(text);
        m_layout->addWidget(m_page.body);
    }

    // Captures the model's address and not `this`: the button outlives the builder, so a captured
    // builder would dangle by the time of the click.
    std::function<void()> next() {
        return [model = &m_model] { model->next(); };
    }

    QWidget *waiting() {
        auto *box = new WaitingBox;
        m_page.waitingBox = box;
        return box;
    }

    // Records the button as the page's main one, which the view gives the focus when it is
    // visible. Call it once per page, since a second call would replace the first button in
    // m_page.
    PlainButton *primary(const QString &title, std::function<void()> action) {
        auto *button = new GradientButton(title, std::move(action));
        m_page.primary = button;
        return button;
    }

    QWidget *shortcutTitle(const QString &before, const QStringList &caps, const QString &after) {
        auto *block = new QWidget;
        QVBoxLayout *layout = Setup::column(block, 12);
        layout->setContentsMargins(0, 0, 0, 12);
        layout->addWidget(Setup::title(before));
        auto *keys = new QHBoxLayout;
        keys->setSpacing(6);
        // Pluses go between keys only: three caps give key, plus, key, plus, key.
        for (int i = 0; i < caps.size(); ++i) {
            if (i > 0) keys->addWidget(Setup::plus());
            keys->addWidget(new BigKey(caps[i]));
        }
        keys->addStretch(1);
        layout->addLayout(keys);
        if (!after.isEmpty()) layout->addWidget(Setup::title(after));
        return block;
    }

    QWidget *permissionRows() {
        auto *block = new QWidget;
        QVBoxLayout *layout = Setup::column(block, 10);
        // `subtitle` and `toggle` refer to fields of m_page, so making the row also records the
        // parts that are updated later. `request` and `granted` are functions so that the switch
        // reads the model at the click and not at build time.
        auto row = [&](const QString &symbol, const QString &title, const QString &found,
                       QPointer<QLabel> &subtitle, QPointer<Switch> &toggle, std::function<void()> request,
                       std::function<bool()> granted) {
            auto *box = new RowBox;
            auto *line = new QHBoxLayout(box);
            line->setContentsMargins(12, 12, 12, 12);
            line->setSpacing(12);
            line->addWidget(new IconTile(symbol));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            // Wrapped labels measure their height for a known width: what the tile and switch leave.
            const int textWidth = OnboardingView::leftWidth - 2 * 40 - 2 * 12 - 34 - 12 - 12 - Switch::width;
            // The sum above repeats measures set elsewhere: the column's side margins of 40, this
            // row's margins and two gaps of 12, and 34 for the tile. Together they take 162 plus
            // the switch's width from leftWidth. If one of them changes, the sum has to follow.
            QLabel *heading = plainLabel(title, Fonts::ui(14, QFont::Medium), Qt::white);
            heading->setWordWrap(true);
            heading->setFixedWidth(textWidth);
            texts->addWidget(heading);
            subtitle = plainLabel(found, Fonts::ui(12), Palette::white(0.5));
            subtitle->setWordWrap(true);
            subtitle->setFixedWidth(textWidth);
            texts->addWidget(subtitle);
            line->addLayout(texts, 1);
            toggle = new Switch;
            // The switch always shows the access found: turning it on asks again, turning it off does
            // nothing.
            Switch *sw = toggle;
            // Naming `sw` as the context ends the connection with the switch. Both functions are
            // copied, since the row's parameters are gone by the time of a click. With no
            // microphone, a click to on starts a probe and sets the switch to what micOK says at
            // that moment; a later finding reaches it through the view's sync.
            QObject::connect(sw, &Switch::clicked, sw, [sw, request, granted](bool on) {
                if (on) request();
                sw->setChecked(granted());
            });
            line->addWidget(toggle);
            layout->addWidget(box);
        };
        OnboardingModel *model = &m_model;
        row(
            QStringLiteral("mic.fill"), QStringLiteral("Microphone"),
            OnboardingPages::micSubtitle(model->micOK()), m_page.micSubtitle, m_page.micSwitch,
            [model] { model->requestMic(); }, [model] { return model->micOK(); });
        row(
            QStringLiteral("display"), QStringLiteral("Screen & System Audio Recording"),
            OnboardingPages::screenSubtitle(model->screenOK()), m_page.screenSubtitle, m_page.screenSwitch,
            [model] { model->requestScreen(); }, [model] { return model->screenOK(); });
        // This label and the hint below are both built and shown by state: "All set!" needs both
        // accesses, the hint appears without X11, and with X11 but no microphone neither shows.
        auto *allSet = new IconLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("All set!"),
                                     StatusLabel::green());
        allSet->setContentsMargins(0, 6, 0, 0); // 16 above, with the rows' spacing
        m_page.allSet = allSet;
        layout->addWidget(allSet);
        m_page.hint =
            plainLabel(QStringLiteral("Screenshots and global shortcuts need an X11 session: choose "
                                      "one when you log in."),
                       Fonts::ui(12), Palette::white(0.5));
        m_page.hint->setWordWrap(true);
        m_page.hint->setContentsMargins(0, 4, 0, 0); // 14 above, with the rows' spacing
        layout->addWidget(m_page.hint);
        return block;
    }

    QWidget *moveBlock() {
        auto *block = new QWidget;
        QVBoxLayout *layout = Setup::column(block, 14);
        layout->setContentsMargins(0, 0, 0, 12);
        layout->addWidget(Setup::title(QStringLiteral("Now, try to move Pevrix around")));
        auto *keys = new QHBoxLayout;
        keys->setSpacing(10);
        // The move-up binding speaks for all four arrows: its last cap is dropped and the rest are
        // the modifiers, so three caps leave two keys. caps returns at least one entry, which
        // removeLast needs.
        QStringList modifiers = OnboardingView::caps(m_bindings, HotKeyAction::moveUp);
        modifiers.removeLast();
        for (const QString &label : modifiers) {
            auto *key = new BigKey(label);
            m_page.bigKeys.append(key);
            keys->addWidget(key, 0, Qt::AlignBottom);
        }
        QLabel *plus = Setup::plus();
        plus->setContentsMargins(0, 0, 0, 12);
        keys->addWidget(plus, 0, Qt::AlignBottom);
        auto *cluster = new QVBoxLayout;
        cluster->setSpacing(6);
        // Appends at each call, so the calls below must run in the order up, left, down, right.
        // The view takes the last four entries of bigKeys as arrows and finds each direction by
        // its index.
        auto arrow = [&](const QString &label) {
            auto *key = new BigKey(label);
            m_page.bigKeys.append(key);
            return key;
        };
        cluster->addWidget(arrow(QStringLiteral("\u2191")), 0, Qt::AlignHCenter);
        auto *lower = new QHBoxLayout;
        lower->setSpacing(6);
        for (const char *label : {"\u2190", "\u2193", "\u2192"})
            lower->addWidget(arrow(QString::fromUtf8(label)));
        cluster->addLayout(lower);
        keys->addLayout(cluster);
        keys->addStretch(1);
        layout->addLayout(keys);
        return block;
    }

    OnboardingModel &m_model;
    const HotKeyBindings &m_bindings;
    Account &m_account;
    PevrixAPI &m_api;
    bool m_tray;
    OnboardingPage m_page;
    QVBoxLayout *m_layout;
};

// The bindings are copied, so later changes to the caller's set do not show on the pages. The
// model, account and api are kept by reference and must outlive this object; the pages' buttons
// need the model as well.
OnboardingPages::OnboardingPages(OnboardingModel &model, const HotKeyBindings &bindings, Account &account,
                                 PevrixAPI &api, bool tray)
    : m_model(model)
    , m_bindings(bindings)
    , m_account(account)
    , m_api(api)
    , m_tray(tray) {}

OnboardingPage OnboardingPages::build() const {
    return PageBuilder(*this).build();
}

// Used both when the row is built and when the view updates it, so the wording is the same in
// both.
QString OnboardingPages::micSubtitle(bool found) {
    return found ? QStringLiteral("Hear what you say in meetings.")
                 : QStringLiteral("No microphone found on the sound server.");
}

QString OnboardingPages::screenSubtitle(bool x11) {
    return x11 ? QStringLiteral("See your screen and hear the other side of calls.")
               : QStringLiteral("Needs an X11 session.");
}

} // namespace pevrix
