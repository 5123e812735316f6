#pragma once

#include "capture/CalendarService.h"

#include <QWidget>

class QVBoxLayout;

namespace pevrix {

class Card;
class GroupTitle;
class SettingRow;
class SettingsModel;
class SoftButton;
class StatusLabel;

// The Calendar page: whether the calendars can be read, where to add them, and the coming
// meetings as the calendar service sees them.
class CalendarPage : public QWidget {
    Q_OBJECT
public:
    explicit CalendarPage(SettingsModel &s, QWidget *parent = nullptr);

    // "iCalendar files in <folder, ~ for home> and your desktop's local calendars".
    static QString calendarsSubtitle(const QString &folder, const QString &home);
    // The chip date of the start, then " · " and the attendee count when there are any.
    static QString meetingSubtitle(const CalendarService::Upcoming &meeting, const QDateTime &now);

    void sync();

    SoftButton *connectButton() const { return m_connect; }
    StatusLabel *connectedLabel() const { return m_connected; }
    SoftButton *openButton() const { return m_open; }
    SettingRow *calendarsRow() const { return m_calendarsRow; }
    SettingRow *addRow() const { return m_addRow; }
    // The Upcoming card's rows; empty while not connected.
    QList<SettingRow *> upcomingRows() const;

private:
    SettingsModel &m_s;
    SoftButton *m_connect, *m_open;
    SettingRow *m_calendarsRow, *m_addRow;
    StatusLabel *m_connected;
    GroupTitle *m_upcomingTitle;
    Card *m_upcoming = nullptr;
    QVBoxLayout *m_layout;
    QList<CalendarService::Upcoming> m_shown;
    bool m_shownConnected = false;
};

} // namespace pevrix
