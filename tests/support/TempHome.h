#pragma once

#include "platform/Paths.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace pevrix::test {

// Points HOME and every XDG_* folder at a fresh temporary folder for the object's life, so no
// test touches the real user's files. The previous environment comes back on destruction.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + "/home"; }
    QString configHome() const { return m_dir.path() + "/config"; }
    QString dataHome() const { return m_dir.path() + "/data"; }
    QString stateHome() const { return m_dir.path() + "/state"; }
    QString cacheHome() const { return m_dir.path() + "/cache"; }
    QString runtimeDir() const { return m_dir.path() + "/runtime"; }
    // The same folders as the program's Paths.
    Paths paths() const { return Paths::under(m_dir.path()); }

    // Writes a file below the temporary root, creating its folders.
    void writeFile(const QString &path, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Fixture form: every test of the fixture gets its own TempHome.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

} // namespace pevrix::test
