#include "LegacyMigration.h"

#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pevrix::LegacyMigration {

namespace {
namespace fs = std::filesystem;

const QString kMarker = QStringLiteral("migratedFromQuorvel");
const QString kFormerSuite = QStringLiteral("app.quorvel.overlay");

fs::path toPath(const QString &s) {
    return fs::path(QFile::encodeName(s).toStdString());
}
QString fromPath(const fs::path &p) {
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

void logFailure(const QString &what, const fs::path &relative, const std::error_code &ec) {
    Log::write("migration: " + what + " " + fromPath(relative) + ": " + QString::fromStdString(ec.message()));
}

bool isSystemKey(const QString &key) {
    return key.startsWith(QLatin1String("NS")) || key.startsWith(QLatin1String("Apple")) ||
           key.startsWith(QLatin1String("com.apple"));
}

void copyPreferences(const Paths &paths, PreferencesStore &current) {
    QFile file(paths.preferencesFile(kFormerSuite));
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) return;
    // A pipe would block the launch.
    if (!info.isFile()) {
        Log::write("migration: former preferences unreadable: not a regular file");
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write("migration: former preferences unreadable: " + file.errorString());
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        Log::write("migration: former preferences unreadable: " + err.errorString());
        return;
    }
    const QJsonObject former = doc.object();
    for (auto it = former.begin(); it != former.end(); ++it) {
        if (current.contains(it.key()) || isSystemKey(it.key())) continue;
        current.setValue(it.key(), it.value()); // the stored form keeps the type
    }
}

// Copies one entry of the former folder that does not exist at `to` yet. Links are copied as
// links and never followed, so nothing outside the former folder is read; folders are copied
// entry by entry so one failure loses only that entry.
void copyEntry(const fs::path &from, const fs::path &to, const fs::path &relative) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec) {
        logFailure("cannot read", relative, ec);
        return;
    }
    switch (st.type()) {
    case fs::file_type::symlink:
        fs::copy_symlink(from, to, ec);
        if (ec) logFailure("cannot copy link", relative, ec);
        return;
    case fs::file_type::regular:
        if (!fs::copy_file(from, to, ec) || ec) {
            logFailure("cannot copy", relative, ec);
            fs::remove(to, ec); // no half-copied file
        }
        return;
    case fs::file_type::directory: {
        if (!fs::create_directory(to, ec) || ec) {
            logFailure("cannot create", relative, ec);
            return;
        }
        fs::directory_iterator it(from, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path name = it->path().filename();
            copyEntry(it->path(), to / name, relative / name);
        }
        if (ec) logFailure("cannot list", relative, ec);
        // Last, so a read-only folder can still be filled.
        fs::permissions(to, st.permissions(), ec);
        return;
    }
    default:
        // Pipes, sockets and devices are no stored data; reading a pipe could block the launch.
        logFailure("skipped", relative, std::make_error_code(std::errc::not_supported));
        return;
    }
}

void copyFolder(const Paths &paths) {
    const fs::path former = toPath(paths.legacyFolderPath());
    const fs::path target = toPath(paths.appFolderPath());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(former, ec))) return;
    fs::directory_iterator it(former, ec);
    std::vector<fs::path> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename());
    if (ec) {
        Log::write("migration: former folder unreadable: " + QString::fromStdString(ec.message()));
        return;
    }
    if (!makePrivateFolder(paths.appFolderPath())) Log::write("migration: cannot create the app folder");
    for (const fs::path &name : names) {
        const fs::path to = target / name;
        if (fs::exists(fs::symlink_status(to, ec))) continue; // the current entry wins
        copyEntry(former / name, to, name);
        // The sign-in file is private, whatever the former product left it as.
        if (name == "session.json" && fs::is_regular_file(fs::symlink_status(to, ec))) {
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
            if (ec) logFailure("cannot protect", name, ec);
        }
    }
}
} // namespace

void run(const Paths &paths, PreferencesStore &current) {
    if (current.boolValue(kMarker).value_or(false)) return;
    // Set first: a migration that stops half-way is never repeated.
    current.setBool(kMarker, true);
    copyPreferences(paths, current);
    current.remove(QStringLiteral("model"));
    current.remove(QStringLiteral("transcriptionModel"));
    copyFolder(paths);
}

} // namespace pevrix::LegacyMigration
