#pragma once

#include "shell/AppDelegate.h"

#include <QPointer>
#include <memory>

namespace pevrix {

class OverlayLayout;
class OverlayView;
class SettingsModel;

// The program's own windows and engine commands for the delegate: the settings model with its
// window, the sign-in window, the overlay's content and the setup, and the model's listening
// commands. Built before the delegate; connect() ties both once it exists.
class ShellWindows {
public:
    ShellWindows();
    ~ShellWindows();

    ShellSeams seams();
    void connect(AppDelegate &delegate);

    SettingsModel &settings() { return *m_settings; }

private:
    AppDelegate *m_delegate = nullptr;
    std::unique_ptr<SettingsModel> m_settings;
    QPointer<OverlayLayout> m_overlayLayout;
    QPointer<OverlayView> m_overlay;
};

} // namespace pevrix
