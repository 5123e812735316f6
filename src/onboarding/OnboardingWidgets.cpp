/*
 * Supplies the setup pages' building blocks: labels in fixed fonts and shades, a column layout
 * without margins, and a holder that puts space above a widget.
 */
#include "OnboardingWidgets.h"

#include "settings_window/Labels.h"

#include <QVBoxLayout>

namespace pevrix::Setup {

QLabel *title(const QString &text) {
    QLabel *label = plainLabel(text, Fonts::ui(28, QFont::DemiBold), Qt::white);
    label->setWordWrap(true);
    return label;
}

QLabel *body(const QString &text) {
    QLabel *label = plainLabel(text, Fonts::ui(15), Palette::white(0.6));
    label->setWordWrap(true);
    return label;
}

QLabel *plus() {
    return plainLabel(QStringLiteral("+"), Fonts::ui(20), Palette::white(0.4));
}

QVBoxLayout *column(QWidget *widget, int spacing) {
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The new holder adopts the widget through its layout but has no parent itself, so the caller must
// place it. The margins set here replace column's zeros.
QWidget *spaced(QWidget *widget, int space) {
    auto *holder = new QWidget;
    auto *layout = column(holder);
    layout->setContentsMargins(0, space, 0, 0);
    layout->addWidget(widget);
    return holder;
}

} // namespace pevrix::Setup
