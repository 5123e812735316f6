/*
 * Stacks the chat, transcript, history list, session page and a status line in one column inside a
 * scroll area without visible scroll bars. Only the chat starts visible. contentHeight reports the
 * height the column needs at a given width, and setStatus and setOpaqueFill adjust the status line
 * and the background.
 */
#include "OverlayBody.h"

#include "overlay/ChatView.h"
#include "overlay/HistoryList.h"
#include "overlay/SessionPage.h"
#include "overlay/TranscriptView.h"
#include "platform/WindowTraits.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/VisualEffect.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pevrix {

OverlayBody::OverlayBody(AssistantModel &model, QWidget *parent)
    : QScrollArea(parent) {
    setSides(1);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area will not fit the content to its viewport, so the content's size has to be
    // set explicitly.
    setWidgetResizable(false);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    // The content hangs from its top: growing paints only what is new.
    m_content->setAttribute(Qt::WA_StaticContents);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chat = new ChatView(model, m_content);
    m_transcript = new TranscriptPanel(model, m_content);
    m_history = new HistoryList(m_content);
    m_sessionPage = new SessionPage(m_content);
    m_status = new QLabel(m_content);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(Fonts::ui(11.16));
    m_status->setContentsMargins(11, 9, 11, 9);
    column->addWidget(m_chat);
    column->addWidget(m_transcript);
    column->addWidget(m_history);
    column->addWidget(m_sessionPage);
    column->addWidget(m_status);
    column->addSpacing(1); // the anchor the body scrolls to
    m_transcript->hide();
    m_history->hide();
    m_sessionPage->hide();
    m_status->hide();
    // Takes ownership of m_content and switches its autoFillBackground on, which is why that is
    // turned off only afterwards.
    setWidget(m_content);
    // The body's fill is the panel's own (drawn under the scroll area), not the widget palette's.
    m_content->setAutoFillBackground(false);
}

void OverlayBody::setSides(int side) {
    m_side = side;
    setViewportMargins(side, 0, side, 1);
}

int OverlayBody::contentHeight(int width) const {
    QLayout *l = m_content->layout();
    // Showing, hiding or changing text only marks the layout as stale; activating it first keeps
    // the answer from using old sizes.
    l->activate();
    // Wrapped text gets taller as the column narrows, so the height depends on the width. Without
    // such an item `width` plays no part.
    return l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
}

void OverlayBody::setStatus(const QString &text, bool error) {
    m_status->setVisible(!text.isEmpty());
    if (m_status->text() != text) m_status->setText(text);
    QColor colour = Palette::faint();
    if (error) {
        colour = Palette::rec();
        colour.setAlphaF(0.9f);
    }
    // An unchanged colour returns early and saves setting the palette again.
    QPalette p = m_status->palette();
    if (p.color(QPalette::WindowText) == colour) return;
    p.setColor(QPalette::WindowText, colour);
    m_status->setPalette(p);
}

void OverlayBody::setOpaqueFill(bool history) {
    const bool opaque = !WindowTraits::compositorActive();
    QColor fill = VisualEffect::base(false);
    // Mixes by the upper colour's alpha and returns an opaque colour. A channel of 0.2 under 1.0
    // at alpha 0.1 gives 0.1 + 0.18 = 0.28.
    const auto blend = [](const QColor &under, const QColor &over) {
        const qreal a = over.alphaF();
        return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                                float(over.greenF() * a + under.greenF() * (1 - a)),
                                float(over.blueF() * a + under.blueF() * (1 - a)));
    };
    fill = blend(fill, history ? Palette::historyBG() : Palette::card());
    // The chat has two layers over the base, history one. The order matters, as each blend covers
    // part of the result before it.
    if (!history) fill = blend(fill, Palette::chatBody());
    if (m_content->autoFillBackground() == opaque && m_content->palette().color(QPalette::Window) == fill)
        return;
    QPalette p = m_content->palette();
    p.setColor(QPalette::Window, fill);
    m_content->setPalette(p);
    // The fill is painted only without a compositor; with one, the colour is stored but the
    // content stays see-through.
    m_content->setAutoFillBackground(opaque);
}

} // namespace pevrix
