/*
 * Swaps the process's environment for folders under one temporary root and puts it back on
 * destruction. The environment is shared by the whole process, so objects whose lives overlap must
 * end in reverse order.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pevrix::test {

namespace {
// Holds each variable the constructor sets; one set there but absent here would keep pointing at
// the removed folder.
const char *const kVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_STATE_HOME",
                                  "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"};
}

TempHome::TempHome() {
    // Saved before the first change. No value means unset, which differs from set but empty when
    // restoring.
    for (const char *name : kVariables)
        m_saved[name] =
            qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    const QString base = m_dir.path();
    for (const char *sub : {"home", "config", "data", "state", "cache", "runtime", "etc-xdg", "share"})
        QDir().mkpath(base + "/" + sub);
    // The XDG base directory rules require a runtime folder that only its owner can use.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_STATE_HOME", stateHome().toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toUtf8());
    qputenv("XDG_CONFIG_DIRS", (base + "/etc-xdg").toUtf8());
    qputenv("XDG_DATA_DIRS", (base + "/share").toUtf8());
}

TempHome::~TempHome() {
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void TempHome::writeFile(const QString &path, const QByteArray &content) const {
    // "config/a.json" lands below the root; an absolute path is used as given.
    const QString full = QDir::isAbsolutePath(path) ? path : root() + "/" + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << full.toStdString();
    f.write(content);
}

} // namespace pevrix::test
