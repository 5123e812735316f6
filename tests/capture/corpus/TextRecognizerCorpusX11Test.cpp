// The pooled recogniser on the screen corpus, judged by the words really on each screen (the text
// it was drawn from): on every screen it holds at least as many of them as the engine's own
// `tesseract` command and at least 90 %, over the corpus at least 98 %, in line order, with any
// number of recognisers and on a busy machine. Words neither reads are named with the reason.
// Some screens are drawn by real X programs on the test desktop, so the program needs X.
#include "DesktopCorpus.h"
#include "ScreenCorpus.h"
#include "TextWords.h"

#include "platform/TextRecognizer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// What the `tesseract` command reads on a picture (page segmentation by default), kept by the
// picture's digest between runs: the command is slow, and gives the same text for the same pixels.
QString commandReading(const QImage &image) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const QString kept = qEnvironmentVariable("PEVRIX_TEST_OUTPUT", QDir::tempPath()) + "/corpus-command/" +
                         QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex() + ".txt";
    QFile cached(kept);
    if (cached.open(QIODevice::ReadOnly)) return QString::fromUtf8(cached.readAll());
    QTemporaryDir dir;
    const QString path = dir.filePath("screen.png");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) return {};
    file.close();
    QProcess tesseract;
    // One thread: the library's own OpenMP team is slow on a busy machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    tesseract.setProcessEnvironment(env);
    tesseract.start("tesseract", {path, "stdout", "-l", "eng"});
    if (!tesseract.waitForFinished(240000) || tesseract.exitCode() != 0) {
        ADD_FAILURE() << "the tesseract command failed: " << tesseract.readAllStandardError().toStdString();
        return {};
    }
    const QString text = QString::fromUtf8(tesseract.readAllStandardOutput());
    QDir().mkpath(QFileInfo(kept).path());
    if (cached.open(QIODevice::WriteOnly)) cached.write(text.toUtf8());
    return text;
}

struct Judged {
    CorpusScreen screen;
    QString command; // the command's text
};

// The corpus: the rendered screens, then those drawn by X programs; each with the command's text.
const QList<Judged> &judgedCorpus() {
    static const QList<Judged> list = [] {
        QList<Judged> out;
        QStringList failures;
        QList<CorpusScreen> screens = screenCorpus() + desktopCorpus(&failures);
        EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
        for (const CorpusScreen &screen : screens)
            out.append({screen, commandReading(screen.image)});
        return out;
    }();
    return list;
}

// The words of the screen's text that `reading` holds, piece by piece in line order, and those it
// misses.
struct Held {
    int held = 0, total = 0;
    QStringList missing;
};

Held held(const QStringList &truth, const QString &reading) {
    Held h;
    for (const QString &piece : truth) {
        const QStringList missing = wordsMissing(piece, reading);
        h.total += int(wordsOf(piece).size());
        h.held += int(wordsOf(piece).size() - missing.size());
        h.missing += missing;
    }
    return h;
}

void expectTheWordsOnScreen(TextRecognizer &recognizer) {
    ASSERT_TRUE(recognizer.warmUp());
    ASSERT_GE(judgedCorpus().size(), 26);
    int held = 0, total = 0;
    for (const Judged &j : judgedCorpus()) {
        const CorpusScreen &s = j.screen;
        const std::string name = s.name.toStdString();
        ASSERT_FALSE(s.truth.isEmpty()) << name;
        const QString reading = readingOrder(recognizer.recognize(s.image), s.image.size());
        const Held mine = ::held(s.truth, reading), command = ::held(s.truth, j.command);
        held += mine.held;
        total += mine.total;
        std::printf("%-40s %3d of %3d words (command %3d)\n", name.c_str(), mine.held, mine.total,
                    command.held);
        const std::string report = "\n" + std::to_string(recognizer.instances()) + " recognisers miss \"" +
                                   mine.missing.join(' ').toStdString() + "\"; the command misses \"" +
                                   command.missing.join(' ').toStdString() + "\"\nread:\n" +
                                   reading.toStdString();
        // A screen read short is kept for a look at it.
        if (mine.held < mine.total) {
            const QString folder = qEnvironmentVariable("PEVRIX_TEST_OUTPUT", QDir::tempPath()) + "/corpus";
            QDir().mkpath(folder);
            s.image.save(folder + "/" + s.name + ".png");
        }
        EXPECT_GE(mine.held, command.held) << name << report;
        // A word neither reads is named with the reason, and is beyond the screen's share.
        QStringList named;
        for (const Unreadable &u : s.unreadable)
            named += wordsOf(u.words);
        int beyond = 0;
        for (const QString &word : mine.missing) {
            if (!command.missing.contains(word)) continue;
            EXPECT_TRUE(named.contains(word)) << name << ": neither reads \"" << word.toStdString()
                                              << "\", and the corpus does not say why" << report;
            beyond += named.contains(word) ? 1 : 0;
        }
        EXPECT_GE(10 * mine.held, 9 * (mine.total - beyond)) << name << report;
        // Lines that must come whole.
        const QString known = s.known.join('\n');
        const QStringList lost = wordsMissing(known, reading);
        EXPECT_TRUE(lost.isEmpty()) << name << ": " << recognizer.instances() << " recognisers lose \""
                                    << lost.join(' ').toStdString() << "\" of \"" << known.toStdString()
                                    << "\"\nread:\n"
                                    << reading.toStdString();
    }
    std::printf("the corpus: %d of %d words, %.1f %%\n", held, total, 100.0 * held / std::max(1, total));
    EXPECT_GE(100 * held, 98 * total) << held << " of " << total;
}

// Keeps every core busy with a niced process of its own for as long as it lives (niced the most,
// so the rest of a suite run beside it is not slowed).
class BusyCores {
public:
    BusyCores() {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto *p = m_processes.emplace_back(std::make_unique<QProcess>()).get();
            p->start("nice", {"-n", "19", "sh", "-c", "while :; do :; done"});
            EXPECT_TRUE(p->waitForStarted()) << p->errorString().toStdString();
        }
    }
    ~BusyCores() {
        for (auto &p : m_processes) {
            p->kill();
            p->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

class TextRecognizerCorpus : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(TextRecognizerCorpus, ReadsTheWordsOnEveryScreen) {
    TextRecognizer recognizer(GetParam());
    expectTheWordsOnScreen(recognizer);
}

INSTANTIATE_TEST_SUITE_P(Recognisers, TextRecognizerCorpus, ::testing::Values(1, 2, 8));

TEST(TextRecognizerCorpusUnderLoad, ReadsTheWordsOnEveryScreenWhileEveryCoreIsBusy) {
    TextRecognizer recognizer(8);
    judgedCorpus(); // drawn and read by the command before the load starts
    BusyCores busy;
    expectTheWordsOnScreen(recognizer);
}

// What a recogniser keeps from one reading makes no difference to the next: the text of a screen
// read again, unchanged or with one window's text changed, is the text of a reading from nothing.
TEST(TextRecognizerKept, AScreenReadAgainGivesTheTextOfAReadingFromNothing) {
    const CorpusScreen screen = screenCorpus().at(6); // three windows side by side
    ASSERT_EQ(screen.name, "desktop-light-side-by-side");
    QImage changed = screen.image.copy();
    {
        // New lines in the planning notes' window only.
        QPainter p(&changed);
        p.fillRect(QRect(801, 118, 778, 301), QColor(250, 250, 250));
        p.setPen(QColor(20, 20, 20));
        p.setFont(corpus::font("DejaVu Sans", 18));
        p.drawText(QRect(815, 132, 740, 280), Qt::AlignLeft | Qt::AlignTop,
                   "Tuesday review\nThe printer stays in the old office\nSend the budget before noon");
    }
    const auto fromNothing = [](const QImage &image) {
        TextRecognizer fresh(2);
        return readingOrder(fresh.recognize(image), image.size());
    };
    TextRecognizer kept(8);
    const QString first = readingOrder(kept.recognize(screen.image), screen.image.size());
    EXPECT_EQ(first, fromNothing(screen.image));
    EXPECT_EQ(readingOrder(kept.recognize(screen.image), screen.image.size()), first);
    const QString after = readingOrder(kept.recognize(changed), changed.size());
    EXPECT_EQ(after, fromNothing(changed));
    EXPECT_NE(after, first);
    EXPECT_TRUE(after.contains("printer stays")) << after.toStdString();
}

TEST(TextWords, AMisreadLetterIsHeldADroppedWordOrAnotherOrderIsNot) {
    EXPECT_EQ(wordsHeld("one two three", "one two three"), 3);
    EXPECT_EQ(wordsHeld("Read the budget.csv file", "read the budget. csv file"), 4); // case, spaces
    EXPECT_EQ(wordsHeld("commit e3alb90 done", "commit e3a1b90 done"), 3);            // one letter in seven
    EXPECT_EQ(wordsHeld("the Mar report", "the Nar report"), 3);
    EXPECT_EQ(wordsHeld("a b10 c", "a bl0 c"), 3);
    EXPECT_EQ(wordsHeld("go on to it", "go an ta it"), 2); // short words whole
    EXPECT_EQ(wordsHeld("question", "quiz"), 0);
    EXPECT_EQ(wordsHeld("first line\nsecond line\nthird", "first line\nthird"), 3);
    EXPECT_EQ(wordsHeld("alpha beta\ngamma delta", "gamma delta\nalpha beta"), 2); // order counts
    EXPECT_EQ(wordsHeld("anything", ""), 0);
}
