#pragma once

#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "platform/TextRecognizer.h"

namespace pevrix {

// The services the program builds for itself, in the order they depend on each other; they go
// in the reverse order. Each one that works off the GUI thread owns that work, and
// stopBackgroundWork() cancels it and waits for it, so nothing still running touches a service
// that is gone.
class AppServices {
public:
    AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    AssistantModel::Services model();
    void stopBackgroundWork();

    TextRecognizer recognizer;
    ScreenCaptureSource screen;
};

} // namespace pevrix
