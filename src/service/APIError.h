#pragma once

#include <QMetaType>
#include <QString>

namespace pevrix {

// The error of every service call (and of the microphone start): a short machine code and the
// sentence the user sees.
struct APIError {
    QString code;
    QString message;

    QString description() const { return message; }
    bool operator==(const APIError &) const = default;
};

} // namespace pevrix

Q_DECLARE_METATYPE(pevrix::APIError)
