#pragma once

#include <QString>

namespace pevrix {

// The error of screen and system-audio capture; callers show its description unchanged.
enum class CaptureError { PermissionNeeded, NoDisplay, EncodeFailed };

QString description(CaptureError error);

} // namespace pevrix
