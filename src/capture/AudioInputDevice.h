#pragma once

#include <QHashFunctions>
#include <QString>

namespace pevrix {

// One audio input the sound server offers.
struct AudioInputDevice {
    quint32 id = 0; // the server's index, valid while the device is attached
    QString uid;    // the persistent name, stored in "micDeviceUID"
    QString name;   // the description shown to the user

    bool operator==(const AudioInputDevice &) const = default;
};

inline size_t qHash(const AudioInputDevice &device, size_t seed = 0) {
    return qHashMulti(seed, device.id, device.uid, device.name);
}

} // namespace pevrix
