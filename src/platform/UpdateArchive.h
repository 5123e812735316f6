#pragma once

#include <QString>
#include <QStringList>

namespace pevrix::UpdateArchive {

struct Limits {
    int maxEntries = 10'000;
    qint64 maxBytes = qint64(1) << 30; // all files together
};

struct Result {
    QString error;     // empty on success; else why the archive was refused, for the log
    QStringList files; // the regular files written, relative to the destination
    bool ok() const { return error.isEmpty(); }
};

// A relative name of plain components: no empty, "." or ".." part and no leading "/".
bool safeName(const QString &name);

// Unpacks the ustar archive at `archive` below the existing folder `destination`. Only regular
// files and folders under safe names pass; anything else (links, devices, a name twice, more
// entries or bytes than `limits`, another format) refuses the whole archive. Files are written
// 0600 and folders 0700: the caller sets the real modes once it trusts the content. After a
// refusal the destination may hold part of the archive. Runs on any thread.
[[nodiscard]] Result unpack(const QString &archive, const QString &destination, const Limits &limits = {});

} // namespace pevrix::UpdateArchive
