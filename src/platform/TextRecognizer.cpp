#include "TextRecognizer.h"

#include <QFuture>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <utility>

namespace pevrix {

using PageCuts::grey;
using PageCuts::kSide;

namespace {

int resolutionOf(const QImage &image) {
    const int dpi = int(std::lround(image.dotsPerMeterX() * 0.0254));
    return dpi >= 50 && dpi <= 1200 ? dpi : 96;
}

} // namespace

TextRecognizer::TextRecognizer(int instances, QByteArray language, std::chrono::milliseconds idleRelease)
    : m_pool(instances > 0 ? instances : std::max(1, QThread::idealThreadCount()), std::move(language),
             idleRelease, [this] {
                 m_pages.clear();
                 m_layouts.clear();
                 m_pieces.clear();
                 // Its threads' arenas go back to the system with the recognisers' own.
                 m_work.waitForDone();
             }) {}

TextRecognizer::~TextRecognizer() {
    stop();
}

void TextRecognizer::stop() {
    m_pool.stop();
    m_work.waitForDone();
    m_pool.threads().waitForDone();
}

bool TextRecognizer::warmUp() {
    RecognizerPool::Use use(m_pool);
    return bool(use);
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
    tesseract::TessBaseAPI *api = m_pool.take();
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(g.constBits(), g.width(), g.height(), 1, int(g.bytesPerLine()));
    api->SetSourceResolution(resolution);
    QList<RecognizedLine> lines = linesOf(api, {0, 0});
    api->Clear();
    m_pool.give(api);
    return lines;
}

TextRecognizer::Layout TextRecognizer::layout(const QImage &g, const QRect &region, int resolution) {
    const QByteArray key = pixelDigest(g, region, resolution, nullptr);
    const auto placed = [](const QList<TextBlock> &blocks, QPoint by) {
        QList<TextBlock> out = blocks;
        for (TextBlock &b : out) {
            b.box.translate(by);
            for (QRect &line : b.lines)
                line.translate(by);
        }
        return out;
    };
    if (std::optional<Layout> kept = m_layouts.find(key))
        return {region.topLeft(), placed(kept->blocks, region.topLeft()), kept->ink};
    Layout result;
    result.origin = region.topLeft();
    tesseract::TessBaseAPI *api = m_pool.take();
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
    m_pool.give(api);
    m_layouts.keep(key, {{}, placed(result.blocks, -result.origin), result.ink});
    return result;
}

QList<RecognizedLine> TextRecognizer::readPiece(const QImage &g, const QRect &part, int resolution,
                                                const Layout &layout, bool oneLine) {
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
    const QByteArray key = pixelDigest(g, part, resolution, binary.get());
    const auto moved = [](QList<RecognizedLine> lines, QPoint by) {
        for (RecognizedLine &line : lines)
            line.box.translate(by);
        return lines;
    };
    if (std::optional<QList<RecognizedLine>> kept = m_pieces.find(key)) return moved(*kept, part.topLeft());
    tesseract::TessBaseAPI *api = m_pool.take();
    api->SetPageSegMode(oneLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
    api->SetImage(oneLine ? input.get() : binary.get());
    api->SetInputImage(input.release()); // what the line recogniser reads; the API owns it
    api->SetSourceResolution(resolution);
    QList<RecognizedLine> lines = linesOf(api, part.topLeft() - QPoint(kMargin, kMargin));
    api->Clear();
    m_pool.give(api);
    m_pieces.keep(key, moved(lines, -part.topLeft()));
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

} // namespace

QList<RecognizedLine> TextRecognizer::recognize(const QImage &image) {
    if (image.isNull()) return {};
    RecognizerPool::Use use(m_pool);
    if (!use) return {};
    const QImage g = grey(image);
    const int resolution = resolutionOf(image);
    // The same screen again (a second ask about it) reads as it did, with one digest of it.
    const QByteArray key = pixelDigest(g, g.rect(), resolution, nullptr);
    if (std::optional<QList<RecognizedLine>> kept = m_pages.find(key)) return *kept;
    QList<RecognizedLine> lines = readPage(g, resolution);
    if (!m_pool.stopping()) m_pages.keep(key, lines); // a stopped reading is not whole
    return lines;
}

QList<RecognizedLine> TextRecognizer::readPage(const QImage &g, int resolution) {
    // The layout of the page as one pass would find it. Where the text is one column cut by wide
    // blank gaps into rows of several lines each, the rows' layouts are found side by side, and the
    // whole page's beside them: a row's layout leaves out some lines the page's finds (a heading
    // alone between paragraphs), the page's some a row's finds (a panel's footer of buttons).
    QList<QRect> areas = PageCuts::regions(g);
    const qsizetype rowCount = areas.size();
    if (rowCount > 1) areas.append(g.rect());
    QList<QFuture<Layout>> layoutJobs;
    for (const QRect &area : areas)
        layoutJobs.append(QtConcurrent::run(&m_pool.threads(), [this, &g, area, resolution] {
            return m_pool.stopping() ? Layout{} : layout(g, area, resolution);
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
    const int per = PageCuts::linesPerPiece(all, m_pool.count() * 2);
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
            for (const QRect &box : PageCuts::split(b, per, boundsOf(l.origin, l.ink.get())))
                parts.append({box, &l, parts.size()});
    }
    std::stable_sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) {
        return qint64(a.box.width()) * a.box.height() > qint64(b.box.width()) * b.box.height();
    });
    QList<QFuture<QList<RecognizedLine>>> reads(parts.size());
    for (const Part &p : parts)
        reads[p.place] = QtConcurrent::run(&m_pool.threads(), [this, &g, p, resolution] {
            return m_pool.stopping() ? QList<RecognizedLine>()
                                     : readPiece(g, p.box, resolution, *p.layout, false);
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
                if (PageCuts::isRead(line, done)) continue;
                done.append(line);
                const QRect part = line.adjusted(-kSide, -kSide, kSide, kSide) & bounds;
                reads.append(QtConcurrent::run(&m_pool.threads(), [this, &g, part, resolution, &l] {
                    return m_pool.stopping() ? QList<RecognizedLine>()
                                             : readPiece(g, part, resolution, l, true);
                }));
            }
    }
    return lines + collect(reads);
}

QList<RecognizedLine> TextRecognizer::recognizeWhole(const QImage &image) {
    if (image.isNull()) return {};
    RecognizerPool::Use use(m_pool);
    if (!use) return {};
    return readWhole(grey(image), resolutionOf(image));
}

} // namespace pevrix
