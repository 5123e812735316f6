// The Modes page under load: a keystroke in the instructions of a mode whose reference files hold
// 20 MB of text, and the import of a 10 MB PDF while the GUI thread keeps ticking.
#include "../tests/settings_window/SettingsFixture.h"
#include "GuiBenchMain.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "settings_window/ModesPage.h"
#include "store/ModeStore.h"
#include "viewkit/Modals.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>

namespace pevrix::bench {
namespace {

// The home comes first so that it is in place when the mode store takes its paths from the
// environment, and so that it is destroyed last.
struct Setup {
    test::TempHome home;
    test::SettingsSet set;
    ModeStore modes{Paths::fromEnvironment(), set.prefs};
    RecordingModals modals;
};
// Both benchmarks dereference this without a check, so it has to be set before they run.
Setup *global = nullptr;

// Works on a copy, so the caller keeps its order. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_KeystrokeInALargeMode(benchmark::State &state) {
    Setup &s = *global;
    ModesPage page(s.set.model(), s.modes, s.modals);
    page.resize(900, 700);
    page.show();
    Mode mode = s.modes.create(std::nullopt);
    // 1,001 characters with the line break; 5,000 of them make a file of 5,005,000 characters.
    const QString chunk = QString(1000, u'x') + u'\n';
    for (int i = 0; i < 4; ++i) // 4 × 5 MB
        mode.files.append({QUuid::createUuid(), QStringLiteral("file%1.txt").arg(i), chunk.repeated(5000)});
    s.modes.update(mode);
    s.modes.flush();
    QPlainTextEdit *field = page.detail()->instructionsField();
    std::vector<double> times;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        field->insertPlainText(QStringLiteral("a"));
        const double ms = clock.nsecsElapsed() / 1e6;
        times.push_back(ms);
        // Manual time is given in seconds. Only the insertion counts, not the bookkeeping around
        // it.
        state.SetIterationTime(ms / 1000);
    }
    // Restarted after the last keystroke: json_current_ms is the wait from there until the store
    // has nothing pending.
    clock.start();
    test::waitFor([&] { return !s.modes.pending(); }, 5000);
    state.counters["median_ms"] = median(times);
    state.counters["json_current_ms"] = clock.nsecsElapsed() / 1e6;
    // The setup is shared, so the 20 MB mode must not stay for the next benchmark.
    s.modes.deleteMode(mode.id);
    s.modes.flush();
}
BENCHMARK(BM_KeystrokeInALargeMode)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// A plain PDF of text pages written by hand (uncompressed streams), at least `atLeast` bytes.
QString makePdf(const QString &path, qint64 atLeast) {
    // Lines start at y = 780 and each ' operator moves down 9 points before it draws, so the 80th
    // line sits at 780 - 720 = 60, still on the page.
    QByteArray content = "BT /F1 7 Tf 20 780 Td 9 TL\n";
    for (int y = 0; y < 80; ++y)
        content += "(Quarterly budget review, revenue and cost lines for every region and quarter, line "
                   "by line.) '\n";
    content += "ET";
    // Rounding down and adding one makes the streams alone exceed the wanted size: with 8,000
    // bytes of content, 10,485,760 gives 1,311 pages, or 10,488,000 bytes.
    const int pages = int(atLeast / content.size()) + 1;
    // Entry i becomes PDF object i + 1. The second stays empty until the page numbers for its list
    // of kids are known.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // Each page takes two objects, itself and then its content: 4 and 5 for the first page, 6
        // and 7 for the next.
        const int pageObject = int(objects.size()) + 1;
        kids += QByteArray::number(pageObject) + " 0 R ";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       QByteArray::number(pageObject + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the xref table must point at the first byte
        // of its header.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the free entry 0. Every entry must be exactly 20 bytes, hence the padding
    // to ten digits and the space before the line break.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(pdf);
    return path;
}

void BM_ImportALargePdf(benchmark::State &state) {
    Setup &s = *global;
    const QString pdf = makePdf(s.home.root() + QStringLiteral("/big.pdf"), 10 * 1024 * 1024);
    ModesPage page(s.set.model(), s.modes, s.modals);
    page.show();
    double worstGap = 0, total = 0;
    for (auto _ : state) {
        s.modes.create(std::nullopt);
        // The wait below ends at the first non-empty message, so one left from earlier would end
        // it at once.
        s.set.model().setFileMessage(QString());
        s.modals.filesAnswer = {pdf};
        QElapsedTimer clock, tick;
        QTimer ticker;
        ticker.setInterval(1);
        // Each tick measures the time since the one before; a long gap means that the event loop
        // was held up.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, tick.nsecsElapsed() / 1e6);
            tick.restart();
        });
        clock.start();
        tick.start();
        ticker.start();
        page.detail()->addFiles(); // the dialog answers at once
        // The ticker cannot fire while this thread is inside addFiles(), so the time of that call
        // is taken by hand.
        worstGap = std::max(worstGap, tick.nsecsElapsed() / 1e6);
        tick.restart();
        test::waitFor([&] { return !s.set.model().fileMessage().isEmpty(); }, 120000);
        ticker.stop();
        total = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(total / 1000);
    }
    state.counters["pdf_MB"] = QFileInfo(pdf).size() / 1048576.0;
    state.counters["max_gui_block_ms"] = worstGap;
    state.counters["import_ms"] = total;
    state.counters["added"] = s.set.model().fileMessage() == QStringLiteral("Added.") ? 1 : 0;
}
BENCHMARK(BM_ImportALargePdf)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pevrix::bench

int main(int argc, char **argv) {
    return pevrix::bench::runWithSetup(argc, argv, pevrix::bench::global);
}
