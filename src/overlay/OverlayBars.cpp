/*
 * Builds and paints four bars: the toolbar, the history footer, the question bar and the search
 * bar, along with the small controls they are made of. State comes in through setters such as
 * setState, setBusy and setNewChatCaps, which pass it down to the child widgets. Clicks go out
 * through std::function members that are looked up at click time, so an owner can assign them
 * after construction. The toolbar places its three groups by hand and must do so again after any
 * size change, while the other bars leave that to a QHBoxLayout.
 */
#include "OverlayBars.h"

#include "overlay/OverlayRules.h"
#include "viewkit/AppMark.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/HoverTip.h"
#include "viewkit/IconSlot.h"
#include "viewkit/KeyCap.h"
#include "viewkit/Palette.h"
#include "viewkit/RightClickCatcher.h"
#include "viewkit/Symbols.h"
#include "viewkit/WindowDragArea.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <cmath>

namespace pevrix {

namespace {

// Sets two roles because a QLabel draws its text with WindowText and button-like widgets use
// ButtonText; one helper then serves both kinds.
void fillPalette(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    w->setPalette(p);
}

// A vertical hairline between groups.
class Divider : public QWidget {
public:
    Divider(int height, QWidget *parent)
        : QWidget(parent) {
        // Fixed in both directions, so a row layout centres the line instead of stretching it to
        // the row's height.
        setFixedSize(1, height);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Palette::divider()); }
};

// A painted control of the listen group.
class DrawnButton : public PlainButton {
public:
    // The base gets no action here; whoever creates the button assigns `action` afterwards. `draw`
    // runs again at every paint, so it may read live state, but then a change of that state needs
    // an update() call.
    DrawnButton(int side, std::function<void(QPainter &, const QRectF &)> draw, QWidget *parent)
        : PlainButton(nullptr, parent)
        , m_draw(std::move(draw)) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_draw(painter, QRectF(rect()));
    }

private:
    std::function<void(QPainter &, const QRectF &)> m_draw;
};

// The eye's tile: faint while hidden.
class Tile : public QWidget {
public:
    using QWidget::QWidget;
    // A bare field: setting it repaints nothing, so the writer must call update() too, as
    // Toolbar::setState does.
    bool on = false;

protected:
    void paintEvent(QPaintEvent *) override {
        if (!on) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 9), Palette::white(0.08));
    }
};

// A bar's flat fill, with a hairline along its top (-1) or bottom (1) edge, or none (0).
void paintBar(QWidget *bar, const QColor &fill, int hairline) {
    QPainter painter(bar);
    painter.fillRect(bar->rect(), fill);
    if (hairline < 0) painter.fillRect(QRect(0, 0, bar->width(), 1), Palette::white(0.06));
    // The last row is height - 1: in the 58 high search bar the line covers row 57. It comes after
    // the fill, which would otherwise cover it.
    if (hairline > 0) painter.fillRect(QRect(0, bar->height() - 1, bar->width(), 1), Palette::white(0.06));
}

// The transparent base lets the bar's own painted fill show through the field. The focus ring
// attribute matters on macOS only.
void styleField(QLineEdit *field, const QFont &font) {
    field->setFrame(false);
    field->setFont(font);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Palette::text());
    p.setColor(QPalette::PlaceholderText, Palette::placeholder());
    field->setPalette(p);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
}

// The send button's stop square.
KeyCap::Content stopSquare() {
    KeyCap::Content c;
    c.kind = KeyCap::Content::Drawing;
    c.drawingSize = QSizeF(8.1, 8.1);
    // Captures nothing, so the content stays valid after this function returns.
    c.draw = [](QPainter &p, const QRectF &box) { p.fillPath(continuousRoundedRect(box, 1.5), Qt::white); };
    return c;
}
} // namespace

// --- LogoButton

LogoButton::LogoButton(QWidget *parent)
    : PlainButton(nullptr, parent)
    , m_catcher(new RightClickCatcher(this, [this] {
        // Tested at the moment of the click, because onMenu is still empty while the constructor
        // runs.
        if (onMenu) onMenu();
    })) {
    setFixedSize(36, 36);
    hoverTip(this, OverlayRules::logoTip());
}

// Toolbar::setState calls this on every state push; the early return keeps an unchanged flag from
// repainting the logo.
void LogoButton::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    update();
}

void LogoButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 9), Palette::white(0.06));
    // Centres the 18 wide mark in the 36 wide tile: 9 + 18 + 9.
    painter.translate(9, 9);
    AppMark::paint(painter, QSizeF(18, 18), m_busy ? QColor(255, 149, 0) : Palette::text());
}

// --- CapsButton

CapsButton::CapsButton(const Look &look, const QString &title, std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent)
    , m_look(look)
    , m_title(new QLabel(title, this))
    , m_capRow(new QHBoxLayout) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    if (!look.icon.isEmpty()) {
        auto *icon = new QLabel(Symbols::glyph(look.icon), this);
        icon->setFont(Fonts::icons(look.iconSize));
        fillPalette(icon, look.colour);
        // The labels lie on top of the button, so they let the mouse through; otherwise a press on
        // the icon or title would land on the label.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
    }
    // Plain text, so a title that happens to contain markup is shown as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(look.font);
    fillPalette(m_title, look.colour);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title);
    m_capRow->setSpacing(look.capSpacing);
    row->addLayout(m_capRow);
    // The button's paintEvent is empty, so the label is what shows the title. The button's own
    // text is kept equal to it, here and in setTitle.
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsButton::setTitle(const QString &title) {
    if (title == m_title->text()) return;
    m_title->setText(title);
    setText(title);
}

QString CapsButton::title() const {
    return m_title->text();
}

// Rebuilds the whole row of caps when the list differs in content or order, and leaves the
// existing widgets alone when it does not.
void CapsButton::setCaps(const QStringList &caps) {
    if (caps == m_caps && m_capRow->count() == caps.size()) return;
    m_caps = caps;
    // takeAt hands over the layout item only. The cap is a child of the button and would stay on
    // screen, so it is deleted as well, and before the item that leads to it. An empty row returns
    // null and ends the loop.
    while (QLayoutItem *item = m_capRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &cap : caps) {
        // Both tests must hold: "K" has no dot and becomes text without a lookup, and a dotted
        // string that is not a known symbol name becomes text too.
        const bool symbol = cap.contains(u'.') && Symbols::names().contains(cap);
        auto *key = new KeyCap(m_look.capSize,
                               symbol ? KeyCap::Content::symbol(cap) : KeyCap::Content::text(cap), this);
        key->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_capRow->addWidget(key);
    }
    // The caps changed the button's width, so whatever lays it out has to ask for the size hint
    // again.
    updateGeometry();
}

// --- SessionClock

namespace {
// Built at the first call instead of at program start, because fonts need the application object
// to exist.
const QFont &clockFont() {
    static const QFont font = Fonts::ui(10.8, QFont::Medium);
    return font;
}
// The widest of the ten digits sets the cell. If "1" advances 5 and "0" advances 7, each digit
// gets 7.
qreal digitCell() {
    const QFontMetricsF m(clockFont());
    qreal cell = 0;
    for (char c = '0'; c <= '9'; ++c)
        cell = std::max(cell, m.horizontalAdvance(QChar(c)));
    return cell;
}
} // namespace

SessionClock::SessionClock(QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SessionClock::setText(const QString &text) {
    if (text == m_text) return;
    // True for a shorter text as well. Digits share one width, so "0:58" to "0:59" only repaints,
    // while "9:59" to "10:00" also needs a new size.
    const bool longer = text.size() != m_text.size();
    m_text = text;
    if (longer) updateGeometry();
    update();
}

QSize SessionClock::sizeHint() const {
    const QFontMetricsF m(clockFont());
    qreal w = 0;
    for (QChar c : m_text)
        w += c.isDigit() ? digitCell() : m.horizontalAdvance(c);
    // The floor of 28.62 rounds up to 29, so even an empty clock keeps that width and short times
    // do not change the size of the group.
    return {int(std::ceil(std::max(w, 28.62))), int(std::ceil(m.height()))};
}

void SessionClock::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(clockFont());
    painter.setPen(Palette::white(0.72));
    const QFontMetricsF m(clockFont());
    const qreal cell = digitCell();
    qreal x = 0;
    for (QChar c : m_text) {
        // Must measure exactly as sizeHint does, or the text would no longer fit the width asked
        // for there. A narrow digit is centred in its cell.
        const qreal w = c.isDigit() ? cell : m.horizontalAdvance(c);
        painter.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, QString(c));
        x += w;
    }
}

// --- Toolbar

Toolbar::Toolbar(QWidget *parent)
    : QWidget(parent)
    , m_logo(new LogoButton(this))
    , m_middle(new QWidget(this))
    , m_eyeTile(new Tile(m_middle))
    , m_listen(new QWidget(m_middle)) {
    setFixedHeight(43);
    auto *drag = new WindowDragArea(this);
    // Goes beneath its siblings so that the controls get the mouse first. It is not kept as a
    // member; place() finds it again by its object name.
    drag->lower();
    drag->setObjectName(QStringLiteral("drag"));

    // Each button's lambda copies this helper, which would otherwise be gone once the constructor
    // ends, and reads the on... member through `this` when clicked. An unset callback does
    // nothing.
    const auto call = [](const std::function<void()> &f) {
        if (f) f();
    };
    m_screen = new IconSlot(
        QStringLiteral("photo"), OverlayRules::screenTip({}), true, 1, [this, call] { call(onScreen); },
        m_middle);
    m_eyeTile->setFixedSize(IconSlot::side, IconSlot::side);
    // A child of the tile without a layout, so it sits at the tile's top left corner, above the
    // tile's painted background.
    m_eye = new IconSlot(
        QStringLiteral("eye"), OverlayRules::eyeTip(false), false, 1, [this, call] { call(onEye); },
        m_eyeTile);
    m_transcript = new IconSlot(
        QStringLiteral("square.grid.2x2.fill"), OverlayRules::transcriptTip({}), false, 0.8,
        [this, call] { call(onTranscript); }, m_middle);
    m_start = new IconSlot(
        QStringLiteral("waveform"), OverlayRules::startTip(), false, 1, [this, call] { call(onStart); },
        m_middle);

    m_pause = new DrawnButton(
        25,
        [this](QPainter &p, const QRectF &box) {
            if (m_state.paused) {
                Symbols::draw(p, box, QStringLiteral("play.fill"), 11.7, Qt::white);
                return;
            }
            // Two bars 3.6 wide with a gap of 2.7. In the 25 wide box the centre is 12.5, so they
            // run from 7.55 to 11.15 and from 13.85 to 17.45.
            const QPointF c = box.center();
            for (qreal x : {c.x() - 1.35 - 3.6, c.x() + 1.35})
                p.fillPath(continuousRoundedRect(QRectF(x, c.y() - 7.2, 3.6, 14.4), 1.8), Qt::white);
        },
        m_listen);
    m_pause->action = [this, call] { call(onPause); };
    m_stop = new DrawnButton(
        24,
        [](QPainter &p, const QRectF &box) {
            const QPointF c = box.center();
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // Radius 11.7 gives a disc 23.4 across in a box of 24, leaving 0.3 on each side for
            // the smoothed edge.
            p.drawEllipse(c, 11.7, 11.7);
            p.fillPath(continuousRoundedRect(QRectF(c.x() - 4.5, c.y() - 4.5, 9, 9), 1.8),
                       Palette::stopInk());
        },
        m_listen);
    m_stop->action = [this, call] { call(onStop); };
    m_clock = new SessionClock(m_listen);
    auto *listen = new QHBoxLayout(m_listen);
    listen->setContentsMargins(7, 0, 0, 0);
    listen->setSpacing(4);
    listen->addWidget(m_pause);
    listen->addWidget(m_stop);
    listen->addSpacing(4);
    listen->addWidget(m_clock);
    m_listen->setFixedHeight(32);
    m_listen->hide();

    auto *middle = new QHBoxLayout(m_middle);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(2);
    middle->addWidget(m_screen);
    middle->addWidget(m_eyeTile);
    middle->addWidget(m_transcript);
    middle->addSpacing(5);
    middle->addWidget(new Divider(18, m_middle));
    middle->addSpacing(5);
    middle->addWidget(m_start);
    middle->addWidget(m_listen);

    // The choice between the two callbacks is made at click time from the same flag that sets the
    // title in setState, so the action matches the label.
    m_right = new CapsButton(
        {QString(), 0, Fonts::ui(10.8, QFont::DemiBold), Palette::icon(), 18, 2}, QStringLiteral("History"),
        [this, call] { call(m_state.newChat ? onNewChat : onHistory); }, this);
    m_right->setCaps({QStringLiteral("arrow.down")});
    hoverTip(m_pause, OverlayRules::pauseTip(false));
    hoverTip(m_stop, OverlayRules::stopTip(true));
    // Comes last because it touches every control made above. It brings them in line with the
    // default state and does the first placement.
    setState(m_state);
}

// Takes a complete state each time, not a change. m_state is stored first, since the pause
// button's drawing and the right-hand button's click read it later.
void Toolbar::setState(const State &s) {
    m_state = s;
    m_logo->setBusy(s.busy);
    hoverTip(m_screen, OverlayRules::screenTip(s.askCaps));
    m_eye->setSymbol(s.hidden ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    hoverTip(m_eye, OverlayRules::eyeTip(s.hidden));
    // The member is a plain QWidget pointer because Tile is local to this source file; the
    // constructor always puts a Tile there, so the cast holds.
    auto *tile = static_cast<Tile *>(m_eyeTile);
    if (tile->on != s.hidden) {
        tile->on = s.hidden;
        tile->update();
    }
    hoverTip(m_transcript,
             s.transcript ? QStringLiteral("Show chat") : QStringLiteral("Show live transcript"));
    m_start->setVisible(!s.listening);
    m_listen->setVisible(s.listening);
    hoverTip(m_pause, OverlayRules::pauseTip(s.paused));
    hoverTip(m_stop, OverlayRules::stopTip(s.summarizeOnStop));
    // The play or pause shape is read from m_state while painting, so nothing else would tell the
    // button to redraw.
    m_pause->update();
    m_clock->setText(s.clock);
    m_right->setTitle(s.newChat ? QStringLiteral("New Chat") : QStringLiteral("History"));
    m_right->setCaps(s.newChat ? s.newChatCaps : QStringList{QStringLiteral("arrow.down")});
    // Start and the listen group take turns, and the title, caps and clock may have changed width,
    // so the groups are placed anew.
    place();
}

void Toolbar::place() {
    m_middle->adjustSize();
    m_right->adjustSize();
    const QSize mid = m_middle->sizeHint();
    // Centred on the whole bar, not on the space between its neighbours: a group 200 wide in a bar
    // of 600 starts at 200, whatever the right-hand button's width.
    m_middle->setGeometry((width() - mid.width()) / 2, (height() - mid.height()) / 2, mid.width(),
                          mid.height());
    m_logo->move(11, (height() - m_logo->height()) / 2);
    const QSize right = m_right->sizeHint();
    m_right->setGeometry(width() - 11 - right.width(), (height() - right.height()) / 2, right.width(),
                         right.height());
    // Direct children only, so a widget of the same name deeper in a group is not picked up.
    if (QWidget *drag = findChild<QWidget *>(QStringLiteral("drag"), Qt::FindDirectChildrenOnly))
        drag->setGeometry(rect());
}

void Toolbar::resizeEvent(QResizeEvent *) {
    place();
}

bool Toolbar::event(QEvent *event) {
    // The groups are placed by hand: a size change deep inside one (the clock gaining a digit)
    // reaches the bar only as a layout request, after the group took its old size.
    if (event->type() == QEvent::LayoutRequest) place();
    return QWidget::event(event);
}

void Toolbar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Palette::toolbar());
}

// --- HistoryFooter

HistoryFooter::HistoryFooter(QWidget *parent)
    : QWidget(parent)
    , m_logo(new LogoButton(this)) {
    setFixedHeight(50);
    const auto call = [](const std::function<void()> &f) {
        if (f) f();
    };
    m_open = new CapsButton(
        {QString(), 0, Fonts::ui(12.6, QFont::DemiBold), Palette::text(), 19.8, 2}, QStringLiteral("Open"),
        [this, call] { call(onOpen); }, this);
    m_open->setCaps({QStringLiteral("arrow.turn.down.left")});
    m_newChat = new CapsButton(
        {QStringLiteral("plus.bubble"), 13.5, Fonts::ui(12.6, QFont::DemiBold), Palette::icon(), 19.8, 3},
        QStringLiteral("New chat"), [this, call] { call(onNewChat); }, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(11);
    row->addWidget(m_logo);
    // Takes up the spare width, keeping the logo at the left and the two buttons at the right.
    row->addStretch(1);
    row->addWidget(m_open);
    row->addWidget(new Divider(20, this));
    row->addWidget(m_newChat);
}

void HistoryFooter::setBusy(bool busy) {
    m_logo->setBusy(busy);
}

void HistoryFooter::setNewChatCaps(const QStringList &caps) {
    m_newChat->setCaps(caps);
}

void HistoryFooter::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::historyBar());
    painter.fillRect(QRect(0, 0, width(), 1), Palette::white(0.06));
}

// ---- QuestionBar ----

QuestionBar::QuestionBar(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(50);
    m_field = new QLineEdit(this);
    styleField(m_field, Fonts::ui(13.5, QFont::Medium));
    m_send = new PlainButton(nullptr, this);
    // Both caps are children of the send button at the same spot, with no layout; setBusy shows
    // one at a time. They share the size 20.7, and the button takes its own size from the send
    // cap.
    m_sendCap =
        new KeyCap(20.7, KeyCap::Content::symbol(QStringLiteral("arrow.turn.down.left"), 12.42), m_send);
    m_stopCap = new KeyCap(20.7, stopSquare(), m_send);
    m_sendCap->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stopCap->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_send->setFixedSize(m_sendCap->sizeHint());
    m_stopCap->hide();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 11, 0);
    row->setSpacing(11);
    row->addWidget(m_field, 1);
    row->addWidget(m_send);
}

// Swaps the picture only. The button's action stays as it was, so its owner has to tell sending
// from stopping.
void QuestionBar::setBusy(bool busy) {
    m_sendCap->setVisible(!busy);
    m_stopCap->setVisible(busy);
}

void QuestionBar::paintEvent(QPaintEvent *) {
    paintBar(this, Palette::inputBar(), 0);
}

// ---- SearchBar ----

SearchBar::SearchBar(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(58);
    // Needs no member, since nothing uses it after construction; the bar owns it as its parent.
    auto *back = new DrawnButton(
        40,
        [](QPainter &painter, const QRectF &box) {
            painter.fillPath(continuousRoundedRect(box, 9), Palette::white(0.08));
            Symbols::draw(painter, box, QStringLiteral("arrow.left"), 13.5, Qt::white);
        },
        this);
    back->action = [this] {
        if (onBack) onBack();
    };
    hoverTip(back, QStringLiteral("Back"));
    m_field = new QLineEdit(this);
    styleField(m_field, Fonts::ui(15.3, QFont::Medium));
    m_field->setPlaceholderText(QStringLiteral("Ask or search anything"));
    auto *glass = new QLabel(Symbols::glyph(QStringLiteral("magnifyingglass")), this);
    glass->setFont(Fonts::icons(15.3));
    fillPalette(glass, Palette::icon());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(11);
    row->addWidget(back);
    row->addWidget(m_field, 1);
    row->addWidget(glass);
}

void SearchBar::paintEvent(QPaintEvent *) {
    paintBar(this, Palette::historyBar(), 1);
}

} // namespace pevrix
