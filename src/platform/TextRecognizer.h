#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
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
// with wide blank gaps, one for each row of it and one for the whole picture at the same time.
// Then the rows' blocks, big ones in runs of several lines, are read at the same time, and every
// line of the layouts left unread then is read on its own. Thin strips lose text: no piece of
// several lines is cut thinner than kMinPieceLines lines. What a layout or a piece gave is kept by
// a digest of its pixels, so a screen read again reads only what changed. The recognisers take
// about 16 MB each: they are loaded at the first use and freed, with what they kept, after
// `idleRelease` without recognition. Thread-safe; recognize() blocks, so call it off the GUI
// thread.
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
    using SharedPix = std::shared_ptr<Pix>;
    // The text blocks of a region of the picture (in picture coordinates) and the region
    // thresholded as its layout saw it; `origin` is where that region lies in the picture.
    struct Layout {
        QPoint origin;
        QList<TextBlock> blocks;
        SharedPix ink;
    };
    // What was read, by a digest of the pixels it was read from (layouts relative to their region,
    // lines relative to their piece): a second reading of a screen reads only what changed. The
    // oldest use goes first past `cap`.
    template <typename T> struct Kept {
        size_t cap;
        QHash<QByteArray, std::pair<T, quint64>> items;
        quint64 clock = 0;
    };
    template <typename T> std::optional<T> find(Kept<T> &kept, const QByteArray &key);
    template <typename T> void keep(Kept<T> &kept, const QByteArray &key, T value);
    // Of `part` of the grey picture, and of the ink it is read with when there is one.
    static QByteArray digest(const QImage &grey, const QRect &part, int resolution, Pix *binary);
    static constexpr size_t kKeptLayouts = 32;
    static constexpr size_t kKeptPieces = 2048;
    static constexpr int kMargin = 12; // blank pixels around a piece
    static constexpr int kSide = 3;    // a layout's boxes are tight around their ink
    static int linesPerPiece(const QList<TextBlock> &blocks, int wanted);
    static QList<QRect> split(const TextBlock &block, int linesPerPiece, const QRect &bounds);
    Layout layout(const QImage &grey, const QRect &region, int resolution);
    // A piece of several lines, or one line alone.
    QList<RecognizedLine> readPiece(const QImage &grey, const QRect &part, int resolution,
                                    const Layout &layout, bool oneLine);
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
    std::mutex m_keptMutex;
    Kept<Layout> m_layouts{kKeptLayouts, {}};
    Kept<QList<RecognizedLine>> m_pieces{kKeptPieces, {}};
    std::thread m_reaper; // frees the recognisers once idle; started last
};

} // namespace pevrix
