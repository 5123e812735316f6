#include "CaptureError.h"

namespace pevrix {

QString description(CaptureError error) {
    switch (error) {
    case CaptureError::PermissionNeeded:
        // The one case that keeps a user from screenshots here: a session without X11.
        return QStringLiteral("Screen capture needs an X11 session. Log in to an X11 (Xorg) session, "
                              "then quit and reopen Pevrix.");
    case CaptureError::NoDisplay:
        return QStringLiteral("No display found to capture.");
    case CaptureError::EncodeFailed:
        return QStringLiteral("Could not encode the screenshot.");
    }
    return {};
}

} // namespace pevrix
