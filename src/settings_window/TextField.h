#pragma once

#include <QLineEdit>

namespace pevrix {

// A rounded one-line text field with a placeholder. The user's typing arrives through
// `textEdited`; showText() sets the text without moving the cursor while it already reads so.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    TextField(const QString &placeholder, int width, QWidget *parent = nullptr);
    void showText(const QString &text);
};

} // namespace pevrix
