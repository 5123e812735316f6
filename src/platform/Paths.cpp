/*
 * Works out the folders the program keeps its files in, as plain strings with no trailing slash to
 * trim. The three factories fill the same six fields from the environment, a home folder or one
 * root; the path getters then join names onto them. The disk is touched only when a folder is
 * asked to be made.
 */
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace pevrix {

namespace {
QString envFolder(const char *name, const QString &fallback) {
    const QString value = qEnvironmentVariable(name);
    // The XDG rules ignore relative paths.
    return (!value.isEmpty() && QDir::isAbsolutePath(value)) ? QDir::cleanPath(value) : fallback;
}
} // namespace

Paths Paths::fromEnvironment() {
    // The defaults come first, built on $HOME, and each XDG variable then replaces its own folder.
    // With HOME=/home/u and a relative XDG_CACHE_HOME=cache, the cache stays at /home/u/.cache.
    Paths p = inHome(
        envFolder("HOME", QDir::homePath()),
        envFolder("XDG_RUNTIME_DIR", QDir::tempPath() + "/pevrix-runtime-" + QString::number(getuid())));
    p.m_configHome = envFolder("XDG_CONFIG_HOME", p.m_configHome);
    p.m_dataHome = envFolder("XDG_DATA_HOME", p.m_dataHome);
    p.m_stateHome = envFolder("XDG_STATE_HOME", p.m_stateHome);
    p.m_cacheHome = envFolder("XDG_CACHE_HOME", p.m_cacheHome);
    return p;
}

Paths Paths::inHome(const QString &home, const QString &runtimeDir) {
    Paths p;
    p.m_home = QDir::cleanPath(home);
    p.m_configHome = p.m_home + "/.config";
    p.m_dataHome = p.m_home + "/.local/share";
    p.m_stateHome = p.m_home + "/.local/state";
    p.m_cacheHome = p.m_home + "/.cache";
    p.m_runtimeDir = QDir::cleanPath(runtimeDir);
    return p;
}

Paths Paths::under(const QString &root) {
    Paths p;
    const QString base = QDir::cleanPath(root);
    p.m_home = base + "/home";
    p.m_configHome = base + "/config";
    p.m_dataHome = base + "/data";
    p.m_stateHome = base + "/state";
    p.m_cacheHome = base + "/cache";
    p.m_runtimeDir = base + "/runtime";
    return p;
}

QString Paths::appFolder() const {
    const QString path = appFolderPath();
    // A folder that can't be made fails the first write into it, which says why.
    (void)makePrivateFolder(path);
    return path;
}

QString Paths::preferencesFile(const QString &suite) const {
    return m_configHome + "/" + suite + "/preferences.json";
}

bool makePrivateFolder(const QString &path) {
    if (!QDir().mkpath(path)) return false;
    // mkpath() also succeeds on a folder already there, so one with wider access is narrowed too.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace pevrix
