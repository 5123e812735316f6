/*
 * Gives IconTextButton one fixed look shared by all pill buttons; the constructor only forwards
 * its arguments along with that look.
 */
#include "PillButton.h"

#include "Palette.h"

namespace pevrix {

const IconTextButton::Look PillButton::look{10.8, 5.4, 9, 28.8, 7.2, Palette::pill()};

PillButton::PillButton(const QString &title, const QString &icon, bool iconFirst,
                       std::function<void()> action, QWidget *parent)
    : IconTextButton(look, title, icon, iconFirst, std::move(action), parent) {}

} // namespace pevrix
