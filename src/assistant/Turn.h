#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace pevrix {

// One exchange on the chat screen: the question as shown, the answer as it grows, and the
// picture that was sent with it.
struct Turn {
    QUuid id;
    QString question;
    QString answer;
    std::optional<QByteArray> screenshot; // JPEG

    bool operator==(const Turn &) const = default;
};

} // namespace pevrix
