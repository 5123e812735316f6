// The program as `make run` starts it, driven only from outside: a second start hands over its
// link or brings the panel back, a relaunched start waits for the old one, SIGTERM ends a live
// session on disk, and the development service goes with the program.
#include "TempHome.h"
#include "X11Desktop.h"
#include "platform/Ewmh.h"
#include "platform/TextRecognizer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <csignal>

using namespace pevrix;
using namespace pevrix::test;

namespace {

QString secret(const QStringList &attributes) {
    QProcess p;
    p.start("secret-tool", QStringList{"lookup"} + attributes);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool storeSecret(const QStringList &attributes, const QByteArray &value) {
    QProcess p;
    p.start("secret-tool", QStringList{"store", "--label", "other profile"} + attributes);
    p.write(value);
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// One private profile started through scripts/run-dev.
class RunDev {
public:
    explicit RunDev(const QString &profile)
        : m_profile(profile) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BUILD", PEVRIX_BUILD_DIR);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(PEVRIX_SOURCE_DIR);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(PEVRIX_SOURCE_DIR) + "/scripts/run-dev", {profile});
    }
    ~RunDev() {
        if (m_process.state() == QProcess::NotRunning) return;
        for (qint64 pid : pids())
            ::kill(pid_t(pid), SIGTERM);
        m_process.waitForFinished(15000);
    }
    QString output() { return m_out += QString::fromUtf8(m_process.readAll()); }
    QString base() {
        output();
        const qsizetype at = m_out.indexOf("against ");
        return at < 0 ? QString() : m_out.mid(at + 8).section(' ', 0, 0);
    }
    QProcessEnvironment profileEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"config", "data", "state", "cache"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QString(name).toUpper()), m_profile + "/" + name);
        return env;
    }
    // Pevrix processes with a viewable panel (a 621 px wide window of another process).
    static QList<qint64> pids() {
        QList<qint64> found;
        for (Ewmh::WindowId w : Ewmh::clientStacking()) {
            const auto pid = Ewmh::processOf(w);
            const auto rect = Ewmh::clientGeometry(w);
            if (pid && *pid != QCoreApplication::applicationPid() && rect && rect->width() == 621 &&
                Ewmh::isViewable(w))
                found.append(*pid);
        }
        return found;
    }
    QProcess &process() { return m_process; }
    QString profile() const { return m_profile; }

private:
    QString m_profile;
    QProcess m_process;
    QString m_out;
};

int runPevrix(const QProcessEnvironment &env, const QStringList &args) {
    return runProgram(PEVRIX_PROGRAM, args, 20000, env);
}

bool serviceAnswers(const QString &base) {
    const QUrl url(base);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(2000);
}

class ShellProcess : public TempHomeTest {};

} // namespace

TEST_F(ShellProcess, RunDevSignsInAndLaterStartsHandOver) {
    // Another profile's sign-in in the keyring.
    const QString other = home.root() + "/other-config";
    ASSERT_TRUE(storeSecret({"account", "token", "profile", other}, "other-token"));

    RunDev run(home.root() + "/run-home");
    ASSERT_TRUE(waitFor([&] { return RunDev::pids().size() == 1; }, 30000)) << run.output().toStdString();
    const qint64 pid = RunDev::pids().first();
    const QString base = run.base();
    ASSERT_FALSE(base.isEmpty());
    EXPECT_TRUE(serviceAnswers(base));
    // The development token moved into this profile's keyring item; the other profile's is untouched.
    EXPECT_TRUE(waitFor(
        [&] {
            return secret({"account", "token", "profile", run.profile() + "/config"}) == "dev-token";
        },
        15000));
    EXPECT_EQ(secret({"account", "token", "profile", other}), "other-token");
    const auto mode = QFile::permissions(run.profile());
    EXPECT_FALSE(mode & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther));

    // A link goes to the running one, which stays.
    EXPECT_EQ(runPevrix(run.profileEnvironment(), {"pevrix://auth?code=abc&state=nope"}), 0);
    EXPECT_EQ(RunDev::pids(), QList<qint64>{pid});
    // A bare start brings the hidden panel back.
    ASSERT_TRUE(xdotool({"key", "super+backslash"}));
    ASSERT_TRUE(waitFor([&] { return RunDev::pids().isEmpty(); }));
    EXPECT_EQ(runPevrix(run.profileEnvironment(), {}), 0);
    EXPECT_TRUE(waitFor([&] { return RunDev::pids() == QList<qint64>{pid}; }));

    // A relaunched start waits for the old process, then runs in its place.
    QProcess relaunched;
    relaunched.setProcessEnvironment(run.profileEnvironment());
    relaunched.start(PEVRIX_PROGRAM, {"--relaunched"});
    ASSERT_TRUE(relaunched.waitForStarted());
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(run.process().waitForFinished(20000));
    EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
    EXPECT_FALSE(serviceAnswers(base)) << "the service is stopped with the program";
    EXPECT_TRUE(waitFor([&] { return RunDev::pids() == QList<qint64>{relaunched.processId()}; }, 20000));
    ::kill(pid_t(relaunched.processId()), SIGTERM);
    EXPECT_TRUE(relaunched.waitForFinished(15000));
    EXPECT_EQ(relaunched.exitCode(), 0);
}

TEST_F(ShellProcess, SigtermDuringASessionKeepsTheSession) {
    RunDev run(home.root() + "/run-home");
    ASSERT_TRUE(waitFor([&] { return RunDev::pids().size() == 1; }, 30000)) << run.output().toStdString();
    const qint64 pid = RunDev::pids().first();
    ASSERT_TRUE(xdotool({"key", "super+shift+backslash"})); // listen
    // A question typed into the panel and asked.
    Ewmh::WindowId panel = 0;
    for (Ewmh::WindowId w : Ewmh::clientStacking())
        if (Ewmh::processOf(w) == pid && Ewmh::isViewable(w)) panel = w;
    ASSERT_NE(panel, 0u);
    const QRect rect = *Ewmh::clientGeometry(panel);
    // The panel takes the keyboard once clicked (a click while it is still being mapped is lost):
    // type when it has it.
    ASSERT_TRUE(waitFor(
        [&] {
            return xdotool({"mousemove", QString::number(rect.x() + 100), QString::number(rect.y() + 25),
                            "click", "1"}) &&
                   waitFor([&] { return Ewmh::activeWindow() == panel; }, 500);
        },
        [&] {
            return QString("panel 0x%1 %2; active window 0x%3")
                .arg(QString::number(panel, 16), Ewmh::isViewable(panel) ? "viewable" : "not viewable",
                     QString::number(Ewmh::activeWindow().value_or(0), 16));
        },
        20000));
    ASSERT_TRUE(xdotool({"type", "--delay", "5", "What is red?"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    // The answer is done and checked (read off the screen), so the question is in the session.
    TextRecognizer reader(1);
    const auto panelText = [&] {
        QImage shot = QGuiApplication::primaryScreen()->grabWindow(WId(panel)).toImage();
        shot.invertPixels();
        QString text;
        for (const RecognizedLine &line : reader.recognizeWhole(shot.scaled(shot.size() * 2)))
            text += line.text + ' ';
        return text;
    };
    // An answer and its check under the sanitizers on a busy machine: a minute is not too long.
    QString read;
    EXPECT_TRUE(waitFor([&] { return (read = panelText()).contains("checked"); }, 90000))
        << read.toStdString();
    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(run.process().waitForFinished(20000));
    EXPECT_EQ(run.process().exitCode(), 0);
    const QStringList files =
        QDir(run.profile() + "/data/Pevrix/sessions").entryList({"*.json"}, QDir::Files);
    QFile log(run.profile() + "/state/Pevrix/Pevrix.log");
    log.open(QIODevice::ReadOnly);
    ASSERT_EQ(files.size(), 1) << run.output().toStdString() << log.readAll().toStdString();
    QFile file(run.profile() + "/data/Pevrix/sessions/" + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("What is red?"));
}
