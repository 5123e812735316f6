#pragma once
// The log's lines go to a profile's log file for the object's life, as the program's entry sends
// them to its own; the file set before comes back after. Header-only: any test program that links
// the store library can use it.

#include "platform/Paths.h"
#include "store/Log.h"

namespace pevrix::test {

class ProfileLog {
public:
    explicit ProfileLog(const Paths &paths)
        : m_before(Log::file()) {
        Log::setFile(paths.logFile());
    }
    ~ProfileLog() {
        Log::flush();
        Log::setFile(m_before);
    }
    ProfileLog(const ProfileLog &) = delete;
    ProfileLog &operator=(const ProfileLog &) = delete;

private:
    QString m_before;
};

} // namespace pevrix::test
