#pragma once

#include "viewkit/IconTextButton.h"

namespace pevrix {

// A bare button with a symbol and a title for the saved-session footer; no hover effect, no tip.
class FooterButton : public IconTextButton {
    Q_OBJECT
public:
    FooterButton(const QString &title, const QString &icon, bool iconFirst, std::function<void()> action,
                 QWidget *parent = nullptr);

    static const Look look;
};

} // namespace pevrix
