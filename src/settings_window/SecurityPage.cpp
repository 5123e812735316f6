/*
 * Presents the account's sign-in method and devices, and passes the user's actions on to the
 * account object. Its four change signals all lead to sync(), which rewrites the texts in place
 * and rebuilds the device card only when the list of device ids changes. The static functions turn
 * devices, times and connections into text without touching a widget. Deletion runs apart from
 * this: it asks for a typed confirmation, sends it and reports a failure even if the page is gone
 * by then.
 */
#include "SecurityPage.h"

#include "Card.h"
#include "GroupTitle.h"
#include "Labels.h"
#include "RowDivider.h"
#include "SettingRow.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "TextLink.h"
#include "service/PevrixAPI.h"
#include "viewkit/Fonts.h"
#include "viewkit/Modals.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pevrix {

QString SecurityPage::label(const Account::Device &device) {
    const QString &agent = device.userAgent;
    if (device.client == u"desktop") {
        // Every desktop app signs in as "desktop": its agent tells which system it runs on.
        static const std::pair<const char *, const char *> desktops[] = {
            {"Mac OS X", "Mac"}, {"Macintosh", "Mac"},   {"Darwin", "Mac"},
            {"macOS", "Mac"},    {"Windows", "Windows"}, {"Linux", "Linux"}};
        for (const auto &[needle, name] : desktops)
            if (agent.contains(QLatin1String(needle)))
                return QStringLiteral("Pevrix for ") + QString::fromLatin1(name);
        return QStringLiteral("Pevrix desktop app");
    }
    // The first match wins and agents name several browsers, so the order matters: Edge's agent
    // also holds "Chrome/" and "Safari/", and Chrome's also holds "Safari/".
    static const std::pair<const char *, const char *> browsers[] = {
        {"Edg/", "Edge"}, {"Chrome/", "Chrome"}, {"Firefox/", "Firefox"}, {"Safari/", "Safari"}};
    // Ordered for the same reason: iPhone agents also hold "Mac OS X", and Android ones hold
    // "Linux". An agent with "iPhone", "Mac OS X" and "Safari/" thus reads "Safari on iPhone".
    static const std::pair<const char *, const char *> systems[] = {
        {"iPhone", "iPhone"}, {"iPad", "iPad"},       {"Android", "Android"},
        {"Mac OS X", "Mac"},  {"Windows", "Windows"}, {"Linux", "Linux"}};
    QString browser = QStringLiteral("Browser");
    for (const auto &[needle, name] : browsers)
        if (agent.contains(QLatin1String(needle))) {
            browser = QString::fromLatin1(name);
            break;
        }
    for (const auto &[needle, name] : systems)
        if (agent.contains(QLatin1String(needle)))
            return browser + QStringLiteral(" on ") + QString::fromLatin1(name);
    // With no known system the browser stands alone, so an empty agent reads "Browser".
    return browser;
}

QString SecurityPage::relative(const QDateTime &when, const QDateTime &now) {
    const qint64 seconds = when.secsTo(now);
    if (seconds < 60) return QStringLiteral("now");
    const auto count = [](qint64 n, const char *unit) {
        return QString::number(n) + u' ' + QString::fromLatin1(unit) +
               (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" ago");
    };
    // The divisions drop the remainder, so a unit counts only once it is complete: 7199 seconds
    // read "1 hour ago" and 7200 read "2 hours ago".
    if (seconds < 3600) return count(seconds / 60, "minute");
    if (seconds < 86400) return count(seconds / 3600, "hour");
    const qint64 days = seconds / 86400;
    // Counts elapsed time, not calendar days: anything from 24 to just under 48 hours ago is
    // "yesterday".
    if (days == 1) return QStringLiteral("yesterday");
    if (days < 7) return count(days, "day");
    // 13 days give 13 / 7 = 1, "last week"; 29 days give "4 weeks ago".
    if (days < 30) return days / 7 == 1 ? QStringLiteral("last week") : count(days / 7, "week");
    // Months count as 30 days and years as 365: 59 days are "last month", 364 days "12 months ago"
    // and 730 days "2 years ago".
    if (days < 365) return days / 30 == 1 ? QStringLiteral("last month") : count(days / 30, "month");
    return days / 365 == 1 ? QStringLiteral("last year") : count(days / 365, "year");
}

// Either part may be missing. With neither, the result is empty, and sync() turns that into no
// subtitle at all.
QString SecurityPage::subtitle(const Account::Device &device, const QDateTime &now) {
    QStringList parts;
    if (device.lastUsed) parts << QStringLiteral("Last active ") + relative(*device.lastUsed, now);
    if (!device.ip.isEmpty()) parts << device.ip;
    return parts.join(QStringLiteral(" · "));
}

std::pair<QString, QString> SecurityPage::signIn(const QList<Account::Connection> &connections,
                                                 bool hasPassword, const QString &host) {
    // A Google connection decides the text wherever it stands in the list, even when the account
    // has a password too.
    for (const Account::Connection &c : connections)
        if (c.provider == u"google")
            return {
                QStringLiteral("Sign in with Google"),
                QStringLiteral("Your Google account protects your Pevrix account. Manage its password and "
                               "2-step verification in Google.")};
    return {QStringLiteral("Password"), hasPassword
                                            ? QStringLiteral("You sign in with your email and password.")
                                            : QStringLiteral("Sign in from ") + host + u'.'};
}

SecurityPage::SecurityPage(SettingsModel &s, Modals &modals, QWidget *parent)
    : QWidget(parent)
    , m_s(s)
    , m_account(s.services().account)
    , m_modals(modals) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(new GroupTitle(QStringLiteral("Sign-in")));
    auto *signInCard = new Card;
    // Created without text; sync() fills it in from the account.
    m_signInRow = new SettingRow(QStringLiteral("key"), QString(), QString(), false, nullptr);
    signInCard->add(m_signInRow);
    layout->addWidget(signInCard);

    auto *devicesHeader = new QHBoxLayout;
    devicesHeader->addWidget(new GroupTitle(QStringLiteral("Signed-in devices")));
    devicesHeader->addStretch(1);
    m_refresh = new TextLink(QStringLiteral("Refresh"), [this] { m_account.refreshProfile(); });
    auto *refreshBox = new QVBoxLayout;
    refreshBox->setContentsMargins(0, 14, 0, 0);
    refreshBox->addWidget(m_refresh);
    devicesHeader->addLayout(refreshBox);
    layout->addLayout(devicesHeader);
    // A placeholder that holds the card's position in the layout: the first sync() replaces it.
    m_devices = new Card;
    layout->addWidget(m_devices);
    QLabel *note =
        plainLabel(QStringLiteral("Sign-ins last 7 days. Signing out a device ends its session right away."),
                   Fonts::ui(12), SettingsStyle::tertiary());
    note->setWordWrap(true);
    note->setContentsMargins(6, 8, 6, 0);
    layout->addWidget(note);

    layout->addWidget(new GroupTitle(QStringLiteral("Account")));
    auto *accountCard = new Card;
    m_delete = new SoftButton(QStringLiteral("Delete…"), false, [this] { confirmDelete(); });
    accountCard->add(new SettingRow(
        QStringLiteral("trash"), QStringLiteral("Delete account"),
        QStringLiteral("Permanently delete your Pevrix account, saved AI keys and usage."), true, m_delete));
    layout->addWidget(accountCard);
    layout->addStretch(1);

    connect(&m_account, &Account::changed, this, &SecurityPage::sync);
    connect(&m_account, &Account::devicesChanged, this, &SecurityPage::sync);
    connect(&m_account, &Account::connectionsChanged, this, &SecurityPage::sync);
    connect(&m_account, &Account::hasPasswordChanged, this, &SecurityPage::sync);
    // Runs once by hand so that the page has its texts and device card before the first signal.
    sync();
}

void SecurityPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the program asks for fresh data.
    if (!event->spontaneous()) m_account.refreshProfile();
}

void SecurityPage::sync() {
    const auto [title, sub] =
        signIn(m_account.connections(), m_account.hasPassword(), m_s.services().api.base().host());
    m_signInRow->setTitle(title);
    m_signInRow->setSubtitle(sub);

    const QList<Account::Device> devices = m_account.devices();
    QStringList ids;
    for (const Account::Device &d : devices)
        ids << d.id;
    // The order of the ids counts as well as their values. m_built forces the first build: with no
    // devices yet, the empty ids would equal the empty m_deviceIDs and the loading row would never
    // be made.
    if (!m_built || ids != m_deviceIDs) {
        m_built = true;
        m_deviceIDs = ids;
        // These point into the old card, which is deleted below, so they are reset before the new
        // rows go in.
        m_rows.clear();
        m_loading = nullptr;
        auto *fresh = new Card;
        // An empty list is shown as still loading.
        if (devices.isEmpty()) {
            m_loading = new SettingRow(QStringLiteral("laptopcomputer"), QStringLiteral("Loading devices…"),
                                       std::nullopt, false, nullptr);
            fresh->add(m_loading);
        }
        for (int i = 0; i < devices.size(); ++i) {
            const Account::Device &d = devices[i];
            if (i > 0) fresh->add(new RowDivider);
            QWidget *trailing;
            SoftButton *signOut = nullptr;
            if (d.current) {
                trailing =
                    plainLabel(QStringLiteral("This device"), Fonts::ui(13), SettingsStyle::secondary());
            } else {
                // The id is copied because the reference into the local list ends with this call,
                // long before a click. The click looks the id up in the account's current list and
                // does nothing if the device has gone.
                const QString id = d.id;
                signOut = new SoftButton(QStringLiteral("Sign out"), false, [this, id] {
                    for (const Account::Device &device : m_account.devices())
                        if (device.id == id) m_account.signOutDevice(device);
                });
                trailing = signOut;
            }
            auto *row = new SettingRow(d.client == u"desktop" ? QStringLiteral("laptopcomputer")
                                                              : QStringLiteral("globe"),
                                       QString(), QString(), false, trailing);
            fresh->add(row);
            m_rows[d.id] = {row, signOut};
        }
        // replaceWidget() puts the new card at the old one's position and hands back the old
        // layout item, which the caller must delete. The old card isn't deleted with it and goes
        // in the next step, along with its rows.
        delete static_cast<QVBoxLayout *>(layout())->replaceWidget(m_devices, fresh);
        delete m_devices;
        m_devices = fresh;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Runs even when the rows were kept, because the relative times age and a device's details can
    // change under the same id. at() finds each id, since a differing list has just been rebuilt.
    // One reading of the clock serves all the rows.
    for (const Account::Device &d : devices) {
        const DeviceRow &row = m_rows.at(d.id);
        row.row->setTitle(label(d));
        const QString text = subtitle(d, now);
        row.row->setSubtitle(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    }
}

QList<SettingRow *> SecurityPage::deviceRows() const {
    // Set only while the card was built from an empty list; the loading row is then its sole row.
    if (m_loading) return {m_loading};
    QList<SettingRow *> rows;
    for (const QString &id : m_deviceIDs)
        rows << m_rows.at(id).row;
    return rows;
}

SoftButton *SecurityPage::signOutButton(const QString &deviceID) const {
    const auto it = m_rows.find(deviceID);
    // Null in two cases: the id is unknown, or it is the current device, whose row has no button.
    return it == m_rows.end() ? nullptr : it->second.signOut;
}

void SecurityPage::confirmDelete() {
    const Modals::Question question{
        QStringLiteral("Delete your Pevrix account?"),
        QStringLiteral(
            "This permanently deletes your account, saved AI keys and usage. Sessions saved on this "
            "computer stay until you delete them. This can't be undone.\n\nType your email to confirm:"),
        QStringLiteral("Delete Account")};
    const std::optional<QString> typed = m_modals.confirmTyped(window(), question, m_account.email());
    // No value ends it here, with nothing sent. An empty typed text is still a value and goes on.
    if (!typed) return;
    // Sent as typed: the service compares it with the account's address.
    Modals *modals = &m_modals;
    // The answer can arrive after the page is destroyed, so the callback doesn't capture this. The
    // guarded pointer turns null with the page, and the alert then gets no parent window. The
    // modals are held by plain pointer and must outlive the request.
    QPointer<SecurityPage> page(this);
    m_account.deleteAccount(*typed, [modals, page](std::optional<APIError> error) {
        if (error)
            modals->alert(page ? page->window() : nullptr, QStringLiteral("Account not deleted"),
                          error->description());
    });
}

} // namespace pevrix
