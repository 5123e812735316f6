/*
 * Paints the guided setup's small parts by hand: key caps, the waiting box, icon labels, buttons,
 * progress capsules and backgrounds. Where a part sizes itself from its text, it measures with the
 * same font and padding its paintEvent uses, so the two have to change together. State comes from
 * outside: setLit and setState repaint on a real change, while the capsules read the model's step
 * anew at each paint.
 */
#pragma once

#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "settings_window/StatusLabel.h"
#include "store/Graphemes.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/IconText.h"
#include "viewkit/KeyboardButton.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <cmath>

class QVBoxLayout;

namespace pevrix {

// The guided setup's own pieces, shared by its pages and its window.

// Texts and layout of the setup's pages.
namespace Setup {
QLabel *title(const QString &text);
QLabel *body(const QString &text);
QLabel *plus();
QVBoxLayout *column(QWidget *widget, int spacing = 0);
// A widget with `space` above it.
QWidget *spaced(QWidget *widget, int space);
} // namespace Setup

// A large key cap: the titles' caps and the move page's keys, which light while their arrow does.
class BigKey : public QWidget {
public:
    explicit BigKey(const QString &label)
        : label(label) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // A cap is at least 42 wide, as wide as it is high, so one sign normally gets a square.
        // Longer labels get 10 on each side: a word measuring 50 gives 70, while one measuring 15
        // gives 35 and is held at 42.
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
        // Scaling works from the origin, so the box's middle is moved there first and back
        // afterwards. A lit key then shrinks evenly, from 42 high to about 39.5, while the widget
        // keeps its size and its neighbours stay put.
        p.translate(box.center());
        const qreal s = lit ? 0.94 : 1;
        p.scale(s, s);
        p.translate(-box.center());
        p.fillPath(continuousRoundedRect(box, 10), Palette::white(lit ? 0.28 : 0.1));
        // Half a pixel in, so the 1-wide line falls wholly within the widget; the radius drops by
        // the same half to follow the fill's curve.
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
        // The 24 margin plus the box's 44. paintEvent draws in contentsRect, which leaves the
        // margin out, so both numbers have to change together.
        setFixedHeight(68);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setState(OnboardingView::Waiting s) {
        if (s == state) return;
        state = s;
        update();
    }
    OnboardingView::Waiting state = OnboardingView::Waiting::Waiting;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(contentsRect());
        p.strokePath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5),
                     QPen(Palette::white(0.18), 1));
        const bool done = state == OnboardingView::Waiting::Done;
        // Waiting and Unavailable look alike here, with the keyboard symbol and dimmed colours;
        // only waitingText can tell them apart.
        const QString icon = done ? QStringLiteral("checkmark.circle.fill")
                             : state == OnboardingView::Waiting::Click ? QStringLiteral("eye")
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
        // In a 340-wide box the room is 316, which leaves 292 for the text after the 16 symbol and
        // its 8 gap. If the wrapped text measures 280, left is 170 - 152 = 18 and the text starts
        // at 42.
        const qreal textRoom = room.width() - row.iconSize - row.spacing;
        // The measuring box is 10000 high so that only the width limits the text. The result is
        // the width really used after wrapping, which lets symbol and text be centred as one
        // group.
        const qreal textWidth =
            metrics.boundingRect(QRectF(0, 0, textRoom, 1e4), Qt::TextWordWrap, row.text).width();
        const qreal left = box.center().x() - (row.iconSize + row.spacing + textWidth) / 2;
        Symbols::draw(p, QRectF(left, box.center().y() - row.iconSize / 2, row.iconSize, row.iconSize),
                      row.icon, row.iconSize, iconColour);
        p.setFont(row.font);
        p.setPen(textColour);
        // The width is rounded up so that a lost fraction of a pixel can't push a word onto
        // another line than when measured.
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
    // Measured from the hand-drawn row instead of QLabel's own layout; the margins are added
    // because paintEvent draws inside contentsRect.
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
    // Fixed at construction and the only thing drawn: a later setText would change the label's
    // text but not the picture.
    IconText m_row;
    QColor m_colour;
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
    // The 24 is the 12 on each side that paintEvent takes off again.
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
    // Built anew at each call from the button's current text, so size hint and painting both
    // follow a change of it.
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
        // Keyboard focus shows as a thin line along the bottom edge instead of a ring around the
        // words.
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
        // The total is the same whichever step is current, so the size can be fixed: five steps
        // would give 30 + 12 + 24 = 66. Nothing here listens to the model, so the owner has to
        // call update() when the step changes.
        setFixedSize(OnboardingModel::stepCount * 6 + 12 + (OnboardingModel::stepCount - 1) * 6, 6);
    }
    // With five steps and step 2 current, the capsules start at 0, 12, 24, 48 and 60; the third is
    // 18 wide and the last ends at 66, the widget's width.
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

// Only a row's background; its content comes from child widgets, which Qt paints on top.
class RowBox : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 14), Palette::white(0.05));
    }
};

} // namespace pevrix
