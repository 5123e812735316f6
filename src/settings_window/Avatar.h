#pragma once

#include <QWidget>

namespace pevrix {

class Account;

// The user's round badge: the first letter of the name (else the e-mail address), or the app's
// mark when the account has neither. Follows the account's changes.
class Avatar : public QWidget {
    Q_OBJECT
public:
    Avatar(Account &account, qreal size, QWidget *parent = nullptr);

    // The letter shown; empty when the mark is shown instead.
    static QString initial(const QString &name, const QString &email);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Account &m_account;
    qreal m_size;
};

} // namespace pevrix
