#include "TextRecognizer.h"

#include "SystemLog.h"

#include <QFuture>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <dlfcn.h>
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

TextRecognizer::TextRecognizer(int instances, QByteArray language)
    : m_count(instances > 0 ? instances : std::max(1, QThread::idealThreadCount()))
    , m_language(std::move(language)) {
    m_threads.setMaxThreadCount(m_count);
    m_threads.setExpiryTimeout(-1);
}

TextRecognizer::~TextRecognizer() {
    m_threads.waitForDone();
    for (auto &api : m_all)
        api->End();
}

TextRecognizer &TextRecognizer::shared() {
    static TextRecognizer recognizer;
    return recognizer;
}

bool TextRecognizer::warmUp() {
    QMutexLocker lock(&m_mutex);
    if (m_initialised) return m_usable;
    m_initialised = true;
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
        return false;
    }
    for (auto &api : apis)
        m_idle.push_back(api.get());
    m_all = std::move(apis);
    m_usable = true;
    return true;
}

tesseract::TessBaseAPI *TextRecognizer::take() {
    QMutexLocker lock(&m_mutex);
    while (m_idle.empty())
        m_free.wait(&m_mutex);
    tesseract::TessBaseAPI *api = m_idle.back();
    m_idle.pop_back();
    return api;
}

void TextRecognizer::give(tesseract::TessBaseAPI *api) {
    QMutexLocker lock(&m_mutex);
    m_idle.push_back(api);
    m_free.wakeOne();
}

QList<RecognizedLine> TextRecognizer::read(const QImage &g, Band band) {
    oneThreadPerRecogniser();
    tesseract::TessBaseAPI *api = take();
    api->SetImage(g.constScanLine(band.top), g.width(), band.height, 1, int(g.bytesPerLine()));
    api->SetSourceResolution(resolutionOf(g));
    QList<RecognizedLine> lines;
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                const QString line = QString::fromUtf8(text.get()).trimmed();
                int left = 0, top = 0, right = 0, bottom = 0;
                if (line.isEmpty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                lines.append(
                    {line, QRect(QPoint(left, top + band.top), QPoint(right - 1, bottom - 1 + band.top))});
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api->Clear();
    give(api);
    return lines;
}

QList<RecognizedLine> TextRecognizer::recognize(const QImage &image) {
    if (image.isNull() || !warmUp()) return {};
    const QImage g = grey(image);
    // More bands than recognisers, so that one slow band does not hold up the rest.
    const QList<int> cuts = bandCuts(g, m_count * 3);
    QList<Band> bands;
    int top = 0;
    for (int cut : cuts) {
        bands.append({top, cut - top});
        top = cut;
    }
    bands.append({top, g.height() - top});
    QList<QFuture<QList<RecognizedLine>>> jobs;
    for (Band band : bands)
        jobs.append(QtConcurrent::run(&m_threads, [this, &g, band] { return read(g, band); }));
    QList<RecognizedLine> lines;
    for (auto &job : jobs)
        lines.append(job.result());
    return lines;
}

QList<RecognizedLine> TextRecognizer::recognizeWhole(const QImage &image) {
    if (image.isNull() || !warmUp()) return {};
    const QImage g = grey(image);
    return read(g, {0, g.height()});
}

QList<int> TextRecognizer::bandCuts(const QImage &image, int bands) {
    const QImage g = grey(image);
    const int w = g.width(), h = g.height();
    if (bands < 2 || w < 2 || h < 2) return {};
    // Ink is where the brightness jumps between neighbours in a row. Columns that jump in a third
    // of all rows are rules and panel borders, not text: they do not make a row inked.
    constexpr int kJump = 24;
    std::vector<int> columnJumps(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = 1; x < w; ++x)
            if (std::abs(row[x] - row[x - 1]) > kJump) ++columnJumps[size_t(x)];
    }
    std::vector<bool> rule(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        rule[size_t(x)] = columnJumps[size_t(x)] * 3 > h;
    std::vector<qint64> ink(size_t(h) + 1, 0); // ink above row y
    for (int y = 0; y < h; ++y) {
        const uchar *row = g.constScanLine(y);
        int count = 0;
        for (int x = 1; x < w; ++x)
            if (!rule[size_t(x)] && std::abs(row[x] - row[x - 1]) > kJump) ++count;
        ink[size_t(y) + 1] = ink[size_t(y)] + count;
    }
    const qint64 total = ink[size_t(h)];
    if (total == 0) return {};
    // Candidate cuts: the middle of every run of blank rows between inked rows.
    QList<int> gaps;
    for (int y = 0; y < h;) {
        if (ink[size_t(y) + 1] != ink[size_t(y)]) {
            ++y;
            continue;
        }
        const int start = y;
        while (y < h && ink[size_t(y) + 1] == ink[size_t(y)])
            ++y;
        const int middle = (start + y) / 2;
        if (ink[size_t(start)] > 0 && ink[size_t(y)] < total) gaps.append(middle);
    }
    // For each share of the ink, the gap nearest to it.
    QList<int> cuts;
    for (int i = 1; i < bands; ++i) {
        const qint64 target = total * i / bands;
        int best = -1;
        qint64 bestDistance = 0;
        for (int gap : gaps) {
            if (!cuts.isEmpty() && gap <= cuts.last()) continue;
            const qint64 distance = std::abs(ink[size_t(gap)] - target);
            if (best < 0 || distance < bestDistance) {
                best = gap;
                bestDistance = distance;
            }
        }
        if (best > 0 && (cuts.isEmpty() || best > cuts.last())) cuts.append(best);
    }
    return cuts;
}

} // namespace pevrix
