// Draws the screens of X programs on the desktop it runs on and keeps them as the corpus's
// pictures, named for the desktop's font setup:
//   scripts/test-env build/tests/capture/corpus/keep_corpus_pictures tests/capture/corpus/pictures
//   built-in-fonts
//   PEVRIX_TEST_FONT_PATH=<folders with the standard X fonts>,built-ins scripts/test-env
//       build/tests/capture/corpus/keep_corpus_pictures tests/capture/corpus/pictures standard-fonts
// Look at each picture before keeping it: the tests take it as what the program drew.
#include "DesktopCorpus.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace pevrix::test;

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 || !desktop::kFontSetups.contains(arguments.at(2))) {
        std::fprintf(stderr, "usage: %s FOLDER %s\n", argv[0], qPrintable(desktop::kFontSetups.join('|')));
        return 2;
    }
    const QString folder = arguments.at(1), setup = arguments.at(2);
    QTemporaryDir work;
    int failed = 0;
    for (const desktop::Scene &scene : desktop::scenes(work.path()) + desktop::keptScenes(work.path())) {
        const QString name = desktop::pictureName(scene, setup);
        if (name.isEmpty()) continue;
        QString seen;
        const QImage image = desktop::draw(scene, &seen);
        const QString path = folder + "/" + name + ".png";
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "%s: not kept: %s\n", qPrintable(name), qPrintable(seen));
            ++failed;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failed == 0 ? 0 : 1;
}
