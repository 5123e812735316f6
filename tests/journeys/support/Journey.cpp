#include "Journey.h"

#include "HotKeyNames.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <csignal>

namespace pevrix::test {

namespace {

// The overlay panel's fixed width.
constexpr int kPanelWidth = 621;
// The least time between two readings of the screen.
constexpr qint64 kReadingPauseMs = 250;

// A file that cannot be opened reads as empty, so callers treat missing and empty alike. children
// relies on this for a process that ends between the listing of /proc and the reading of its stat.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Process ids whose parent is `parent`, with their command names.
QList<QPair<qint64, QString>> children(qint64 parent) {
    QList<QPair<qint64, QString>> found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        const QByteArray stat = readFile("/proc/" + entry + "/stat");
        // "pid (comm) state ppid …": the name may hold spaces, so split after its closing bracket.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        // Skipping two characters passes the bracket and the space after it: "12 (a b) S 7 1"
        // leaves "S 7 1", so rest[0] is the state and rest[1] the parent, here 7.
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent)
            found.append({pid, QString::fromUtf8(stat.mid(open + 1, close - open - 1))});
    }
    return found;
}

// Tells only that something accepts connections on the address; no request is sent, so the
// service's record stays as it was. Blocks for up to a second.
bool answers(const QString &base) {
    const QUrl url(base);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(1000);
}

// Lower case, single spaces: the recogniser's line breaks and spacing are not what is judged.
QString plain(const QString &text) {
    return text.simplified().toLower();
}

// Light, often grey or coloured, text on a dark window reads best turned over, stretched to full
// contrast and enlarged.
QImage forReading(const QImage &shot) {
    // A pixel's brightest channel: coloured text (a red error) stands out as much as white does.
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    QImage grey(rgb.size(), QImage::Format_Grayscale8);
    // Rows are reached through scanLine since QImage pads each row to a multiple of four bytes.
    // The inversion turns white (255) into 0 and a dark window shade of 30 into 225, giving dark
    // text on a light page.
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = uchar(255 - std::max({qRed(in[x]), qGreen(in[x]), qBlue(in[x])}));
    }
    int histogram[256] = {};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    // The background is the most common shade; everything darker than it is ink.
    const int background = int(std::max_element(histogram, histogram + 256) - histogram);
    // Stops at the background at the latest, so an image with nothing darker than it gives a
    // difference of 0. The span is then raised to 1 to keep the division below valid.
    int darkest = 0;
    while (darkest < background && histogram[darkest] == 0)
        ++darkest;
    const int span = std::max(1, background - darkest);
    // With darkest 25 and background 225 the span is 200: shade 25 becomes 0, 125 becomes 127 and
    // 225 becomes 255. Shades lighter than the background would pass 255 and are clamped to it, so
    // they merge with the page.
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = uchar(std::clamp((row[x] - darkest) * 255 / span, 0, 255));
    }
    // The factor of two is shared with placeInReading, which halves the positions it finds; change
    // both together.
    return grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

bool xdo(const QStringList &args) {
    return runProgram("xdotool", args, 10000) == 0;
}

// The helper reports its window on its first output line: "ready 4194305" gives the id 4194305.
// Without such a line m_id stays 0 and shows() is false, so a test should check shows() before
// relying on the window.
TextWindow::TextWindow(const QStringList &lines, QRect geometry) {
    m_process.start(PEVRIX_CAPTURE_HELPER, {QString::number(geometry.x()), QString::number(geometry.y()),
                                            QString::number(geometry.width()),
                                            QString::number(geometry.height()), lines.join('|'), "26"});
    QByteArray out;
    waitFor(
        [&] {
            // Output may arrive in pieces, so it is gathered until a whole line is there. A helper
            // that has ended also stops the wait, which would otherwise last its full time.
            out += m_process.readAllStandardOutput();
            return out.contains('\n') || m_process.state() == QProcess::NotRunning;
        },
        kJourneyWaitMs);
    if (out.startsWith("ready ")) m_id = out.mid(6).trimmed().toULongLong();
}

// kill only sends the signal; waiting for the end keeps the QProcess from being destroyed while
// its program still runs.
TextWindow::~TextWindow() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

void Journey::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    m_profile = m_dir.path() + "/profile";
    ASSERT_TRUE(QDir().mkpath(m_profile));
    // The browser of this profile: it opens the sign-in page as a person would (the page answers
    // with the pevrix:// link) and hands the link to a second Pevrix, whose exit status it keeps.
    QFile browser(m_dir.path() + "/browser");
    ASSERT_TRUE(browser.open(QIODevice::WriteOnly));
    // curl does not follow the redirect but prints where it leads, which is the link. The status
    // file is written last, after the second program has ended, so its presence means the
    // hand-over is complete.
    browser.write("#!/bin/sh\n"
                  "link=$(curl -s -o /dev/null -w '%{redirect_url}' \"$1\")\n"
                  "echo \"$1\" >\"" +
                  m_dir.path().toUtf8() + "/browser-opened\"\n\"" PEVRIX_PROGRAM "\" \"$link\"\n" +
                  "echo $? >\"" + m_dir.path().toUtf8() + "/browser-status\"\n");
    // Closing writes out the buffered script. It must also come before the script is run, since
    // Linux refuses to execute a file that is still open for writing.
    browser.close();
    browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_reader = std::make_unique<TextRecognizer>(1);
}

// Evidence comes first because the screen, the window list and the remaining output need the
// program alive. The running() check also covers a test that never called start, where terminate
// would have no process to work on. A service from restartService is not run-dev's child and is
// ended here by itself.
void Journey::TearDown() {
    if (HasFailure()) keepEvidence();
    if (running()) terminate(15000);
    if (m_service) {
        m_service->terminate();
        m_service->waitForFinished(5000);
    }
}

void Journey::start(bool signedOut) {
    m_run = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BUILD", PEVRIX_BUILD_DIR);
    env.insert("PEVRIX_DEV_RECORD", m_dir.path() + "/requests.jsonl");
    env.insert("BROWSER", m_dir.path() + "/browser");
    // Inserted last, so these values win over the inherited ones and those set above. Whatever
    // fills m_extraEnvironment, such as speedUpClocks, must therefore be called before start.
    for (const QString &name : m_extraEnvironment.keys())
        env.insert(name, m_extraEnvironment.value(name));
    m_run->setProcessEnvironment(env);
    m_run->setWorkingDirectory(PEVRIX_SOURCE_DIR);
    m_run->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args;
    if (signedOut) args << "--signed-out";
    m_run->start(QStringLiteral(PEVRIX_SOURCE_DIR) + "/scripts/run-dev", args << m_profile);
    // The address is the word after "against ", whose eight characters are skipped. The wait also
    // ends when run-dev stops, so it can succeed without an address; the assertion after it tells
    // the two apart.
    ASSERT_TRUE(waitFor([&] {
        m_runOutput += QString::fromUtf8(m_run->readAll());
        const qsizetype at = m_runOutput.indexOf("against ");
        if (at >= 0) m_base = m_runOutput.mid(at + 8).section(' ', 0, 0);
        return !m_base.isEmpty() || m_run->state() == QProcess::NotRunning;
    })) << m_runOutput.toStdString();
    ASSERT_FALSE(m_base.isEmpty()) << m_runOutput.toStdString();
    // The address can be printed before the program itself exists, so its process is waited for
    // separately.
    ASSERT_TRUE(waitFor([&] { return pevrixPid() > 0; }));
}

bool Journey::speedUpClocks(int rate) {
    for (const char *library : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                                "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1"}) {
        if (!QFile::exists(library)) continue;
        m_extraEnvironment.insert("LD_PRELOAD", library);
        // A rate of 60 gives "+0 x60": no offset, and a minute of the program's time passes in one
        // real second.
        m_extraEnvironment.insert("FAKETIME", QStringLiteral("+0 x%1").arg(rate));
        m_extraEnvironment.insert("FAKETIME_NO_CACHE", "1");
        return true;
    }
    return false;
}

// The signal goes to the program, not to run-dev, which is expected to end once its child has.
// Needs an earlier start, as m_run is used unchecked.
bool Journey::terminate(int timeoutMs) {
    const qint64 pid = pevrixPid();
    // The check matters: kill with process id 0 would signal the test's own process group.
    if (pid > 0) ::kill(pid_t(pid), SIGTERM);
    const bool ended = m_run->waitForFinished(timeoutMs);
    m_runOutput += QString::fromUtf8(m_run->readAll());
    if (!ended) {
        // The id is looked up again because the program may have ended meanwhile while run-dev
        // lingers. The result stays false even when this kill succeeds, as the program did not end
        // in time by itself.
        if (const qint64 left = pevrixPid(); left > 0) ::kill(pid_t(left), SIGKILL);
        m_run->waitForFinished(5000);
    }
    return ended;
}

QProcessEnvironment Journey::profileEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // "config" becomes XDG_CONFIG_HOME pointing at the profile's config folder, and so on. A
    // program started with this environment shares the preferences and sessions that
    // preferencesFile() and appFolder() name.
    for (const char *name : {"config", "data", "state", "cache"})
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QString(name).toUpper()), m_profile + "/" + name);
    return env;
}

// Looks only at run-dev's direct children and returns 0 when there is none. The name must match in
// full, since the service's name begins with the same letters.
qint64 Journey::pevrixPid() const {
    if (!running()) return 0;
    for (const auto &[pid, name] : children(m_run->processId()))
        if (name == "pevrix") return pid;
    return 0;
}

// Once restartService has run, its process alone counts, and 0 means that it has stopped.
qint64 Journey::servicePid() const {
    if (m_service) return m_service->state() == QProcess::Running ? m_service->processId() : 0;
    if (!running()) return 0;
    // Linux keeps only the first 15 characters of a command name, so "pevrix-dev-service" shows as
    // "pevrix-dev-serv"; a prefix is compared for that reason.
    for (const auto &[pid, name] : children(m_run->processId()))
        if (name.startsWith("pevrix-dev")) return pid;
    return 0;
}

QList<AppWindow> Journey::windows() const {
    QList<AppWindow> found;
    const qint64 pid = pevrixPid();
    if (!pid) return found;
    // The order of clientStacking is kept, and waitForWindow and waitForWindowText rely on it to
    // end with the topmost match. A window without a geometry is left out.
    for (Ewmh::WindowId w : Ewmh::clientStacking()) {
        if (Ewmh::processOf(w) != pid || !Ewmh::isViewable(w)) continue;
        const auto rect = Ewmh::clientGeometry(w);
        if (!rect) continue;
        QProcess name;
        name.start("xdotool", {"getwindowname", QString::number(w)});
        name.waitForFinished(5000);
        found.append({w, *rect, QString::fromUtf8(name.readAllStandardOutput()).trimmed()});
    }
    return found;
}

// The width alone identifies the panel, so a program window that happens to be 621 wide would be
// taken for it.
AppWindow Journey::panel() const {
    for (const AppWindow &w : windows())
        if (w.rect.width() == kPanelWidth) return w;
    return {};
}

AppWindow Journey::waitForWindow(const QString &title, int timeoutMs) const {
    AppWindow found;
    waitFor(
        [&] {
            // There is no early exit: later matches replace earlier ones, so the topmost matching
            // window is returned.
            for (const AppWindow &w : windows())
                if (w.rect.width() != kPanelWidth && w.title.contains(title)) found = w;
            return found.id != 0;
        },
        timeoutMs);
    return found;
}

QString Journey::read(const AppWindow &window, const std::function<bool(const QString &)> &enough,
                      bool placed) {
    if (!window.id) return m_lastReading = QString();
    // Window 0 stands for the whole screen, and the rectangle is in screen coordinates. Anything
    // lying over the window is therefore grabbed and read too, as a user would see it.
    QImage shot =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, window.rect.x(), window.rect.y(), window.rect.width(), window.rect.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    m_lastGrab = shot;
    QString text;
    const QImage page = forReading(shot);
    m_lastPage = page;
    // The whole-page pass now and then takes a block of a sparse or patterned window for a picture;
    // the block-by-block pass then reads it. What either read counts.
    m_lastLines = m_reader->recognizeWhole(page);
    // Text adds up over the passes, so `enough` can be met by one word from the first and another
    // from the second. Without an `enough` this returns false and the later passes run as well.
    const auto add = [&](const QList<RecognizedLine> &lines) {
        for (const RecognizedLine &line : lines)
            text += line.text + '\n';
        return enough && enough(text);
    };
    if (add(m_lastLines)) return m_lastReading = text;
    const QList<RecognizedLine> blocks = m_reader->recognize(page);
    m_lastLines += blocks;
    // The command's plain output carries no positions, so a caller that wants to place text stops
    // here; m_lastLines then holds the lines of both passes.
    if (add(blocks) || placed) return m_lastReading = text;
    // The same engine's own command reads what the passes above now and then leave out.
    const QString file = m_dir.path() + "/reading.png";
    if (page.save(file)) {
        QProcess cli;
        cli.start("tesseract", {file, "stdout", "--psm", "11"}); // sparse text: a window, not a page
        if (cli.waitForFinished(20000)) {
            text += QString::fromUtf8(cli.readAllStandardOutput());
        } else {
            cli.kill(); // no reader left running beside the program
            cli.waitForFinished(5000);
        }
    }
    return m_lastReading = text;
}

// False can mean "too soon" as well as "not shown", so this is of use only inside a polling wait.
bool Journey::shows(const AppWindow &window, const QStringList &texts) {
    // Between readings the program has the machine to itself.
    if (m_sinceReading.isValid() && m_sinceReading.elapsed() < kReadingPauseMs) return false;
    const auto all = [&](const QString &reading) {
        const QString seen = plain(reading);
        for (const QString &t : texts)
            if (!seen.contains(plain(t))) return false;
        // A blank reading does not count as shown, even when `texts` is empty.
        return !seen.isEmpty();
    };
    // The same test serves twice: it lets read stop early, and it judges the full text once all
    // passes are done.
    const bool found = all(read(window, all));
    // Started after the reading, so the pause is counted from its end however long the recogniser
    // took.
    m_sinceReading.start();
    return found;
}

bool Journey::waitForText(const AppWindow &window, const QStringList &texts, int timeoutMs) {
    // Makes the first poll read at once instead of sitting out the pause left by an earlier wait.
    m_sinceReading.invalidate();
    // The panel is looked up at each poll, so it may open or move during the wait. A window passed
    // in keeps the rectangle it was found with.
    return waitFor([&] { return shows(window.id ? window : panel(), texts); }, timeoutMs);
}

// Works on the page kept by the last read and grabs nothing new, so the position is that of the
// text at that moment. The text must lie within one line; nullopt when it is not found.
std::optional<QPoint> Journey::placeInReading(const QString &text) {
    for (const RecognizedLine &line : std::as_const(m_lastLines))
        if (plain(line.text).contains(plain(text))) return line.box.center() / 2; // read enlarged
    // What only the engine's own command reads (a sparse bar now and then) is placed by its
    // words' boxes: the fewest neighbouring words of one line that hold the text.
    const QString file = m_dir.path() + "/placing.png";
    if (!m_lastPage.save(file)) return std::nullopt;
    QProcess cli;
    cli.start("tesseract", {file, "stdout", "--psm", "11", "tsv"});
    if (!cli.waitForFinished(20000)) {
        cli.kill();
        cli.waitForFinished(5000);
        return std::nullopt;
    }
    struct Word {
        QString text;
        QRect box;
    };
    QMap<QString, QList<Word>> lines; // by block, paragraph and line
    for (const QByteArray &row : cli.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = row.split('\t');
        // The tsv output has twelve columns, and level 5 marks a word. This drops the heading row
        // and the rows for pages, blocks, paragraphs and lines.
        if (f.size() < 12 || f[0] != "5" || f[11].trimmed().isEmpty()) continue;
        lines[QString("%1/%2/%3").arg(QString(f[2]), QString(f[3]), QString(f[4]))].append(
            {QString::fromUtf8(f[11]), QRect(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt())});
    }
    for (const QList<Word> &words : std::as_const(lines)) {
        // Shorter runs are tried first, so the box stays tight. For "sign in" among "Please Sign
        // in now", no single word matches, then the run of two from the second word does, and the
        // centre of those two boxes is returned.
        for (qsizetype length = 1; length <= words.size(); ++length) {
            for (qsizetype first = 0; first + length <= words.size(); ++first) {
                QStringList joined;
                QRect box;
                for (qsizetype i = first; i < first + length; ++i) {
                    joined << words[i].text;
                    box |= words[i].box;
                }
                if (plain(joined.join(' ')).contains(plain(text))) return box.center() / 2;
            }
        }
    }
    return std::nullopt;
}

std::optional<QPoint> Journey::locate(const AppWindow &window, const QString &text, int timeoutMs) {
    std::optional<QPoint> at;
    waitFor(
        [&] {
            read(
                window, [&](const QString &reading) { return plain(reading).contains(plain(text)); }, true);
            // Tried even when the reading missed the text, since the words' boxes may still place
            // it. That fallback can itself take up to 20 seconds, so a wait may overrun
            // `timeoutMs`.
            at = placeInReading(text);
            return at.has_value();
        },
        timeoutMs);
    return at;
}

bool Journey::waitForWindowText(const QStringList &texts, int timeoutMs) {
    m_sinceReading.invalidate();
    return waitFor(
        [&] {
            // With no such window `top` keeps id 0, which reads as empty text, so the wait goes on
            // until a window comes.
            AppWindow top;
            for (const AppWindow &w : windows())
                if (w.rect.width() != kPanelWidth) top = w;
            return shows(top, texts);
        },
        timeoutMs);
}

bool Journey::waitForPanelText(const QStringList &texts, int timeoutMs) {
    return waitForText({}, texts, timeoutMs);
}

QString Journey::hotKeyName(HotKeyAction action) const {
    return xdotoolKeyName(preferencesFile(), action);
}

// The binding is read from the preferences file on each press, so a change saved there is
// followed. With no key for it on the layout, nothing is pressed and the result is false.
bool Journey::pressHotKey(HotKeyAction action) {
    const QString name = hotKeyName(action);
    return !name.isEmpty() && xdo({"key", "--clearmodifiers", name});
}

// Turns window coordinates into screen ones: the point (100, 25) in a window at (300, 40) is
// clicked at (400, 65). An empty window yields false without moving the pointer.
bool Journey::click(const AppWindow &window, QPoint at) {
    return window.id && xdo({"mousemove", QString::number(window.rect.x() + at.x()),
                             QString::number(window.rect.y() + at.y()), "click", "1"});
}

bool Journey::type(const QString &text) {
    return xdo({"type", "--delay", "5", text});
}

bool Journey::key(const QString &keys) {
    return xdo({"key", keys});
}

bool Journey::askTyped(const QString &question) {
    const AppWindow p = panel();
    // The panel takes the keyboard once clicked (a click while it is still being mapped is lost):
    // type when it has it.
    const bool active = waitFor(
        [&] {
            // Each try clicks and gives the panel half a second to become active before clicking
            // again. The panel is looked up once, before the wait, so it must already be showing.
            return click(p, {100, 25}) && waitFor([&] { return Ewmh::activeWindow() == p.id; }, 500);
        },
        10000);
    return active && type(question) && key("Return");
}

bool Journey::speak(const QString &sink, const QString &text) {
    const QString file = m_dir.path() + "/speech.wav";
    return runProgram("espeak-ng", {"-w", file, text}) == 0 && runProgram("paplay", {"-d", sink, file}) == 0;
}

QList<QJsonObject> Journey::requests(const QString &path) const {
    QList<QJsonObject> found;
    // The empty piece after the last line break, or a line that is not yet complete, parses to an
    // empty object and is skipped. An empty `path` returns the whole record.
    for (const QByteArray &line : readFile(m_dir.path() + "/requests.jsonl").split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty() && (path.isEmpty() || o.value("path").toString() == path)) found.append(o);
    }
    return found;
}

// Counts from the start of the record, so to wait for one more request pass the number seen before
// plus one.
bool Journey::waitForRequests(const QString &path, int count, int timeoutMs) const {
    return waitFor([&] { return requests(path).size() >= count; }, timeoutMs);
}

// The mode is put into the JSON unescaped, so it must be a plain word. The path is appended
// directly, which relies on the address ending in a slash. With -f an HTTP error makes curl fail,
// and the result is false.
bool Journey::nextAnswer(const QString &mode) const {
    return runProgram("curl", {"-sf", "-X", "POST", "-H", "Content-Type: application/json", "-d",
                               QStringLiteral("{\"mode\":\"%1\"}").arg(mode), m_base + "dev/next-answer"}) ==
           0;
}

void Journey::stopService() {
    const qint64 pid = servicePid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGTERM);
    if (m_service) m_service->waitForFinished(5000);
    // The end of the process is not enough: a test may go on only once connections to the address
    // fail.
    ASSERT_TRUE(waitFor([&] { return !answers(m_base); }));
}

// Uses the port of the first service because the running program keeps the address it was started
// with. Call it after stopService, which frees that port.
void Journey::restartService() {
    m_service = std::make_unique<QProcess>();
    m_service->setProcessChannelMode(QProcess::MergedChannels);
    m_service->start(
        QStringLiteral(PEVRIX_BUILD_DIR) + "/tests/support/pevrix-dev-service",
        {"--port", QString::number(QUrl(m_base).port()), "--record", m_dir.path() + "/requests.jsonl"});
    ASSERT_TRUE(waitFor([&] { return answers(m_base); }));
}

QList<QJsonObject> Journey::sessions() const {
    QList<QJsonObject> found;
    const QDir folder(appFolder() + "/sessions");
    // Sorting by time puts the newest first, and Reversed turns that round to oldest first.
    for (const QString &name : folder.entryList({"*.json"}, QDir::Files, QDir::Time | QDir::Reversed))
        found.append(QJsonDocument::fromJson(readFile(folder.filePath(name))).object());
    return found;
}

QStringList Journey::firstSessionLines() const {
    QStringList texts;
    // With no saved session, value(0) is an empty object and the result an empty list.
    for (const QJsonValue &line : sessions().value(0).value("lines").toArray())
        texts << line.toObject().value("text").toString();
    return texts;
}

QString Journey::log() const {
    return QString::fromUtf8(readFile(m_profile + "/state/Pevrix/Pevrix.log"));
}

void Journey::keepEvidence() {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString root =
        qEnvironmentVariable("PEVRIX_TEST_OUTPUT", QStringLiteral(PEVRIX_BUILD_DIR) + "/test-output");
    const QString out = root + "/journeys/" + test->test_suite_name() + "." + test->name();
    // Removes what an earlier run of the same test left, so that old files are not taken for this
    // failure's.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out + "/screen.png");
    if (!m_lastGrab.isNull()) m_lastGrab.save(out + "/last-read-window.png");
    if (!m_lastPage.isNull()) m_lastPage.save(out + "/last-read-window-as-read.png");
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(out + "/" + name);
        if (f.open(QIODevice::WriteOnly)) f.write(data);
    };
    write("last-reading.txt", m_lastReading.toUtf8());
    // Fetches output that arrived since the last poll; without this the end of the program's
    // output would be lacking.
    if (m_run) m_runOutput += QString::fromUtf8(m_run->readAll());
    write("run-dev.txt", m_runOutput.toUtf8());
    write("Pevrix.log", log().toUtf8());
    write("requests.jsonl", readFile(m_dir.path() + "/requests.jsonl"));
    write("preferences.json", readFile(preferencesFile()));
    QString list;
    for (const AppWindow &w : windows())
        list += QStringLiteral("%1 %2,%3 %4x%5 %6\n")
                    .arg(w.id)
                    .arg(w.rect.x())
                    .arg(w.rect.y())
                    .arg(w.rect.width())
                    .arg(w.rect.height())
                    .arg(w.title);
    write("windows.txt", list.toUtf8());
    std::fprintf(stderr, "journey evidence kept in %s\n", qPrintable(out));
}

} // namespace pevrix::test
