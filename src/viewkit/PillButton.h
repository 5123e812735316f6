#pragma once

#include "viewkit/IconTextButton.h"

namespace pevrix {

// A small rounded button with a symbol and a title, on Palette::pill().
class PillButton : public IconTextButton {
    Q_OBJECT
public:
    PillButton(const QString &title, const QString &icon, bool iconFirst, std::function<void()> action,
               QWidget *parent = nullptr);

    static const Look look;
};

} // namespace pevrix
