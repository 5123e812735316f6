#pragma once

#include "capture/AudioInputDevice.h"

#include <QList>
#include <optional>

namespace pevrix {

// The sound server's audio inputs. Each call asks the server afresh, on the caller's thread;
// with no server answering there are no inputs.
namespace AudioDevices {

// The sources that record a device (not the monitors of outputs), in the server's order.
QList<AudioInputDevice> inputs();

// The server's default source.
std::optional<AudioInputDevice> defaultInput();

// The source to record for a stored device uid: the uid itself when it names an input, else ""
// (the server's default source). An unplugged or unknown device falls back without a message.
QString select(const QString &uid);

} // namespace AudioDevices
} // namespace pevrix
