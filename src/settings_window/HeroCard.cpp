/*
 * Stacks an icon, a title and a wrapping subtitle in a centred column and paints a rounded card
 * behind them. The children are placed once, in the constructor; painting only fills the
 * background, since the child widgets draw themselves on top of it.
 */
#include "HeroCard.h"

#include "Labels.h"
#include "PageIcon.h"
#include "SettingsStyle.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pevrix {

HeroCard::HeroCard(const QString &icon, const QColor &colour, const QString &title, const QString &subtitle,
                   QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 28, 0, 28);
    layout->setSpacing(12);
    layout->addWidget(new PageIcon(icon, colour, 64, this), 0, Qt::AlignHCenter);
    layout->addWidget(plainLabel(title, Fonts::ui(26, QFont::Bold), Qt::white, this), 0, Qt::AlignHCenter);
    QLabel *sub = plainLabel(subtitle, Fonts::ui(14), SettingsStyle::secondary(), this);
    sub->setWordWrap(true);
    sub->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    sub->setMaximumWidth(subtitleWidth);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true); // its height follows the width it wraps at
    sub->setSizePolicy(policy);
    // The subtitle takes the width first, up to its maximum; the stretches on both sides share
    // what is left, which keeps it centred on a wide card.
    auto *centred = new QHBoxLayout;
    centred->addStretch();
    centred->addWidget(sub, 1);
    centred->addStretch();
    layout->addLayout(centred);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void HeroCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 22), SettingsStyle::card());
}

} // namespace pevrix
