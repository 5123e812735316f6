/*
 * Downloads an archive into a staging folder beside the install folder, checks it there, swaps the
 * two folders and restarts. Control runs from install() through download(), downloaded(), a worker
 * thread and unpacked() to swapAndRestart(); a failure on the way ends in fail(), which cleans up
 * and reports. m_staging names the folder this object must remove, and its lock keeps tidy() in
 * other processes away from it. Clearing m_staging hands the folder over to the restart helper or
 * to a later tidy().
 */
#include "Updater.h"

#include "platform/RegularFile.h"
#include "platform/SignedManifest.h"
#include "platform/UrlOpener.h"
#include "service/PevrixAPI.h"
#include "shell/AppRelaunch.h"
#include "store/AppSettings.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifndef PEVRIX_UPDATE_KEY
#define PEVRIX_UPDATE_KEY ""
#endif

namespace pevrix {

namespace {

const QString kNotInOwnFolder =
    QStringLiteral("Pevrix isn't in a folder it can update. Install it in a folder of its own");
const QString kCantVerify = QStringLiteral("this build can't verify updates");
const QString kDownloadFailed = QStringLiteral("download failed");
const QString kTooLarge = QStringLiteral("the download was too large");
const QString kNotPevrix = QStringLiteral("the installer didn't contain Pevrix");
const QString kNotNewer = QStringLiteral("the download wasn't a newer Pevrix");
const QString kBadSignature = QStringLiteral("signature check failed");
const QString kStalled = QStringLiteral("the download stalled");
const QString kTooSlow = QStringLiteral("the download took too long");
// Shared by install(), which creates folders under this prefix, and tidy(), which finds leftovers
// by it. Folders made under another prefix would no longer be found.
const QString kStagingPrefix = QStringLiteral("pevrix-update-");
constexpr qint64 kInfoMaxBytes = 64 * 1024;
constexpr qint64 kManifestMaxBytes = 16 * 1024 * 1024;

struct Info {
    // Stays unset when missing or not a string, so comparing it with kIdentifier fails.
    std::optional<QString> identifier;
    QString build; // as text, empty when missing
};

// Info.json of a bundle; none when it is missing or not a JSON object.
std::optional<Info> readInfo(const QString &bundle) {
    const RegularFile::Content file = RegularFile::read(bundle + QStringLiteral("/Info.json"), kInfoMaxBytes);
    if (!file.bytes) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*file.bytes);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    Info info;
    if (o.value(QLatin1String("identifier")).isString())
        info.identifier = o.value(QLatin1String("identifier")).toString();
    const QJsonValue build = o.value(QLatin1String("build"));
    // A build may be a number or a string. Only whole numbers below 9.0e15 count, a range in which
    // a double holds every integer exactly: 120 becomes "120", while 120.5 leaves the build empty.
    const double number = build.toDouble();
    if (build.isDouble() && std::floor(number) == number && std::fabs(number) < 9.0e15)
        info.build = QString::number(qint64(number));
    else if (build.isString())
        info.build = build.toString();
    return info;
}

// None when the file can't be read within the limit or does not parse. No signature is checked
// here; this serves the running install folder, while a downloaded manifest is verified in
// downloaded().
std::optional<QList<SignedManifest::Entry>> readManifest(const QString &bundle) {
    const RegularFile::Content file = RegularFile::read(
        bundle + QLatin1Char('/') + QLatin1String(SignedManifest::kManifest), kManifestMaxBytes);
    if (!file.bytes) return std::nullopt;
    return SignedManifest::parse(*file.bytes);
}

// Only exactly 0755 gives the execute bits. Any other mode, 0600 for instance, ends up as 0644, so
// a manifest can't ask for anything beyond these two.
QFile::Permissions permissions(int mode) {
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (mode == 0755) p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    return p;
}

} // namespace

// What the worker hands back: the first failure for the user, the detail for the log, and the
// verified build (kRefused when the download failed its checks).
constexpr qint64 kRefused = -1;
struct Updater::Unpacked {
    QString error;
    QString detail;
    // Above 0 after success. 0 goes with a local failure, such as a folder that couldn't be made,
    // after which fail() may still open the download; a negative value forbids that.
    qint64 build = 0;
};

std::unique_ptr<Updater> Updater::forProgram(PevrixAPI &api, UrlOpener &opener) {
    Services services{api,
                      opener,
                      bundleOf(AppRelaunch::program()),
                      parseBuild(AppSettings::buildNumber()),
                      QByteArray::fromBase64(QByteArrayLiteral(PEVRIX_UPDATE_KEY)),
                      [] { QCoreApplication::quit(); },
                      [](const QString &staging) {
                          return AppRelaunch::startWaiter(AppRelaunch::program(),
                                                          QCoreApplication::applicationPid(), staging);
                      }};
    // Runs before the Updater exists, so no staging folder of its own can be among those tidied.
    tidy(services.bundle);
    return std::make_unique<Updater>(services);
}

Updater::Updater(Services services, QObject *parent)
    : Updater(std::move(services), Options(), parent) {}

Updater::Updater(Services services, Options options, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_options(std::move(options))
    , m_idle(new QTimer(this))
    , m_deadline(new QTimer(this)) {
    // Headers then silence, a trickle, or a server that never answers: each ends as a failure.
    m_idle->setSingleShot(true);
    m_deadline->setSingleShot(true);
    // Both timers end the download the same way and differ only in the reason. The idle timer is
    // restarted whenever something arrives, the deadline never is.
    connect(m_idle, &QTimer::timeout, this, [this] { abortDownload(kStalled); });
    connect(m_deadline, &QTimer::timeout, this, [this] { abortDownload(kTooSlow); });
    // A quit during an install leaves no staging folder behind.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // The download stops first, which closes the file inside the folder removed next.
            // After a successful swap m_staging is empty, so this quit leaves the folder to the
            // restart helper.
            stopDownload();
            removeStaging();
        });
}

Updater::~Updater() {
    stopDownload();
    removeStaging();
}

// ---- rules ----

void Updater::tidy(const QString &bundle) {
    if (bundle.isEmpty()) return;
    const QDir parent(QFileInfo(bundle).absolutePath());
    const bool missing = !QFileInfo::exists(bundle);
    for (const QString &name : parent.entryList({kStagingPrefix + QLatin1Char('*')},
                                                QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QString staging = parent.filePath(name);
        // Held until the end of this pass, so the folder stays claimed while it is restored and
        // removed.
        FileLock inUse;
        if (!inUse.tryLock(staging)) continue; // an install of another profile is under way
        const QString old = staging + QStringLiteral("/old");
        const auto info = readInfo(old);
        // With the install folder present, an `old` tree is just the replaced version and goes
        // with its staging folder. The identifier check keeps an unrelated or half-written tree
        // from being put in place.
        if (missing && info && info->identifier == kIdentifier) {
            // The process ended between the two renames of a swap: this is the only copy.
            if (FolderSwap::rename(old, bundle) != 0) {
                Log::write(QStringLiteral("update: couldn't put %1 back; it is in %2").arg(bundle, old));
                // Skips the removal below, which would delete the only copy.
                continue;
            }
            if (!FolderSwap::syncFolder(parent.path()))
                Log::write(QStringLiteral("update: couldn't flush %1").arg(parent.path()));
            Log::write(QStringLiteral("update: put the former version back at %1").arg(bundle));
        }
        QDir(staging).removeRecursively();
    }
}

// "/opt/pevrix/bin/pevrix" gives "/opt/pevrix"; "/opt/pevrix/pevrix" gives an empty string, with
// which tidy() does nothing and install() refuses.
QString Updater::bundleOf(const QString &program) {
    if (program.isEmpty()) return {};
    const QFileInfo bin(QFileInfo(program).absolutePath());
    if (bin.fileName() != QLatin1String("bin")) return {};
    return bin.absolutePath();
}

// ---- installing ----

void Updater::install() {
    if (!m_downloadURL || m_installing) return;
    // A copy, so that the log and fail() name the address that was really fetched even if
    // m_downloadURL changes during the install.
    m_installURL = *m_downloadURL;
    setInstalling(true);
    setProgressValue(0);
    setLastMessage(QStringLiteral("Downloading Pevrix %1\u2026").arg(latestVersionText()));

    // The cheap refusals come before anything is created or fetched. fail() works at this stage
    // too, since its cleanup does nothing without a download or a staging folder.
    if (!SignedManifest::usableKey(m_services.publicKey)) return fail(kCantVerify);
    if (const auto problem = runningBundleProblem()) {
        Log::write(QStringLiteral("update: ") + *problem);
        return fail(kNotInOwnFolder);
    }
    // Found out now rather than after the whole download.
    if (const QString problem = FolderSwap::unmovable(m_services.bundle); !problem.isEmpty()) {
        Log::write(QStringLiteral("update: ") + problem);
        return fail(kNotInOwnFolder);
    }
    tidy(m_services.bundle);
    // Staging sits next to the install folder because the swap works by renaming, and a rename
    // can't cross file systems.
    const QString parent = QFileInfo(m_services.bundle).absolutePath();
    const QString staging = parent + QLatin1Char('/') + kStagingPrefix +
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Open to the owner only while its content is unchecked. m_staging is set after this succeeds,
    // so fail() never removes a folder that this install did not create.
    if (!QDir().mkdir(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("couldn't create %1").arg(staging));
    m_staging = staging;
    if (!m_stagingLock.tryLock(staging)) return fail(QStringLiteral("couldn't lock %1").arg(staging));
    download(m_installURL);
}

// The running install folder may be swapped whole only when it is ours alone: our Info.json, a
// parent we may write, and nothing in it that its manifest does not list (a shared prefix such as
// ~/.local holds far more).
std::optional<QString> Updater::runningBundleProblem() const {
    const QString bundle = m_services.bundle;
    if (bundle.isEmpty()) return QStringLiteral("the program is not in an install folder");
    const auto info = readInfo(bundle);
    if (!info || info->identifier != kIdentifier)
        return QStringLiteral("%1 has no Info.json of Pevrix").arg(bundle);
    if (!QFileInfo(QFileInfo(bundle).absolutePath()).isWritable())
        return QStringLiteral("the folder around %1 is not writable").arg(bundle);
    const auto manifest = readManifest(bundle);
    if (!manifest) return QStringLiteral("%1 has no readable Manifest").arg(bundle);
    // The swap moves the whole folder away and the old tree is deleted later, so a file the
    // manifest doesn't list would be lost with it.
    const QStringList extra = SignedManifest::unlisted(bundle, *manifest);
    if (!extra.isEmpty())
        return QStringLiteral("%1 holds %2, which is not Pevrix's").arg(bundle, extra.first());
    return std::nullopt;
}

void Updater::download(const QUrl &url) {
    m_file = new QFile(m_staging + QStringLiteral("/Pevrix.tar"));
    // NewOnly fails if the file already exists instead of writing into it. On failure fail() also
    // deletes m_file, through stopDownload().
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(QStringLiteral("couldn't save the download: ") + m_file->errorString());
    m_file->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_downloadError.clear();

    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_services.api.network().get(request);
    m_reply = reply;
    const auto stop = [this](const QString &why) { abortDownload(why); };
    // With the defaults, one byte every 30 seconds keeps the idle timer (60 s) from firing, yet
    // the deadline still ends the download after 2 hours.
    m_idle->start(m_options.idleMs);
    m_deadline->start(m_options.deadlineMs);
    const auto heard = [this] { m_idle->start(m_options.idleMs); };
    connect(reply, &QNetworkReply::metaDataChanged, this, heard);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, stop] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() >= 300 && status.toInt() < 400) return; // a redirect
        if (status.toInt() != 200) return stop(kDownloadFailed);
        // Refuses an announced oversize before any of the body is stored. The header may be absent
        // or wrong, so the size is counted again as pieces arrive.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_options.maxDownload) stop(kTooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, stop, heard] {
        heard();
        // Data may still be signalled after an abort or once the file is gone; it is dropped.
        if (!m_downloadError.isEmpty() || !m_file) return;
        if (PevrixAPI::status(reply) != 200) return stop(kDownloadFailed);
        const QByteArray piece = reply->readAll();
        // Tested before writing, so the file never grows beyond maxDownload.
        if (m_file->size() + piece.size() > m_options.maxDownload) return stop(kTooLarge);
        if (m_file->write(piece) != piece.size())
            stop(QStringLiteral("couldn't save the download: ") + m_file->errorString());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The total is -1 when the server names no length; progress then stays where it was.
        if (total > 0 && m_downloadError.isEmpty()) setProgress(double(received) / double(total));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Cleared before downloaded() runs, so that a fail() from there does not abort a reply
        // that has already finished.
        m_reply = nullptr;
        m_idle->stop();
        m_deadline->stop();
        // A reason set by abortDownload() wins over the "canceled" error its abort causes.
        // Otherwise a wrong HTTP status comes first, then the network's own error text (a
        // connection cut after a 200, say), and finally a reply with neither an error nor a
        // status.
        if (m_downloadError.isEmpty()) {
            const int status = PevrixAPI::status(reply);
            if (status != 0 && status != 200)
                m_downloadError = kDownloadFailed;
            else if (reply->error() != QNetworkReply::NoError)
                m_downloadError = reply->errorString();
            else if (status != 200)
                m_downloadError = kDownloadFailed;
        }
        downloaded();
    });
}

void Updater::downloaded() {
    // Writes may still sit in QFile's buffer, so a full disk can show up only here. It counts as a
    // failed download unless an earlier reason is already known.
    const bool flushed = m_file->flush();
    m_file->close();
    if (m_downloadError.isEmpty() && !flushed)
        m_downloadError = QStringLiteral("couldn't save the download: ") + m_file->errorString();
    if (!m_downloadError.isEmpty()) return fail(m_downloadError);
    delete m_file;
    m_file = nullptr;

    setLastMessage(QStringLiteral("Installing\u2026"));
    Log::write(QStringLiteral("update: downloaded ") + m_installURL.fileName());

    // Unpacking, reading and hashing every file run off the GUI thread.
    const QString staging = m_staging;
    const QString archive = staging + QStringLiteral("/Pevrix.tar");
    const QString tree = staging + QStringLiteral("/new");
    const UpdateArchive::Limits limits = m_options.unpack;
    // The worker gets copies and no `this`: members stay with the GUI thread, and the work may
    // outlast this object, in which case the watcher is gone and its result is dropped.
    const qint64 running = m_services.build;
    const QByteArray key = m_services.publicKey;
    auto *watcher = new QFutureWatcher<Unpacked>(this);
    // Connected before setFuture(), so that a worker that finishes quickly is not missed.
    connect(watcher, &QFutureWatcher<Unpacked>::finished, this, [this, watcher] {
        watcher->deleteLater();
        unpacked(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([archive, tree, limits, running, key]() -> Unpacked {
        if (!QDir().mkdir(tree, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return {QStringLiteral("couldn't create %1").arg(tree), {}, 0};
        const UpdateArchive::Result unpacked = UpdateArchive::unpack(archive, tree, limits);
        // Removed whether or not unpacking worked; nothing after this reads the archive.
        QFile::remove(archive);
        if (!unpacked.ok()) return {kNotPevrix, unpacked.error, kRefused};

        const auto info = readInfo(tree);
        const qint64 build = info ? parseBuild(info->build) : 0;
        // Comes before the hashing of every file. A build must be strictly higher: with 120
        // running, 120 is refused and 121 goes on, so an older release can't be installed even if
        // it is properly signed.
        if (!info || info->identifier != kIdentifier || build <= running)
            return {kNotNewer,
                    info
                        ? QStringLiteral("%1 build %2").arg(info->identifier.value_or(QString()), info->build)
                        : QStringLiteral("no Info.json"),
                    kRefused};

        const QString manifestPath = tree + QLatin1Char('/') + QLatin1String(SignedManifest::kManifest);
        const RegularFile::Content manifest = RegularFile::read(manifestPath, kManifestMaxBytes);
        const RegularFile::Content signature =
            RegularFile::read(tree + QLatin1Char('/') + QLatin1String(SignedManifest::kSignature), 1024);
        // The signature covers the raw bytes, and the same bytes in memory are parsed below, so
        // the entries are exactly those that were signed. Parsing waits until the signature has
        // been checked.
        if (!manifest.bytes || !signature.bytes ||
            !SignedManifest::verify(key, *manifest.bytes, *signature.bytes))
            return {kBadSignature, QStringLiteral("the manifest's signature does not verify"), kRefused};
        const auto entries = SignedManifest::parse(*manifest.bytes);
        if (!entries) return {kBadSignature, QStringLiteral("the manifest does not parse"), kRefused};
        // Ties the unpacked files to the signed list; a non-empty answer describes a difference
        // and goes to the log.
        const QString difference = SignedManifest::compare(tree, *entries);
        if (!difference.isEmpty()) return {kBadSignature, difference, kRefused};

        // Trusted now: the modes the manifest names, folders open to read.
        for (const SignedManifest::Entry &e : *entries)
            if (!QFile::setPermissions(tree + QLatin1Char('/') + e.path, permissions(e.mode)))
                return {QStringLiteral("couldn't set the mode of %1").arg(e.path), {}, 0};
        QFile::setPermissions(manifestPath, permissions(0644));
        QFile::setPermissions(tree + QLatin1Char('/') + QLatin1String(SignedManifest::kSignature),
                              permissions(0644));
        // The tree was created for its owner alone. Other users need the execute bit on every
        // folder to reach the files inside.
        const QFile::Permissions open = permissions(0755);
        QFile::setPermissions(tree, open);
        QDirIterator folders(tree, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
        while (folders.hasNext())
            QFile::setPermissions(folders.next(), open);
        return {{}, {}, build};
    }));
}

void Updater::unpacked(const Unpacked &result) {
    if (!result.error.isEmpty()) {
        if (!result.detail.isEmpty()) Log::write(QStringLiteral("update: refused: ") + result.detail);
        // kRefused is negative and becomes `unverified`, so the address is not opened; a build of
        // 0 is a local failure and leaves that way open.
        return fail(result.error, result.build < 0);
    }
    swapAndRestart(result.build);
}

void Updater::swapAndRestart(qint64 build) {
    Log::write(QStringLiteral("update: verified build %1, swapping and restarting").arg(build));
    const QString bundle = m_services.bundle;
    const QString old = m_staging + QStringLiteral("/old");
    // The running version moves to `old` inside staging and the new tree takes its place. Both
    // stay on one file system.
    const FolderSwap::Result swapped =
        FolderSwap::replace(m_staging + QStringLiteral("/new"), bundle, old, m_options.swap);
    if (!swapped.error.isEmpty()) {
        if (swapped.stranded) {
            // The old version now lives only in the staging folder: keep it (the next start puts
            // it back), and say where.
            Log::write(QStringLiteral("update: couldn't put %1 back; it is in %2").arg(bundle, old));
            // With the name cleared, removeStaging() inside fail() has nothing to delete, and the
            // released lock lets a later tidy() take the folder and restore it.
            m_stagingLock.unlock();
            m_staging.clear();
        }
        return fail(swapped.error);
    }

    setLastMessage(QStringLiteral("Restarting\u2026"));
    const QString staging = m_staging;
    m_staging.clear(); // the helper removes it once this process has ended
    m_stagingLock.unlock();
    // From here the new version is in place, so failure is reported by its own message and not
    // through fail(), which would offer the download again.
    if (!m_services.relaunch || !m_services.relaunch(staging)) {
        // Quitting now would leave the user with no Pevrix at all; the next start cleans up.
        Log::write(QStringLiteral("update: couldn't start the restart helper"));
        setInstalling(false);
        setLastMessage(kRestartFailed);
        return;
    }
    // m_installing stays true during the delay, so install() can't start a second time. The timer
    // is dropped if this object is destroyed first.
    QTimer::singleShot(m_options.restartDelayMs, this, [this] {
        if (m_services.quit) m_services.quit();
    });
}

// The one exit for failures before the swap has succeeded. `error` may refer to m_downloadError
// itself, so the cleanup called here must not clear that string.
void Updater::fail(const QString &error, bool unverified) {
    stopDownload();
    removeStaging();
    setInstalling(false);
    Log::write(QStringLiteral("auto-update failed: ") + error);
    if (unverified) {
        setLastMessage(
            QStringLiteral("Couldn't update automatically (%1). The download couldn't be verified, so it "
                           "wasn't opened.")
                .arg(error));
        return;
    }
    const QString failed = QStringLiteral("Couldn't update automatically (%1).").arg(error);
    // Only an address that acceptableURL() admits is handed to the opener. If opening fails as
    // well, the message says so instead of claiming that the download is being opened.
    if (!acceptableURL(m_installURL)) return setLastMessage(failed);
    setLastMessage(failed + QStringLiteral(" Opening the download instead."));
    if (!m_services.opener.open(m_installURL))
        setLastMessage(failed + QLatin1Char(' ') + UrlOpener::notOpened(m_installURL) + QLatin1Char('.'));
}

void Updater::abortDownload(const QString &why) {
    // The first reason is kept: an abort for size followed by a timeout still reports the size.
    if (m_downloadError.isEmpty()) m_downloadError = why;
    if (m_reply) m_reply->abort(); // finishes the download, which fails with the reason
}

void Updater::stopDownload() {
    m_idle->stop();
    m_deadline->stop();
    if (QNetworkReply *reply = m_reply) {
        // The reply is forgotten and disconnected before the abort, because abort() emits
        // finished(), which would otherwise run downloaded() and fail() in the middle of this
        // cleanup. Calling this with nothing under way is harmless.
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    delete m_file;
    m_file = nullptr;
}

void Updater::removeStaging() {
    m_stagingLock.unlock();
    // Needed, not just a shortcut: QDir takes an empty path as the working directory, which the
    // next line would then delete.
    if (m_staging.isEmpty()) return;
    QDir(m_staging).removeRecursively();
    m_staging.clear();
}

} // namespace pevrix
