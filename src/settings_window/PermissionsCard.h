#pragma once

#include "settings_window/Card.h"

#include <QList>
#include <QString>

namespace pevrix {

class SettingRow;
class SettingsModel;
class SoftButton;
class StatusLabel;

// What the program may use of the system (screen, microphone, calendars) and, for each thing it
// lacks, the one step that can change that. Re-read at every tick of the model and after each probe.
class PermissionsCard : public Card {
    Q_OBJECT
public:
    explicit PermissionsCard(SettingsModel &s, QWidget *parent = nullptr);

    struct Row {
        QString icon, title, subtitle;
        bool allowed = false;
        QString button; // empty: no button
        bool operator==(const Row &) const = default;
    };
    static QList<Row> rows(bool screen, bool microphone, bool calendar);

    void sync();

    struct RowWidgets {
        SettingRow *row;
        StatusLabel *allowed;
        SoftButton *button;
    };
    const QList<RowWidgets> &rowWidgets() const { return m_rows; }

private:
    static constexpr int kCalendarRow = 2;
    SettingsModel &m_s;
    QList<RowWidgets> m_rows;
    QString m_calendarProblem; // why the last "Open folder" failed
};

// The foot of the General page: reset the guided setup, log out, quit.
class AccountAppRow : public QWidget {
    Q_OBJECT
public:
    explicit AccountAppRow(SettingsModel &s, QWidget *parent = nullptr);
};

} // namespace pevrix
