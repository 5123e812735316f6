#pragma once
// The settings window's services, built as the program builds its own, inside a temporary home.

#include "FakeClock.h"
#include "ServiceFixture.h"
#include "capture/AreaPicker.h"
#include "capture/CalendarService.h"
#include "capture/MicTester.h"
#include "capture/SystemAccess.h"
#include "platform/CalendarFiles.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "settings_window/SettingsModel.h"

#include <memory>

namespace pevrix::test {

class SettingsSet : public ServiceSet {
public:
    // `prober` stands in for the sound server; none asks the real one.
    explicit SettingsSet(std::function<SystemAccess::Probe()> prober = [] { return SystemAccess::Probe{}; })
        : access(calendar, std::move(prober)) {}

    SettingsServices services() {
        return {prefs,      account ? *account : makeAccount(),
                api,        micTester,
                areaPicker, calendar,
                access,     opener,
                loginItem};
    }
    // The model over these services, the account signed out unless one was made before.
    SettingsModel &model() {
        if (!m_model) m_model = std::make_unique<SettingsModel>(services());
        return *m_model;
    }
    void resetModel() { m_model.reset(); }
    // Answers the pending probes of `access`.
    void probed() {
        access.probe();
        EXPECT_TRUE(waitFor([&] { return !access.probing(); }));
    }

    FakeClock clock{QDateTime::currentDateTime()};
    Notifier notifier{clock};
    CalendarFiles files{Paths::fromEnvironment()};
    CalendarService calendar{files, notifier, clock, opener, prefs};
    MicTester micTester{prefs};
    AreaPicker areaPicker{prefs};
    SystemAccess access;
    LoginItem loginItem{paths};

private:
    std::unique_ptr<SettingsModel> m_model;
};

class SettingsTest : public TempHomeTest, public SettingsSet {
public:
    ~SettingsTest() override { resetModel(); }
};

} // namespace pevrix::test
