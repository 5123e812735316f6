/*
 * Puts the setup window together: a fixed left column with header, current page and progress row,
 * and the illustration beside it. The model drives it through two signals: stepChanged replaces
 * the page through rebuild, and changed updates the existing parts through sync. rebuild ends with
 * its own sync and then picks the focus, since visibility must be settled first. User actions go
 * the other way, as calls on the model, so the widgets hold no setup state of their own. The
 * static functions make the texts, partly from the hot-key bindings.
 */
#include "OnboardingView.h"

#include "onboarding/OnboardingIllustration.h"
#include "onboarding/OnboardingWidgets.h"
#include "onboarding/WelcomeSignIn.h"
#include "settings_window/Labels.h"
#include "settings_window/Switch.h"
#include "viewkit/AppMark.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/WindowDragArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace pevrix {

using Step = OnboardingModel::Step;

namespace {

// Shown where an action has no keys to name.
const QString kDash = QStringLiteral("\u2014");

} // namespace

// The result has at least one entry: an unbound action, or a binding without caps, gives a single
// dash. moveModifiers relies on this when it removes the last entry without a test.
QStringList OnboardingView::caps(const HotKeyBindings &bindings, HotKeyAction action) {
    const auto found = bindings.find(action);
    const QStringList c = found == bindings.end() ? QStringList() : found->second.caps();
    return c.isEmpty() ? QStringList{kDash} : c;
}

QString OnboardingView::joined(const QStringList &caps) {
    return caps.join(QLatin1Char('+'));
}

// Reads the move-up binding alone and drops its last cap, taken to be the arrow. Caps Ctrl, Alt, ↑
// give "Ctrl+Alt"; a single cap leaves nothing and gives the dash.
QString OnboardingView::moveModifiers(const HotKeyBindings &bindings) {
    QStringList c = caps(bindings, HotKeyAction::moveUp);
    c.removeLast();
    return c.isEmpty() ? kDash : joined(c);
}

QString OnboardingView::moveBody(const HotKeyBindings &bindings) {
    return QStringLiteral("Use ") + moveModifiers(bindings) +
           QStringLiteral(" with the arrow keys, or drag the window anywhere.");
}

QString OnboardingView::doneText(const HotKeyBindings &bindings, bool tray) {
    return (tray ? QStringLiteral("Pevrix lives in your system tray.")
                 : QStringLiteral("Pevrix keeps running in the background.")) +
           QStringLiteral(" Press ") + joined(caps(bindings, HotKeyAction::ask)) +
           QStringLiteral(" whenever you need an answer, and ") +
           joined(caps(bindings, HotKeyAction::settings)) + QStringLiteral(" for settings.");
}

QString OnboardingView::skipLabel(Step step) {
    return step == Step::Welcome ? QStringLiteral("Skip for now") : QStringLiteral("Skip");
}

QString OnboardingView::waitingText(Waiting state) {
    switch (state) {
    case Waiting::Done:
        return QStringLiteral("Nice!");
    case Waiting::Unavailable:
        return QStringLiteral("This shortcut isn't available here. Use Skip.");
    case Waiting::Click:
        return QStringLiteral("Click the eye to continue");
    case Waiting::Waiting:
        break;
    }
    return QStringLiteral("Use the shortcut to continue");
}

QString OnboardingView::undetectableText(bool on) {
    return on ? QStringLiteral("Pevrix is kept out of the taskbar and the window switcher. The eye in the "
                               "overlay turns this off and on.")
              : QStringLiteral("Click the eye in the overlay to keep Pevrix out of the taskbar and the "
                               "window switcher.");
}

// The tray is looked up once, here; one that starts while the setup runs does not change the last
// page's text.
OnboardingView::OnboardingView(OnboardingModel &m, const HotKeyBindings &bindings, Account &account,
                               PevrixAPI &api, QWidget *parent)
    : QWidget(parent)
    , m_model(m)
    , m_pages(m, bindings, account, api, QSystemTrayIcon::isSystemTrayAvailable()) {
    setFixedSize(windowWidth, windowHeight);
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    setPalette(dark);

    // A press on any bare area reaches the drag area, which moves the window.
    auto *drag = new WindowDragArea(this);
    drag->setGeometry(rect());
    auto *row = new QHBoxLayout(drag);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_column = new QWidget;
    m_column->setFixedWidth(leftWidth);
    m_columnLayout = Setup::column(m_column);
    m_columnLayout->setContentsMargins(40, 0, 40, 32);
    m_columnLayout->addSpacing(36);
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    auto *mark = new AppMark;
    mark->setFixedSize(22, 22);
    headerRow->addWidget(mark);
    headerRow->addWidget(plainLabel(QStringLiteral("Pevrix"), Fonts::ui(17, QFont::DemiBold), Qt::white));
    headerRow->addStretch(1);
    m_columnLayout->addWidget(header);
    m_columnLayout->addSpacing(56);
    m_columnLayout->addStretch(1); // the page goes before it
    m_progress = new QWidget;
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    m_dots = new Dots(m);
    progressRow->addWidget(m_dots, 0, Qt::AlignVCenter);
    progressRow->addStretch(1);
    m_skipSetup = new TextButton(QStringLiteral("Skip setup"), [this] { m_model.finish(); });
    m_skipSetup->setToolTip(
        QStringLiteral("Close setup. You can sign in and change anything later in Settings."));
    m_skip = new SkipButton([this] { m_model.next(); });
    progressRow->addWidget(m_skipSetup);
    // The row's own spacing of 6 comes on top of these 10 and makes the gap 16.
    progressRow->addSpacing(16 - 6);
    progressRow->addWidget(m_skip);
    m_columnLayout->addWidget(m_progress);
    row->addWidget(m_column);

    m_illustration = new OnboardingIllustration(m, caps(bindings, HotKeyAction::ask));
    row->addWidget(m_illustration, 1);

    // setStep emits stepChanged before changed, so the sync that follows already works on the new
    // page's parts.
    connect(&m, &OnboardingModel::stepChanged, this, &OnboardingView::rebuild);
    connect(&m, &OnboardingModel::changed, this, &OnboardingView::sync);
    rebuild();
}

void OnboardingView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, leftWidth, height()), Palette::srgb(0.09, 0.09, 0.09));
}

// The page is made anew for each step: the welcome's sign-in, which moves the setup on by
// itself, exists only while the welcome page shows.
void OnboardingView::rebuild() {
    if (QWidget *old = m_page.widget) {
        m_columnLayout->removeWidget(old);
        // Deletion waits for the event loop, and until then the old page would still be drawn.
        old->hide();
        old->deleteLater(); // a control of the old page may be the caller
    }
    m_page = m_pages.build();
    // Position 3 counts the items added in the constructor: space, header, space, then the stretch
    // that this page goes in front of. Another item above the page needs a new number here.
    m_columnLayout->insertWidget(3, m_page.widget);
    m_page.widget->show();
    // Has to come before the focus choice, because it hides Continue on the undetectable page
    // while the setting is off. isVisibleTo asks relative to the page, so the choice also works in
    // the constructor, before the window shows.
    sync();
    // The page's main button takes the keys; a page that waits for a shortcut leaves them to Skip.
    if (m_page.welcome)
        m_page.welcome->setFocus();
    else if (m_page.primary && m_page.primary->isVisibleTo(m_page.widget))
        m_page.primary->setFocus();
    else if (m_model.step() != Step::Done)
        m_skip->setFocus();
}

// Only copies the model's state into the widgets, so extra calls do no harm. Parts the current
// page lacks are null and passed over.
void OnboardingView::sync() {
    const Step step = m_model.step();
    m_dots->update();
    m_skip->setText(skipLabel(step));
    // The fixed width follows the text, as "Skip for now" is longer than "Skip".
    m_skip->setFixedWidth(m_skip->sizeHint().width());
    m_skip->setVisible(step != Step::Done);
    m_skipSetup->setVisible(step != Step::Done);
    const OnboardingPage &page = m_page;
    if (page.micSwitch) page.micSwitch->setChecked(m_model.micOK());
    if (page.screenSwitch) page.screenSwitch->setChecked(m_model.screenOK());
    if (page.micSubtitle) page.micSubtitle->setText(OnboardingPages::micSubtitle(m_model.micOK()));
    if (page.screenSubtitle)
        page.screenSubtitle->setText(OnboardingPages::screenSubtitle(m_model.screenOK()));
    if (page.allSet) page.allSet->setVisible(m_model.micOK() && m_model.screenOK());
    if (page.hint) page.hint->setVisible(!m_model.screenOK());
    if (page.waitingBox) page.waitingBox->setState(waitingState());
    if (step == Step::Undetectable) {
        // The setting can flip while the page shows, so its parts change in place. On hides the
        // waiting box and shows Continue; off does the reverse.
        const bool on = m_model.demoUndetectable();
        if (page.body) page.body->setText(undetectableText(on));
        if (page.waitingBox) page.waitingBox->setHidden(on);
        if (page.primary) page.primary->parentWidget()->setHidden(!on);
    }
    const std::optional<HotKeyAction> arrow = m_model.lastArrow();
    // The last four keys are the arrows. With two modifiers there are 6 keys, so index 4 is
    // order[2], moveDown. On pages without keys this is -4 and the loop does not run.
    const int modifiers = page.bigKeys.size() - 4;
    for (int i = 0; i < page.bigKeys.size(); ++i) {
        BigKey *key = page.bigKeys[i];
        if (!key) continue;
        // A modifier lights with any arrow, an arrow key only for its own direction.
        bool lit = arrow.has_value();
        if (i >= modifiers) {
            static const HotKeyAction order[] = {HotKeyAction::moveUp, HotKeyAction::moveLeft,
                                                 HotKeyAction::moveDown, HotKeyAction::moveRight};
            lit = arrow == order[i - modifiers];
        }
        key->setLit(lit);
    }
}

// The order decides: a completed page reads Done even if its shortcut is unavailable, and the
// undetectable page asks for a click before any hot key is looked up.
OnboardingView::Waiting OnboardingView::waitingState() const {
    const Step step = m_model.step();
    if (m_model.isCompleted(step)) return Waiting::Done;
    if (step == Step::Undetectable) return Waiting::Click;
    return m_model.shortcutAvailable(step) ? Waiting::Waiting : Waiting::Unavailable;
}

QList<QRectF> OnboardingView::dotRects() const {
    QList<QRectF> rects = m_dots->rects();
    // The dots report rectangles in their own coordinates; adding their corner moves them into the
    // view's.
    const QPointF origin = m_dots->mapTo(this, QPoint(0, 0));
    for (QRectF &r : rects)
        r.translate(origin);
    return rects;
}

WelcomeSignIn *OnboardingView::welcome() const {
    return m_page.welcome;
}

QWidget *OnboardingView::waitingBox() const {
    return m_page.waitingBox;
}

QList<std::pair<QString, bool>> OnboardingView::bigKeys() const {
    QList<std::pair<QString, bool>> keys;
    // A key deleted with its page leaves a null pointer here and is left out.
    for (const QPointer<BigKey> &k : m_page.bigKeys)
        if (k) keys.append({k->label, k->lit});
    return keys;
}

} // namespace pevrix
