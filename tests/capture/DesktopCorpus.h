#pragma once

// Screens drawn by real X programs on the test desktop (scripts/test-env): message windows of
// xmessage on a dark and on a light desktop, a question over a dark terminal editor of xterm, a
// coloured listing in a dark terminal and a terminal with a small bitmap font, grabbed off the
// screen as the program's screenshot takes them. Needs the xcb platform. The corpus keeps them as
// pictures (corpus/KeptPictures.h); the tests draw the message windows again on their own.

#include "ScreenCorpus.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

namespace pevrix::test {

namespace desktop {

struct Program {
    QString title; // its window's title, unique on the desktop
    QString program;
    QStringList arguments;
};

// Which X fonts a scene is drawn with: xmessage takes its font from the server's font path, so its
// screens are kept once without the standard X fonts and once with them; xterm's fonts come from
// fontconfig, and a bitmap terminal needs the standard fonts.
enum class FontSetup { Each, Any, Standard };

struct Scene {
    QString name;
    QString root; // the desktop's colour
    QList<Program> programs;
    QStringList known;
    QStringList truth;
    QList<Unreadable> unreadable = {};
    FontSetup fonts = FontSetup::Each;
};

inline QString output(const QString &program, const QStringList &arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The visible windows titled `title` (exactly).
inline QStringList windowsTitled(const QString &title) {
    return output("xdotool",
                  {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
        .split('\n', Qt::SkipEmptyParts);
}

inline QImage grab() {
    QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    return image;
}

// The scene drawn and grabbed; a null image and what was seen when it did not come.
inline QImage draw(const Scene &scene, QString *seen) {
    if (QProcess::execute("xsetroot", {"-solid", scene.root}) != 0) {
        *seen = "xsetroot failed";
        return {};
    }
    // One program after another, each once its window shows: the last stays on top.
    std::vector<std::unique_ptr<QProcess>> running;
    QImage image;
    QString missing;
    QDeadlineTimer deadline(60000);
    for (const Program &p : scene.programs) {
        auto &process = running.emplace_back(std::make_unique<QProcess>());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(p.program, p.arguments);
        if (!process->waitForStarted(10000)) {
            *seen = p.program + " did not start: " + process->errorString();
            break;
        }
        while (!deadline.hasExpired() && windowsTitled(p.title).isEmpty())
            QThread::msleep(100);
        if (windowsTitled(p.title).isEmpty()) {
            missing = p.title;
            break;
        }
    }
    // Then the screen stays the same from one grab to the next: the programs and the window manager
    // have drawn.
    QImage previous;
    while (seen->isEmpty() && missing.isEmpty() && !deadline.hasExpired()) {
        image = grab();
        if (!previous.isNull() && image == previous) break;
        previous = image;
        image = QImage();
        QThread::msleep(250);
    }
    if (image.isNull() && seen->isEmpty())
        *seen = missing.isEmpty() ? "the screen kept changing" : "no window titled " + missing;
    for (auto &p : running) {
        p->kill();
        p->waitForFinished(5000);
    }
    // The next scene starts on a bare desktop.
    const QDeadlineTimer gone(20000);
    while (!gone.hasExpired()) {
        bool any = false;
        for (const Program &p : scene.programs)
            any = any || !windowsTitled(p.title).isEmpty();
        if (!any) break;
        QThread::msleep(100);
    }
    return image;
}

inline const char *const kQuestion = "What is the capital of Australia?";

// The window manager draws a title in light letters on a light blue gradient: both readers doubt it.
inline Unreadable titleOnGradient(const QString &title) {
    return {title,
            "the window manager's title: light 12 px letters on a light blue gradient, read with doubt"};
}

inline QList<Scene> scenes(const QString &folder) {
    const QString code = folder + "/orders.cpp";
    QFile file(code);
    if (file.open(QIODevice::WriteOnly)) file.write(corpus::kCode);
    file.close();
    return {
        {"message-one-line-black-desktop",
         "black",
         {{"Capital", "xmessage", {"-title", "Capital", "-geometry", "+200+300", kQuestion}}},
         {kQuestion},
         {QString("Capital\n") + kQuestion + "\nokay"},
         {titleOnGradient("Capital")}},
        {"message-one-line-light-desktop",
         "#d8dce0",
         {{"Capital", "xmessage", {"-title", "Capital", "-geometry", "+760+420", kQuestion}}},
         {kQuestion},
         {QString("Capital\n") + kQuestion + "\nokay"},
         {titleOnGradient("Capital")}},
        {"question-over-dark-editor",
         "#202228",
         {{"orders.cpp - Editor",
           "xterm",
           {"-T", "orders.cpp - Editor", "-fa", "DejaVu Sans Mono", "-fs", "11", "-bg", "#1e1f22", "-fg",
            "#d0d0d0", "-geometry", "96x24+80+70", "-e", "sh", "-c", "cat '" + code + "'; exec sleep 600"}},
          {"Unsaved changes",
           "xmessage",
           {"-title", "Unsaved changes", "-buttons", "Save,Discard", "-geometry", "+700+300",
            "Save the changes to orders.cpp before closing?"}}},
         {"Save the changes to orders.cpp before closing?"},
         {windowText("orders.cpp - Editor", corpus::kCode),
          "Unsaved changes\nSave the changes to orders.cpp before closing?\nSave Discard"},
         {{"} &&", "a closing brace alone on its line, the terminal's cursor beside the last one, reads as "
                   "nothing or as another sign, and && as one &"}}},
    };
}

// A site's folder of 13 entries of each kind `ls --color` paints: folders, a link, programs,
// pictures, an archive, an empty file; fixed sizes and times.
inline const char *const kListingFolder =
    "mkdir -p assets build && ln -sfn build latest"
    " && printf 'Notes of the release\n' > CHANGES.md && truncate -s 18532 CHANGES.md"
    " && truncate -s 3071 deploy.sh run-tests && chmod 755 deploy.sh run-tests"
    " && : > empty.log && truncate -s 48213 logo.png && truncate -s 2306480 photo.jpg"
    " && truncate -s 912 notes.txt && truncate -s 7340032 release.tar.gz"
    " && truncate -s 155648 report.pdf && truncate -s 640 settings.json"
    " && touch -d '2026-03-14 09:30' * && touch -h -d '2026-03-14 09:30' latest"
    " && touch -d '2026-02-27 17:05' photo.jpg report.pdf && touch -d '2026-03-02 11:48' release.tar.gz";

// What `ls -l --color` shows in that folder (as root).
inline const char *const kListing = "$ ls -l --color\n"
                                    "total 12\n"
                                    "-rw-r--r-- 1 root root 18532 2026-03-14 09:30 CHANGES.md\n"
                                    "drwxr-xr-x 2 root root 4096 2026-03-14 09:30 assets\n"
                                    "drwxr-xr-x 2 root root 4096 2026-03-14 09:30 build\n"
                                    "-rwxr-xr-x 1 root root 3071 2026-03-14 09:30 deploy.sh\n"
                                    "-rw-r--r-- 1 root root 0 2026-03-14 09:30 empty.log\n"
                                    "lrwxrwxrwx 1 root root 5 2026-03-14 09:30 latest -> build\n"
                                    "-rw-r--r-- 1 root root 48213 2026-03-14 09:30 logo.png\n"
                                    "-rw-r--r-- 1 root root 912 2026-03-14 09:30 notes.txt\n"
                                    "-rw-r--r-- 1 root root 2306480 2026-02-27 17:05 photo.jpg\n"
                                    "-rw-r--r-- 1 root root 7340032 2026-03-02 11:48 release.tar.gz\n"
                                    "-rw-r--r-- 1 root root 155648 2026-02-27 17:05 report.pdf\n"
                                    "-rwxr-xr-x 1 root root 3071 2026-03-14 09:30 run-tests\n"
                                    "-rw-r--r-- 1 root root 640 2026-03-14 09:30 settings.json";

// Ten paragraphs, shown twice in a terminal with a small bitmap font.
inline const char *const kStory =
    "The old lighthouse stood on the northern cliff for more than a hundred years. Sailors knew its "
    "light from far out at sea, and the keeper wrote every ship he saw in a thick book.\n\n"
    "In winter the storms came from the west. The waves climbed the rocks and the wind shook the "
    "windows, but the lamp kept turning through the longest nights of the year.\n\n"
    "The keeper lived alone with a grey cat and a small garden of potatoes and beans. Once a month a "
    "boat brought flour, oil for the lamp, letters and the newspapers of the last weeks.\n\n"
    "His daughter wrote from the city about her work at the library, including the new reading room "
    "and the children who came every afternoon to hear stories read aloud by the staff.\n\n"
    "One spring a young engineer arrived to measure the tower. He climbed the stairs with a notebook, "
    "counted the steps twice and tapped the stones, listening for cracks in the thick walls.\n\n"
    "He said the light could soon run by itself, with a motor and a clock, and that nobody would need "
    "to climb the stairs at night any more. The keeper listened and said nothing for a while.\n\n"
    "That summer the keeper painted the door green and mended the fence around the garden. He taught "
    "the engineer how to read the clouds and when to expect fog coming in from the islands.\n\n"
    "In the autumn the motor was installed and tested for three weeks. It worked well, although the "
    "clock stopped once during a storm and the keeper started the lamp again by hand.\n\n"
    "The keeper moved to a small house in the village below the cliff. From his kitchen he could "
    "still see the light turning, and he counted the seconds between the flashes out of habit.\n\n"
    "Years later the book of ships went to the museum in the harbour town, where visitors read the "
    "names of the boats and the weather of each day in his careful, patient handwriting.";

// The font setups a desktop has: without the standard X fonts (the server's built-in ones only) and
// with them.
inline const QStringList kFontSetups = {"built-in-fonts", "standard-fonts"};

// The name of a scene's kept picture drawn in `setup`, or nothing when it is not kept in that setup.
inline QString pictureName(const Scene &scene, const QString &setup) {
    switch (scene.fonts) {
    case FontSetup::Each:
        return scene.name + "-" + setup;
    case FontSetup::Any:
        return setup == kFontSetups.first() ? scene.name : QString();
    case FontSetup::Standard:
        return setup == kFontSetups.last() ? scene.name : QString();
    }
    return {};
}

// Screens drawn once by X programs and kept as pictures; never drawn by a test.
inline QList<Scene> keptScenes(const QString &folder) {
    const QString site = folder + "/site";
    QDir().mkpath(site);
    const QString story = folder + "/story.txt";
    QFile file(story);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(kStory) + '\n');
    file.close();
    QString folded = output("fold", {"-s", "-w", "118", story});
    folded.replace(QRegularExpression(" +\n"), "\n");
    const QString shownTwice = "$ cat story.txt\n" + folded + "\n$ cat story.txt\n" + folded;
    return {
        {"listing-colour-dark-terminal",
         "#202228",
         {{"anna@studio: ~/site",
           "xterm",
           {"-T", "anna@studio: ~/site", "-fa", "DejaVu Sans Mono", "-fs", "12", "-bg", "#1c1c1c", "-fg",
            "#d0d0d0", "-geometry", "84x18+120+90", "-e", "sh", "-c",
            QString("cd '%1' && %2 && eval \"$(dircolors -b)\" && clear && printf '\\033[?25l$ ls -l "
                    "--color\\n' && "
                    "ls -l --color=always --time-style=long-iso; exec sleep 600")
                .arg(site, kListingFolder)}}},
         {},
         {windowText("anna@studio: ~/site", kListing)},
         {{"ls", "ls in monospace reads as 1s"},
          titleOnGradient("anna@studio: ~/site"),
          {"0", "a lone 0 in a column of sizes reads as a sign"}},
         FontSetup::Any},
        {"bitmap-terminal-6x10",
         "#3a6ea5",
         {{"anna@studio: ~/notes",
           "xterm",
           {"-T", "anna@studio: ~/notes", "-fn", "6x10", "-bg", "white", "-fg", "black", "-geometry",
            "120x62+60+30", "-e", "sh", "-c",
            QString("printf '\\033[?25l'; for i in 1 2; do printf '$ cat story.txt\\n'; fold -s -w 118 '%1' "
                    "| sed 's/ *$//'; done; exec sleep 600")
                .arg(story)}}},
         {},
         {windowText("anna@studio: ~/notes", shownTwice)},
         {titleOnGradient("anna@studio: ~/notes"),
          {"$ cat story.txt",
           "the prompt in the 6x10 bitmap font: its signs and dotted name read with doubt"}},
         FontSetup::Standard},
    };
}

} // namespace desktop

} // namespace pevrix::test
