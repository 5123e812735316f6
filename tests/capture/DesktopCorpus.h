#pragma once

// Screens drawn by real X programs on the test desktop (scripts/test-env): message windows of
// xmessage on a dark and on a light desktop, and a question over a dark terminal editor of xterm,
// grabbed off the screen as the program's screenshot takes them. Needs the xcb platform.

#include "ScreenCorpus.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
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

struct Scene {
    QString name;
    QString root; // the desktop's colour
    QList<Program> programs;
    QStringList known;
    QStringList truth;
    QList<Unreadable> unreadable = {};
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
         {QString("Capital\n") + kQuestion + "\nokay"}},
        {"message-one-line-light-desktop",
         "#d8dce0",
         {{"Capital", "xmessage", {"-title", "Capital", "-geometry", "+760+420", kQuestion}}},
         {kQuestion},
         {QString("Capital\n") + kQuestion + "\nokay"}},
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

} // namespace desktop

// The scenes drawn by real programs, one at a time; `failures` names those that did not come and
// what was seen.
inline QList<CorpusScreen> desktopCorpus(QStringList *failures) {
    QTemporaryDir folder;
    QList<CorpusScreen> list;
    for (const desktop::Scene &scene : desktop::scenes(folder.path())) {
        QString seen;
        const QImage image = desktop::draw(scene, &seen);
        if (image.isNull()) {
            failures->append(scene.name + ": " + seen);
            continue;
        }
        list.append({scene.name, image, scene.known, scene.truth, scene.unreadable});
    }
    QProcess::execute("xsetroot", {"-solid", "black"});
    return list;
}

} // namespace pevrix::test
