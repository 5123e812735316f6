#include "SettingRow.h"

#include "Labels.h"
#include "SettingsStyle.h"
#include "overlay/ContinuousCorners.h"
#include "overlay/Fonts.h"
#include "overlay/Palette.h"
#include "overlay/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pevrix {

namespace {

class IconTile : public QWidget {
public:
    IconTile(const QString &icon, const QColor &colour, QWidget *parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_colour(colour) {
        setFixedSize(SettingRow::tile, SettingRow::tile);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 9), Palette::white(0.05));
        Symbols::draw(painter, QRectF(rect()), m_icon, 15, m_colour);
    }

private:
    QString m_icon;
    QColor m_colour;
};

} // namespace

QColor SettingRow::titleColour(bool destructive) {
    return destructive ? Palette::srgb(1, 0.55, 0.55) : Qt::white;
}

QColor SettingRow::iconColour(bool destructive) {
    return destructive ? Palette::srgb(1, 0.27, 0.23, 0.8) : SettingsStyle::secondary();
}

SettingRow::SettingRow(const QString &icon, const QString &title, const std::optional<QString> &subtitle,
                       bool destructive, QWidget *trailing, QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 13, 16, 13);
    row->setSpacing(14);
    row->addWidget(new IconTile(icon, iconColour(destructive), this), 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    text->addWidget(plainLabel(title, Fonts::ui(15, QFont::Medium), titleColour(destructive), this));
    if (subtitle) {
        QLabel *sub = plainLabel(*subtitle, Fonts::ui(13), SettingsStyle::secondary(), this);
        sub->setWordWrap(true);
        text->addWidget(sub);
    }
    row->addLayout(text, 1);
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

} // namespace pevrix
