#pragma once

#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "capture/AreaPicker.h"
#include "capture/CalendarService.h"
#include "capture/MicTester.h"
#include "capture/SystemAccess.h"
#include "overlay/OverlayView.h"
#include "platform/CalendarFiles.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/SecretStore.h"
#include "platform/TextRecognizer.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "settings_window/SettingsModel.h"
#include "shell/DamagedFileNotices.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/HoverTip.h"
#include "viewkit/Modals.h"
#include "viewkit/ScreenshotPreview.h"

#include <memory>

namespace pevrix {

class Updater;

// Every service of the program, built once here in the order they depend on each other and
// handed down from here; they go in the reverse order. Each one that works off the GUI thread
// owns that work, and stopBackgroundWork() cancels it and waits for it, so nothing still running
// touches a service that is gone. The preferences are also PreferencesStore::standard() while
// this lives.
class AppServices {
public:
    // The program's over the folders of `paths`: the former product's files carried over before
    // any store reads its own, the desktop's keyring and opener, and the updater.
    explicit AppServices(const Paths &paths);
    // Over `paths` with these secrets and links, and without migration or updater (the pictures).
    AppServices(const Paths &paths, SecretStore &secrets, UrlOpener &opener);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    AssistantModel::Services model();
    SettingsServices settings();
    OverlayView::Desktop desktop();
    void stopBackgroundWork();

private:
    AppServices(const Paths &paths, SecretStore *secrets, UrlOpener *opener);

public:
    const Paths paths;
    PreferencesStore prefs;

private:
    const bool m_program;
    const bool m_migrated; // before any store below reads its files
    const std::unique_ptr<SecretStore> m_keyring;

public:
    SecretStore &secrets;
    UrlOpener &opener;
    ReminderClock &clock;
    PevrixAPI api;
    Account account;
    SessionStore sessions;
    ModeStore modes;
    LoginItem loginItem;
    CalendarFiles calendarFiles;
    Notifier notifier;
    CalendarService calendar;
    SystemAccess access;
    MicTester micTester;
    AreaPicker areaPicker;
    TextRecognizer recognizer;
    ScreenCaptureSource screen;
    const std::unique_ptr<Modals> modals;
    HoverTip tips;
    ScreenshotPreview preview;
    // The program's only.
    const std::unique_ptr<Updater> updater;
    // Last: what the stores above found unreadable while they were built, and find later.
    DamagedFileNotices damagedFiles;
};

} // namespace pevrix
