#include "TextRecognizer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <utility>

#include "SystemLog.h"

#include <QFuture>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <malloc.h>
#include <numeric>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace pevrix {

namespace {

// Tesseract's line recogniser may start an OpenMP team of its own inside every call; with one
// recogniser per core those extra threads only spin and wait on each other, and on a busy machine
// they make a pass many times slower. Where the library brought OpenMP along, keep the calling
// thread's teams to itself (the setting belongs to the thread, so every worker makes it).
void oneThreadPerRecogniser() {
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set) set(0);
}

// What is kept of earlier readings, in lines: a few screens full of text.
constexpr int kKeptLines = 4000;

int resolutionOf(const QImage &image) {
    const int dpi = int(std::lround(image.dotsPerMeterX() * 0.0254));
    return dpi >= 50 && dpi <= 1200 ? dpi : 96;
}

QImage grey(const QImage &image) {
    return image.format() == QImage::Format_Grayscale8 ? image
                                                       : image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

// Holds the recognisers in memory for one recognition.
class TextRecognizer::Use {
public:
    explicit Use(TextRecognizer &r)
        : m_r(r)
        , m_ok(r.acquire()) {}
    ~Use() { m_r.release(); }
    explicit operator bool() const { return m_ok; }

private:
    TextRecognizer &m_r;
    const bool m_ok;
};

TextRecognizer::TextRecognizer(int instances, QByteArray language, std::chrono::milliseconds idleRelease)
    : m_count(instances > 0 ? instances : std::max(1, QThread::idealThreadCount()))
    , m_language(std::move(language))
    , m_idleRelease(idleRelease)
    , m_kept(kKeptLines) {
    m_threads.setMaxThreadCount(m_count);
    m_reaper = std::thread([this] { reap(); });
}

TextRecognizer::~TextRecognizer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_reaper.join();
    m_threads.waitForDone();
    for (auto &api : m_all)
        api->End();
}

TextRecognizer &TextRecognizer::shared() {
    // Freed with the application: a static would outlive the recognition library's own
    // dictionary cache, and the dictionaries would then never be given back.
    static TextRecognizer *recognizer = [] {
        qAddPostRoutine([] { delete std::exchange(recognizer, nullptr); });
        return new TextRecognizer;
    }();
    return *recognizer;
}

bool TextRecognizer::warmUp() {
    Use use(*this);
    return bool(use);
}

bool TextRecognizer::loaded() const {
    std::lock_guard lock(m_mutex);
    return m_state == State::loaded;
}

bool TextRecognizer::acquire() {
    std::unique_lock lock(m_mutex);
    ++m_users;
    for (;;) {
        switch (m_state) {
        case State::loaded:
            return true;
        case State::failed:
            return false;
        case State::loading:
            m_changed.wait(lock);
            break;
        case State::unloaded: {
            m_state = State::loading;
            lock.unlock();
            const bool ok = load();
            lock.lock();
            m_state = ok ? State::loaded : State::failed;
            m_changed.notify_all();
            break;
        }
        }
    }
}

void TextRecognizer::release() {
    {
        std::lock_guard lock(m_mutex);
        --m_users;
        m_lastUse = std::chrono::steady_clock::now();
    }
    m_changed.notify_all();
}

// Called without the lock while the state is "loading": nobody else touches the recognisers.
bool TextRecognizer::load() {
    // Loading the model takes a while; load every copy at once.
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> apis(static_cast<size_t>(m_count));
    QList<QFuture<bool>> loads;
    for (auto &api : apis) {
        api = std::make_unique<tesseract::TessBaseAPI>();
        tesseract::TessBaseAPI *raw = api.get();
        loads.append(QtConcurrent::run(&m_threads, [raw, language = m_language] {
            oneThreadPerRecogniser();
            if (raw->Init(nullptr, language.constData(), tesseract::OEM_LSTM_ONLY) != 0) return false;
            raw->SetVariable("debug_file", "/dev/null");
            raw->SetPageSegMode(tesseract::PSM_AUTO);
            return true;
        }));
    }
    bool ok = true;
    for (auto &load : loads)
        ok = load.result() && ok;
    if (!ok) {
        SystemLog::write(QStringLiteral("text recognition unavailable: no Tesseract data for \"%1\"")
                             .arg(QString::fromLatin1(m_language)));
        for (auto &api : apis)
            api->End();
        return false;
    }
    m_idle.clear();
    for (auto &api : apis)
        m_idle.push_back(api.get());
    m_all = std::move(apis);
    return true;
}

// Frees the recognisers once nobody used them for the idle time.
void TextRecognizer::reap() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_state != State::loaded || m_users > 0) {
            m_changed.wait(lock);
            continue;
        }
        const auto due = m_lastUse + m_idleRelease;
        if (std::chrono::steady_clock::now() < due) {
            m_changed.wait_until(lock, due);
            continue;
        }
        for (auto &api : m_all)
            api->End();
        m_all.clear();
        m_idle.clear();
        m_state = State::unloaded;
        {
            std::lock_guard kept(m_keptMutex);
            m_kept.clear();
        }
        // Word lists stay in a process-wide cache after their last user; then the model's memory
        // sits in the workers' malloc arenas, and the workers' stacks keep what a recognition
        // touched. End the workers (nothing runs on them now) and hand it all back to the system.
        tesseract::TessBaseAPI::ClearPersistentCache();
        m_threads.waitForDone();
        malloc_trim(0);
    }
}

tesseract::TessBaseAPI *TextRecognizer::take() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_idle.empty(); });
    tesseract::TessBaseAPI *api = m_idle.back();
    m_idle.pop_back();
    return api;
}

void TextRecognizer::give(tesseract::TessBaseAPI *api) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(api);
    }
    m_changed.notify_all();
}

void TextRecognizer::PixDeleter::operator()(Pix *pix) const {
    pixDestroy(&pix);
}

namespace {

// `part` of the grey picture on a margin of kMargin pixels of its own background: the layout and
// the recogniser need room around a line, and a part cut between two lines has none towards its
// neighbours.
Pix *onMargin(const QImage &g, const QRect &part, int margin) {
    int histogram[256] = {};
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = part.left(); x <= part.right(); ++x)
            ++histogram[row[x]];
    }
    const int background = int(std::max_element(histogram, histogram + 256) - histogram);
    Pix *out = pixCreate(part.width() + 2 * margin, part.height() + 2 * margin, 8);
    pixSetAllArbitrary(out, l_uint32(background));
    for (int y = 0; y < part.height(); ++y) {
        const uchar *from = g.constScanLine(part.top() + y) + part.left();
        l_uint32 *to = pixGetData(out) + size_t(y + margin) * size_t(pixGetWpl(out));
        for (int x = 0; x < part.width(); ++x)
            SET_DATA_BYTE(to, x + margin, from[x]);
    }
    return out;
}

QList<RecognizedLine> linesOf(tesseract::TessBaseAPI *api, QPoint origin) {
    QList<RecognizedLine> lines;
    if (api->Recognize(nullptr) != 0) return lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return lines;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        const QString line = QString::fromUtf8(text.get()).trimmed();
        int left = 0, top = 0, right = 0, bottom = 0;
        if (line.isEmpty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        lines.append({line, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).translated(origin)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

} // namespace

QList<RecognizedLine> TextRecognizer::readWhole(const QImage &g, int resolution) {
    oneThreadPerRecogniser();
    tesseract::TessBaseAPI *api = take();
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(g.constBits(), g.width(), g.height(), 1, int(g.bytesPerLine()));
    api->SetSourceResolution(resolution);
    QList<RecognizedLine> lines = linesOf(api, {0, 0});
    api->Clear();
    give(api);
    return lines;
}

QList<TextRecognizer::TextBlock> TextRecognizer::layout(const QImage &g, int resolution) {
    oneThreadPerRecogniser();
    QList<TextBlock> result;
    tesseract::TessBaseAPI *api = take();
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(g.constBits(), g.width(), g.height(), 1, int(g.bytesPerLine()));
    api->SetSourceResolution(resolution);
    std::unique_ptr<tesseract::PageIterator> it(api->AnalyseLayout());
    const auto box = [&](tesseract::PageIteratorLevel level) {
        int l = 0, t = 0, r = 0, b = 0;
        return it->BoundingBox(level, &l, &t, &r, &b) ? QRect(QPoint(l, t), QPoint(r - 1, b - 1)) : QRect();
    };
    if (it && !it->Empty(tesseract::RIL_BLOCK)) {
        do {
            // Pictures and rules: a whole-page pass reads no text there either.
            if (!PTIsTextType(it->BlockType())) continue;
            TextBlock block{box(tesseract::RIL_BLOCK), {}};
            do {
                if (const QRect line = box(tesseract::RIL_TEXTLINE); !line.isEmpty())
                    block.lines.append(line);
            } while (!it->IsAtFinalElement(tesseract::RIL_BLOCK, tesseract::RIL_TEXTLINE) &&
                     it->Next(tesseract::RIL_TEXTLINE));
            if (!block.lines.isEmpty()) result.append(block);
        } while (it->Next(tesseract::RIL_BLOCK));
    }
    it.reset();
    api->Clear();
    give(api);
    return result;
}

namespace {

// A digest of a part of the grey picture, with the resolution it is read at.
QByteArray digest(const QImage &g, const QRect &part, int resolution) {
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    const int head[] = {part.width(), part.height(), resolution};
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(head), sizeof head));
    for (int y = part.top(); y <= part.bottom(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(g.constScanLine(y) + part.left()), part.width()));
    return hash.result();
}

} // namespace

std::optional<QList<RecognizedLine>> TextRecognizer::kept(const QByteArray &key, QPoint at) {
    std::lock_guard lock(m_keptMutex);
    const Kept *k = m_kept.object(key);
    if (!k) return std::nullopt;
    QList<RecognizedLine> lines = k->lines;
    for (RecognizedLine &l : lines)
        l.box.translate(at);
    return lines;
}

void TextRecognizer::keep(const QByteArray &key, const QList<RecognizedLine> &lines, QPoint from) {
    auto *k = new Kept{lines};
    for (RecognizedLine &l : k->lines)
        l.box.translate(-from);
    std::lock_guard lock(m_keptMutex);
    m_kept.insert(key, k, std::max<qsizetype>(1, lines.size()));
}

QList<RecognizedLine> TextRecognizer::readPiece(const QImage &g, const QRect &part, int resolution,
                                                bool oneLine) {
    // What a piece reads depends on its own pixels only (it is thresholded on its own, not with
    // the page), so a piece read before is known by their digest.
    const QByteArray key = digest(g, part, resolution) + char(oneLine);
    if (auto lines = kept(key, part.topLeft())) return *lines;
    ++m_piecesRead;
    oneThreadPerRecogniser();
    PixPointer pixels(onMargin(g, part, kMargin));
    tesseract::TessBaseAPI *api = take();
    const QPoint origin = part.topLeft() - QPoint(kMargin, kMargin);
    const auto read = [&](tesseract::PageSegMode mode) {
        api->SetPageSegMode(mode);
        api->SetImage(pixels.get());
        api->SetSourceResolution(resolution);
        QList<RecognizedLine> lines = linesOf(api, origin);
        api->Clear();
        return lines;
    };
    QList<RecognizedLine> lines = read(tesseract::PSM_SINGLE_BLOCK);
    // A short line alone (a centred title, a lone prompt) can look like noise to the block's
    // line finder, where the whole page reads it: read it as the one line it is.
    if (lines.isEmpty() && oneLine) lines = read(tesseract::PSM_SINGLE_LINE);
    give(api);
    keep(key, lines, part.topLeft());
    return lines;
}

QList<RecognizedLine> TextRecognizer::recognize(const QImage &image) {
    if (image.isNull()) return {};
    Use use(*this);
    if (!use) return {};
    const QImage g = grey(image);
    const int resolution = resolutionOf(image);
    // A screen read before with the same pixels is not read again.
    const QByteArray key = digest(g, g.rect(), resolution);
    if (auto lines = kept(key, {0, 0})) return *lines;
    // The layout of the whole page, as one pass finds it: a layout of part of the page can take
    // a short line alone near its edge for a picture and leave it out.
    const QList<TextBlock> blocks = layout(g, resolution);
    // Then the blocks, big ones in runs of several lines, are read side by side, the biggest
    // first, so that no big piece starts last and holds up the rest.
    struct Piece {
        QRect part;
        bool oneLine;
    };
    QList<Piece> all;
    for (const TextBlock &b : blocks)
        for (const QRect &part : split(b, g.rect()))
            all.append({part, b.lines.size() == 1});
    QList<qsizetype> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return qint64(all[a].part.width()) * all[a].part.height() >
               qint64(all[b].part.width()) * all[b].part.height();
    });
    QList<QFuture<QList<RecognizedLine>>> jobs(all.size());
    for (qsizetype i : order)
        jobs[i] = QtConcurrent::run(&m_threads, [this, &g, piece = all[i], resolution] {
            return readPiece(g, piece.part, resolution, piece.oneLine);
        });
    QList<RecognizedLine> lines;
    for (auto &job : jobs)
        lines.append(job.result());
    keep(key, lines, {0, 0});
    return lines;
}

QList<RecognizedLine> TextRecognizer::recognizeWhole(const QImage &image) {
    if (image.isNull()) return {};
    Use use(*this);
    if (!use) return {};
    return readWhole(grey(image), resolutionOf(image));
}

QList<QRect> TextRecognizer::split(const TextBlock &b, const QRect &bounds) {
    constexpr int kSide = 3; // the block's box is tight around its ink
    const QList<QRect> &lines = b.lines;
    QRect box = b.box;
    for (const QRect &l : lines)
        box |= l;
    const int n = int(lines.size());
    const int count = std::max(1, n / kMinPieceLines); // pieces of even sizes
    QList<QRect> out;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        const int last = first + n / count + (i < n % count ? 1 : 0);
        // Between two lines of the block, the cut falls half-way between them.
        const int top =
            first == 0 ? box.top() - kSide : (lines[first - 1].bottom() + lines[first].top() + 1) / 2;
        const int bottom =
            last == n ? box.bottom() + kSide : (lines[last - 1].bottom() + lines[last].top()) / 2;
        const QRect part =
            QRect(QPoint(box.left() - kSide, top), QPoint(box.right() + kSide, bottom)) & bounds;
        if (!part.isEmpty()) out.append(part);
        first = last;
    }
    return out;
}

QList<QRect> TextRecognizer::pieces(const QList<TextBlock> &blocks, QSize size) {
    QList<QRect> out;
    for (const TextBlock &b : blocks)
        out += split(b, QRect(QPoint(0, 0), size));
    return out;
}

} // namespace pevrix
