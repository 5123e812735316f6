/*
 * Turns the updater's state into one settings row. Two static functions choose the subtitle and
 * the trailing control from an UpdateState alone, and sync() applies both choices to widgets that
 * are built once and then shown or hidden. sync() reads the whole state afresh, so it can be
 * called after any change.
 */
#include "UpdateRow.h"

#include "ProgressBar.h"
#include "SettingRow.h"
#include "SoftButton.h"

#include <QHBoxLayout>

namespace pevrix {

QString UpdateRow::title() {
    return QStringLiteral("Pevrix ") + AppSettings::version();
}

QString UpdateRow::subtitle(const UpdateState &state) {
    // Tested before the plain update case, so an install's progress message replaces the offer.
    // Otherwise version 2.1 with the notes "Faster." reads "Version 2.1 is available. Faster."
    if (state.updateAvailable && state.installing) return state.lastMessage;
    if (state.updateAvailable)
        return QStringLiteral("Version ") + state.latestVersion + QStringLiteral(" is available. ") +
               state.notes;
    if (!state.lastMessage.isEmpty()) return state.lastMessage;
    return QStringLiteral("Checks for updates automatically.");
}

UpdateRow::Trailing UpdateRow::trailing(const UpdateState &state) {
    // An install outranks the rest: with installing and updateAvailable both set, the bar shows
    // and the install button goes.
    if (state.installing) return Trailing::Progress;
    if (state.updateAvailable) return Trailing::Install;
    return state.checking ? Trailing::Checking : Trailing::Check;
}

UpdateRow::UpdateRow(SettingsModel &s, QWidget *parent)
    : QWidget(parent)
    , m_s(s) {
    auto *trailing = new QWidget(this);
    auto *box = new QHBoxLayout(trailing);
    box->setContentsMargins(0, 0, 0, 0);
    m_check = new SoftButton(QStringLiteral("Check for updates"), false, [this] {
        // The callback may be unset, and calling an empty std::function would throw.
        if (m_s.onCheckForUpdates) m_s.onCheckForUpdates();
    });
    m_install = new SoftButton(QStringLiteral("Update and restart"), true, [this] {
        if (m_s.onInstallUpdate) m_s.onInstallUpdate();
    });
    m_progress = new ProgressBar(120);
    box->addWidget(m_check);
    box->addWidget(m_install);
    box->addWidget(m_progress);
    m_row =
        new SettingRow(QStringLiteral("square.and.arrow.down"), title(), QString(), false, trailing, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    // Comes last because it uses the row and all three trailing widgets.
    sync();
}

void UpdateRow::sync() {
    const UpdateState state = m_s.update();
    m_row->setSubtitle(subtitle(state));
    const Trailing t = trailing(state);
    m_check->setText(t == Trailing::Checking ? QStringLiteral("Checking…")
                                             : QStringLiteral("Check for updates"));
    // The two captions differ in width, so the layout has to ask for the size again.
    m_check->updateGeometry();
    m_check->setVisible(t == Trailing::Check || t == Trailing::Checking);
    m_install->setVisible(t == Trailing::Install);
    m_progress->setVisible(t == Trailing::Progress);
    m_progress->setValue(state.progress);
}

} // namespace pevrix
