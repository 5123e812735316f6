#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct Pix;
namespace tesseract {
class TessBaseAPI;
}

namespace pevrix {

// One line of recognised text and its box in image pixels (top-left origin).
struct RecognizedLine {
    QString text;
    QRect box;
};

// Text recognition over Tesseract's line recogniser, with a pool of initialised recognisers working
// side by side, so a screen of text takes a fraction of one whole-page pass and reads the same
// lines. First the page layout: one for the whole picture, or, where the text is a single column
// with wide blank gaps, one for each row of it at the same time. Then the layout's blocks, big ones
// in runs of several lines, are read at the same time. Thin strips lose text: no piece is cut
// thinner than kMinPieceLines lines. The recognisers take about 16 MB each: they are loaded at the
// first use and freed again after `idleRelease` without recognition. Thread-safe; recognize()
// blocks, so call it off the GUI thread.
class TextRecognizer {
public:
    // `instances` 0 takes one recogniser per core.
    explicit TextRecognizer(int instances = 0, QByteArray language = "eng",
                            std::chrono::milliseconds idleRelease = std::chrono::minutes(2));
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    static TextRecognizer &shared();

    int instances() const { return m_count; }
    // Loads the recognisers now (recognize() does it otherwise) and counts as a use for the idle
    // time. False when the language data cannot be loaded.
    bool warmUp();
    // Whether the recognisers are in memory now.
    bool loaded() const;

    // Lines block by block in the page layout's order; empty when nothing was read or the
    // recogniser cannot start.
    QList<RecognizedLine> recognize(const QImage &image);
    // One pass over the whole picture on one recogniser: the reference of quality.
    QList<RecognizedLine> recognizeWhole(const QImage &image);

    // A block of text as the page layout finds it: its box and its lines' boxes, top to bottom.
    struct TextBlock {
        QRect box;
        QList<QRect> lines;
    };
    // How to split a page's text blocks into about `wanted` pieces read side by side: each piece is
    // one block or a run of at least kMinPieceLines of its lines (thinner strips lose text), cut
    // half-way between two lines; every line lies in exactly one piece.
    static QList<QRect> pieces(const QList<TextBlock> &blocks, int wanted, QSize size);
    static constexpr int kMinPieceLines = 6;
    // The rows of a picture whose layouts may be found side by side: only where its text is one
    // column (no blank gap two lines wide between inked columns), cut in the middle of blank gaps
    // at least a line tall into rows at least kMinPieceLines lines tall. Otherwise the whole
    // picture. Together they cover the picture.
    static QList<QRect> regions(const QImage &grey);

private:
    class Use;
    enum class State { unloaded, loading, loaded, failed };

    bool acquire();
    void release();
    bool load();
    void reap();
    struct PixDeleter {
        void operator()(Pix *pix) const;
    };
    using PixPointer = std::unique_ptr<Pix, PixDeleter>;
    // The text blocks of a region of the picture (in picture coordinates) and the region
    // thresholded as its layout saw it; `origin` is where that region lies in the picture.
    struct Layout {
        QPoint origin;
        QList<TextBlock> blocks;
        PixPointer ink;
    };
    static constexpr int kMargin = 12; // blank pixels around a piece
    static int linesPerPiece(const QList<TextBlock> &blocks, int wanted);
    static QList<QRect> split(const TextBlock &block, int linesPerPiece, const QRect &bounds);
    Layout layout(const QImage &grey, const QRect &region, int resolution);
    QList<RecognizedLine> readPiece(const QImage &grey, const QRect &part, int resolution,
                                    const Layout &layout);
    QList<RecognizedLine> readWhole(const QImage &grey, int resolution);
    tesseract::TessBaseAPI *take();
    void give(tesseract::TessBaseAPI *api);

    const int m_count;
    const QByteArray m_language;
    const std::chrono::milliseconds m_idleRelease;
    QThreadPool m_threads;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::unloaded;
    int m_users = 0; // recognitions that hold the recognisers in memory
    std::chrono::steady_clock::time_point m_lastUse;
    bool m_stopping = false;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_all;
    std::vector<tesseract::TessBaseAPI *> m_idle;
    std::thread m_reaper; // frees the recognisers once idle; started last
};

} // namespace pevrix
