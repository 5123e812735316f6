#include "TextRecognizer.h"

#include "InkRuns.h"

#include <QFuture>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <functional>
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
Pix *onMargin(const QImage &g, const QRect &part, int margin) {
    const int background = PageCuts::commonestShade(g, part);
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

// The lines the recogniser read; with `sureOnly`, only what it is sure of in each (InkRuns::sureText).
// A line whose words `apart` tells apart (two windows' lines the layout took for one) is two lines.
QList<RecognizedLine> linesOf(tesseract::TessBaseAPI *api, QPoint origin, bool sureOnly = false,
                              const std::function<bool(const QRect &, const QRect &)> &apart = {}) {
    QList<RecognizedLine> lines;
    if (api->Recognize(nullptr) != 0) return lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return lines;
    const auto boxOf = [&](tesseract::PageIteratorLevel level) {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(level, &left, &top, &right, &bottom)) return QRect();
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).translated(origin);
    };
    const auto add = [&](const QList<InkRuns::Word> &words, const QString &whole, const QRect &box) {
        const QString line = sureOnly ? InkRuns::sureText(words) : whole;
        if (line.isEmpty()) return;
        float sum = 0;
        for (const InkRuns::Word &w : words)
            sum += w.confidence;
        lines.append({line, box, words.isEmpty() ? 0 : sum / float(words.size())});
    };
    do {
        const QRect lineBox = boxOf(tesseract::RIL_TEXTLINE);
        if (lineBox.isNull()) continue;
        std::unique_ptr<char[]> whole(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        QList<InkRuns::Word> words;
        QList<QRect> boxes;
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            words.append({QString::fromUtf8(text.get()).trimmed(), it->Confidence(tesseract::RIL_WORD)});
            boxes.append(boxOf(tesseract::RIL_WORD));
        } while (!it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                 it->Next(tesseract::RIL_WORD));
        qsizetype from = 0;
        for (qsizetype i = 1; apart && i < words.size(); ++i) {
            if (boxes[i - 1].isNull() || boxes[i].isNull() || !apart(boxes[i - 1], boxes[i])) continue;
            QStringList texts;
            QRect box;
            for (qsizetype k = from; k < i; ++k) {
                texts.append(words[k].text);
                box |= boxes[k];
            }
            add(words.mid(from, i - from), texts.join(' '), box & lineBox);
            from = i;
        }
        if (from == 0) {
            add(words, QString::fromUtf8(whole.get()).trimmed(), lineBox);
            continue;
        }
        QStringList texts;
        QRect box;
        for (qsizetype k = from; k < words.size(); ++k) {
            texts.append(words[k].text);
            box |= boxes[k];
        }
        add(words.mid(from), texts.join(' '), box & lineBox);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// The widest stretch of columns of `r` all of one shade on the thresholded picture (light text on
// a dark ground thresholds with the ground as ink).
int blankWidth(Pix *ink, const QRect &r) {
    const QRect within = r & QRect(0, 0, int(pixGetWidth(ink)), int(pixGetHeight(ink)));
    int widest = 0, run = 0;
    for (int x = within.left(); x <= within.right(); ++x) {
        l_uint32 first = 0;
        pixGetPixel(ink, x, within.top(), &first);
        bool blank = true;
        for (int y = within.top() + 1; y <= within.bottom() && blank; ++y) {
            l_uint32 v = 0;
            pixGetPixel(ink, x, y, &v);
            blank = v == first;
        }
        run = blank ? run + 1 : 0;
        widest = std::max(widest, run);
    }
    return widest;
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
    if (!result.ink) return {};
    result.blocks = PageCuts::joinedCells(result.blocks, [&](const QRect &r) {
        return blankWidth(result.ink.get(), r.translated(-result.origin));
    });
    m_layouts.keep(key, {{}, placed(result.blocks, -result.origin), result.ink});
    return result;
}

QList<RecognizedLine> TextRecognizer::readPiece(const QImage &g, const QRect &part, int resolution,
                                                const Layout *layout, Piece kind) {
    // A run of ink no layout found is read without its frame and at twice its size: such text is
    // often small (a title, a tooltip) and boxed in tightly (a field, a button).
    const bool run = kind == Piece::InkRun || kind == Piece::InkRunOfLine;
    const int scale = run ? 2 : 1;
    PixPointer input(run ? onMargin(enlarged(InkRuns::unframed(g, part), scale), kMargin)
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
    const bool oneLine = kind == Piece::Line || (run && part.height() <= kOneLineRun);
    api->SetPageSegMode(oneLine ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
    // One threshold for all of a run over a gradient takes part of the ground for ink: the
    // threshold follows the ground there.
    const bool shaded = run && !InkRuns::plainGround(g, part);
    if (shaded) api->SetVariable("thresholding_method", "1");
    api->SetImage(binary ? binary.get() : input.get());
    api->SetInputImage(input.release()); // what the line recogniser reads; the API owns it
    api->SetSourceResolution(resolution * scale);
    // A run along a line read already is text: its whole reading counts (the words at a line's end on
    // a light part of a gradient are read right, but seldom surely).
    // Two windows side by side whose lines a layout joined: the edge between them parts them.
    const auto apart = [&g, &part](const QRect &a, const QRect &b) {
        return InkRuns::parted(g, a.translated(part.topLeft()), b.translated(part.topLeft()));
    };
    QList<RecognizedLine> lines =
        linesOf(api, {-kMargin, -kMargin}, kind == Piece::InkRun,
                scale == 1 ? std::function<bool(const QRect &, const QRect &)>(apart)
                           : std::function<bool(const QRect &, const QRect &)>());
    if (shaded) api->SetVariable("thresholding_method", "0");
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

// Half their heights or more in common, and overlapping from side to side.
bool beside(const QRect &a, const QRect &b) {
    const int common = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    return 2 * common >= std::min(a.height(), b.height()) && a.left() <= b.right() && b.left() <= a.right();
}

// Where each line's text was read. A line whose text is short for its box (its end on a light
// part of a gradient, read as nothing) holds only as much of its box as its characters fill at the
// usual width of a character in lines of about its height: the rest is left for the runs of ink.
QList<QRect> readParts(const QList<RecognizedLine> &lines) {
    constexpr int kLongLine = 20; // characters: a short line's width per character varies too much
    QList<QRect> out;
    for (const RecognizedLine &l : lines) {
        QRect box = l.box;
        std::vector<double> widths;
        for (const RecognizedLine &o : lines)
            if (o.text.size() >= kLongLine && 3 * o.box.height() <= 4 * box.height() &&
                3 * box.height() <= 4 * o.box.height())
                widths.push_back(double(o.box.width()) / double(o.text.size()));
        if (l.text.size() >= kLongLine && widths.size() >= 3) {
            std::nth_element(widths.begin(), widths.begin() + qsizetype(widths.size() / 2), widths.end());
            const double filled = double(l.text.size()) * widths[widths.size() / 2];
            if (box.width() > 1.25 * filled) box.setWidth(int(1.1 * filled));
        }
        out.append(box);
    }
    return out;
}

// A line read apart goes in reading order: after the nearest line above it in its column, or
// before the nearest below.
void insertInPlace(QList<RecognizedLine> &lines, const RecognizedLine &line) {
    qsizetype above = -1, below = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect &b = lines[i].box;
        if (b.left() > line.box.right() || line.box.left() > b.right()) continue;
        if (b.top() <= line.box.top()) {
            if (above < 0 || b.top() >= lines[above].box.top()) above = i;
        } else if (below < 0 || b.top() < lines[below].box.top()) {
            below = i;
        }
    }
    lines.insert(above >= 0 ? above + 1 : below >= 0 ? below : lines.size(), line);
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
    QFuture<QList<QRect>> inkRuns = QtConcurrent::run(
        &m_pool.threads(), [this, &g] { return m_pool.stopping() ? QList<QRect>() : InkRuns::find(g); });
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
    QList<QRect> alone;
    QList<const Layout *> aloneIn;
    for (const Layout &l : layouts) {
        if (!l.ink) continue;
        const QRect bounds = boundsOf(l.origin, l.ink.get());
        for (const TextBlock &b : l.blocks)
            for (const QRect &line : b.lines) {
                if (PageCuts::isRead(line, done)) continue;
                done.append(line);
                alone.append(line.adjusted(-kSide, -kSide, kSide, kSide) & bounds);
                aloneIn.append(&l);
            }
    }
    // Texture a layout took for text costs at most a few dozen lines read: the widest, as a line
    // of text is wider than a mark.
    for (const qsizetype i : PageCuts::widest(alone, PageCuts::kMostAlone))
        reads.append(
            QtConcurrent::run(&m_pool.threads(), [this, &g, part = alone[i], resolution, l = aloneIn[i]] {
                return m_pool.stopping() ? QList<RecognizedLine>()
                                         : readPiece(g, part, resolution, l, Piece::Line);
            }));
    for (const RecognizedLine &line : collect(reads)) {
        insertInPlace(lines, line);
    }
    // A line read with doubt (a frame's edge taken for a letter) leaves its runs to be read again.
    QList<RecognizedLine> sure;
    for (const RecognizedLine &line : std::as_const(lines))
        if (line.confidence >= InkRuns::kSure) sure.append(line);
    done = readParts(sure);
    // A layout finds nothing on a sparse screen (one small window on a plain desktop, dark or
    // light) and leaves out text boxed in tightly (a field, a button): every run of ink that
    // nothing read is read on its own, with the lines read beside it (a layout cut a line's end
    // off), and keeps what the recogniser is sure of.
    reads.clear();
    QList<QRect> runParts;
    for (const QRect &run : InkRuns::toRead(inkRuns.result(), done)) {
        QRect part = run;
        Piece kind = Piece::InkRun;
        for (const RecognizedLine &line : std::as_const(lines))
            if (beside(line.box, run)) {
                part |= QRect(line.box.left(), run.top(), line.box.width(), run.height());
                kind = Piece::InkRunOfLine;
            }
        part = part.adjusted(-kSide, -kSide, kSide, kSide) & g.rect();
        runParts.append(part);
        reads.append(QtConcurrent::run(&m_pool.threads(), [this, &g, part, resolution, kind] {
            return m_pool.stopping() ? QList<RecognizedLine>()
                                     : readPiece(g, part, resolution, nullptr, kind);
        }));
    }
    // A run's line takes the place of the lines it reads again when they lie within it and it holds
    // as much text as they do together (the end of a line a layout cut off); otherwise it is left
    // out.
    for (qsizetype r = 0; r < reads.size(); ++r)
        for (RecognizedLine line : reads[r].result()) {
            const QRect &part = runParts[r];
            qsizetype there = 0;
            float doubt = 0;         // how sure the lines within the part were, by their length
            QList<qsizetype> across; // lines reaching out of the part read on one side or both
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (beside(lines[i].box, line.box)) {
                    const QRect &b = lines[i].box;
                    if (b.left() >= part.left() && b.right() <= part.right()) {
                        there += lines[i].text.size();
                        doubt += lines[i].confidence * float(lines[i].text.size());
                    } else {
                        across.append(i);
                    }
                }
            if (there > 0) doubt /= float(there);
            // A line the run reaches past at one end keeps its words outside the run.
            QString whole;
            if (across.size() == 1)
                whole = InkRuns::joined(lines[across[0]].text, lines[across[0]].box, line.text, part);
            if (!across.isEmpty() && whole.isEmpty()) continue;
            // A shorter reading takes the place of lines read with more doubt when it is sure: a frame
            // or a thumb read as letters, a line a layout cut into letters.
            const bool surer = line.confidence >= InkRuns::kSure && line.confidence >= doubt + 5;
            if (surer ? 4 * line.text.size() < 3 * there : line.text.size() < there) continue;
            if (!whole.isEmpty()) {
                line.box |= lines[across[0]].box;
                line.text = whole;
            }
            lines.removeIf([&](const RecognizedLine &l) { return beside(l.box, line.box); });
            insertInPlace(lines, line);
        }
    // A fragment of a line read beside the whole line (by two layouts, or a piece and the line
    // read again alone) goes.
    QList<QRect> boxes;
    QList<qsizetype> lengths;
    for (const RecognizedLine &line : std::as_const(lines)) {
        boxes.append(line.box);
        lengths.append(line.text.size());
    }
    const QList<qsizetype> repeated = PageCuts::repeats(boxes, lengths);
    for (auto i = repeated.rbegin(); i != repeated.rend(); ++i) {
        lines.removeAt(*i);
        boxes.removeAt(*i);
    }
    // Pieces of one row (a line a layout cut at a wide space, cells) are one line: read apart, a
    // terminal's tight rows interleave them with the next row's.
    QList<RecognizedLine> rows;
    const auto apart = [&g](const QRect &a, const QRect &b) { return InkRuns::parted(g, a, b); };
    for (const QList<qsizetype> &row : PageCuts::rows(boxes, apart)) {
        RecognizedLine joined = lines[row.first()];
        for (qsizetype i = 1; i < row.size(); ++i) {
            joined.text += ' ' + lines[row[i]].text;
            joined.box |= lines[row[i]].box;
        }
        joined.text = InkRuns::withPronoun(joined.text);
        rows.append(joined);
    }
    return rows;
}

QList<RecognizedLine> TextRecognizer::recognizeWhole(const QImage &image) {
    if (image.isNull()) return {};
    RecognizerPool::Use use(m_pool);
    if (!use) return {};
    return readWhole(grey(image), resolutionOf(image));
}

} // namespace pevrix
