#pragma once

#include "capture/AreaPicker.h"
#include "overlay/OverlayView.h"
#include "viewkit/HoverTip.h"
#include "viewkit/Modals.h"
#include "viewkit/ScreenshotPreview.h"

#include <memory>

namespace pevrix::test {

// What the program hands an overlay view, built over `prefs`: the desktop's dialogs, the tips,
// the screenshot preview and the area picker.
struct OverlayDesktop {
    explicit OverlayDesktop(PreferencesStore &prefs)
        : tips(prefs)
        , preview(prefs)
        , picker(prefs) {}

    OverlayView::Desktop pieces() { return {*modals, tips, preview, picker}; }

    std::unique_ptr<Modals> modals = makeSystemModals();
    HoverTip tips;
    ScreenshotPreview preview;
    AreaPicker picker;
};

} // namespace pevrix::test
