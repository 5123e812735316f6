#include "FuzzSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pevrix::fuzz {

void broken(const char *condition, const char *file, int line) {
    std::fprintf(stderr, "fuzz: invariant broken: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "pevrix-fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication *app = nullptr;
    if (app) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: Qt's own statics may be gone before ours are destroyed.
    app = new QApplication(argc, argv);
}

QString scratchFolder() {
    static QTemporaryDir dir;
    return dir.path();
}

QList<qsizetype> cuts(const QByteArray &seed, qsizetype size, int count) {
    quint64 state = 0xcbf29ce484222325ull; // FNV-1a of the seed, then xorshift
    for (char c : seed)
        state = (state ^ quint8(c)) * 0x100000001b3ull;
    QList<qsizetype> out;
    for (int i = 0; i < count && size > 0; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out.append(qsizetype(state % quint64(size + 1)));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace pevrix::fuzz
