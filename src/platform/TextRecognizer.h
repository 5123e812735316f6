#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>
#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace pevrix {

// One line of recognised text and its box in image pixels (top-left origin).
struct RecognizedLine {
    QString text;
    QRect box;
};

// Text recognition over Tesseract's line recogniser. A pool of initialised recognisers reads
// independent horizontal bands of a picture (cut along blank rows) at the same time, so a dense
// screen takes a fraction of one whole-page pass. Thread-safe; recognize() blocks, so call it off
// the GUI thread.
class TextRecognizer {
public:
    // `instances` 0 takes one recogniser per core.
    explicit TextRecognizer(int instances = 0, QByteArray language = "eng");
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    static TextRecognizer &shared();

    int instances() const { return m_count; }
    // Initialises the pool now (the first recognize() does it otherwise). False when the
    // language data cannot be loaded.
    bool warmUp();

    // Lines in reading order of their bands (top band first); empty when nothing was read or
    // the recogniser cannot start.
    QList<RecognizedLine> recognize(const QImage &image);
    // One pass over the whole picture on one recogniser: the reference of quality.
    QList<RecognizedLine> recognizeWhole(const QImage &image);

    // Where to cut a grey picture into at most `bands` bands of balanced ink, along rows that
    // hold no ink: the y of each cut, rising, without 0 and the height.
    static QList<int> bandCuts(const QImage &grey, int bands);

private:
    struct Band {
        int top, height;
    };
    QList<RecognizedLine> read(const QImage &grey, Band band);
    tesseract::TessBaseAPI *take();
    void give(tesseract::TessBaseAPI *api);

    const int m_count;
    const QByteArray m_language;
    QThreadPool m_threads;
    QMutex m_mutex;
    QWaitCondition m_free;
    bool m_initialised = false;
    bool m_usable = false;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_all;
    std::vector<tesseract::TessBaseAPI *> m_idle;
};

} // namespace pevrix
