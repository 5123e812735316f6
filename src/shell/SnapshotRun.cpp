/*
 * Draws every snapshot picture into a folder without touching the user's profile. main() points
 * the environment at a scratch folder, creates the application and calls run(), which builds the
 * services once and takes each view through draw() and write(). As no exec() loop runs, settle()
 * is what delivers events, including the signals that stop the run. A failed picture is reported
 * and turns the exit code to 1, but the remaining ones are still drawn.
 */
#include "SnapshotRun.h"

#include "AppServices.h"
#include "SignalPipe.h"
#include "SnapshotDemo.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "capture/AreaPicker.h"
#include "capture/CalendarService.h"
#include "capture/MicTester.h"
#include "capture/SystemAccess.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/SignInView.h"
#include "onboarding/WelcomeSignIn.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/SecretStore.h"
#include "platform/TextRecognizer.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "settings_window/SettingsModel.h"
#include "settings_window/SettingsPage.h"
#include "settings_window/SettingsRootView.h"
#include "store/HotKeyBinding.h"
#include "store/Log.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Instant.h"
#include "viewkit/Modals.h"
#include "viewkit/Snapshot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtMath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pevrix::Snapshot {

namespace {

// The longest wait for one settling, not a fixed delay: a predicate that comes true ends it
// sooner.
constexpr qint64 kSettleMs = 600;
// The height given to an overlay while it is measured, and the one used for its picture if it
// never reports any.
constexpr int kMeasureHeight = 900, kUnmeasuredHeight = 300;

// Also carries progress lines, not only errors. Standard output stays unused.
void complain(const QString &line) {
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

// A window's picture is settled after two passes once the sound server's inputs are known.
std::function<bool()> windowSettled(const SystemAccess &access) {
    // Each call starts a new count, so every draw needs its own predicate. While the probe is
    // still running, the picture waits for it, at most until the settling limit.
    return [passes = 0, &access]() mutable { return ++passes >= 2 && !access.probing(); };
}

} // namespace

// Must match the names run() writes, though not their order. The settings pages are spelled out
// here, while run() takes them from SettingsPages::rawValue, so a new or renamed page needs a
// change in both places.
QStringList names() {
    QStringList list{"1-idle",       "2-listening", "3-chat",  "4-transcript",
                     "4b-long-chat", "5-history",   "6-notes", "0-signin"};
    for (int step = 0; step < OnboardingModel::stepCount; ++step)
        list.append(QStringLiteral("8-onboarding-%1").arg(step));
    for (const char *page : {"about", "shortcuts", "modes", "calendar", "ai", "general"})
        list.append(QStringLiteral("7-settings-") + QLatin1String(page));
    return list;
}

// Runs at least one pass, since the time is checked only at the end. Without a predicate it uses
// the full 600 ms.
void settle(const std::function<bool()> &settled) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents() leaves out deleteLater() requests when no event loop is running, so they
        // are sent explicitly; otherwise replaced child widgets would stay in the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (settled && settled()) return;
    } while (clock.elapsed() < kSettleMs);
}

QImage draw(QWidget *widget, QSize size, const std::function<bool()> &settled) {
    Snapshot::render(widget, size); // shows it without a window on any screen
    settle(settled);
    // The first render sets off layout and queued work; only this second one shows their result.
    return Snapshot::render(widget, size);
}

// The overlay decides its own height, so it is measured before it is drawn. Two views are built
// and thrown away at a height of 900 and a third is drawn at the height reported last. All three
// share one layout, so what a view leaves in it reaches the next.
QImage shot(const OverlayMaker &make) {
    OverlayLayout layout;
    qreal height = kUnmeasuredHeight;
    std::optional<qreal> reported;
    // Settled once a pass reports the same height as the pass before it.
    const auto repeats = [&reported] {
        // Example: a view reporting 412 gives false on the first pass, as `before` is still empty,
        // and true on the second. Without any report it stays false, and settling runs to its
        // limit.
        return [&reported, before = std::optional<qreal>(), passes = 0]() mutable {
            const bool same = ++passes > 1 && reported && before == reported;
            before = reported;
            return same;
        };
    };
    for (int pass = 0; pass < 2; ++pass) {
        reported.reset();
        std::unique_ptr<QWidget> view(make(layout, [&](qreal h) {
            reported = h;
            height = h;
        }));
        draw(view.get(), QSize(OverlayView::width, kMeasureHeight), repeats());
    }
    reported.reset();
    // This view no longer changes `height`; its reports only tell when it has settled.
    std::unique_ptr<QWidget> view(make(layout, [&](qreal h) { reported = h; }));
    // Rounded up so that a fractional height does not cut off the last row: 412.3 gives 413.
    return draw(view.get(), QSize(OverlayView::width, qCeil(height)), repeats());
}

bool write(const QImage &image, const QString &folder, const QString &name) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        complain(QStringLiteral("snapshot: could not draw %1").arg(path));
        return false;
    }
    if (!Snapshot::save(onBackdrop(image, Demo::backdrop()), path)) {
        complain(QStringLiteral("snapshot: could not write %1").arg(path));
        return false;
    }
    return true;
}

int run(const QString &folder, const Paths &paths) {
    Instant::setEnabled(true); // animations and timed steps stand at rest
    // The program's services in the isolated environment: default preferences, a signed-out
    // account whose secrets stay in memory and whose links open nowhere, no calendar (so no
    // reminder), and nothing asked of the service.
    MemorySecretStore secrets;
    RecordingUrlOpener opener;
    // Declared after the secrets and the opener it is given, so it is destroyed before them.
    AppServices services(paths, secrets, opener);
    services.access.probe(); // the audio card and permissions list the sound server's inputs
    const QDateTime now = QDateTime::currentDateTime();
    bool ok = true;

    const HotKeyBindings bindings = HotKeyBinding::load(services.prefs);
    const auto overlay = [&](AssistantModel &model) {
        return shot([&](OverlayLayout &layout, std::function<void(qreal)> onHeight) {
            auto *view = new OverlayView(model, layout, services.sessions, services.calendar,
                                         services.desktop(), std::move(onHeight));
            view->setBindings(bindings);
            return view;
        });
    };

    // Kept in one list because every call makes new ids: the notes state and the store must refer
    // to the same session.
    const QList<MeetingSession> samples = Demo::sampleSessions(now);
    const QList<Demo::OverlayState> states =
        Demo::overlayStates(now, Demo::screenshotJpeg(), samples.first().id);
    for (const Demo::OverlayState &state : states) {
        // The history and the notes list the sample sessions, kept in memory only.
        if (state.name == QLatin1String("4b-long-chat")) services.sessions.setSessions(samples);
        // A new model for each state keeps one picture's chat or screen out of the next. The views
        // made in shot() are gone before it is.
        AssistantModel model(services.model());
        model.setDemoState(state.state);
        // &= always evaluates its right side, so a failure does not skip the pictures that follow,
        // as && would.
        ok &= write(overlay(model), folder, state.name);
    }

    {
        SignInView view(services.account, services.api, services.opener);
        ok &= write(draw(&view, QSize(SignInView::defaultWidth, SignInView::defaultHeight),
                         windowSettled(services.access)),
                    folder, QStringLiteral("0-signin"));
    }

    OnboardingModel onboarding(services.prefs, services.access, services.clock);
    for (int raw = 0; raw < OnboardingModel::stepCount; ++raw) {
        // The dereference relies on stepFromRaw giving a step for every number below stepCount.
        onboarding.setStep(*OnboardingModel::stepFromRaw(raw));
        OnboardingView view(onboarding, HotKeyBinding::load(services.prefs), services.account, services.api);
        ok &= write(draw(&view, QSize(OnboardingView::windowWidth, OnboardingView::windowHeight),
                         windowSettled(services.access)),
                    folder, QStringLiteral("8-onboarding-%1").arg(raw));
    }
    // No onboarding picture follows, so the model need not poll during the settings pages.
    onboarding.stopPolling();

    SettingsModel settings(services.settings());
    const auto factories =
        SettingsRootView::standardFactories(services.modes, services.sessions, *services.modals);
    for (SettingsPage page : {SettingsPage::About, SettingsPage::Shortcuts, SettingsPage::Modes,
                              SettingsPage::Calendar, SettingsPage::Ai, SettingsPage::General}) {
        const QString name = SettingsPages::rawValue(page);
        // A progress line on standard error, not a failure.
        complain(QStringLiteral("page ") + name);
        // Set before the view is built, so the view opens on this page and no page change has to
        // be drawn.
        settings.setPage(page);
        SettingsRootView view(settings, services.account, factories);
        ok &= write(draw(&view, QSize(SettingsRootView::defaultWidth, SettingsRootView::defaultHeight),
                         windowSettled(services.access)),
                    folder, QStringLiteral("7-settings-") + name);
    }
    // The views' queued work ends before their models go.
    settle([passes = 0]() mutable { return ++passes >= 2; });
    return ok ? 0 : 1;
}

// Must run before anything reads these variables. For the home /tmp/x, XDG_DATA_HOME becomes
// /tmp/x/.local/share, and the folder is created.
void useProfileAt(const QString &home) {
    qputenv("HOME", QFile::encodeName(home));
    const std::pair<const char *, const char *> folders[] = {
        {"CONFIG", ".config"}, {"DATA", ".local/share"}, {"STATE", ".local/state"}, {"CACHE", ".cache"}};
    for (const auto &[name, path] : folders) {
        const QString dir = home + u'/' + QLatin1String(path);
        QDir().mkpath(dir);
        qputenv(QByteArray("XDG_") + name + "_HOME", QFile::encodeName(dir));
    }
}

// Returns 2 when the target is not a folder, 1 when there is no scratch folder or a picture
// failed, and 0 when all were written.
int main(int argc, char **argv, const QString &folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) {
        complain(QStringLiteral("snapshot: %1 is not a folder").arg(folder));
        return 2;
    }
    const QString target = info.absoluteFilePath();

    // Before any store exists: the run sees default preferences and no saved state of the user.
    QTemporaryDir scratch;
    // Without this stop, the profile paths below would be built from an empty folder name.
    if (!scratch.isValid()) {
        complain(QStringLiteral("snapshot: no temporary folder: %1").arg(scratch.errorString()));
        return 1;
    }
    useProfileAt(scratch.path());
    // The sound library keeps its files in the runtime folder: the user's own stays untouched.
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    // Only the owner gets access, as the XDG rules require of a runtime folder.
    QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtime + QStringLiteral("/pulse")));
    const Paths paths = Paths::inHome(scratch.path(), runtime);
    Log::setFile(paths.logFile());
    // No display is needed, and the pictures come out at one pixel per point.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // Qt reads the platform name here, so the environment has to be complete by now. The scratch
    // folder is declared earlier and therefore removed after the application is gone.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pevrix"));
    // Stopped with Ctrl+C or kill, the run still takes its scratch profile with it.
    SignalPipe stop([&scratch](int signal) {
        // _Exit runs no destructors, so the folder has to be removed by hand first. The exit code
        // follows the shell's custom: SIGINT (2) gives 130, SIGTERM (15) gives 143.
        scratch.remove();
        std::_Exit(128 + signal);
    });
    return run(target, paths);
}

} // namespace pevrix::Snapshot
