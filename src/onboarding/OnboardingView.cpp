#include "OnboardingView.h"

#include "onboarding/KeyboardButton.h"
#include "onboarding/OnboardingIllustration.h"
#include "onboarding/WelcomeSignIn.h"
#include "overlay/AppMark.h"
#include "overlay/ContinuousCorners.h"
#include "overlay/Fonts.h"
#include "overlay/IconText.h"
#include "overlay/Palette.h"
#include "overlay/PlainButton.h"
#include "overlay/Symbols.h"
#include "overlay/WindowDragArea.h"
#include "settings_window/Labels.h"
#include "settings_window/SettingsStyle.h"
#include "settings_window/StatusLabel.h"
#include "settings_window/Switch.h"
#include "store/Graphemes.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <cmath>

namespace pevrix {

using Step = OnboardingModel::Step;

namespace {

const QString kDash = QStringLiteral("\u2014");

QLabel *titleLabel(const QString &text, QWidget *parent = nullptr) {
    QLabel *label = plainLabel(text, Fonts::ui(28, QFont::DemiBold), Qt::white, parent);
    label->setWordWrap(true);
    return label;
}

QLabel *bodyText(const QString &text, QWidget *parent = nullptr) {
    QLabel *label = plainLabel(text, Fonts::ui(15), Palette::white(0.6), parent);
    label->setWordWrap(true);
    return label;
}

QLabel *plusLabel() {
    return plainLabel(QStringLiteral("+"), Fonts::ui(20), Palette::white(0.4));
}

QVBoxLayout *column(QWidget *widget, int spacing = 0) {
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A large key cap: the titles' caps and the move page's keys, which light while their arrow does.
class BigKey : public QWidget {
public:
    explicit BigKey(const QString &label)
        : label(label) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const qreal pad = Graphemes::count(label) > 1 ? 10 : 0;
        const qreal w = QFontMetricsF(Fonts::ui(20, QFont::Medium)).horizontalAdvance(label) + 2 * pad;
        return {int(std::ceil(std::max<qreal>(42, w))), 42};
    }
    void setLit(bool on) {
        if (on == lit) return;
        lit = on; // the 0.12 s ease is too short to be missed: the change is immediate
        update();
    }

    QString label;
    bool lit = false;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.translate(box.center());
        const qreal s = lit ? 0.94 : 1;
        p.scale(s, s);
        p.translate(-box.center());
        p.fillPath(continuousRoundedRect(box, 10), Palette::white(lit ? 0.28 : 0.1));
        p.strokePath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9.5),
                     QPen(Palette::white(lit ? 0.4 : 0.12), 1));
        p.setFont(Fonts::ui(20, QFont::Medium));
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, label);
    }
};

// Waits for the page's shortcut: 24 of space above a 44-high outlined box.
class WaitingBox : public QWidget {
public:
    WaitingBox() {
        setContentsMargins(0, 24, 0, 0);
        setFixedHeight(68);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setState(OnboardingView::Waiting s) {
        if (s == state) return;
        state = s;
        update();
    }
    OnboardingView::Waiting state = OnboardingView::Waiting::waiting;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(contentsRect());
        p.strokePath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5),
                     QPen(Palette::white(0.18), 1));
        const bool done = state == OnboardingView::Waiting::done;
        const QString icon = done ? QStringLiteral("checkmark.circle.fill")
                             : state == OnboardingView::Waiting::click ? QStringLiteral("eye")
                                                                       : QStringLiteral("keyboard");
        const IconText row{icon, OnboardingView::waitingText(state), 16, Fonts::ui(14, QFont::Medium), 8};
        const QColor iconColour = done ? StatusLabel::green() : Palette::white(0.75);
        const QColor textColour = done ? QColor(Qt::white) : Palette::white(0.75);
        const QRectF room = box.adjusted(padding, 0, -padding, 0);
        if (row.width() <= room.width()) {
            const QRectF inner(box.center().x() - row.width() / 2, box.top(), row.width(), box.height());
            row.paint(p, inner, iconColour, textColour);
            return;
        }
        // A text longer than the room wraps beside its symbol, inside the box's padding.
        const QFontMetricsF metrics(row.font);
        const qreal textRoom = room.width() - row.iconSize - row.spacing;
        const qreal textWidth =
            metrics.boundingRect(QRectF(0, 0, textRoom, 1e4), Qt::TextWordWrap, row.text).width();
        const qreal left = box.center().x() - (row.iconSize + row.spacing + textWidth) / 2;
        Symbols::draw(p, QRectF(left, box.center().y() - row.iconSize / 2, row.iconSize, row.iconSize),
                      row.icon, row.iconSize, iconColour);
        p.setFont(row.font);
        p.setPen(textColour);
        p.drawText(QRectF(left + row.iconSize + row.spacing, box.top(), std::ceil(textWidth), box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, row.text);
    }

private:
    static constexpr qreal padding = 12; // as far in as the box's corners reach
};

// A symbol and a word in one colour ("All set!").
class IconLabel : public QLabel {
public:
    IconLabel(const QString &icon, const QString &text, const QColor &colour)
        : QLabel(text)
        , m_row{icon, text, 16, Fonts::ui(14, QFont::Medium), 6}
        , m_colour(colour) {}
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return {int(std::ceil(m_row.width())) + m.left() + m.right(), 20 + m.top() + m.bottom()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_row.paint(p, QRectF(contentsRect()), m_colour, m_colour);
    }

private:
    IconText m_row;
    QColor m_colour;
};

// The full-width button on the blue gradient.
class GradientButton : public PlainButton {
public:
    GradientButton(const QString &title, std::function<void()> action)
        : PlainButton(std::move(action)) {
        setText(title);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        new KeyboardPress(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.fillPath(continuousRoundedRect(box, 12), SettingsStyle::blueGradient(box));
        p.setFont(Fonts::ui(15, QFont::DemiBold));
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, text());
        paintFocusRing(p, *this, continuousRoundedRect(box.adjusted(1, 1, -1, -1), 11), Palette::white(0.85));
    }
};

// "Skip" / "Skip for now" with a chevron, on a faint capsule.
class SkipButton : public PlainButton {
public:
    explicit SkipButton(std::function<void()> action)
        : PlainButton(std::move(action)) {
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
        new KeyboardPress(this);
    }
    QSize sizeHint() const override { return {int(std::ceil(row().width())) + 24, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsule(QRectF(rect())), Palette::white(0.08));
        row().paint(p, QRectF(rect()).adjusted(12, 0, -12, 0), Palette::white(0.75), Palette::white(0.75));
        paintFocusRing(p, *this, capsule(QRectF(rect()).adjusted(1, 1, -1, -1)), Palette::white(0.6));
    }

private:
    IconText row() const {
        return {QStringLiteral("chevron.right"), text(), 10, Fonts::ui(13, QFont::Medium), 4, false};
    }
};

class TextButton : public PlainButton {
public:
    TextButton(const QString &title, std::function<void()> action)
        : PlainButton(std::move(action)) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        new KeyboardPress(this);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(Fonts::ui(13));
        return {int(std::ceil(m.horizontalAdvance(text()))) + 1, int(std::ceil(m.height()))};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setFont(Fonts::ui(13));
        p.setPen(Palette::white(0.4));
        p.drawText(rect(), Qt::AlignCenter, text());
        QPainterPath underline;
        underline.addRect(QRectF(0, height() - 1.5, width(), 0.5));
        paintFocusRing(p, *this, underline, Palette::white(0.6));
    }
};

// One capsule per page; the current one wide, those reached bright.
class Dots : public QWidget {
public:
    explicit Dots(OnboardingModel &m)
        : m_model(m) {
        setFixedSize(OnboardingModel::stepCount * 6 + 12 + (OnboardingModel::stepCount - 1) * 6, 6);
    }
    QList<QRectF> rects() const {
        QList<QRectF> r;
        qreal x = 0;
        for (int i = 0; i < OnboardingModel::stepCount; ++i) {
            const qreal w = i == int(m_model.step()) ? 18 : 6;
            r.append(QRectF(x, 0, w, 6));
            x += w + 6;
        }
        return r;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<QRectF> r = rects();
        for (int i = 0; i < r.size(); ++i)
            p.fillPath(capsule(r[i]), Palette::white(i <= int(m_model.step()) ? 0.8 : 0.15));
    }

private:
    OnboardingModel &m_model;
};

// A permission's symbol on its tile.
class IconTile : public QWidget {
public:
    explicit IconTile(const QString &symbol)
        : m_symbol(symbol) {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 9), Palette::white(0.07));
        Symbols::draw(p, QRectF(rect()), m_symbol, 15, Qt::white);
    }

private:
    QString m_symbol;
};

class RowBox : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 14), Palette::white(0.05));
    }
};

QString micSubtitle(bool found) {
    return found ? QStringLiteral("Hear what you say in meetings.")
                 : QStringLiteral("No microphone found on the sound server.");
}
QString screenSubtitle(bool x11) {
    return x11 ? QStringLiteral("See your screen and hear the other side of calls.")
               : QStringLiteral("Needs an X11 session.");
}

// A widget with `space` above it.
QWidget *spaced(QWidget *widget, int space) {
    auto *holder = new QWidget;
    auto *layout = column(holder);
    layout->setContentsMargins(0, space, 0, 0);
    layout->addWidget(widget);
    return holder;
}

} // namespace

QStringList OnboardingView::caps(const HotKeyBindings &bindings, HotKeyAction action) {
    const auto found = bindings.find(action);
    const QStringList c = found == bindings.end() ? QStringList() : found->second.caps();
    return c.isEmpty() ? QStringList{kDash} : c;
}

QString OnboardingView::joined(const QStringList &caps) {
    return caps.join(QLatin1Char('+'));
}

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
    return step == Step::welcome ? QStringLiteral("Skip for now") : QStringLiteral("Skip");
}

QString OnboardingView::waitingText(Waiting state) {
    switch (state) {
    case Waiting::done:
        return QStringLiteral("Nice!");
    case Waiting::unavailable:
        return QStringLiteral("This shortcut isn't available here. Use Skip.");
    case Waiting::click:
        return QStringLiteral("Click the eye to continue");
    case Waiting::waiting:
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

OnboardingView::OnboardingView(OnboardingModel &m, const HotKeyBindings &bindings, Account &account,
                               PevrixAPI &api, QWidget *parent)
    : QWidget(parent)
    , m_model(m)
    , m_bindings(bindings)
    , m_account(account)
    , m_api(api)
    , m_tray(QSystemTrayIcon::isSystemTrayAvailable()) {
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
    m_columnLayout = column(m_column);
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
    progressRow->addSpacing(16 - 6);
    progressRow->addWidget(m_skip);
    m_columnLayout->addWidget(m_progress);
    row->addWidget(m_column);

    m_illustration = new OnboardingIllustration(m, caps(m_bindings, HotKeyAction::ask));
    row->addWidget(m_illustration, 1);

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
    if (m_page) {
        m_columnLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater(); // a control of the old page may be the caller
    }
    m_welcome = nullptr;
    m_primary = nullptr;
    m_micSwitch = m_screenSwitch = nullptr;
    m_allSet = m_hint = m_body = m_micSubtitle = m_screenSubtitle = nullptr;
    m_waitingBox = nullptr;
    m_bigKeys.clear();
    m_page = buildPage();
    m_columnLayout->insertWidget(3, m_page);
    m_page->show();
    sync();
    // The page's main button takes the keys; a page that waits for a shortcut leaves them to Skip.
    if (m_welcome)
        m_welcome->setFocus();
    else if (m_primary && m_primary->isVisibleTo(m_page))
        m_primary->setFocus();
    else if (m_model.step() != Step::done)
        m_skip->setFocus();
}

QWidget *OnboardingView::buildPage() {
    auto *page = new QWidget;
    QVBoxLayout *layout = column(page);
    auto titled = [&](const QString &title) {
        layout->addWidget(titleLabel(title));
        layout->addSpacing(12);
    };
    auto body = [&](const QString &text) {
        m_body = bodyText(text);
        layout->addWidget(m_body);
    };
    switch (m_model.step()) {
    case Step::welcome:
        m_welcome = new WelcomeSignIn(m_account, m_api, [this] {
            if (m_model.step() == Step::welcome) m_model.next();
        });
        layout->addWidget(m_welcome);
        break;
    case Step::permissions:
        titled(QStringLiteral("Let's get you set up"));
        body(
            QStringLiteral("Pevrix hears meetings through the sound server and reads the screen through X11. "
                           "Nothing needs granting; here is what it found."));
        layout->addWidget(spaced(permissions(), 24));
        layout->addWidget(spaced(primary(QStringLiteral("Continue"), [this] { m_model.next(); }), 18));
        break;
    case Step::ask:
        layout->addWidget(shortcutTitle(QStringLiteral("Press"), caps(m_bindings, HotKeyAction::ask),
                                        QStringLiteral("to get an instant answer")));
        body(QStringLiteral(
            "Pevrix reads your screen and answers. Try it now: open anything with a question on "
            "it, then press the shortcut."));
        layout->addWidget(waiting());
        break;
    case Step::hide:
        layout->addWidget(shortcutTitle(QStringLiteral("Hide Pevrix using the following hotkeys"),
                                        caps(m_bindings, HotKeyAction::toggle), QString()));
        body(QStringLiteral("Press it once to hide the window, and again to bring it back."));
        layout->addWidget(waiting());
        break;
    case Step::move:
        layout->addWidget(moveBlock());
        body(moveBody(m_bindings));
        layout->addWidget(waiting());
        break;
    case Step::listen:
        layout->addWidget(shortcutTitle(QStringLiteral("Pevrix is now listening in"),
                                        caps(m_bindings, HotKeyAction::listen), QString()));
        body(
            QString::fromUtf8("Start a session in your next call and Pevrix transcribes both sides live. Ask "
                              "“Answer their question” any time."));
        layout->addWidget(waiting());
        break;
    case Step::notes:
        titled(QStringLiteral("Pevrix just wrote your notes for you"));
        body(
            QStringLiteral("When a session ends, Pevrix writes the summary, decisions and action items. Find "
                           "them in History, and ask about any past meeting."));
        layout->addWidget(spaced(primary(QStringLiteral("Continue"), [this] { m_model.next(); }), 24));
        break;
    case Step::undetectable: {
        titled(QStringLiteral("Now, keep Pevrix out of your taskbar"));
        body(undetectableText(m_model.demoUndetectable()));
        QLabel *note =
            plainLabel(QStringLiteral("Screen sharing and recordings still show Pevrix's windows: X11 "
                                      "can't hide them."),
                       Fonts::ui(12), Palette::white(0.45));
        note->setWordWrap(true);
        note->setContentsMargins(0, 12, 0, 0);
        layout->addWidget(note);
        // Waits for the eye while the setting is off; offers to go on while it is on.
        layout->addWidget(waiting());
        layout->addWidget(spaced(primary(QStringLiteral("Continue"), [this] { m_model.next(); }), 24));
        break;
    }
    case Step::done:
        titled(QStringLiteral("You're all set"));
        body(doneText(m_bindings, m_tray));
        layout->addWidget(
            spaced(primary(QStringLiteral("Start using Pevrix"), [this] { m_model.finish(); }), 24));
        break;
    }
    return page;
}

QWidget *OnboardingView::shortcutTitle(const QString &before, const QStringList &caps, const QString &after) {
    auto *block = new QWidget;
    QVBoxLayout *layout = column(block, 12);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(titleLabel(before));
    auto *keys = new QHBoxLayout;
    keys->setSpacing(6);
    for (int i = 0; i < caps.size(); ++i) {
        if (i > 0) keys->addWidget(plusLabel());
        keys->addWidget(new BigKey(caps[i]));
    }
    keys->addStretch(1);
    layout->addLayout(keys);
    if (!after.isEmpty()) layout->addWidget(titleLabel(after));
    return block;
}

QWidget *OnboardingView::waiting() {
    auto *box = new WaitingBox;
    m_waitingBox = box;
    return box;
}

PlainButton *OnboardingView::primary(const QString &title, std::function<void()> action) {
    auto *button = new GradientButton(title, std::move(action));
    m_primary = button;
    return button;
}

QWidget *OnboardingView::permissions() {
    auto *block = new QWidget;
    QVBoxLayout *layout = column(block, 10);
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
        const int textWidth = leftWidth - 2 * 40 - 2 * 12 - 34 - 12 - 12 - Switch::width;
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
        // The switch always shows the access found: turning it on asks again, turning it off does nothing.
        Switch *sw = toggle;
        connect(sw, &Switch::clicked, this, [sw, request, granted](bool on) {
            if (on) request();
            sw->setChecked(granted());
        });
        line->addWidget(toggle);
        layout->addWidget(box);
    };
    row(
        QStringLiteral("mic.fill"), QStringLiteral("Microphone"), micSubtitle(m_model.micOK()), m_micSubtitle,
        m_micSwitch, [this] { m_model.requestMic(); }, [this] { return m_model.micOK(); });
    row(
        QStringLiteral("display"), QStringLiteral("Screen & System Audio Recording"),
        screenSubtitle(m_model.screenOK()), m_screenSubtitle, m_screenSwitch,
        [this] { m_model.requestScreen(); }, [this] { return m_model.screenOK(); });
    auto *allSet = new IconLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("All set!"),
                                 StatusLabel::green());
    allSet->setContentsMargins(0, 6, 0, 0); // 16 above, with the rows' spacing
    m_allSet = allSet;
    layout->addWidget(allSet);
    m_hint =
        plainLabel(QStringLiteral("Screenshots and global shortcuts need an X11 session: choose one when "
                                  "you log in."),
                   Fonts::ui(12), Palette::white(0.5));
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(0, 4, 0, 0); // 14 above, with the rows' spacing
    layout->addWidget(m_hint);
    return block;
}

QWidget *OnboardingView::moveBlock() {
    auto *block = new QWidget;
    QVBoxLayout *layout = column(block, 14);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(titleLabel(QStringLiteral("Now, try to move Pevrix around")));
    auto *keys = new QHBoxLayout;
    keys->setSpacing(10);
    QStringList modifiers = caps(m_bindings, HotKeyAction::moveUp);
    modifiers.removeLast();
    for (const QString &label : modifiers) {
        auto *key = new BigKey(label);
        m_bigKeys.append(key);
        keys->addWidget(key, 0, Qt::AlignBottom);
    }
    QLabel *plus = plusLabel();
    plus->setContentsMargins(0, 0, 0, 12);
    keys->addWidget(plus, 0, Qt::AlignBottom);
    auto *cluster = new QVBoxLayout;
    cluster->setSpacing(6);
    auto arrow = [&](const QString &label) {
        auto *key = new BigKey(label);
        m_bigKeys.append(key);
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

void OnboardingView::sync() {
    const Step step = m_model.step();
    m_dots->update();
    m_skip->setText(skipLabel(step));
    m_skip->setFixedWidth(m_skip->sizeHint().width());
    m_skip->setVisible(step != Step::done);
    m_skipSetup->setVisible(step != Step::done);
    if (m_micSwitch) m_micSwitch->setChecked(m_model.micOK());
    if (m_screenSwitch) m_screenSwitch->setChecked(m_model.screenOK());
    if (m_micSubtitle) m_micSubtitle->setText(micSubtitle(m_model.micOK()));
    if (m_screenSubtitle) m_screenSubtitle->setText(screenSubtitle(m_model.screenOK()));
    if (m_allSet) m_allSet->setVisible(m_model.micOK() && m_model.screenOK());
    if (m_hint) m_hint->setVisible(!m_model.screenOK());
    if (m_waitingBox) static_cast<WaitingBox *>(m_waitingBox.data())->setState(waitingState());
    if (step == Step::undetectable) {
        const bool on = m_model.demoUndetectable();
        if (m_body) m_body->setText(undetectableText(on));
        if (m_waitingBox) m_waitingBox->setHidden(on);
        if (m_primary) m_primary->parentWidget()->setHidden(!on);
    }
    const std::optional<HotKeyAction> arrow = m_model.lastArrow();
    const int modifiers = m_bigKeys.size() - 4;
    for (int i = 0; i < m_bigKeys.size(); ++i) {
        auto *key = static_cast<BigKey *>(m_bigKeys[i].data());
        if (!key) continue;
        bool lit = arrow.has_value();
        if (i >= modifiers) {
            static const HotKeyAction order[] = {HotKeyAction::moveUp, HotKeyAction::moveLeft,
                                                 HotKeyAction::moveDown, HotKeyAction::moveRight};
            lit = arrow == order[i - modifiers];
        }
        key->setLit(lit);
    }
}

OnboardingView::Waiting OnboardingView::waitingState() const {
    const Step step = m_model.step();
    if (m_model.isCompleted(step)) return Waiting::done;
    if (step == Step::undetectable) return Waiting::click;
    return m_model.shortcutAvailable(step) ? Waiting::waiting : Waiting::unavailable;
}

QList<QRectF> OnboardingView::dotRects() const {
    QList<QRectF> rects = static_cast<Dots *>(m_dots)->rects();
    const QPointF origin = m_dots->mapTo(this, QPoint(0, 0));
    for (QRectF &r : rects)
        r.translate(origin);
    return rects;
}

QList<std::pair<QString, bool>> OnboardingView::bigKeys() const {
    QList<std::pair<QString, bool>> keys;
    for (const auto &k : m_bigKeys)
        if (k) keys.append({static_cast<BigKey *>(k.data())->label, static_cast<BigKey *>(k.data())->lit});
    return keys;
}

} // namespace pevrix
