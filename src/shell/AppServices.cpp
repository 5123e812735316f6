#include "AppServices.h"

#include "capture/CalendarService.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "service/PevrixAPI.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

namespace pevrix {

AppServices::AppServices()
    : screen(PreferencesStore::standard(), recognizer) {}

AssistantModel::Services AppServices::model() {
    return {PreferencesStore::standard(),
            SessionStore::shared(),
            ModeStore::shared(),
            ReminderClock::system(),
            screen,
            PevrixAPI::shared(),
            &CalendarService::shared()};
}

void AppServices::stopBackgroundWork() {
    recognizer.stop();
}

} // namespace pevrix
