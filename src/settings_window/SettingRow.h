#pragma once

#include <QWidget>
#include <optional>

class QLabel;

namespace pevrix {

// The standard settings row: an icon tile, a title with an optional wrapping subtitle, and the
// caller's trailing control on the right.
class SettingRow : public QWidget {
    Q_OBJECT
public:
    SettingRow(const QString &icon, const QString &title, const std::optional<QString> &subtitle,
               bool destructive, QWidget *trailing, QWidget *parent = nullptr);

    // Changes the texts in place (a missing subtitle hides its line).
    void setTitle(const QString &title);
    void setSubtitle(const std::optional<QString> &subtitle);
    QString title() const;
    std::optional<QString> subtitle() const;

    static QColor titleColour(bool destructive);
    static QColor iconColour(bool destructive);
    static constexpr int tile = 34;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

} // namespace pevrix
