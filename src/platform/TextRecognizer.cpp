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
#include <functional>
#include <leptonica/allheaders.h>
#include <malloc.h>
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
    , m_idleRelease(idleRelease) {
    m_threads.setMaxThreadCount(m_count);
    m_reaper = std::thread([this] { reap(); });
}

TextRecognizer::~TextRecognizer() {
    stop();
    m_reaper.join();
    for (auto &api : m_all)
        api->End();
}

void TextRecognizer::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_work.waitForDone();
    m_threads.waitForDone();
}

bool TextRecognizer::stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stopping;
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
        if (m_stopping) return false;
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
            // Words read are otherwise added to a dictionary of the recogniser's own that biases
            // its later readings: a piece would then read differently by which recogniser got it
            // and what it read before, so by the load and the number of recognisers.
            raw->SetVariable("tessedit_enable_doc_dict", "0");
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
            m_layouts.items.clear();
            m_pieces.items.clear();
        }
        // Word lists stay in a process-wide cache after their last user; then the model's memory
        // sits in the workers' malloc arenas. Hand both back to the system.
        tesseract::TessBaseAPI::ClearPersistentCache();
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

QByteArray TextRecognizer::digest(const QImage &g, const QRect &part, int resolution, Pix *binary) {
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

template <typename T> std::optional<T> TextRecognizer::find(Kept<T> &kept, const QByteArray &key) {
    std::lock_guard lock(m_keptMutex);
    const auto it = kept.items.find(key);
    if (it == kept.items.end()) return std::nullopt;
    it->second = ++kept.clock;
    return it->first;
}

template <typename T> void TextRecognizer::keep(Kept<T> &kept, const QByteArray &key, T value) {
    std::lock_guard lock(m_keptMutex);
    if (size_t(kept.items.size()) >= kept.cap && !kept.items.contains(key)) {
        auto oldest = kept.items.begin();
        for (auto it = kept.items.begin(); it != kept.items.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        kept.items.erase(oldest);
    }
    kept.items.insert(key, {std::move(value), ++kept.clock});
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

TextRecognizer::Layout TextRecognizer::layout(const QImage &g, const QRect &region, int resolution) {
    const QByteArray key = digest(g, region, resolution, nullptr);
    const auto placed = [](const QList<TextBlock> &blocks, QPoint by) {
        QList<TextBlock> out = blocks;
        for (TextBlock &b : out) {
            b.box.translate(by);
            for (QRect &line : b.lines)
                line.translate(by);
        }
        return out;
    };
    if (std::optional<Layout> kept = find(m_layouts, key))
        return {region.topLeft(), placed(kept->blocks, region.topLeft()), kept->ink};
    oneThreadPerRecogniser();
    Layout result;
    result.origin = region.topLeft();
    tesseract::TessBaseAPI *api = take();
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(g.constScanLine(region.top()) + region.left(), region.width(), region.height(), 1,
                  int(g.bytesPerLine()));
    api->SetSourceResolution(resolution);
    std::unique_ptr<tesseract::PageIterator> it(api->AnalyseLayout());
    const auto box = [&](tesseract::PageIteratorLevel level) {
        int l = 0, t = 0, r = 0, b = 0;
        return it->BoundingBox(level, &l, &t, &r, &b)
                   ? QRect(QPoint(l, t), QPoint(r - 1, b - 1)).translated(result.origin)
                   : QRect();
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
            if (!block.lines.isEmpty()) result.blocks.append(block);
        } while (it->Next(tesseract::RIL_BLOCK));
    }
    it.reset();
    result.ink.reset(api->GetThresholdedImage(), PixDeleter());
    api->Clear();
    give(api);
    keep(m_layouts, key, {{}, placed(result.blocks, -result.origin), result.ink});
    return result;
}

QList<RecognizedLine> TextRecognizer::readPiece(const QImage &g, const QRect &part, int resolution,
                                                const Layout &layout, bool oneLine) {
    oneThreadPerRecogniser();
    PixPointer input(onMargin(g, part, kMargin));
    // A piece of several lines keeps its region's ink, so its lines are found with the same boxes as
    // in the region's layout (a threshold of its own would shift them and change what is read). A
    // line alone takes its own threshold: cut out of the region's ink, a short line often reads as
    // nothing.
    PixPointer binary;
    if (!oneLine) {
        binary.reset(pixCreate(part.width() + 2 * kMargin, part.height() + 2 * kMargin, 1));
        const QPoint from = part.topLeft() - layout.origin;
        pixRasterop(binary.get(), kMargin, kMargin, part.width(), part.height(), PIX_SRC, layout.ink.get(),
                    from.x(), from.y());
    }
    // What is read depends on nothing but these pixels.
    const QByteArray key = digest(g, part, resolution, binary.get());
    const auto moved = [](QList<RecognizedLine> lines, QPoint by) {
        for (RecognizedLine &line : lines)
            line.box.translate(by);
        return lines;
    };
    if (std::optional<QList<RecognizedLine>> kept = find(m_pieces, key)) return moved(*kept, part.topLeft());
    tesseract::TessBaseAPI *api = take();
    api->SetPageSegMode(oneLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
    api->SetImage(oneLine ? input.get() : binary.get());
    api->SetInputImage(input.release()); // what the line recogniser reads; the API owns it
    api->SetSourceResolution(resolution);
    QList<RecognizedLine> lines = linesOf(api, part.topLeft() - QPoint(kMargin, kMargin));
    api->Clear();
    give(api);
    keep(m_pieces, key, moved(lines, -part.topLeft()));
    return lines;
}

namespace {

QRect boundsOf(const QPoint &origin, Pix *ink) {
    return {origin, QSize(int(pixGetWidth(ink)), int(pixGetHeight(ink)))};
}

QList<RecognizedLine> collect(QList<QFuture<QList<RecognizedLine>>> &reads) {
    QList<RecognizedLine> lines;
    for (auto &read : reads)
        lines.append(read.result());
    return lines;
}

// Whether lines read beside `line` (half its height or more in common) span most of its width.
bool isRead(const QRect &line, const QList<QRect> &read) {
    QList<std::pair<int, int>> spans;
    for (const QRect &r : read) {
        const int common = std::min(r.bottom(), line.bottom()) - std::max(r.top(), line.top()) + 1;
        if (2 * common < std::min(r.height(), line.height())) continue;
        const int left = std::max(r.left(), line.left()), right = std::min(r.right(), line.right());
        if (left <= right) spans.append({left, right});
    }
    std::sort(spans.begin(), spans.end());
    int covered = 0, end = line.left() - 1;
    for (const auto &[left, right] : spans) {
        covered += std::max(0, right - std::max(left, end + 1) + 1);
        end = std::max(end, right);
    }
    return 4 * covered >= 3 * line.width();
}

} // namespace

QList<RecognizedLine> TextRecognizer::recognize(const QImage &image) {
    if (image.isNull()) return {};
    Use use(*this);
    if (!use) return {};
    const QImage g = grey(image);
    const int resolution = resolutionOf(image);
    // The layout of the page as one pass would find it. Where the text is one column cut by wide
    // blank gaps into rows of several lines each, the rows' layouts are found side by side, and the
    // whole page's beside them: a row's layout leaves out some lines the page's finds (a heading
    // alone between paragraphs), the page's some a row's finds (a panel's footer of buttons).
    QList<QRect> areas = regions(g);
    const qsizetype rowCount = areas.size();
    if (rowCount > 1) areas.append(g.rect());
    QList<QFuture<Layout>> layoutJobs;
    for (const QRect &area : areas)
        layoutJobs.append(QtConcurrent::run(&m_threads, [this, &g, area, resolution] {
            return stopping() ? Layout{} : layout(g, area, resolution);
        }));
    std::vector<Layout> layouts(size_t(areas.size()));
    for (qsizetype i = 0; i < rowCount; ++i)
        layouts[size_t(i)] = layoutJobs[i].takeResult();
    // Then the rows' blocks, big ones in runs of several lines, are read side by side while the
    // page's layout is still found; more pieces than recognisers where the text allows, the biggest
    // first, so that the last piece to start is a small one and nobody waits long for it.
    QList<TextBlock> all;
    for (qsizetype i = 0; i < rowCount; ++i)
        all += layouts[size_t(i)].blocks;
    const int per = linesPerPiece(all, m_count * 2);
    struct Part {
        QRect box;
        const Layout *layout;
        qsizetype place; // in the layout's order
    };
    QList<Part> parts;
    for (qsizetype i = 0; i < rowCount; ++i) {
        const Layout &l = layouts[size_t(i)];
        if (!l.ink) continue;
        for (const TextBlock &b : l.blocks)
            for (const QRect &box : split(b, per, boundsOf(l.origin, l.ink.get())))
                parts.append({box, &l, parts.size()});
    }
    std::stable_sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) {
        return qint64(a.box.width()) * a.box.height() > qint64(b.box.width()) * b.box.height();
    });
    QList<QFuture<QList<RecognizedLine>>> reads(parts.size());
    for (const Part &p : parts)
        reads[p.place] = QtConcurrent::run(&m_threads, [this, &g, p, resolution] {
            return stopping() ? QList<RecognizedLine>() : readPiece(g, p.box, resolution, *p.layout, false);
        });
    QList<RecognizedLine> lines = collect(reads);
    if (rowCount < areas.size()) layouts.back() = layoutJobs.back().takeResult();
    // A block may leave out a line of its layout that a pass over the whole page reads (a short
    // heading, a lone brace), and a row's layout may miss a line the page's finds: each line of the
    // layouts that nothing read yet is read again on its own.
    QList<QRect> done;
    for (const RecognizedLine &line : lines)
        done.append(line.box);
    reads.clear();
    for (const Layout &l : layouts) {
        if (!l.ink) continue;
        const QRect bounds = boundsOf(l.origin, l.ink.get());
        for (const TextBlock &b : l.blocks)
            for (const QRect &line : b.lines) {
                if (isRead(line, done)) continue;
                done.append(line);
                const QRect part = line.adjusted(-kSide, -kSide, kSide, kSide) & bounds;
                reads.append(QtConcurrent::run(&m_threads, [this, &g, part, resolution, &l] {
                    return stopping() ? QList<RecognizedLine>() : readPiece(g, part, resolution, l, true);
                }));
            }
    }
    return lines + collect(reads);
}

QList<RecognizedLine> TextRecognizer::recognizeWhole(const QImage &image) {
    if (image.isNull()) return {};
    Use use(*this);
    if (!use) return {};
    return readWhole(grey(image), resolutionOf(image));
}

int TextRecognizer::linesPerPiece(const QList<TextBlock> &blocks, int wanted) {
    qsizetype total = 0;
    for (const TextBlock &b : blocks)
        total += b.lines.size();
    return std::max<int>(kMinPieceLines, int((total + wanted - 1) / std::max(1, wanted)));
}

QList<QRect> TextRecognizer::split(const TextBlock &b, int per, const QRect &bounds) {
    const QList<QRect> &lines = b.lines;
    QRect box = b.box;
    for (const QRect &l : lines)
        box |= l;
    const int n = int(lines.size());
    const int count = std::max(1, n / per); // pieces of even sizes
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

QList<QRect> TextRecognizer::pieces(const QList<TextBlock> &blocks, int wanted, QSize size) {
    const int per = linesPerPiece(blocks, wanted);
    QList<QRect> out;
    for (const TextBlock &b : blocks)
        out += split(b, per, QRect(QPoint(0, 0), size));
    return out;
}

namespace {

// Where the text is: a brightness jump between neighbours in a row. A column that jumps in a long
// vertical run is a window edge, a rule or a panel border, not text: it is no ink there.
struct Ink {
    int w = 0, h = 0;
    std::vector<quint8> at; // 1 where ink is, row by row

    explicit Ink(const QImage &g)
        : w(g.width())
        , h(g.height())
        , at(size_t(w) * size_t(h), 0) {
        constexpr int kJump = 24;
        constexpr int kBorderRun = 48;
        for (int y = 0; y < h; ++y) {
            const uchar *row = g.constScanLine(y);
            quint8 *out = &at[size_t(y) * size_t(w)];
            for (int x = 1; x < w; ++x)
                out[x] = std::abs(row[x] - row[x - 1]) > kJump;
        }
        for (int x = 1; x < w; ++x)
            for (int y = 0; y < h;) {
                if (!inked(x, y)) {
                    ++y;
                    continue;
                }
                const int start = y;
                while (y < h && inked(x, y))
                    ++y;
                if (y - start >= kBorderRun)
                    for (int r = start; r < y; ++r)
                        at[size_t(r) * size_t(w) + size_t(x)] = 0;
            }
    }
    bool inked(int x, int y) const { return at[size_t(y) * size_t(w) + size_t(x)]; }
    bool row(int y) const {
        const quint8 *p = &at[size_t(y) * size_t(w)];
        return std::find(p, p + w, quint8(1)) != p + w;
    }
    bool column(int x) const {
        for (int y = 0; y < h; ++y)
            if (inked(x, y)) return true;
        return false;
    }
};

struct Run {
    int start, end; // [start, end)
    int length() const { return end - start; }
};

// The inked runs of [0, n) and the blank runs between two of them.
void runs(int n, const std::function<bool(int)> &inked, QList<Run> *marks, QList<Run> *gaps) {
    bool seenInk = false;
    for (int i = 0; i < n;) {
        const bool ink = inked(i);
        const int start = i;
        while (i < n && inked(i) == ink)
            ++i;
        if (ink) {
            marks->append({start, i});
            seenInk = true;
        } else if (seenInk && i < n) {
            gaps->append({start, i});
        }
    }
}

} // namespace

QList<QRect> TextRecognizer::regions(const QImage &image) {
    const QImage g = grey(image);
    const QList<QRect> whole{g.rect()};
    if (g.width() < 2 || g.height() < 2) return whole;
    const Ink ink(g);
    QList<Run> rows, rowGaps;
    runs(
        ink.h, [&](int y) { return ink.row(y); }, &rows, &rowGaps);
    if (rows.isEmpty()) return whole;
    // The usual height of a text line: the median run of inked rows, within the sizes of screen text.
    QList<int> heights;
    for (const Run &r : rows)
        heights.append(r.length());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int line = std::clamp(heights[heights.size() / 2], 8, 40);
    // Text side by side (windows, columns): a blank gap of two lines' width between inked columns,
    // wider than any space between words. Then one layout.
    QList<Run> columns, columnGaps;
    runs(
        ink.w, [&](int x) { return ink.column(x); }, &columns, &columnGaps);
    for (const Run &gap : columnGaps)
        if (gap.length() >= 2 * line) return whole;
    // One column: cut in the middle of blank gaps of at least a line's height, into rows at least
    // kMinPieceLines lines tall.
    const int minHeight = kMinPieceLines * line;
    QList<QRect> out;
    int top = 0;
    for (const Run &gap : rowGaps) {
        const int middle = (gap.start + gap.end) / 2;
        if (gap.length() < line || middle - top < minHeight || ink.h - middle < minHeight) continue;
        out.append(QRect(0, top, ink.w, middle - top));
        top = middle;
    }
    out.append(QRect(0, top, ink.w, ink.h - top));
    return out;
}

} // namespace pevrix
