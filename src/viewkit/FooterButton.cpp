/*
 * Gives footer buttons one shared, fixed look and leaves all other behaviour to IconTextButton,
 * which receives the arguments.
 */
#include "FooterButton.h"

namespace pevrix {

const IconTextButton::Look FooterButton::look{12.24, 6.3, 9, 30.6, 0, QColor()};

FooterButton::FooterButton(const QString &title, const QString &icon, bool iconFirst,
                           std::function<void()> action, QWidget *parent)
    : IconTextButton(look, title, icon, iconFirst, std::move(action), parent) {}

} // namespace pevrix
