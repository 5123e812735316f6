#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pevrix::SignedManifest {

// The manifest lists every file of a bundle but itself and its signature, one line each,
// sorted by path: "<sha256 in lower-case hex> <644|755> <path>\n".
inline constexpr const char *kManifest = "Manifest";
inline constexpr const char *kSignature = "Manifest.sig";

struct Entry {
    QByteArray sha256; // lower-case hex
    int mode = 0644;   // 0644 or 0755
    QString path;      // relative, '/'-separated
    bool operator==(const Entry &) const = default;
};

// The entries of a manifest; none when any line breaks the format (a bad digest or mode, an
// unsafe path or one holding NUL or CR, lines out of order or twice, a missing final line feed).
std::optional<QList<Entry>> parse(const QByteArray &manifest);
QByteArray format(const QList<Entry> &entries);

// True when `signature` is a valid Ed25519 signature of `message` under `publicKey`: either the
// 32 raw key bytes or the DER public key (what `openssl pkey -pubout -outform DER` writes).
bool verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);
// Whether `publicKey` is an Ed25519 key verify() can use.
bool usableKey(const QByteArray &publicKey);

// The SHA-256 of a file's content in lower-case hex; empty when it can't be read.
QByteArray sha256(const QString &path);

// What in the tree at `root` the manifest does not list: files (other than the manifest and its
// signature at the top), links and anything that is neither file nor folder, and folders that
// hold no listed file. Relative names, sorted; links are never followed.
QStringList unlisted(const QString &root, const QList<Entry> &entries);

// Why the tree at `root` is not exactly the manifest (an unlisted entry, a listed file missing or
// not a regular file, another digest); empty when it is.
QString compare(const QString &root, const QList<Entry> &entries);

} // namespace pevrix::SignedManifest
