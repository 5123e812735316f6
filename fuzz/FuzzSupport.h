#pragma once
// What the fuzz targets share. A broken invariant stops the run the way a crash does, so libFuzzer
// keeps the input that broke it.

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) ::pevrix::fuzz::broken(#condition, __FILE__, __LINE__);                            \
    } while (false)

namespace pevrix::fuzz {

[[noreturn]] void broken(const char *condition, const char *file, int line);

// The Qt application object, offscreen, made once per process (widgets need a QApplication).
void ensureApplication();

// A folder of our own for files the target reads, removed at exit.
QString scratchFolder();

// Up to `count` cut points inside [0, size], ascending, taken from `seed`: the same input always
// splits the same way, and different inputs split differently.
QList<qsizetype> cuts(const QByteArray &seed, qsizetype size, int count);

} // namespace pevrix::fuzz
