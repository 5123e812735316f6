#include "SignedManifest.h"

#include "platform/UpdateArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace pevrix::SignedManifest {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

std::unique_ptr<EVP_PKEY, KeyFree> loadKey(const QByteArray &publicKey) {
    EVP_PKEY *key = nullptr;
    if (publicKey.size() == 32) {
        key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char *>(publicKey.constData()), 32);
    } else if (!publicKey.isEmpty()) {
        const auto *p = reinterpret_cast<const unsigned char *>(publicKey.constData());
        key = d2i_PUBKEY(nullptr, &p, long(publicKey.size()));
        if (key && (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519 ||
                    p != reinterpret_cast<const unsigned char *>(publicKey.constData()) + publicKey.size())) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
    }
    return std::unique_ptr<EVP_PKEY, KeyFree>(key);
}

bool isHex(const QByteArray &digest) {
    if (digest.size() != 64) return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

QSet<QString> listedFolders(const QList<Entry> &entries) {
    QSet<QString> folders;
    for (const Entry &e : entries) {
        QString path = e.path;
        for (qsizetype cut = path.lastIndexOf(QLatin1Char('/')); cut > 0;
             cut = path.lastIndexOf(QLatin1Char('/'))) {
            path.truncate(cut);
            folders.insert(path);
        }
    }
    return folders;
}

} // namespace

std::optional<QList<Entry>> parse(const QByteArray &manifest) {
    QList<Entry> entries;
    if (manifest.isEmpty()) return entries;
    if (!manifest.endsWith('\n')) return std::nullopt;
    const QList<QByteArray> lines = manifest.chopped(1).split('\n');
    QByteArray previous;
    for (const QByteArray &line : lines) {
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        if (second < 0) return std::nullopt;
        Entry e;
        e.sha256 = line.left(first);
        const QByteArray mode = line.mid(first + 1, second - first - 1);
        const QByteArray path = line.mid(second + 1);
        if (!isHex(e.sha256)) return std::nullopt;
        if (mode == "644")
            e.mode = 0644;
        else if (mode == "755")
            e.mode = 0755;
        else
            return std::nullopt;
        // Names no later step could create or compare faithfully.
        if (path.contains('\0') || path.contains('\r')) return std::nullopt;
        e.path = QString::fromUtf8(path);
        if (e.path.toUtf8() != path || !UpdateArchive::safeName(e.path)) return std::nullopt;
        if (e.path == QLatin1String(kManifest) || e.path == QLatin1String(kSignature)) return std::nullopt;
        if (!entries.isEmpty() && !(previous < path)) return std::nullopt; // sorted, each once
        previous = path;
        entries.append(e);
    }
    return entries;
}

QByteArray format(const QList<Entry> &entries) {
    QByteArray out;
    for (const Entry &e : entries)
        out += e.sha256 + (e.mode == 0755 ? " 755 " : " 644 ") + e.path.toUtf8() + '\n';
    return out;
}

bool usableKey(const QByteArray &publicKey) {
    return bool(loadKey(publicKey));
}

bool verify(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature) {
    const auto key = loadKey(publicKey);
    if (!key || signature.size() != 64) return false;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
}

QByteArray sha256(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result().toHex();
}

QStringList unlisted(const QString &root, const QList<Entry> &entries) {
    QSet<QString> files;
    for (const Entry &e : entries)
        files.insert(e.path);
    const QSet<QString> folders = listedFolders(entries);
    const QDir base(root);
    QStringList extra;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(info.filePath());
        if (info.isSymLink())
            extra.append(name);
        else if (info.isDir()) {
            if (!folders.contains(name)) extra.append(name);
        } else if (info.isFile()) {
            if (!files.contains(name) && name != QLatin1String(kManifest) &&
                name != QLatin1String(kSignature))
                extra.append(name);
        } else {
            extra.append(name);
        }
    }
    extra.sort();
    return extra;
}

QString compare(const QString &root, const QList<Entry> &entries) {
    const QStringList extra = unlisted(root, entries);
    if (!extra.isEmpty()) return QStringLiteral("%1 is not in the manifest").arg(extra.first());
    for (const Entry &e : entries) {
        const QFileInfo info(root + QLatin1Char('/') + e.path);
        if (info.isSymLink() || !info.isFile()) return QStringLiteral("%1 is missing").arg(e.path);
        if (sha256(info.filePath()) != e.sha256)
            return QStringLiteral("%1 differs from the manifest").arg(e.path);
    }
    return {};
}

} // namespace pevrix::SignedManifest
