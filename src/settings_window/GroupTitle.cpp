/*
 * Builds a one-off styled label that shows its text literally, in the secondary colour, with more
 * room above than below so it belongs with what follows.
 */
#include "GroupTitle.h"

#include "SettingsStyle.h"
#include "viewkit/Fonts.h"

namespace pevrix {

GroupTitle::GroupTitle(const QString &text, QWidget *parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Fonts::ui(14, QFont::Medium));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, SettingsStyle::secondary());
    setPalette(palette);
    setContentsMargins(0, 22, 0, 8);
}

} // namespace pevrix
