#pragma once

#include "shell/AppDelegate.h"

#include <QPointer>
#include <memory>

namespace pevrix {

class AppServices;
class OverlayLayout;
class OverlayView;
class SettingsModel;
class Updater;

// The program's own windows for the delegate: the settings model with its window, the sign-in
// window, the overlay's content and the setup. Built before the delegate; connect() ties both
// once it exists.
class ShellWindows {
public:
    // Over the program's services; `updater` fills the settings window's update row and the
    // overlay's update offer.
    ShellWindows(AppServices &services, Updater &updater);
    ~ShellWindows();

    ShellSeams seams();
    void connect(AppDelegate &delegate);

    SettingsModel &settings() { return *m_settings; }

    // The launch's check for updates and one every six hours; with `updateNow`, also a check the
    // user asked for, installing what it finds.
    void startUpdateChecks(bool updateNow);

private:
    void showUpdate();

    AppDelegate *m_delegate = nullptr;
    AppServices &m_services;
    Updater &m_updater;
    std::unique_ptr<SettingsModel> m_settings;
    QPointer<OverlayLayout> m_overlayLayout;
    QPointer<OverlayView> m_overlay;
};

} // namespace pevrix
