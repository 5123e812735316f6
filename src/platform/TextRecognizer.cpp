#include "TextRecognizer.h"

#include <QFuture>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <utility>
#include <vector>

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

// A grey picture on a margin of kMargin pixels of its own background: the layout and the
// recogniser need room around a line, and a part cut between two lines has none towards its
// neighbours.
int backgroundOf(const QImage &g, const QRect &part) {
    int histogram[256] = {};
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = part.left(); x <= part.right(); ++x)
            ++histogram[row[x]];
    }
    return int(std::max_element(histogram, histogram + 256) - histogram);
}

Pix *onMargin(const QImage &g, const QRect &part, int margin) {
    const int background = backgroundOf(g, part);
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

Pix *onMargin(const QImage &g, int margin) {
    return onMargin(g, g.rect(), margin);
}

QImage enlarged(const QImage &g, int scale) {
    return scale == 1 ? g : g.scaled(g.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// `part` of the grey picture without the frame around its text: a field's box or a button's outline
// (ink that reaches across most of the part both ways) reads as letters beside the text, or hides
// it. The frame and the shade its edges blend into become background.
QImage unframed(const QImage &g, const QRect &part) {
    QImage out = g.copy(part);
    const int w = out.width(), h = out.height();
    const int background = backgroundOf(out, out.rect());
    constexpr int kInk = 32;
    const auto ink = [&](int x, int y) { return std::abs(out.constScanLine(y)[x] - background) > kInk; };
    // Within a frame, what stands inside it is judged again: a scroll bar beside a field's text.
    QRect within = out.rect();
    for (bool framed = true; framed;) {
        framed = false;
        std::vector<quint8> seen(size_t(w) * size_t(h), 0);
        std::vector<QPoint> stack, members;
        for (int y0 = within.top(); y0 <= within.bottom() && !framed; ++y0) {
            for (int x0 = within.left(); x0 <= within.right(); ++x0) {
                if (seen[size_t(y0) * size_t(w) + size_t(x0)] || !ink(x0, y0)) continue;
                members.clear();
                stack.assign(1, QPoint(x0, y0));
                seen[size_t(y0) * size_t(w) + size_t(x0)] = 1;
                QRect box;
                while (!stack.empty()) {
                    const QPoint p = stack.back();
                    stack.pop_back();
                    members.push_back(p);
                    box |= QRect(p, QSize(1, 1));
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int x = p.x() + dx, y = p.y() + dy;
                            if (!within.contains(x, y) || seen[size_t(y) * size_t(w) + size_t(x)] ||
                                !ink(x, y))
                                continue;
                            seen[size_t(y) * size_t(w) + size_t(x)] = 1;
                            stack.push_back({x, y});
                        }
                }
                // A frame, or a bar down one side (a border, a scroll bar): no letter is that tall.
                const bool across = 10 * box.width() >= 9 * within.width();
                const bool atSide =
                    box.left() <= within.left() + kSide + 1 || box.right() >= within.right() - kSide - 1;
                if (10 * box.height() < 8 * within.height() || (!across && !atSide)) continue;
                for (const QPoint &p : members)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int x = p.x() + dx, y = p.y() + dy;
                            if (x < 0 || y < 0 || x >= w || y >= h) continue;
                            // The frame's own pixels and its soft edges, not the text beside them.
                            if ((dx == 0 && dy == 0) || !ink(x, y)) out.scanLine(y)[x] = uchar(background);
                        }
                if (across && box.height() > 4 && box.width() > 4) {
                    within = box.adjusted(1, 1, -1, -1);
                    framed = true;
                    break;
                }
            }
        }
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

TextRecognizer::Layout TextRecognizer::layout(const QImage &g, const QRect &region, int resolution,
                                              bool oneColumn) {
    const QByteArray key = pixelDigest(g, region, resolution, nullptr) + char('0' + int(oneColumn));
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
    api->SetPageSegMode(oneColumn ? tesseract::PSM_SINGLE_COLUMN : tesseract::PSM_AUTO);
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
                                                const Layout *layout, Piece kind) {
    // A run of ink no layout found is read without its frame and at twice its size: such text is
    // often small (a title, a tooltip) and boxed in tightly (a field, a button).
    const int scale = kind == Piece::InkRun ? 2 : 1;
    PixPointer input(kind == Piece::InkRun ? onMargin(enlarged(unframed(g, part), scale), kMargin)
                                           : onMargin(g, part, kMargin));
    // A piece of several lines keeps its region's ink, so its lines are found with the same boxes as
    // in the region's layout (a threshold of its own would shift them and change what is read). A
    // line alone takes its own threshold: cut out of the region's ink, a short line often reads as
    // nothing.
    PixPointer binary;
    if (kind == Piece::OfLayout) {
        binary.reset(pixCreate(part.width() + 2 * kMargin, part.height() + 2 * kMargin, 1));
        const QPoint from = part.topLeft() - layout->origin;
        pixRasterop(binary.get(), kMargin, kMargin, part.width(), part.height(), PIX_SRC, layout->ink.get(),
                    from.x(), from.y());
    }
    // What is read depends on nothing but these pixels and how they are read.
    const QByteArray key = pixelDigest(g, part, resolution, binary.get()) + char('0' + int(kind));
    const auto moved = [](QList<RecognizedLine> lines, QPoint by) {
        for (RecognizedLine &line : lines)
            line.box.translate(by);
        return lines;
    };
    if (std::optional<QList<RecognizedLine>> kept = m_pieces.find(key)) return moved(*kept, part.topLeft());
    tesseract::TessBaseAPI *api = m_pool.take();
    const bool oneLine = kind == Piece::Line || (kind == Piece::InkRun && part.height() <= kOneLineRun);
    api->SetPageSegMode(oneLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
    api->SetImage(binary ? binary.get() : input.get());
    api->SetInputImage(input.release()); // what the line recogniser reads; the API owns it
    api->SetSourceResolution(resolution * scale);
    QList<RecognizedLine> lines = linesOf(api, {-kMargin, -kMargin});
    api->Clear();
    m_pool.give(api);
    for (RecognizedLine &line : lines)
        line.box = QRect(line.box.topLeft() / scale, line.box.size() / scale);
    m_pieces.keep(key, lines);
    return moved(lines, part.topLeft());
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
    const int resolution = resolutionOf(image);
    // The same screen again (a second ask about it) reads as it did, with one digest of it as it
    // came: making it grey takes longer than the digest.
    const QByteArray key = pixelDigest(image, image.rect(), resolution, nullptr);
    if (std::optional<QList<RecognizedLine>> kept = m_pages.find(key)) return *kept;
    const QImage g = grey(image);
    QList<RecognizedLine> lines = readPage(g, resolution);
    if (!m_pool.stopping()) m_pages.keep(key, lines); // a stopped reading is not whole
    return lines;
}

QList<RecognizedLine> TextRecognizer::readPage(const QImage &g, int resolution) {
    // The layout of the page as one pass would find it. Where the text is one column cut by wide
    // blank gaps into rows of several lines each, the rows' layouts are found side by side, and the
    // whole page's beside them: a row's layout leaves out some lines the page's finds (a heading
    // alone between paragraphs), the page's some a row's finds (a panel's footer of buttons).
    // Rows are cut only where the text is one column: then no layout seeks columns (the search
    // takes a good part of a layout's time). Where the runs of ink are is found beside the
    // layouts: it needs no recogniser.
    QFuture<QList<QRect>> inkRuns = QtConcurrent::run([&g] { return PageCuts::inkRuns(g); });
    QList<QRect> areas = PageCuts::regions(g);
    const qsizetype rowCount = areas.size();
    if (rowCount > 1) areas.append(g.rect());
    const bool oneColumn = rowCount > 1;
    QList<QFuture<Layout>> layoutJobs;
    for (const QRect &area : areas)
        layoutJobs.append(QtConcurrent::run(&m_pool.threads(), [this, &g, area, resolution, oneColumn] {
            return m_pool.stopping() ? Layout{} : layout(g, area, resolution, oneColumn);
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
    const int per = PageCuts::linesPerPiece(all, m_pool.count() * 4);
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
                                     : readPiece(g, p.box, resolution, p.layout, Piece::OfLayout);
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
                                             : readPiece(g, part, resolution, &l, Piece::Line);
                }));
            }
    }
    lines += collect(reads);
    for (const RecognizedLine &line : std::as_const(lines))
        done.append(line.box);
    // A layout finds nothing on a sparse screen (one small window on a plain desktop, dark or
    // light) and leaves out text boxed in tightly (a field, a button): every run of ink that
    // nothing read is read on its own, and keeps the lines that nothing read before.
    reads.clear();
    for (const QRect &run : inkRuns.result()) {
        if (!PageCuts::leavesUnread(run, done)) continue;
        const QRect part = run.adjusted(-kSide, -kSide, kSide, kSide) & g.rect();
        reads.append(QtConcurrent::run(&m_pool.threads(), [this, &g, part, resolution] {
            return m_pool.stopping() ? QList<RecognizedLine>()
                                     : readPiece(g, part, resolution, nullptr, Piece::InkRun);
        }));
    }
    // A run's line takes the place of the lines read within its span (the end of a short line a
    // layout cut off); one that only repeats a part of a line read already is left out.
    for (const RecognizedLine &line : collect(reads)) {
        const auto beside = [&](const QRect &r) {
            const int common =
                std::min(r.bottom(), line.box.bottom()) - std::max(r.top(), line.box.top()) + 1;
            return 2 * common >= std::min(r.height(), line.box.height()) && r.left() <= line.box.right() &&
                   line.box.left() <= r.right();
        };
        const auto within = [&](const QRect &r) {
            return r.left() >= line.box.left() - kSide && r.right() <= line.box.right() + kSide;
        };
        bool replaces = true, overlaps = false;
        for (const RecognizedLine &l : std::as_const(lines))
            if (beside(l.box)) {
                overlaps = true;
                replaces = replaces && within(l.box) && l.text.size() < line.text.size();
            }
        if (overlaps && !replaces) continue;
        lines.removeIf([&](const RecognizedLine &l) { return beside(l.box); });
        lines.append(line);
    }
    return lines;
}

QList<RecognizedLine> TextRecognizer::recognizeWhole(const QImage &image) {
    if (image.isNull()) return {};
    RecognizerPool::Use use(m_pool);
    if (!use) return {};
    return readWhole(grey(image), resolutionOf(image));
}

} // namespace pevrix
