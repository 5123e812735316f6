/*
 * Shows the calendar connection and the meetings ahead. The two upper rows are built once, and
 * their buttons call the calendar service and put any problem it returns in the row's subtitle.
 * The Upcoming card is different: sync() deletes and rebuilds it when the connection or the list
 * of meetings differs from what was last drawn. The service's signals and the model's tick all
 * lead to sync(), so it has to be cheap when nothing changed.
 */
#include "CalendarPage.h"

#include "Card.h"
#include "GroupTitle.h"
#include "HeroCard.h"
#include "RowDivider.h"
#include "SettingRow.h"
#include "SettingsModel.h"
#include "SettingsPage.h"
#include "SoftButton.h"
#include "StatusLabel.h"
#include "viewkit/SessionDates.h"

#include <QDir>
#include <QHBoxLayout>

namespace pevrix {

namespace {
const QString kAddSubtitle = QStringLiteral("Opens the calendars folder in your file manager.");
} // namespace

QString CalendarPage::calendarsSubtitle(const QString &folder, const QString &home) {
    QString shown = folder;
    // The slash is part of the comparison so that only whole folder names match: with home
    // "/home/ann", "/home/ann/Calendars" becomes "~/Calendars", but "/home/annex" stays as it is.
    if (!home.isEmpty() && (folder == home || folder.startsWith(home + QLatin1Char('/'))))
        shown = QStringLiteral("~") + folder.mid(home.size());
    return QStringLiteral("iCalendar files in ") + shown +
           QStringLiteral(" and your desktop's local calendars");
}

QString CalendarPage::meetingSubtitle(const CalendarService::Upcoming &meeting, const QDateTime &now) {
    QString text = chipDate(meeting.start, now);
    if (!meeting.attendees.isEmpty())
        text +=
            QStringLiteral(" · ") + QString::number(meeting.attendees.size()) + QStringLiteral(" attendees");
    return text;
}

CalendarPage::CalendarPage(SettingsModel &s, QWidget *parent)
    : QWidget(parent)
    , m_s(s) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(new HeroCard(
        SettingsPages::icon(SettingsPage::Calendar), SettingsPages::color(SettingsPage::Calendar),
        SettingsPages::title(SettingsPage::Calendar),
        QStringLiteral(
            "Connect your calendar to see upcoming meetings and get reminders before they start.")));
    m_layout->addSpacing(18);

    CalendarService &calendar = s.services().calendar;
    auto *trailing = new QWidget;
    auto *box = new QHBoxLayout(trailing);
    box->setContentsMargins(0, 0, 0, 0);
    m_connected = new StatusLabel(QStringLiteral("Connected"), trailing);
    m_connect = new SoftButton(
        QStringLiteral("Connect"), false,
        [this, &calendar] {
            // An empty result means success. The subtitle is set in both cases, so a later success
            // replaces an earlier problem. m_calendarsRow is assigned further down, which works
            // because this body runs on a click, after construction.
            const QString problem = calendar.connect();
            m_calendarsRow->setSubtitle(problem.isEmpty()
                                            ? calendarsSubtitle(calendar.calendarsFolder(), QDir::homePath())
                                            : problem);
        },
        trailing);
    box->addWidget(m_connected);
    box->addWidget(m_connect);
    auto *card = new Card;
    m_calendarsRow =
        new SettingRow(QStringLiteral("calendar"), QStringLiteral("Calendars"),
                       calendarsSubtitle(calendar.calendarsFolder(), QDir::homePath()), false, trailing);
    card->add(m_calendarsRow);
    card->add(new RowDivider);
    m_open = new SoftButton(QStringLiteral("Open"), false, [this, &calendar] {
        const QString problem = calendar.openFolder();
        m_addRow->setSubtitle(problem.isEmpty() ? kAddSubtitle : problem);
    });
    m_addRow = new SettingRow(QStringLiteral("person.crop.circle.badge.plus"),
                              QStringLiteral("Add calendars"), kAddSubtitle, false, m_open);
    card->add(m_addRow);
    m_layout->addWidget(card);
    m_upcomingTitle = new GroupTitle(QStringLiteral("Upcoming"));
    // The title also marks the place where sync() inserts the Upcoming card, so it must be in the
    // layout before the first sync().
    m_layout->addWidget(m_upcomingTitle);
    // Takes up the spare height, which keeps the cards together at the top of the page.
    m_layout->addStretch(1);

    connect(&calendar, &CalendarService::changed, this, &CalendarPage::sync);
    connect(&calendar, &CalendarService::isConnectedChanged, this, &CalendarPage::sync);
    connect(&calendar, &CalendarService::upcomingChanged, this, &CalendarPage::sync);
    connect(&s, &SettingsModel::tickChanged, this, &CalendarPage::sync);
    m_shownConnected = !calendar.isConnected(); // forces the first build
    sync();
}

QList<SettingRow *> CalendarPage::upcomingRows() const {
    if (!m_upcoming) return {};
    // Searches the card's children, so the result includes the placeholder row when there are no
    // meetings. The pointers are valid until the next rebuild deletes the card.
    return m_upcoming->findChildren<SettingRow *>();
}

void CalendarPage::sync() {
    const CalendarService &calendar = m_s.services().calendar;
    const bool connected = calendar.isConnected();
    m_connected->setVisible(connected);
    m_connect->setVisible(!connected);
    m_upcomingTitle->setVisible(connected);
    // Leaves early when the card already matches. The last test holds the rule that the card
    // exists exactly while connected.
    if (connected == m_shownConnected && calendar.upcoming() == m_shown &&
        (m_upcoming != nullptr) == connected)
        return;
    m_shownConnected = connected;
    m_shown = calendar.upcoming();
    // Deletes the old card with its rows at once, which also takes it out of the layout. The
    // pointer is cleared because the function may return before a new card is made, and
    // upcomingRows() relies on null then.
    delete m_upcoming;
    m_upcoming = nullptr;
    if (!connected) return;
    m_upcoming = new Card;
    if (m_shown.isEmpty())
        m_upcoming->add(new SettingRow(QStringLiteral("calendar"),
                                       QStringLiteral("No meetings in the next two days"), std::nullopt,
                                       false, nullptr));
    // Taken once, so that all rows date their meetings against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < m_shown.size(); ++i) {
        // Dividers go between rows only: three meetings get two.
        if (i > 0) m_upcoming->add(new RowDivider);
        m_upcoming->add(new SettingRow(QStringLiteral("video"), m_shown[i].title,
                                       meetingSubtitle(m_shown[i], now), false, nullptr));
    }
    // Placed straight after the title and so before the stretch: the title has index 3, the card
    // goes in at 4 and the stretch moves to 5.
    m_layout->insertWidget(m_layout->indexOf(m_upcomingTitle) + 1, m_upcoming);
}

} // namespace pevrix
