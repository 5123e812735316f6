// The pages the settings window gets from its owner, as the program builds them.
#include "AIPage.h"
#include "AccountPage.h"
#include "ModesPage.h"
#include "SecurityPage.h"
#include "SettingsRootView.h"
#include "ShortcutsPage.h"

namespace pevrix {

// Builds no page itself: the caller runs a factory from the map when it wants that page. The
// lambdas capture modes, sessions and modals by reference, so those three must outlive the map and
// all copies of it.
std::map<SettingsPage, SettingsRootView::PageFactory>
SettingsRootView::standardFactories(ModeStore &modes, SessionStore &sessions, Modals &modals) {
    // A page comes from a bare new without a parent, so the code that calls a factory has to take
    // ownership of the result.
    return {
        {SettingsPage::Account, [](SettingsModel &s) -> QWidget * { return new AccountPage(s); }},
        {SettingsPage::Modes,
         [&modes, &modals](SettingsModel &s) -> QWidget * { return new ModesPage(s, modes, modals); }},
        {SettingsPage::Shortcuts, [](SettingsModel &s) -> QWidget * { return new ShortcutsPage(s); }},
        {SettingsPage::Ai,
         [&sessions, &modals](SettingsModel &s) -> QWidget * { return new AIPage(s, sessions, modals); }},
        {SettingsPage::Security,
         [&modals](SettingsModel &s) -> QWidget * { return new SecurityPage(s, modals); }},
    };
}

} // namespace pevrix
