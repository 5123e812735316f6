// The pages the settings window gets from its owner, as the program builds them.
#include "AIPage.h"
#include "AccountPage.h"
#include "ModesPage.h"
#include "SecurityPage.h"
#include "SettingsRootView.h"
#include "ShortcutsPage.h"
#include "overlay/Modals.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

namespace pevrix {

std::map<SettingsPage, SettingsRootView::PageFactory>
SettingsRootView::standardFactories(ModeStore &modes, SessionStore &sessions, Modals &modals) {
    return {
        {SettingsPage::account, [](SettingsModel &s) -> QWidget * { return new AccountPage(s); }},
        {SettingsPage::modes,
         [&modes, &modals](SettingsModel &s) -> QWidget * { return new ModesPage(s, modes, modals); }},
        {SettingsPage::shortcuts, [](SettingsModel &s) -> QWidget * { return new ShortcutsPage(s); }},
        {SettingsPage::ai,
         [&sessions, &modals](SettingsModel &s) -> QWidget * { return new AIPage(s, sessions, modals); }},
        {SettingsPage::security,
         [&modals](SettingsModel &s) -> QWidget * { return new SecurityPage(s, modals); }},
    };
}

} // namespace pevrix
