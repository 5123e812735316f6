/*
 * Paints a filled circle with one letter, or the app's mark, on top. The account's signals merely
 * schedule a repaint, and paintEvent() reads the name and e-mail again, so no copy can go stale.
 */
#include "Avatar.h"

#include "service/Account.h"
#include "viewkit/AppMark.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <cmath>

namespace pevrix {

Avatar::Avatar(Account &account, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_size(size) {
    setFixedSize(sizeHint());
    connect(&account, &Account::changed, this, qOverload<>(&QWidget::update));
    connect(&account, &Account::nameChanged, this, qOverload<>(&QWidget::update));
    connect(&account, &Account::emailChanged, this, qOverload<>(&QWidget::update));
}

QString Avatar::initial(const QString &name, const QString &email) {
    const QString text = name.isEmpty() ? email : name;
    if (text.isEmpty()) return {};
    // Cuts at a grapheme boundary rather than after one QChar, so an "e" followed by a combining
    // accent stays whole and gives "É".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : 1).toUpper();
}

QSize Avatar::sizeHint() const {
    // Rounds up so a fractional size isn't clipped: 28.5 gives a 29-pixel widget around a 28.5
    // circle.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void Avatar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_size, m_size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::srgb(0.42, 0.53, 0.60));
    painter.drawEllipse(box);
    const QString letter = initial(m_account.name(), m_account.email());
    if (letter.isEmpty()) {
        const qreal side = 0.45 * m_size;
        // Moves the origin so the mark is centred: at size 40 its side is 18, and the origin goes
        // to (11, 11).
        painter.translate(box.center() - QPointF(side, side) / 2);
        AppMark::paint(painter, QSizeF(side, side), Qt::white);
        return;
    }
    painter.setPen(Qt::white);
    painter.setFont(Fonts::ui(0.45 * m_size, QFont::Medium));
    painter.drawText(box, Qt::AlignCenter, letter);
}

} // namespace pevrix
