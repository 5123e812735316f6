#pragma once

#include "viewkit/IconText.h"
#include "viewkit/PlainButton.h"

namespace pevrix {

// A plain button showing a symbol and a title, the shared body of PillButton and FooterButton.
class IconTextButton : public PlainButton {
    Q_OBJECT
public:
    struct Look {
        qreal fontSize;
        qreal spacing;
        qreal padding; // left and right
        qreal height;
        qreal radius;      // of the background, when it has one
        QColor background; // invalid: none
    };

    IconTextButton(const Look &look, const QString &title, const QString &icon, bool iconFirst,
                   std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Look m_look;
    IconText m_content;
};

} // namespace pevrix
