#pragma once

#include "DigestCache.h"
#include "PageCuts.h"
#include "RecognizerPool.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <memory>

struct Pix;

namespace pevrix {

// One line of recognised text and its box in image pixels (top-left origin).
struct RecognizedLine {
    QString text;
    QRect box;
    float confidence = 100; // the mean of its words' (0 to 100)
};

// Text recognition over Tesseract's line recogniser, with a pool of initialised recognisers working
// side by side, so a screen of text takes a fraction of one whole-page pass and reads the same
// lines. First the page layout: one for the whole picture, or, where the text is a single column
// with wide blank gaps, one for each row of it and one for the whole picture at the same time.
// Then the rows' blocks, big ones in runs of several lines, are read at the same time, and every
// line of the layouts left unread then is read on its own. Last, every run of ink on the picture
// that no line read yet (a layout finds nothing on a sparse screen, and cuts text boxed in tightly)
// is read without its frame at twice its size. Thin strips of short lines lose text:
// a piece holds several lines, fewer only where they are long. What a page, a layout or a piece gave is
// kept by a digest of its pixels, so a screen read again reads only what changed. The recognisers take
// about 16 MB each: they are loaded at the first use and freed, with what they kept, after
// `idleRelease` without recognition. Thread-safe; recognize() blocks, so call it off the GUI
// thread, on work(): the recogniser waits for that work before it goes.
class TextRecognizer {
public:
    // `instances` 0 takes one recogniser per core.
    explicit TextRecognizer(int instances = 0, QByteArray language = "eng",
                            std::chrono::milliseconds idleRelease = std::chrono::minutes(2));
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // Where callers run recognitions and warm-ups off the GUI thread.
    QThreadPool &work() { return m_work; }
    // Cancels the recognitions under way and waits for work(); afterwards nothing more is read.
    // The destructor does it too.
    void stop();

    int instances() const { return m_pool.count(); }
    // Loads the recognisers now (recognize() does it otherwise) and counts as a use for the idle
    // time. False when the language data cannot be loaded.
    bool warmUp();
    // Whether the recognisers are in memory now.
    bool loaded() const { return m_pool.loaded(); }

    // Lines block by block in the page layout's order; empty when nothing was read or the
    // recogniser cannot start.
    QList<RecognizedLine> recognize(const QImage &image);
    // One pass over the whole picture on one recogniser: the reference of quality.
    QList<RecognizedLine> recognizeWhole(const QImage &image);

private:
    using TextBlock = PageCuts::TextBlock;
    struct PixDeleter {
        void operator()(Pix *pix) const;
    };
    using PixPointer = std::unique_ptr<Pix, PixDeleter>;
    using SharedPix = std::shared_ptr<Pix>;
    // The text blocks of a region of the picture (in picture coordinates) and the region
    // thresholded as its layout saw it; `origin` is where that region lies in the picture.
    struct Layout {
        QPoint origin;
        QList<TextBlock> blocks;
        SharedPix ink;
    };
    static constexpr size_t kKeptPages = 4;
    static constexpr size_t kKeptLayouts = 32;
    static constexpr size_t kKeptPieces = 2048;
    static constexpr int kMargin = 12;     // blank pixels around a piece
    static constexpr int kOneLineRun = 40; // a run of ink taller than this holds several lines
    // `oneColumn`: the region's text is one column, so its layout needs no search for columns.
    Layout layout(const QImage &grey, const QRect &region, int resolution, bool oneColumn);
    // How a piece is read: a run of lines of a layout with the layout's ink, or, with a threshold
    // of its own, one line of a layout alone or a run of ink that no layout found.
    enum class Piece { OfLayout, Line, InkRun, InkRunOfLine };
    QList<RecognizedLine> readPiece(const QImage &grey, const QRect &part, int resolution,
                                    const Layout *layout, Piece kind);
    QList<RecognizedLine> readWhole(const QImage &grey, int resolution);
    QList<RecognizedLine> readPage(const QImage &grey, int resolution);

    // Whole pages, layouts relative to their region, lines relative to their piece.
    DigestCache<QList<RecognizedLine>> m_pages{kKeptPages};
    DigestCache<Layout> m_layouts{kKeptLayouts};
    DigestCache<QList<RecognizedLine>> m_pieces{kKeptPieces};
    RecognizerPool m_pool; // lets go of the kept readings with the recognisers
    QThreadPool m_work;
};

} // namespace pevrix
