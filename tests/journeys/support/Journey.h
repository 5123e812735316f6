#pragma once

#include "RunProgram.h"

// The program as a user meets it: `pevrix` started by scripts/run-dev in a private profile against
// the development service, driven only from outside (xdotool, sound into the sinks, a second
// `pevrix`, signals) and judged by what its windows show (grabbed and read with the program's own
// text recogniser) and by what the service recorded.
#include "WaitFor.h"
#include "platform/Ewmh.h"
#include "platform/TextRecognizer.h"
#include "store/HotKeyAction.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace pevrix::test {

// How long a journey waits for the program by default: long enough for a small, busy machine (a
// wait that is met returns at once).
constexpr int kJourneyWaitMs = 60000;

bool xdo(const QStringList &args);

// A window of another program showing known lines of text, until destroyed.
class TextWindow {
public:
    TextWindow(const QStringList &lines, QRect geometry);
    ~TextWindow();
    bool shows() const { return m_id != 0; }

private:
    QProcess m_process;
    quint64 m_id = 0;
};

// One window of the program.
struct AppWindow {
    Ewmh::WindowId id = 0;
    QRect rect;
    QString title;
};

class Journey : public ::testing::Test {
protected:
    static constexpr int kWaitMs = kJourneyWaitMs;
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = kWaitMs) {
        return pevrix::test::waitFor(condition, timeoutMs);
    }

    void SetUp() override;
    void TearDown() override;

    // Starts the program as `make run` does (signed in and set up, or signed out: a first start)
    // and waits until the development service answers.
    void start(bool signedOut = false);
    // Runs the program (and the service) with its clocks going `rate` times as fast, through the
    // system's time-faking library: a time-out of minutes passes in seconds. False when the library
    // is missing.
    bool speedUpClocks(int rate);
    // SIGTERM to the program; true when it (and run-dev with it) ended within `timeoutMs`.
    bool terminate(int timeoutMs = 5000);
    bool running() const { return m_run && m_run->state() != QProcess::NotRunning; }

    QString profile() const { return m_profile; }
    // Where the profile's browser keeps the exit status of the Pevrix it handed the link to.
    QString browserStatusFile() const { return m_dir.path() + "/browser-status"; }
    QString appFolder() const { return m_profile + "/data/Pevrix"; }
    QString preferencesFile() const { return m_profile + "/config/Pevrix/preferences.json"; }
    QProcessEnvironment profileEnvironment() const;
    QString base() const { return m_base; }
    qint64 pevrixPid() const;
    qint64 servicePid() const;

    // The program's viewable windows, bottom to top.
    QList<AppWindow> windows() const;
    // The overlay panel when it shows (its width is fixed), else an empty window.
    AppWindow panel() const;
    // Waits for a viewable window whose title contains `title` (any, when empty) and that is not
    // the panel; an empty window when none came.
    AppWindow waitForWindow(const QString &title, int timeoutMs = kWaitMs) const;

    // The text a user reads on the window now (grabbed off the screen; kept for the failure report).
    // The recogniser's passes stop early once `enough` holds for what they read so far; `placed`
    // keeps to the passes that tell where each line is.
    QString read(const AppWindow &window, const std::function<bool(const QString &)> &enough = {},
                 bool placed = false);
    QString readPanel() { return read(panel()); }
    // Waits until the panel (or `window`) shows every text of `texts`; the last reading stays in
    // lastReading(). The screen is read a few times a second, not back to back, so the reading
    // leaves the program the machine's time.
    bool waitForPanelText(const QStringList &texts, int timeoutMs = kWaitMs);
    bool waitForText(const AppWindow &window, const QStringList &texts, int timeoutMs = kWaitMs);
    // Where a line holding `text` shows in the window, in its own coordinates (the line's centre);
    // read again for up to `timeoutMs`, since a reading now and then leaves a line out.
    std::optional<QPoint> locate(const AppWindow &window, const QString &text, int timeoutMs = 20000);
    // The same for the topmost window that is not the panel (sign-in, setup, settings).
    bool waitForWindowText(const QStringList &texts, int timeoutMs = kWaitMs);
    QString lastReading() const { return m_lastReading; }

    // Presses the hot key the stored bindings give `action`.
    bool pressHotKey(HotKeyAction action);
    QString hotKeyName(HotKeyAction action) const;
    // Clicks at a point of a window, in its own coordinates.
    bool click(const AppWindow &window, QPoint at);
    bool type(const QString &text);
    bool key(const QString &keys);
    // Clicks into the panel's question field, types the question and asks it with Return.
    bool askTyped(const QString &question);

    // Speaks `text` into a sound server sink ("micfeed" feeds the microphone, "spk" is the
    // speakers) and returns when it has been played.
    bool speak(const QString &sink, const QString &text);

    // The development service's record, one object per request, in order of arrival.
    QList<QJsonObject> requests(const QString &path = {}) const;
    bool waitForRequests(const QString &path, int count, int timeoutMs = kWaitMs) const;
    // Tells the service how to answer the next question ("slow", "stall", "normal").
    bool nextAnswer(const QString &mode) const;
    // Stops the service (it no longer listens) and starts it again on the same address.
    void stopService();
    void restartService();

    // The saved sessions in the profile, newest file last.
    QList<QJsonObject> sessions() const;
    // The texts of the newest saved session's lines, as its file holds them.
    QStringList firstSessionLines() const;
    QString log() const;

    // What a failure leaves for reading: the screen, the last windows read, the program's log
    // and the service's record.
    void keepEvidence();

private:
    QTemporaryDir m_dir;
    QString m_profile;
    QString m_base;
    std::unique_ptr<QProcess> m_run;
    std::unique_ptr<QProcess> m_service; // a service started again by the test
    QString m_runOutput;
    QProcessEnvironment m_extraEnvironment;
    // Whether a window shows every text of `texts`, read at most every so often (false between).
    bool shows(const AppWindow &window, const QStringList &texts);

    std::unique_ptr<TextRecognizer> m_reader;
    QElapsedTimer m_sinceReading;
    QImage m_lastGrab, m_lastPage;
    QString m_lastReading;
    QList<RecognizedLine> m_lastLines;
    // Where the last reading has a line holding `text`, in the window's coordinates.
    std::optional<QPoint> placeInReading(const QString &text);
};

} // namespace pevrix::test
