// The pooled recogniser on the screen corpus, judged by the words really on each screen (the text
// it was drawn from): on every screen it holds at least as many of them as the engine's own
// `tesseract` command and at least 90 %, over the corpus at least 98 %, in line order, with any
// number of recognisers and on a busy machine; where nothing is written it reads no more than a few
// stray characters. Words neither reads are named with the reason. The screens are rendered
// offscreen or kept as pictures of what X programs drew, so the same pixels are judged on every
// machine.
#include "DrawnScreens.h"
#include "KeptPictures.h"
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
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// The command as it runs: its arguments, and its version with the libraries it names.
const QStringList kCommandArguments = {"stdout", "-l", "eng"};
const QByteArray &commandVersion() {
    static const QByteArray version = [] {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("tesseract", {"--version"});
        p.waitForFinished(30000);
        return p.readAll();
    }();
    return version;
}

// What the `tesseract` command reads on a picture (page segmentation by default), kept between runs
// by the picture's pixels and the command's version and arguments: the command is slow, and gives
// the same text for the same pixels. A kept reading is written whole (a temporary, then renamed):
// test programs beside each other may read it at any moment.
QString commandReading(const QImage &image) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(commandVersion());
    key.addData(kCommandArguments.join(' ').toUtf8());
    key.addData(png);
    const QString kept = qEnvironmentVariable("PEVRIX_TEST_OUTPUT", QDir::tempPath()) + "/corpus-command/" +
                         key.result().toHex() + ".txt";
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
    tesseract.start("tesseract", QStringList{path} + kCommandArguments);
    if (!tesseract.waitForFinished(240000) || tesseract.exitCode() != 0) {
        ADD_FAILURE() << "the tesseract command failed: " << tesseract.readAllStandardError().toStdString();
        return {};
    }
    const QString text = QString::fromUtf8(tesseract.readAllStandardOutput());
    QDir().mkpath(QFileInfo(kept).path());
    QSaveFile out(kept);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(text.toUtf8());
        if (!out.commit()) std::fprintf(stderr, "the command's reading was not kept: %s\n", qPrintable(kept));
    }
    return text;
}

// What a reading may hold where nothing is written.
constexpr int kStrayCharacters = 8;

struct Judged {
    CorpusScreen screen;
    QString command; // the command's text
};

// The corpus: the rendered screens, then the kept pictures of X programs; each with the command's
// text.
const QList<Judged> &judgedCorpus() {
    static const QList<Judged> list = [] {
        QList<Judged> out;
        QStringList failures;
        QList<CorpusScreen> screens = screenCorpus() + drawnScreens() + keptPictures(&failures);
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
        const QString reading = readingOrder(recognizer.recognize(s.image), s.image.size());
        if (s.truth.isEmpty()) {
            // Nothing is written: a few stray characters at most.
            const QString read = QString(reading).remove(QRegularExpression("\\s"));
            std::printf("%-46s %3lld characters read where nothing is written (command %lld)\n", name.c_str(),
                        qsizetype(read.size()),
                        qsizetype(QString(j.command).remove(QRegularExpression("\\s")).size()));
            EXPECT_LE(read.size(), kStrayCharacters)
                << name << ": " << recognizer.instances() << " recognisers read text where there is none:\n"
                << reading.left(2000).toStdString();
            continue;
        }
        const Held mine = ::held(s.truth, reading), command = ::held(s.truth, j.command);
        held += mine.held;
        total += mine.total;
        // Characters read beside those on the screen: what texture around the text adds.
        const auto characters = [](const QString &text) {
            return int(QString(text).remove(QRegularExpression("\\s")).size());
        };
        std::printf("%-46s %4d of %4d words (command %4d), %5d characters read for %5d\n", name.c_str(),
                    mine.held, mine.total, command.held, characters(reading), characters(s.truth.join(' ')));
        const std::string report = "\n" + std::to_string(recognizer.instances()) + " recognisers miss \"" +
                                   mine.missing.join(' ').toStdString() + "\"; the command misses \"" +
                                   command.missing.join(' ').toStdString() + "\"\nread:\n" +
                                   reading.left(3000).toStdString();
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
        QStringList unnamed;
        for (const QString &word : mine.missing) {
            if (!command.missing.contains(word)) continue;
            if (named.contains(word))
                ++beyond;
            else
                unnamed.append(word);
        }
        EXPECT_TRUE(unnamed.isEmpty()) << name << ": neither reads \"" << unnamed.join(' ').toStdString()
                                       << "\", and the corpus does not say why" << report;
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
