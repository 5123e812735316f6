#include "DigestCache.h"

#include <QHash>
#include <cstring>
#include <leptonica/allheaders.h>

namespace pevrix {

QByteArray pixelDigest(const QImage &image, const QRect &part, int resolution, Pix *binary) {
    // Two seeded 64-bit hashes: a screen is hashed at memory speed (a cryptographic digest of a
    // large screen took longer than the rest of reading it again), and 128 bits keep two screens
    // of one run from sharing a key.
    size_t a = 0x9e3779b97f4a7c15u, b = 0x2545f4914f6cdd1du;
    const auto add = [&](const void *data, size_t size) {
        a = qHashBits(data, size, a);
        b = qHashBits(data, size, b);
    };
    const int header[] = {part.width(), part.height(), resolution, int(image.format())};
    add(header, sizeof header);
    const int depth = image.depth();
    const size_t from = size_t(part.left()) * size_t(depth) / 8;
    const size_t to = (size_t(part.right() + 1) * size_t(depth) + 7) / 8;
    for (int y = part.top(); y <= part.bottom(); ++y)
        add(image.constScanLine(y) + from, to - from);
    if (binary) add(pixGetData(binary), size_t(pixGetWpl(binary)) * 4 * size_t(pixGetHeight(binary)));
    QByteArray key(2 * sizeof(size_t), Qt::Uninitialized);
    std::memcpy(key.data(), &a, sizeof a);
    std::memcpy(key.data() + sizeof a, &b, sizeof b);
    return key;
}

} // namespace pevrix
