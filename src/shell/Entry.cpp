#include "Entry.h"

#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "platform/SessionKind.h"
#include "platform/SingleInstance.h"
#include "platform/SystemLog.h"
#include "shell/AppDelegate.h"
#include "shell/AppRelaunch.h"
#include "shell/AppServices.h"
#include "shell/ShellWindows.h"
#include "shell/SignalPipe.h"
#include "shell/SnapshotRun.h"
#include "store/Log.h"
#include "store/MeetingSession.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSessionManager>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace pevrix::Entry {

namespace {

// Qt ends the process with exit() when the X connection breaks (a logout without a session
// manager, a killed client): no event loop returns, but the objects are all still alive.
std::function<void()> &exitSave() {
    static std::function<void()> save;
    return save;
}

} // namespace

Arguments parse(const QStringList &arguments) {
    Arguments a;
    const qsizetype at = arguments.indexOf(QStringLiteral("--snapshot"));
    if (at >= 1 && at + 1 < arguments.size()) a.snapshot = arguments.at(at + 1);
    a.relaunched = arguments.mid(1).contains(QStringLiteral("--relaunched"));
    a.updateNow = arguments.mid(1).contains(QStringLiteral("--update-now"));
    a.message = QByteArrayLiteral("reopen");
    for (const QString &arg : arguments.mid(1)) {
        if (!arg.startsWith(QLatin1String("pevrix:"))) continue;
        a.message = arg.toUtf8();
        a.hasLink = true;
        break;
    }
    return a;
}

QString instanceName(const QString &configHome) {
    const QByteArray key = QDir::cleanPath(QDir(configHome).absolutePath()).toUtf8();
    return QStringLiteral("app.pevrix.overlay-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

namespace {

void tellAboutWayland(Notifier &notifier) {
    const SessionKind kind = sessionKind();
    if (kind != SessionKind::Wayland && kind != SessionKind::XWayland) return;
    const QString text =
        QStringLiteral("Global hot keys and screenshots of other windows need an X11 session.");
    Log::write(QStringLiteral("wayland session: no global hot keys or screenshots of other windows"));
    Notifier::Request request;
    request.identifier = QStringLiteral("x11-needed");
    request.title = QStringLiteral("Pevrix");
    request.body = text;
    notifier.add(request, QDateTime::currentDateTime());
}

} // namespace

int run(int argc, char **argv) {
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    const Arguments args = parse(raw);
    // Pictures of every screen: no single instance, migration or delegate, so it runs beside a
    // running Pevrix and without a display.
    if (args.snapshot) return Snapshot::main(argc, argv, *args.snapshot);
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pevrix"));
    QApplication::setQuitOnLastWindowClosed(false);
    AppRelaunch::rememberProgram();

    // The one reading of the profile's folders: everything below is handed these.
    const Paths paths = Paths::fromEnvironment();
    Log::setFile(paths.logFile());
    SingleInstance instance(paths, instanceName(paths.configHome()));
    SingleInstance::Role role = SingleInstance::Role::Failed;
    if (args.relaunched) {
        // The old process may still be ending: wait for its place, then start as usual.
        const QDeadlineTimer deadline(10'000);
        for (;;) {
            role = instance.start({});
            if (role == SingleInstance::Role::Primary || deadline.hasExpired()) break;
            QThread::msleep(200);
        }
    }
    if (role != SingleInstance::Role::Primary) role = instance.start(args.message);
    if (role == SingleInstance::Role::Forwarded) return 0;
    if (role == SingleInstance::Role::Busy) {
        // Two processes on one profile would write over each other's state.
        SystemLog::write(QStringLiteral("Pevrix already runs on this profile and did not answer"));
        std::fprintf(stderr, "pevrix: Pevrix is already running on this profile but didn't answer.\n");
        return 1;
    }
    if (role == SingleInstance::Role::Elsewhere) {
        SystemLog::write(
            QStringLiteral("Pevrix already runs on this profile from another login and did not answer"));
        std::fprintf(stderr, "pevrix: Pevrix is already running on this profile from another login (another "
                             "runtime folder) and didn't answer; a second one would write over its files.\n");
        return 1;
    }
    if (role == SingleInstance::Role::Failed) {
        SystemLog::write(QStringLiteral("could not reach or become the running instance"));
        if (args.hasLink) {
            std::fprintf(stderr, "pevrix: could not hand the link to the running Pevrix.\n");
            return 1;
        }
    }

    AppServices root(paths);
    ShellWindows windows(root, *root.updater);
    AppDelegate::Services services{root.model(),   root.prefs, root.account,
                                   &root.calendar, root.clock, &root.notifier};
    AppDelegate shell(services, windows.seams());
    windows.connect(shell);
    // The one way out, however the process ends: capture stops and the live meeting is kept first
    // (a logout may not wait for more), then the work off the GUI thread is cancelled and waited
    // for, then the log is flushed. The services go after it, in the reverse order of their making.
    std::function<void()> shutDown = [&shell, &root, done = false]() mutable {
        if (std::exchange(done, true)) return;
        shell.aboutToQuit();
        root.stopBackgroundWork();
        Log::flush();
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, [&shutDown] { shutDown(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &shell,
                     [&shell](QSessionManager &) { shell.model().saveSessionsNow(); });
    exitSave() = [&shutDown] { shutDown(); };
    // exit() tears down Qt's lazily made globals in the reverse order of their making: what
    // writing a record needs (dates as text, JSON) is made now, so it outlives the handler.
    MeetingSession probe;
    probe.startedAt = QDateTime::currentDateTimeUtc();
    probe.endedAt = probe.startedAt;
    (void)QJsonDocument(probe.toJson()).toJson();
    std::atexit([] {
        if (auto save = std::exchange(exitSave(), nullptr)) save();
    });
    const auto noExitSave = qScopeGuard([] { exitSave() = nullptr; });
    SignalPipe stopSignals([&shell](int) { shell.quit(); });
    instance.onMessage = [&shell](const QByteArray &message) { shell.handleMessage(message); };

    shell.launch();
    windows.startUpdateChecks(args.updateNow);
    tellAboutWayland(root.notifier);
    if (args.hasLink) shell.handleMessage(args.message);
    const int status = app.exec();
    shutDown();
    return status;
}

} // namespace pevrix::Entry
