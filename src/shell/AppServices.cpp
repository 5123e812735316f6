/*
 * Builds the services as members of one object and hands out bundles of them to the model, the
 * settings and the overlay. The members' order in the class sets the order of construction,
 * whatever the initializer list says, so moving a declaration can break a service that needs an
 * earlier one.
 */
#include "AppServices.h"

#include "shell/Updater.h"
#include "store/LegacyMigration.h"

namespace pevrix {

namespace {

// Returns its flag so that the migration can run as a member's initializer, after prefs exists and
// before the stores read their files.
bool migrate(bool program, const Paths &paths, PreferencesStore &prefs) {
    if (program) LegacyMigration::run(paths, prefs);
    return program;
}

} // namespace

AppServices::AppServices(const Paths &paths)
    : AppServices(paths, nullptr, nullptr) {}

AppServices::AppServices(const Paths &paths, SecretStore &secrets, UrlOpener &opener)
    : AppServices(paths, &secrets, &opener) {}

// Null secrets are what mark the real program: they turn on the migration, the system keyring and
// the updater.
AppServices::AppServices(const Paths &paths, SecretStore *givenSecrets, UrlOpener *givenOpener)
    : paths(paths)
    , prefs(paths.preferencesFile())
    , m_program(givenSecrets == nullptr)
    , m_migrated(migrate(m_program, paths, prefs))
    , m_keyring(givenSecrets ? nullptr : makeSystemSecretStore(paths))
    , secrets(givenSecrets ? *givenSecrets : *m_keyring)
    , opener(givenOpener ? *givenOpener : UrlOpener::system())
    , clock(ReminderClock::system())
    , api(prefs)
    , account(paths, prefs, api, secrets, opener)
    , sessions(paths)
    , modes(paths, prefs)
    , loginItem(paths)
    , calendarFiles(paths)
    , notifier(clock)
    , calendar(calendarFiles, notifier, clock, opener, prefs)
    , access(calendar)
    , micTester(prefs)
    , areaPicker(prefs)
    , screen(prefs, recognizer)
    , modals(makeSystemModals())
    , tips(prefs)
    , preview(prefs)
    , updater(m_program ? Updater::forProgram(api, opener) : nullptr)
    , damagedFiles({notifier, prefs, modes, account, sessions}) {
    // Runs after all members are built, so their constructors cannot count on standard() being
    // these preferences.
    PreferencesStore::setStandard(&prefs);
}

AppServices::~AppServices() {
    // The body runs before the members are destroyed, so standard() never points to preferences
    // that are gone.
    PreferencesStore::setStandard(nullptr);
}

AssistantModel::Services AppServices::model() {
    return {prefs, sessions, modes, clock, screen, api, &calendar};
}

SettingsServices AppServices::settings() {
    return {prefs, account, api, micTester, areaPicker, calendar, access, opener, loginItem};
}

OverlayView::Desktop AppServices::desktop() {
    return {*modals, tips, preview, areaPicker};
}

void AppServices::stopBackgroundWork() {
    // The destructor does not call this, so the owner has to do so before letting the services go.
    recognizer.stop();
    // A sign-in's details are not cancelled: they land before the program ends.
    account.waitForWrites();
}

} // namespace pevrix
