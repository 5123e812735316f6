#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace pevrix {

// The settings window's pages, in their order.
enum class SettingsPage { Account, General, Calendar, Modes, Shortcuts, Ai, Security, About };

namespace SettingsPages {

const QList<SettingsPage> &all();
// Every page but the account, in order: the sidebar's list and the domain of its search.
const QList<SettingsPage> &sidebar();

QString rawValue(SettingsPage page); // the case name
std::optional<SettingsPage> fromRawValue(const QString &raw);
QString title(SettingsPage page);
QString icon(SettingsPage page);
QColor color(SettingsPage page);
QString keywords(SettingsPage page); // lower case; empty for the account

// The sidebar pages for a search text: all of them for "", else those whose lower-cased title
// or keywords contain the lower-cased text (not trimmed).
QList<SettingsPage> filter(const QString &search);

} // namespace SettingsPages
} // namespace pevrix
