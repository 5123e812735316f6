/*
 * Lays out one settings row and lets its two texts change after it is built. Both labels exist
 * from the start; a missing subtitle is a hidden label, so setSubtitle() can bring it back without
 * touching the layout. The label's own visibility is therefore the record of whether there is a
 * subtitle, and subtitle() reads it back from there.
 */
#include "SettingRow.h"

#include "Labels.h"
#include "SettingsStyle.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/Symbols.h"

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
        // The square has a fixed size, so every row's text starts at the same distance from the
        // left.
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
    // The 34-pixel tile with 13 pixels above and below keeps a row at least 60 high.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 13, 16, 13);
    row->setSpacing(14);
    row->addWidget(new IconTile(icon, iconColour(destructive), this), 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    m_title = plainLabel(title, Fonts::ui(15, QFont::Medium), titleColour(destructive), this);
    m_title->setWordWrap(true); // a wide trailing control in a narrow window wraps the title, not the window
    text->addWidget(m_title);
    m_subtitle = plainLabel(subtitle.value_or(QString()), Fonts::ui(13), SettingsStyle::secondary(), this);
    m_subtitle->setWordWrap(true);
    // A hidden label takes no room in the layout, so the title alone is centred beside the tile.
    m_subtitle->setVisible(subtitle.has_value());
    text->addWidget(m_subtitle);
    row->addLayout(text, 1);
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    // The layout gives the trailing control this row as its parent, so the row deletes it; null
    // leaves the right side empty.
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void SettingRow::setTitle(const QString &title) {
    if (m_title->text() != title) m_title->setText(title);
}

// No value hides the line, while an empty string keeps it shown but blank, and subtitle() returns
// the two cases differently.
void SettingRow::setSubtitle(const std::optional<QString> &subtitle) {
    if (m_subtitle->text() != subtitle.value_or(QString())) m_subtitle->setText(subtitle.value_or(QString()));
    // Hidden while the row is off screen still counts as shown.
    if (m_subtitle->isVisibleTo(this) != subtitle.has_value()) m_subtitle->setVisible(subtitle.has_value());
}

QString SettingRow::title() const {
    return m_title->text();
}

std::optional<QString> SettingRow::subtitle() const {
    if (!m_subtitle->isVisibleTo(this)) return std::nullopt;
    return m_subtitle->text();
}

} // namespace pevrix
