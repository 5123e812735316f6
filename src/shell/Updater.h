#pragma once

#include "platform/FileLock.h"
#include "platform/FolderSwap.h"
#include "platform/UpdateArchive.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkReply;
class QTimer;

namespace pevrix {

class PevrixAPI;
class UrlOpener;

// The self-update: asks the service's version feed for a newer build and installs it from a signed
// archive of the install folder (the bundle). Nothing downloaded is made executable or moved into
// place before the built-in key has signed the manifest of every file. GUI thread.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString latestVersion READ latestVersionText NOTIFY latestVersionChanged)
    Q_PROPERTY(QUrl downloadURL READ downloadURLValue NOTIFY downloadURLChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastMessageChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
public:
    static inline const QString kIdentifier = QStringLiteral("app.pevrix.overlay");
    static inline const QString kRestartFailed = QStringLiteral(
        "Pevrix was updated but couldn't restart itself. Quit and open it again to use the new version.");

    struct Services {
        PevrixAPI &api;
        UrlOpener &opener;
        QString bundle;       // the running install folder; empty when there is none
        qint64 build = 0;     // the running build
        QByteArray publicKey; // the key updates are signed with; empty: never install
        // The orderly quit, and the start of the helper that waits for this process to end, removes
        // `staging` and starts the new program; false when it could not start.
        std::function<void()> quit;
        std::function<bool(const QString &staging)> relaunch;
    };
    // Bounds and seams, for tests.
    struct Options {
        qint64 maxDownload = qint64(1) << 30;
        UpdateArchive::Limits unpack;
        int restartDelayMs = 300;
        // A download that receives nothing for idleMs, or has not ended after deadlineMs, fails.
        int idleMs = 60'000;
        int deadlineMs = 2 * 60 * 60'000;
        FolderSwap::Steps swap;
    };

    // The program's over its `api` and `opener`: the built-in key, the install folder of the
    // running program and its build, the application's quit and the shell's relaunch. Tidies
    // what an earlier update left behind first.
    static std::unique_ptr<Updater> forProgram(PevrixAPI &api, UrlOpener &opener);

    explicit Updater(Services services, QObject *parent = nullptr);
    Updater(Services services, Options options, QObject *parent = nullptr);
    ~Updater() override;

    std::optional<QString> latestVersion() const { return m_latestVersion; }
    QString latestVersionText() const { return m_latestVersion.value_or(QString()); }
    std::optional<QUrl> downloadURL() const { return m_downloadURL; }
    QUrl downloadURLValue() const { return m_downloadURL.value_or(QUrl()); }
    QString notes() const { return m_notes; }
    bool checking() const { return m_checking; }
    QString lastMessage() const { return m_lastMessage; }
    bool installing() const { return m_installing; }
    double progress() const { return m_progress; }
    bool updateAvailable() const { return m_latestVersion && m_downloadURL; }

    // Asks the feed; `userInitiated` also reports "nothing new" and failures in lastMessage.
    // `done` runs when the check has ended.
    void check(bool userInitiated, std::function<void()> done = {});
    // Downloads and installs downloadURL, then restarts into it; on failure opens the download.
    void install();
    // A download fraction: progress and the "Downloading … n%" line.
    void setProgress(double fraction);

    // The feed's build rule: optional sign, decimal digits, within 64 bits; 0 otherwise.
    static qint64 parseBuild(const QString &text);
    // A download address the updater accepts (and would open): https, or http to loopback.
    static bool acceptableURL(const QUrl &url);
    // The install folder of a program file: the folder above its bin/; empty when it is not in one.
    static QString bundleOf(const QString &program);
    // After a crash or a power cut during an install: puts a former tree that is the only copy back
    // at `bundle`, and removes the other staging folders beside it that no install is using.
    static void tidy(const QString &bundle);

signals:
    void latestVersionChanged();
    void downloadURLChanged();
    void notesChanged();
    void checkingChanged();
    void lastMessageChanged();
    void installingChanged();
    void progressChanged();
    void changed();

private:
    struct Unpacked;
    void setLatest(const std::optional<QString> &version, const std::optional<QUrl> &url);
    void setNotes(const QString &notes);
    void setChecking(bool on);
    void setLastMessage(const QString &message);
    void setInstalling(bool on);
    void setProgressValue(double value);

    void finishCheck(QNetworkReply *reply, bool userInitiated);
    std::optional<QString> runningBundleProblem() const;
    void download(const QUrl &url);
    void downloaded();
    void unpacked(const Unpacked &result);
    void swapAndRestart(qint64 build);
    // `unverified`: the download failed the archive, identity or signature checks, so it is never
    // offered to the user.
    void fail(const QString &error, bool unverified = false);
    void abortDownload(const QString &why);
    void stopDownload();
    void removeStaging();

    Services m_services;
    Options m_options;
    std::optional<QString> m_latestVersion;
    std::optional<QUrl> m_downloadURL;
    QString m_notes;
    bool m_checking = false;
    QString m_lastMessage;
    bool m_installing = false;
    double m_progress = 0;

    // The install under way.
    QUrl m_installURL;
    QString m_staging;
    FileLock m_stagingLock; // tells tidy() that this staging folder is in use
    QPointer<QNetworkReply> m_reply;
    QTimer *m_idle;
    QTimer *m_deadline;
    QFile *m_file = nullptr;
    QString m_downloadError;
};

} // namespace pevrix
