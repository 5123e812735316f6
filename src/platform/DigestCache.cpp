#include "DigestCache.h"

#include <QCryptographicHash>
#include <leptonica/allheaders.h>

namespace pevrix {

QByteArray pixelDigest(const QImage &g, const QRect &part, int resolution, Pix *binary) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    const int header[] = {part.width(), part.height(), resolution};
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(header), sizeof header));
    for (int y = part.top(); y <= part.bottom(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(g.constScanLine(y) + part.left()), part.width()));
    if (binary)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(pixGetData(binary)),
                                    qsizetype(pixGetWpl(binary)) * 4 * qsizetype(pixGetHeight(binary))));
    return hash.result();
}

} // namespace pevrix
