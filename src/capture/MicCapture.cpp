#include "MicCapture.h"

#include "platform/PulseRecorder.h"
#include "store/AppSettings.h"

namespace pevrix {

MicCapture::MicCapture(PreferencesStore &preferences, QObject *parent)
    : AudioCapture({QStringLiteral("microphone"), QStringLiteral("The microphone"),
                    QStringLiteral("No sound server is running, so the microphone can't be recorded"),
                    QStringLiteral("No microphone input available"),
                    QStringLiteral("Couldn't record the microphone")},
                   parent)
    , m_preferences(preferences) {}

std::unique_ptr<PulseRecorder> MicCapture::makeRecorder(int timeoutMs) const {
    // Read at each start: a device chosen since then is used; an unknown one means the default.
    auto options = PulseRecorder::Options::forMicrophone(AppSettings(m_preferences).micDeviceUID(),
                                                         QStringLiteral("Microphone"));
    options.timeoutMs = timeoutMs;
    return std::make_unique<PulseRecorder>(options);
}

} // namespace pevrix
