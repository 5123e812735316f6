/*
 * Shows the chat screen: a live caption on top and one view per turn below it, in the model's
 * order. Changes are marked by turn id and take effect in ChatView::sync, which drops stale views,
 * creates or moves others, finds the turn waiting for an answer, then passes marked turns to
 * TurnView::sync and the session's state to LiveCaption::sync. Heights follow from the width, so a
 * turn asks its question row and answer for theirs and places them itself. A click on the pill
 * goes up through callbacks, and the picture is decoded on the way.
 */
#include "ChatView.h"

#include "assistant/AssistantModel.h"
#include "overlay/OverlayRules.h"
#include "viewkit/BubbleShape.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/HoverTip.h"
#include "viewkit/MarkdownView.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/ScreenshotPreview.h"
#include "viewkit/Symbols.h"
#include "viewkit/ThinkingDots.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace pevrix {

namespace {

constexpr qreal kSide = 10.8;

QLabel *makeLabel(const QFont &font, const QColor &colour, bool wrap, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Questions and transcript lines are free text. With QLabel's default automatic format, text
    // that looks like markup would be rendered as rich text instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// Wrapped text with extra space between its lines; the size it needs within `width`.
QSizeF layOut(QTextLayout &layout, qreal width, qreal lineSpacing) {
    QTextOption option;
    // A word longer than the line, such as a long path, is broken inside the word; with plain word
    // wrapping it would run past the bubble's edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0, widest = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The extra space goes between lines, so none is added above the first or below the last.
        // Three lines of height 15 at a spacing of 6.435 give 45 + 12.87 = 57.87.
        if (!first) y += lineSpacing;
        first = false;
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

const QFont &questionFont() {
    // Built on the first call and then shared. A font at namespace scope would be constructed
    // before the application object exists.
    static const QFont font = Fonts::ui(11.7, QFont::Medium);
    return font;
}
constexpr qreal kQuestionSpacing = 6.435, kBubblePadX = 12.6, kBubblePadY = 9;
constexpr qreal kPillHeight = 28.8, kPillPad = 9.9, kPillIcon = 11.16, kPillGap = 5.4, kRowGap = 7.2;

const QFont &pillFont() {
    static const QFont font = Fonts::ui(10.8, QFont::DemiBold);
    return font;
}
// Must add up the same pieces that ViewPill::paintEvent draws: padding, icon, gap, word, padding.
// QuestionRow::geometry reserves this width, so a change on one side needs the same change on the
// other.
qreal pillWidth() {
    return 2 * kPillPad + kPillIcon + kPillGap +
           QFontMetricsF(pillFont()).horizontalAdvance(QStringLiteral("View"));
}

// The screenshot's "View" capsule.
class ViewPill : public PlainButton {
public:
    explicit ViewPill(QWidget *parent)
        : PlainButton(nullptr, parent) {
        hoverTip(this, QStringLiteral("View the screenshot sent with this question"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        painter.fillPath(capsule(box), Palette::bubble());
        const QRectF content = box.adjusted(kPillPad, 0, -kPillPad, 0);
        Symbols::draw(painter, QRectF(content.left(), box.center().y() - kPillIcon / 2, kPillIcon, kPillIcon),
                      QStringLiteral("photo"), kPillIcon, Palette::icon());
        painter.setFont(pillFont());
        painter.setPen(Palette::icon());
        // The rectangle reaches further right than the word needs. With left alignment that moves
        // nothing, and pillWidth has already made room for the word.
        painter.drawText(QRectF(content.left() + kPillIcon + kPillGap, 0, content.width(), box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("View"));
    }
};

// The indicator's dot.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(8, 8);
    }
    QColor colour = Palette::rec();

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // A circle of 7.2 centred in the 8 by 8 widget leaves 0.4 on each side, so its antialiased
        // edge is not cut off.
        painter.drawEllipse(QRectF(0.4, 0.4, 7.2, 7.2));
    }
};

} // namespace

bool screenshotDecodes(const QByteArray &jpeg) {
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer);
    // canRead looks at the start of the data, so it weeds out what is no picture at all; a stream
    // damaged further on is found by the read at the end.
    if (!reader.canRead()) return false;
    // A small decode reads the whole stream without keeping a full-size picture.
    const QSize size = reader.size();
    // The width becomes 64 and the height follows in proportion: 1920 x 1080 is read as 64 x 36.
    // For a very flat picture such as 5000 x 10 the integer division gives 0, which is raised to 1
    // to keep the size valid. Without a known size the picture is read unscaled.
    if (size.isValid() && size.width() > 64)
        reader.setScaledSize(QSize(64, std::max(1, size.height() * 64 / size.width())));
    return !reader.read().isNull();
}

// --- QuestionRow

QuestionRow::QuestionRow(QWidget *parent)
    : QWidget(parent)
    , m_pill(new ViewPill(this)) {
    m_pill->hide();
    // onView is looked up at the click, not captured here, because TurnView sets it after this
    // constructor has run.
    m_pill->action = [this] {
        if (onView) onView();
    };
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QuestionRow::setQuestion(const QString &question) {
    if (question == m_question) return;
    m_question = question;
    updateGeometry();
    update();
}

void QuestionRow::setHasPicture(bool shown) {
    // isHidden tells whether the pill itself was hidden, whatever its parents do. isVisible would
    // also be false while the whole chat is off screen, and the comparison would then go wrong.
    if (shown == !m_pill->isHidden()) return;
    m_pill->setVisible(shown);
    updateGeometry();
    update();
}

// The one source of the row's measures: height, painting and the pill's position come from here,
// so they agree for a given width. It reads the pill's hidden state, which therefore has to be set
// before the row is measured.
QuestionRow::Geometry QuestionRow::geometry(int width) const {
    Geometry g;
    const bool pill = !m_pill->isHidden();
    const qreal right = width - kSide;
    // Room for the text once the left limit and the bubble's padding are taken off. At width 621
    // without a pill this is 610.2 - 147.42 - 25.2 = 437.58. A very narrow row is held at 20 so
    // that the layout still gets a usable line width.
    qreal room = right - (kSide + minLeft) - 2 * kBubblePadX;
    if (pill) room -= pillWidth() + kRowGap;
    room = std::max<qreal>(room, 20);
    QTextLayout layout(m_question, questionFont());
    const QSizeF text = layOut(layout, room, kQuestionSpacing);
    g.textWidth = room;
    const qreal bubbleW = std::ceil(text.width()) + 2 * kBubblePadX;
    const qreal bubbleH = std::ceil(text.height()) + 2 * kBubblePadY;
    const qreal rowH = std::max(bubbleH, pill ? kPillHeight : 0);
    // The bubble hugs its widest line and is anchored on the right, so a short question leaves the
    // space on its left empty. The lower of bubble and pill is centred on the taller: beside a
    // bubble 33 high, the pill of 28.8 starts 2.1 below the bubble's top.
    g.bubble = QRectF(right - bubbleW, 5.4 + (rowH - bubbleH) / 2, bubbleW, bubbleH);
    if (pill) {
        const qreal w = pillWidth();
        g.pill = QRectF(g.bubble.left() - kRowGap - w, 5.4 + (rowH - kPillHeight) / 2, w, kPillHeight);
    }
    g.height = 5.4 + rowH + 10.8;
    return g;
}

QRectF QuestionRow::bubbleRect() const {
    return geometry(width()).bubble;
}

int QuestionRow::heightForWidth(int width) const {
    return int(std::ceil(geometry(width).height));
}

QSize QuestionRow::sizeHint() const {
    return {621, heightForWidth(621)};
}

void QuestionRow::resizeEvent(QResizeEvent *) {
    const Geometry g = geometry(width());
    // A null rectangle means the row has no picture, and the hidden pill is left where it is.
    if (!g.pill.isNull()) m_pill->setGeometry(g.pill.toAlignedRect());
}

void QuestionRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry(width());
    painter.fillPath(BubbleShape{15.3, 5.4}.path(g.bubble), Palette::bubble());
    QTextLayout layout(m_question, questionFont());
    // Wraps at the width the bubble was measured with, not at the bubble's own inner width. A
    // different width could break the lines elsewhere and make the text taller than its bubble.
    layOut(layout, g.textWidth, kQuestionSpacing);
    painter.setPen(Palette::text());
    layout.draw(&painter, g.bubble.topLeft() + QPointF(kBubblePadX, kBubblePadY));
}

// --- TurnView

TurnView::TurnView(const QUuid &id, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_question(new QuestionRow(this))
    , m_answer(new MarkdownView(QString(), 12.6, this))
    , m_dots(new ThinkingDots(this)) {
    m_answer->setTextColour(Palette::text());
    m_dots->hide();
    m_answer->hide();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The picture is decoded in full at the click, since the earlier test kept nothing decoded. If
    // that fails, nothing opens.
    m_question->onView = [this] {
        if (!m_picture || !onShowPicture) return;
        QImage image;
        if (image.loadFromData(*m_picture)) onShowPicture(image);
    };
}

// Answers run from the left edge and stop short of the right one.
namespace {
constexpr int kAnswerLeft = 11, kAnswerRight = 60, kAnswerBottom = 13;
}

// Must count the same parts as place() does, with the same answer width, or the answer would be
// cut off or leave a gap. At width 619 the answer gets 619 - 11 - 60 = 548. A turn with neither
// dots nor answer is as high as its question row.
int TurnView::heightForWidth(int width) const {
    int h = m_question->heightForWidth(width);
    if (!m_dots->isHidden())
        h += m_dots->sizeHint().height() + kAnswerBottom;
    else if (!m_answer->isHidden())
        h += m_answer->heightForWidth(std::max(1, width - kAnswerLeft - kAnswerRight)) + kAnswerBottom;
    return h;
}

QSize TurnView::sizeHint() const {
    const int w = width() > 0 ? width() : 619;
    return {w, heightForWidth(w)};
}

// The answer is placed here, not by a layout: a layout would also ask it for sizes at other
// widths, and each new width lays the whole answer out again.
void TurnView::place() {
    const int w = width();
    const int top = m_question->heightForWidth(w);
    m_question->setGeometry(0, 0, w, top);
    if (!m_dots->isHidden()) m_dots->setGeometry(QRect(QPoint(kAnswerLeft, top), m_dots->sizeHint()));
    if (!m_answer->isHidden()) {
        const int aw = std::max(1, w - kAnswerLeft - kAnswerRight);
        m_answer->setGeometry(kAnswerLeft, top, aw, m_answer->heightForWidth(aw));
    }
}

void TurnView::resizeEvent(QResizeEvent *) {
    place();
}

// With no layout manager here, a child that calls updateGeometry reaches this widget as a
// LayoutRequest. The children are placed again first, then the new height is announced to the
// chat's own layout. This is how an answer that grows moves the turns below it.
bool TurnView::event(QEvent *event) {
    if (event->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

void TurnView::sync(const Turn &turn, bool pending) {
    m_question->setQuestion(turn.question);
    // Decoding is tested once per picture; nothing decoded is kept.
    const bool samePicture = m_picture.has_value() == turn.screenshot.has_value() &&
                             (!m_picture || (m_picture->constData() == turn.screenshot->constData() &&
                                             m_picture->size() == turn.screenshot->size()));
    if (!samePicture) {
        m_picture = turn.screenshot;
        m_pictureShown = m_picture && screenshotDecodes(*m_picture);
        m_question->setHasPicture(m_pictureShown);
    }
    // Three outcomes: the dots while the turn is pending and its answer is empty, the text as soon
    // as there is some, even if more is to come, and neither for a finished turn with an empty
    // answer.
    const bool dots = pending && turn.answer.isEmpty();
    const bool text = !dots && !turn.answer.isEmpty();
    // Has to be worked out before the visibility changes below, since it compares the wanted state
    // with the present one. Each half is true when a part is hidden but wanted, or shown but not
    // wanted.
    const bool shapeChanged = dots == m_dots->isHidden() || text == m_answer->isHidden();
    // An equal text is not set again, because that would lay the whole answer out anew.
    if (text && m_answer->text() != turn.answer) {
        m_answer->setText(turn.answer);
        ++m_answerUpdates;
    }
    m_dots->setVisible(dots);
    m_answer->setVisible(text);
    if (shapeChanged) {
        place();
        updateGeometry();
    }
}

// --- LiveCaption

LiveCaption::LiveCaption(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_indicator(new QWidget(this))
    , m_indicatorText(makeLabel(Fonts::ui(11.7), Palette::faint(), true, m_indicator))
    , m_hint(makeLabel(Fonts::ui(9.9), Palette::faint(), true, this)) {
    m_layout->setContentsMargins(11, 10, 11, 10);
    m_layout->setSpacing(6);
    auto *row = new QHBoxLayout(m_indicator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    // The dot must stay the first item of this row: sync fetches it as item 0 and casts it to Dot
    // without a check.
    row->addWidget(new Dot(m_indicator), 0, Qt::AlignVCenter);
    row->addWidget(m_indicatorText, 1);
    m_layout->addWidget(m_indicator);
    // Two rows are built once and then reused. The three lists run in parallel, so one index gives
    // a row, its speaker and its text.
    for (int i = 0; i < 2; ++i) {
        auto *line = new QWidget(this);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(9);
        QLabel *speaker = makeLabel(Fonts::ui(10.44, QFont::DemiBold), Palette::label(), false, line);
        speaker->setFixedWidth(43);
        QLabel *text = makeLabel(Fonts::ui(12.24), Palette::text(), true, line);
        // The speaker sits on the text's first baseline.
        const qreal drop = QFontMetricsF(text->font()).ascent() - QFontMetricsF(speaker->font()).ascent();
        speaker->setContentsMargins(0, std::max(0, int(std::lround(drop))), 0, 0);
        h->addWidget(speaker, 0, Qt::AlignTop);
        h->addWidget(text, 1);
        m_layout->addWidget(line);
        m_lineRows << line;
        m_speakers << speaker;
        m_texts << text;
    }
    m_layout->addWidget(m_hint);
    hide();
}

// OverlayRules::caption decides what to show, and this carries it out: nothing, the indicator, or
// up to two lines with the hint. For nothing the widget is hidden and its labels keep their old
// texts. m_live changes just with the indicator, so dotLive keeps the last value otherwise.
void LiveCaption::sync(bool isListening, bool hasTurns, bool isPaused, int elapsed,
                       const QList<TranscriptLine> &lines, const QStringList &askCaps) {
    const OverlayRules::Caption c =
        OverlayRules::caption(isListening, hasTurns, isPaused, elapsed, lines, askCaps);
    setVisible(c.kind != OverlayRules::Caption::None);
    if (c.kind == OverlayRules::Caption::None) return;
    const bool indicator = c.kind == OverlayRules::Caption::Indicator;
    m_indicator->setVisible(indicator);
    if (indicator) {
        m_live = c.live;
        auto *dot = static_cast<Dot *>(m_indicator->layout()->itemAt(0)->widget());
        dot->colour = c.live ? Palette::rec() : Palette::faint();
        dot->update();
        if (m_indicatorText->text() != c.text) m_indicatorText->setText(c.text);
    }
    for (int i = 0; i < 2; ++i) {
        // With a single line the second row is hidden, and with the indicator both are, so c.lines
        // is not read past its end.
        const bool shown = !indicator && i < c.lines.size();
        m_lineRows[i]->setVisible(shown);
        if (!shown) continue;
        if (m_speakers[i]->text() != c.lines[i].speaker) m_speakers[i]->setText(c.lines[i].speaker);
        if (m_texts[i]->text() != c.lines[i].text) m_texts[i]->setText(c.lines[i].text);
    }
    m_hint->setVisible(!indicator);
    if (!indicator && m_hint->text() != c.hint) m_hint->setText(c.hint);
}

QStringList LiveCaption::shownTexts() const {
    QStringList texts;
    if (isHidden()) return texts;
    if (!m_indicator->isHidden()) return {m_indicatorText->text()};
    for (int i = 0; i < 2; ++i)
        if (!m_lineRows[i]->isHidden()) texts << m_speakers[i]->text() + ": " + m_texts[i]->text();
    texts << m_hint->text();
    return texts;
}

void LiveCaption::paintEvent(QPaintEvent *) {}

// --- ChatView

ChatView::ChatView(AssistantModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
    , m_caption(new LiveCaption(this)) {
    setAttribute(Qt::WA_StaticContents);
    m_layout->setContentsMargins(0, 11, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_caption);
}

void ChatView::setAskCaps(const QStringList &caps) {
    m_askCaps = caps;
}

// Records the id and nothing more. Marks gather until the next sync, which clears them all,
// including those for turns the model no longer has.
void ChatView::markTurn(const QUuid &id) {
    m_dirty.insert(id);
}

void ChatView::markAll() {
    m_allDirty = true;
}

void ChatView::sync() {
    const QList<Turn> &turns = m_model.turns();
    // Views of turns that are gone.
    if (m_order.size() != turns.size() || m_allDirty) {
        QSet<QUuid> ids;
        for (const Turn &t : turns)
            ids.insert(t.id);
        // Walks backwards because takeAt shifts the items behind the removed one, and those have
        // been visited already. The view leaves the map before it is deleted, so no dangling
        // pointer stays there; deleting the widget also takes it out of the layout.
        for (qsizetype i = m_order.size() - 1; i >= 0; --i) {
            if (ids.contains(m_order[i]->id())) continue;
            m_views.remove(m_order[i]->id());
            delete m_order.takeAt(i);
        }
    }
    // New turns, at their place.
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (i < m_order.size() && m_order[i]->id() == turns[i].id) continue;
        TurnView *view = m_views.value(turns[i].id);
        if (view) {
            m_order.removeOne(view);
            m_layout->removeWidget(view);
        } else {
            view = new TurnView(turns[i].id, this);
            // showPicture is read at the click, so it may be set after the views were made.
            view->onShowPicture = [this](const QImage &image) {
                if (showPicture) showPicture(image);
            };
            m_views.insert(turns[i].id, view);
        }
        m_order.insert(i, view);
        // The caption is item 0 of the layout, which puts turn i at i + 1.
        m_layout->insertWidget(int(i) + 1, view);
        m_dirty.insert(turns[i].id);
    }
    // The dots belong to the last turn while an answer is being made.
    const std::optional<QUuid> pending =
        m_model.isBusy() && !turns.isEmpty() ? std::optional<QUuid>(turns.last().id) : std::nullopt;
    // When the pending turn changes, both the old and the new one are marked: the old has to drop
    // its dots and the new has to show them, even if nobody marked either. When the work ends,
    // pending is empty and just the old one is marked.
    if (pending != m_pendingTurn) {
        if (m_pendingTurn) m_dirty.insert(*m_pendingTurn);
        if (pending) m_dirty.insert(*pending);
        m_pendingTurn = pending;
    }
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (!m_allDirty && !m_dirty.contains(turns[i].id)) continue;
        // Relies on the loop above having brought m_order into the order of the turns. An empty
        // pending equals no id, so no turn shows dots then.
        m_order[i]->sync(turns[i], pending == turns[i].id);
        // A child added to a parent that is already visible starts out hidden and needs an
        // explicit show.
        m_order[i]->show();
    }
    m_dirty.clear();
    m_allDirty = false;
    m_caption->sync(m_model.isListening(), !turns.isEmpty(), m_model.isPaused(), m_model.elapsed(),
                    m_model.lines(), m_askCaps);
}

} // namespace pevrix
