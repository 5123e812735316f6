#pragma once
// The guided setup's services inside a temporary home: a hand-moved clock and a system access
// whose sound server is a stand-in that counts its probes and can be held.

#include "FakeClock.h"
#include "ServiceFixture.h"
#include "capture/AudioDevices.h"
#include "capture/CalendarService.h"
#include "capture/SystemAccess.h"
#include "onboarding/OnboardingModel.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"

#include <QSemaphore>
#include <atomic>
#include <memory>

namespace pevrix::test {

class OnboardingSet : public ServiceSet {
public:
    // The access as the shell leaves it at launch: probed once.
    void probed(bool microphone) {
        mic = microphone;
        access.probe();
        EXPECT_TRUE(waitFor([&] { return !access.probing(); }, 30000));
        probes = 0;
    }
    OnboardingModel &model() {
        if (!m_model) m_model = std::make_unique<OnboardingModel>(prefs, access, clock);
        return *m_model;
    }
    void resetModel() { m_model.reset(); }

    std::atomic<bool> mic{false};
    std::atomic<int> probes{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> real{false}; // ask the test desktop's sound server
    QSemaphore release;

    FakeClock clock{QDateTime::currentDateTime()};
    Notifier notifier{clock};
    CalendarFiles files{Paths::fromEnvironment()};
    CalendarService calendar{files, notifier, clock, opener, prefs};
    SystemAccess access{
        calendar, [this] {
            ++probes;
            if (real) return SystemAccess::Probe{AudioDevices::inputs(), AudioDevices::defaultInput()};
            if (hold) release.acquire();
            SystemAccess::Probe p;
            if (mic) p.inputs = {{1, QStringLiteral("mic"), QStringLiteral("Mic")}};
            p.defaultInput = p.inputs.value(0);
            return p;
        }};

private:
    std::unique_ptr<OnboardingModel> m_model;
};

class OnboardingTest : public TempHomeTest, public OnboardingSet {
public:
    ~OnboardingTest() override { resetModel(); }
};

} // namespace pevrix::test
