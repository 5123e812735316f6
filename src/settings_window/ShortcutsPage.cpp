/*
 * Builds one row per hot-key action and keeps the rows in step with the settings model. Clicks
 * change nothing here directly: they call record() or reset() on the model, whose changed signal
 * runs sync(), which reads the bindings, registration results and current recording and updates
 * the rows. The static functions work out labels and problem lines from their arguments alone,
 * without a widget. The recording state lives in the model, so the page ends it when it is hidden.
 */
#include "ShortcutsPage.h"

#include "Caps.h"
#include "Labels.h"
#include "Separator.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pevrix {

namespace {

const QString kPressKeys = QStringLiteral("Press keys…");
const QString kNotSet = QStringLiteral("Not set");

// Has the same values as SettingsStyle::link() but is defined separately, so a change to one does
// not reach the other.
QColor captureBlue() {
    return Palette::srgb(0.4, 0.65, 1.0);
}

// The key button: caps, or a framed "Press keys…", or a dim "Not set".
class KeyButton : public PlainButton {
public:
    explicit KeyButton(std::function<void()> action)
        : PlainButton(std::move(action)) {
        setBackgroundRole(QPalette::Window); // its label keeps its own colour
        setCursor(Qt::PointingHandCursor);
        m_box = new QHBoxLayout(this);
        m_box->setContentsMargins(0, 0, 0, 0);
        m_text = plainLabel(QString(), Fonts::ui(13), Qt::white, this);
        // Clicks on the text, and on the caps below, must pass through to the button, because
        // these children cover it.
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_text->setContentsMargins(10, 0, 10, 0);
        m_text->setFixedHeight(26);
        m_box->addWidget(m_text);
    }
    // Takes a different argument list from QWidget::show() and hides that name for KeyButton. The
    // caps are rebuilt on each call, while the text label is kept and only hidden, so the layout
    // sizes the button by whichever is showing.
    void show(const QStringList &label, bool capturing) {
        m_capturing = capturing;
        m_notSet = !capturing && label == QStringList{kNotSet};
        // Deleting the widget also takes it out of the layout, so old caps never pile up beside
        // new ones.
        delete m_caps;
        m_caps = nullptr;
        if (capturing || m_notSet) {
            m_text->setText(label.value(0));
            QPalette p = m_text->palette();
            p.setColor(QPalette::WindowText, capturing ? captureBlue() : SettingsStyle::tertiary());
            m_text->setPalette(p);
            m_text->show();
        } else {
            m_text->hide();
            m_caps = new Caps(label, this);
            m_caps->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_box->addWidget(m_caps);
        }
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return m_box->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        // With caps showing there is nothing to paint here, as the child widget fills the button.
        if (!m_capturing && !m_notSet) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(m_text->geometry());
        if (m_capturing) {
            painter.setPen(QPen(captureBlue(), 1));
            // The half-pixel inset keeps the 1-pixel outline inside the box, where its outer half
            // would otherwise be cut off at the widget's edge.
            painter.drawPath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6));
        } else {
            painter.fillPath(continuousRoundedRect(box, 6), Palette::white(0.05));
        }
    }

private:
    QHBoxLayout *m_box;
    QLabel *m_text;
    Caps *m_caps = nullptr;
    bool m_capturing = false, m_notSet = false;
};

// Draws its arrow dimmer while disabled, which is how a row shows that its binding is already the
// default.
class ResetArrow : public PlainButton {
public:
    explicit ResetArrow(std::function<void()> action)
        : PlainButton(std::move(action)) {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, QRectF(rect()), QStringLiteral("arrow.counterclockwise"), 14,
                      isEnabled() ? SettingsStyle::secondary() : Palette::white(0.15));
    }
};

class IconBox : public QWidget {
public:
    explicit IconBox(const QString &icon)
        : m_icon(icon) {
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, QRectF(rect()), m_icon, 17, SettingsStyle::secondary());
    }

private:
    QString m_icon;
};

} // namespace

QStringList ShortcutsPage::keyLabel(const HotKeyBinding &binding, bool capturing) {
    if (capturing) return {kPressKeys};
    if (!binding.key.isEmpty()) return binding.caps();
    return {kNotSet};
}

// A missing entry and a stored empty binding look the same to callers, and both end up labelled
// "Not set".
HotKeyBinding ShortcutsPage::binding(HotKeyAction action, const HotKeyBindings &bindings) {
    const auto it = bindings.find(action);
    return it == bindings.end() ? HotKeyBinding{} : it->second;
}

// An action without a default is never at its default, so its reset arrow stays enabled. A cleared
// binding is compared as an empty one and so differs from a default that has a key.
bool ShortcutsPage::atDefault(HotKeyAction action, const HotKeyBindings &bindings) {
    const auto it = HotKeyBinding::defaults().find(action);
    return it != HotKeyBinding::defaults().end() && it->second == binding(action, bindings);
}

std::optional<QString> ShortcutsPage::problem(HotKeyAction action, const HotKeyResults &results,
                                              const HotKeyBindings &bindings) {
    // Panel-only actions are registered only while the panel shows, so the last pass may not have
    // met the clash: a combination an earlier action has is dead for this one whenever both are
    // wanted, whatever that pass registered.
    const QList<HotKeyAction> all(HotKeyAction::allCases().begin(), HotKeyAction::allCases().end());
    if (HotKeyConflicts::losers(all, bindings).contains(action)) {
        const HotKeyBinding mine = binding(action, bindings);
        // The scan follows allCases() order and does not skip the action itself, so it relies on a
        // loser's match standing earlier in that order. If A, B and C share one combination in
        // that order, the lines of both B and C name A.
        for (HotKeyAction other : all)
            if (HotKeyConflicts::sameCombination(binding(other, bindings), mine))
                return QStringLiteral("Same shortcut as “") + other.title() + QStringLiteral("”.");
    }
    const auto it = results.find(action);
    if (it == results.end()) return std::nullopt;
    switch (it->second) {
    case HotKeyRegistration::Refused:
        return QStringLiteral("Another program uses this shortcut.");
    case HotKeyRegistration::NoKey:
        return QStringLiteral("Your keyboard has no key for this.");
    case HotKeyRegistration::NoX11:
        return QStringLiteral("Global shortcuts need an X11 session.");
    case HotKeyRegistration::SameAsOther: // the bindings decide, above
    case HotKeyRegistration::Registered:
    case HotKeyRegistration::Off:
        return std::nullopt;
    }
    // Reached only for a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new enumerator is left unhandled.
    return std::nullopt;
}

ShortcutsPage::ShortcutsPage(SettingsModel &s, QWidget *parent)
    : QWidget(parent)
    , m_s(s) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    // In the rows, the key button ends 56 pixels from the right: 12 margin, 30 reset arrow, 14
    // spacing. The header's 68 therefore ends "Hotkey" 12 pixels inside that edge.
    header->setContentsMargins(12, 10, 12 + 56, 10);
    header->addWidget(plainLabel(QStringLiteral("Name"), Fonts::ui(14), SettingsStyle::secondary()));
    header->addStretch(1);
    header->addWidget(plainLabel(QStringLiteral("Hotkey"), Fonts::ui(14), SettingsStyle::secondary()));
    layout->addLayout(header);
    layout->addWidget(separatorLine(Qt::Horizontal));

    for (HotKeyAction action : HotKeyAction::allCases()) {
        auto *row = new QWidget;
        row->setFixedHeight(56);
        auto *box = new QHBoxLayout(row);
        box->setContentsMargins(12, 0, 12, 0);
        box->setSpacing(14);
        box->addWidget(new IconBox(action.icon()));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(action.title(), Fonts::ui(15), Qt::white));
        QLabel *problem = plainLabel(QString(), Fonts::ui(12), Palette::srgb(1, 0.55, 0.55));
        // A hidden label takes no space in the layout, so the title stands alone until there is a
        // problem to show.
        problem->hide();
        texts->addWidget(problem);
        box->addLayout(texts, 1);
        auto *key = new KeyButton([this, action] { m_s.record(action); });
        box->addWidget(key);
        auto *reset = new ResetArrow([this, action] { m_s.reset(action); });
        box->addWidget(reset);
        layout->addWidget(row);
        layout->addWidget(separatorLine(Qt::Horizontal));
        // The row starts with an empty shown list, which differs from any non-empty label, so the
        // first sync() fills the key button.
        m_rows.emplace(action, Row{key, reset, problem, {}});
    }

    QLabel *help = plainLabel(kHelp, Fonts::ui(13), SettingsStyle::tertiary());
    help->setWordWrap(true);
    help->setContentsMargins(6, 14, 6, 0);
    layout->addWidget(help);
    layout->addStretch(1);

    connect(&s, &SettingsModel::changed, this, &ShortcutsPage::sync);
    // The signal reports only later changes, so the initial state has to be read here, after the
    // rows exist.
    sync();
}

// Asks isHidden() rather than isVisible(), so the answer is right even while the page itself is
// not on screen. An action without a row makes at() throw.
std::optional<QString> ShortcutsPage::shownProblem(HotKeyAction action) const {
    const QLabel *label = m_rows.at(action).problem;
    if (label->isHidden()) return std::nullopt;
    return label->text();
}

void ShortcutsPage::sync() {
    // One copy serves the whole pass, since finding a clash for one row needs the bindings of all
    // actions.
    const HotKeyBindings bindings = m_s.bindings();
    const HotKeyResults results = m_s.hotKeyResults();
    for (auto &[action, row] : m_rows) {
        const bool capturing = m_s.recording() == action;
        const QStringList label = keyLabel(binding(action, bindings), capturing);
        // Skips rows whose label is unchanged, so their caps are not deleted and rebuilt on every
        // model change. The second test catches a capture starting or ending even if the label
        // text happens to match.
        if (label != row.shown || capturing != (row.shown == QStringList{kPressKeys})) {
            row.shown = label;
            // The cast holds because the constructor puts a KeyButton in every row; the header can
            // only name its base class, as KeyButton is local to this source.
            static_cast<KeyButton *>(row.key)->show(label, capturing);
        }
        row.reset->setEnabled(!atDefault(action, bindings));
        const std::optional<QString> text = problem(action, results, bindings);
        row.problem->setText(text.value_or(QString()));
        row.problem->setHidden(!text);
    }
}

void ShortcutsPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (m_s.recording()) m_s.stopRecording();
}

} // namespace pevrix
