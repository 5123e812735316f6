#pragma once

// The screens X programs drew, kept as pictures (pictures/, drawn by keep/KeepCorpusPictures.cpp):
// each message window once without the standard X fonts and once with them, so the recogniser is
// judged on the same pixels whatever fonts the machine running the tests has.

#include "../DesktopCorpus.h"

#include <QTemporaryDir>

namespace pevrix::test {

inline QList<CorpusScreen> keptPictures(QStringList *failures) {
    QTemporaryDir work;
    QList<CorpusScreen> list;
    for (const desktop::Scene &scene : desktop::scenes(work.path()) + desktop::keptScenes(work.path()))
        for (const QString &setup : desktop::kFontSetups) {
            const QString name = desktop::pictureName(scene, setup);
            if (name.isEmpty()) continue;
            const QString path = QStringLiteral(PEVRIX_CORPUS_PICTURES) + "/" + name + ".png";
            QImage image(path);
            if (image.isNull()) {
                failures->append(path + " could not be read");
                continue;
            }
            image = image.convertToFormat(QImage::Format_RGB32);
            image.setDotsPerMeterX(3780); // 96 dpi, as grabbed
            image.setDotsPerMeterY(3780);
            list.append({name, image, scene.known, scene.truth, scene.unreadable});
        }
    return list;
}

} // namespace pevrix::test
