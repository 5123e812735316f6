#pragma once

#include "RunProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <unistd.h>

namespace pevrix::test {

// The profile's data folder on a small file system of its own, filled and freed from outside as a
// disk is. Where no file system can be mounted (not root), the sessions folder made read-only
// stands in: the writes fail the same way.
class SmallDataFolder {
public:
    explicit SmallDataFolder(const QString &folder)
        : m_folder(folder) {
        QDir().mkpath(folder);
        m_mounted = ::geteuid() == 0 &&
                    runProgram("mount", {"-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", folder}) == 0;
    }
    ~SmallDataFolder() {
        free();
        if (m_mounted) runProgram("umount", {"-l", m_folder});
    }
    // Usable: mounted, or permissions that bind the program.
    bool ready() const { return m_mounted || ::geteuid() != 0; }
    bool fill() {
        if (!m_mounted)
            return QFile::setPermissions(m_folder + "/sessions", QFile::ReadOwner | QFile::ExeOwner);
        // Written until the file system refuses: dd ends with an error then.
        runProgram("dd", {"if=/dev/zero", "of=" + m_folder + "/filler", "bs=4096"});
        return QFileInfo(m_folder + "/filler").size() > 0;
    }
    void free() {
        if (!m_mounted)
            QFile::setPermissions(m_folder + "/sessions",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            QFile::remove(m_folder + "/filler");
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace pevrix::test
