#pragma once

#include <QWidget>
#include <optional>

namespace pevrix {

// The standard settings row: an icon tile, a title with an optional wrapping subtitle, and the
// caller's trailing control on the right.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    SettingRow(const QString &icon, const QString &title, const std::optional<QString> &subtitle,
               bool destructive, QWidget *trailing, QWidget *parent = nullptr);

    static QColor titleColour(bool destructive);
    static QColor iconColour(bool destructive);
    static constexpr int tile = 34;
};

} // namespace pevrix
