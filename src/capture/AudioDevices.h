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

// The input a microphone records by default: the server's default source when it is an input,
// else the first input. A monitor is never returned: with no input there is none.
std::optional<AudioInputDevice> defaultInput();

// The source to record for a stored device uid: the uid itself when it names an input, else ""
// (the default input). An unplugged or unknown device falls back without a message.
QString select(const QString &uid);

} // namespace AudioDevices
} // namespace pevrix
