/*
 * Describes the settings pages from one constant table of names, titles, icons, tints and search
 * words. Lookups by page go through entry(), which uses the enum value as an index, so the table's
 * rows must stand in the order of the enum. fromRawValue() goes the other way and scans the table,
 * while the sidebar list and its search are derived from all().
 */
#include "SettingsPage.h"

#include "viewkit/Palette.h"

namespace pevrix::SettingsPages {

namespace {
struct Entry {
    SettingsPage page;
    const char *raw, *title, *icon;
    qreal r, g, b;
    const char *keywords;
};
const Entry kEntries[] = {
    {SettingsPage::Account, "account", "Account", "person.fill", 0.42, 0.53, 0.60, ""},
    {SettingsPage::General, "general", "General", "gearshape.fill", 0.55, 0.55, 0.55,
     "taskbar hide login notifications audio microphone language opacity screenshot permissions update"},
    {SettingsPage::Calendar, "calendar", "Calendar", "calendar", 0.93, 0.33, 0.33,
     "ics icalendar meetings reminders"},
    {SettingsPage::Modes, "modes", "Modes", "slider.horizontal.3", 0.55, 0.42, 0.95,
     "instructions files prompt sales recruiting lecture"},
    {SettingsPage::Shortcuts, "shortcuts", "Keyboard Shortcuts", "keyboard", 0.50, 0.50, 0.50,
     "hotkeys keys move scroll"},
    {SettingsPage::Ai, "ai", "AI & Models", "sparkles", 0.95, 0.60, 0.20,
     "openai gemini api key model transcription data privacy sessions"},
    {SettingsPage::Security, "security", "Security", "key.fill", 0.50, 0.50, 0.50,
     "devices sign out delete account password"},
    {SettingsPage::About, "about", "About", "info.circle", 0.24, 0.52, 0.96, "version changelog"},
};
const Entry &entry(SettingsPage page) {
    // Calendar has the value 2 and reads the third row; a page added in the middle of the enum
    // needs its row at the same place.
    return kEntries[int(page)];
}
} // namespace

const QList<SettingsPage> &all() {
    static const QList<SettingsPage> pages{
        SettingsPage::Account,   SettingsPage::General, SettingsPage::Calendar, SettingsPage::Modes,
        SettingsPage::Shortcuts, SettingsPage::Ai,      SettingsPage::Security, SettingsPage::About};
    return pages;
}

const QList<SettingsPage> &sidebar() {
    // Drops the first entry, so Account must stay at the head of all().
    static const QList<SettingsPage> pages = all().mid(1);
    return pages;
}

QString rawValue(SettingsPage page) {
    return QString::fromLatin1(entry(page).raw);
}

// Case matters: "general" finds the page, "General" finds none.
std::optional<SettingsPage> fromRawValue(const QString &raw) {
    for (const Entry &e : kEntries)
        if (raw == QLatin1String(e.raw)) return e.page;
    return std::nullopt;
}

QString title(SettingsPage page) {
    return QString::fromUtf8(entry(page).title);
}

QString icon(SettingsPage page) {
    return QString::fromLatin1(entry(page).icon);
}

QColor color(SettingsPage page) {
    const Entry &e = entry(page);
    return Palette::srgb(e.r, e.g, e.b);
}

QString keywords(SettingsPage page) {
    return QString::fromLatin1(entry(page).keywords);
}

QList<SettingsPage> filter(const QString &search) {
    const QString q = search.toLower();
    if (q.isEmpty()) return sidebar();
    QList<SettingsPage> out;
    // The text is matched as one piece: "key" finds Keyboard Shortcuts and AI & Models, "account"
    // finds Security through its keywords. Keywords are not lower-cased here, so the table must
    // hold them in lower case.
    for (SettingsPage page : sidebar())
        if (title(page).toLower().contains(q) || keywords(page).contains(q)) out.append(page);
    return out;
}

} // namespace pevrix::SettingsPages
