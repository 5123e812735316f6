#pragma once

#include <QString>

namespace pevrix {

// The error of screen and system-audio capture; callers show its description unchanged.
enum class CaptureError { permissionNeeded, noDisplay, encodeFailed };

QString description(CaptureError error);

} // namespace pevrix
