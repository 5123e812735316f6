#include "viewkit/MarkdownView.h"
#include "RenderHarness.h"
#include "platform/UrlOpener.h"
#include "viewkit/Fonts.h"
#include "viewkit/LinkOpener.h"
#include "viewkit/Palette.h"
#include "viewkit/Snapshot.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace pevrix {
namespace {

const QString sample =
    QStringLiteral("## Answer\n"
                   "Use **bold**, *italics*, `code` and a [link](https://example.org).\n"
                   "- one\n"
                   "  - nested\n"
                   "---\n"
                   "```cpp\n"
                   "int main() { return 0; } // a line long enough that it has to scroll sideways\n"
                   "```\n"
                   "Done.");

TEST(MarkdownView, RendersBlocks) {
    MarkdownView view(sample, 12.6);
    const QImage picture = test::renderWidget(&view, "markdown-view", QSize(360, 0));
    ASSERT_EQ(view.blocks().size(), 3);
    const QList<QWidget *> views = view.blockViews();
    ASSERT_EQ(views.size(), 3);
    // Stacked in order with 8 between blocks, filling the width.
    EXPECT_EQ(views[0]->y(), 0);
    EXPECT_EQ(views[1]->y(), views[0]->geometry().bottom() + 1 + MarkdownView::spacing);
    EXPECT_EQ(views[2]->y(), views[1]->geometry().bottom() + 1 + MarkdownView::spacing);
    EXPECT_EQ(views[1]->width(), 360);
    EXPECT_EQ(picture.height(), view.heightForWidth(360));
    // The code box: black at 0.28 with rounded corners, text padded 10.
    const QRect code = views[1]->geometry();
    EXPECT_TRUE(
        test::pixelNear(picture, {code.right() - 3, code.center().y()}, test::over(Palette::black(0.28))));
    EXPECT_TRUE(test::pixelNear(picture, code.topLeft(), test::backdrop(), 12));
    EXPECT_FALSE(test::hasInk(picture, QRect(code.left() + 2, code.top() + 2, 6, code.height() - 4),
                              test::over(Palette::black(0.28))));
    EXPECT_EQ(views[1]->height(), 10 + QFontMetrics(Fonts::mono(11.6)).height() + 10);
    // The prose shows the rewritten lines with the markup gone.
    EXPECT_EQ(view.shownText(0),
              QString("Answer\nUse bold, italics, code and a link.\n\u2022 one\n  \u2022 nested\n") +
                  QString(10, QChar(0x2500)));
    EXPECT_EQ(view.shownText(2), "Done.");
}

TEST(MarkdownView, SpaceGoesBetweenLinesOnly) {
    const qreal line = QFontMetricsF(Fonts::ui(12.6)).height();
    // Prose of one and of two lines, a code box, prose: 3 between lines, 8 between blocks.
    struct Case {
        const char *text;
        int lines;
    };
    for (auto c : {Case{"a\n```\ncode\n```\nb", 1}, {"a\nmore\n```\ncode\n```\nb", 2}}) {
        MarkdownView view(c.text, 12.6);
        view.resize(360, view.heightForWidth(360));
        const QList<QWidget *> views = view.blockViews();
        ASSERT_EQ(views.size(), 3) << c.text;
        const qreal firstFoot = c.lines * line + (c.lines - 1) * 3;
        EXPECT_NEAR(views[0]->height(), firstFoot, 1) << c.text;
        EXPECT_NEAR(views[1]->y() - firstFoot, 8, 1) << c.text;
        EXPECT_NEAR(views[2]->y() + line, view.heightForWidth(360), 1) << c.text;
    }
}

TEST(MarkdownView, EmptyTextHasNoBlocks) {
    MarkdownView view("\n\n", 12.6);
    EXPECT_TRUE(view.blockViews().isEmpty());
    EXPECT_EQ(view.heightForWidth(300), 0);
}

TEST(MarkdownView, MarkupFromTheAnswerIsText) {
    MarkdownView view("<b>not bold</b> <img src=x onerror=alert(1)> &amp;", 12.6);
    EXPECT_EQ(view.shownText(0), "<b>not bold</b> <img src=x onerror=alert(1)> &amp;");
}

TEST(MarkdownView, Streaming) {
    MarkdownView view(QString(), 12.6);
    view.resize(300, 10);
    const QString answer = "Intro\n```py\nprint(1)\n```\nAfter";
    QList<QWidget *> before;
    for (qsizetype n = 1; n <= answer.size(); ++n) {
        view.setText(answer.left(n));
        if (n == answer.indexOf("print") + 5) {
            // An unclosed fence: everything after it is code.
            ASSERT_EQ(view.blocks().size(), 2);
            EXPECT_EQ(view.blocks()[1].kind, Markdown::Block::Code);
            EXPECT_EQ(view.shownText(1), "print");
            before = view.blockViews();
        }
    }
    ASSERT_EQ(view.blocks().size(), 3);
    EXPECT_EQ(view.blocks()[2].kind, Markdown::Block::Prose);
    EXPECT_EQ(view.shownText(1), "print(1)");
    EXPECT_EQ(view.shownText(2), "After");
    // Views of blocks that stayed are kept while the answer grows.
    EXPECT_EQ(view.blockViews()[0], before[0]);
    EXPECT_EQ(view.blockViews()[1], before[1]);

    // Growing text inside a styled span and then closing it.
    view.setText("Say **hel");
    EXPECT_EQ(view.shownText(0), "Say **hel");
    view.setText("Say **hello**");
    EXPECT_EQ(view.shownText(0), "Say hello");
    view.setText("Say **hello** again");
    EXPECT_EQ(view.shownText(0), "Say hello again");
}

// What the view shows of each block, joined.
QString shown(const MarkdownView &view) {
    QStringList texts;
    for (int k = 0; k < view.blockViews().size(); ++k)
        texts.append(view.shownText(k));
    return texts.join(u'|');
}

TEST(MarkdownView, StreamedShowsWhatTheWholeAnswerShows) {
    struct Case {
        QString answer, expected;
    };
    const Case cases[] = {
        {"a\r\nbcd", "a\nbcd"}, // the document makes one line end of CR LF
        {"one\rtwo\r\n\r\nthree", "one\ntwo\n\nthree"},
        {"# Title\r\n---\r\n- item\r\n", "Title\n" + QString(10, QChar(0x2500)) + "\n\u2022 item"},
        {"```py\r\nx = 1\r\n```\r\nafter", "x = 1|after"},
        {"para\u2029graph \U0001F600 **bold** end", "para\ngraph \U0001F600 bold end"},
        {"start *em* [link](https://x.org) `code` and **late", "start em link code and **late"},
    };
    for (const Case &c : cases) {
        MarkdownView streamed(QString(), 12.6);
        streamed.resize(300, 10);
        for (qsizetype n = 1; n <= c.answer.size(); ++n) {
            streamed.setText(c.answer.left(n));
            const MarkdownView whole(c.answer.left(n), 12.6);
            ASSERT_EQ(shown(streamed), shown(whole)) << c.answer.toStdString() << " at " << n;
        }
        EXPECT_EQ(shown(streamed), c.expected) << c.answer.toStdString();
    }
}

// One answer written as a single long paragraph, partly without any space to wrap at.
QString longParagraph() {
    QString text;
    for (int i = 0; text.size() < 5000; ++i)
        text += i % 9 == 4 ? QString(120, QChar(u'a' + i % 26)) + " "
                           : QString("word%1 **b%1** ").arg(i * 37 % 101);
    return text;
}

// The height one document block of `text` takes at `width`, laid out as the view lays out prose.
int wholeHeight(const QString &text, int width) {
    QTextDocument doc;
    doc.setDefaultFont(Fonts::ui(12.6));
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    QTextCursor cursor(&doc);
    QTextBlockFormat block;
    block.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat strong, code;
    strong.setFontWeight(QFont::DemiBold);
    code.setFont(Fonts::mono(11.6), QTextCharFormat::FontPropertiesAll);
    for (const Markdown::Span &span : Markdown::inlineSpans(text))
        cursor.insertText(span.text, span.style == Markdown::Strong ? strong
                                     : span.style == Markdown::Code ? code
                                                                    : QTextCharFormat());
    doc.setTextWidth(width);
    // The line distance goes between lines only: none after the last.
    return int(std::ceil(doc.size().height() - 3));
}

TEST(MarkdownView, LongParagraphStreamsInPiecesThatWrapAsOne) {
    QString answer = longParagraph();
    for (int i = 0; i < 40; ++i) // and paragraphs after it, laid out again at each new width
        answer += QString("\nline %1 of the paragraphs after the long one").arg(i);
    const QString plain = Markdown::plainText(Markdown::inlineSpans(answer));
    MarkdownView streamed(QString(), 12.6);
    streamed.resize(300, 10);
    for (qsizetype n = 7; n < answer.size(); n += 7) {
        streamed.setText(answer.left(n));
        streamed.heightForWidth(300); // lays out, as the chat does at every piece
    }
    streamed.setText(answer);
    const MarkdownView whole(answer, 12.6);
    for (int width : {300, 180, 300}) {
        EXPECT_EQ(streamed.heightForWidth(width), wholeHeight(answer, width)) << width;
        EXPECT_EQ(whole.heightForWidth(width), wholeHeight(answer, width)) << width;
    }
    EXPECT_EQ(streamed.shownText(0), plain);
    EXPECT_TRUE(test::renderWidget(&streamed, "markdown-long-streamed", QSize(300, 0)) ==
                test::renderWidget(const_cast<MarkdownView *>(&whole), "markdown-long-whole", QSize(300, 0)));

    // Selecting everything copies the paragraph as it is: no line ends where the pieces meet.
    QWidget *prose = streamed.blockViews()[0];
    QTest::mouseClick(prose, Qt::LeftButton, {}, QPoint(2, 5));
    QTest::keyClick(prose, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(streamed.selectedText(), plain);

    // An edit early in the paragraph (the closing "**" of a bold word arriving late) is shown too.
    streamed.setText("**" + answer);
    EXPECT_EQ(streamed.shownText(0), Markdown::plainText(Markdown::inlineSpans("**" + answer)));
    EXPECT_EQ(streamed.heightForWidth(300), MarkdownView("**" + answer, 12.6).heightForWidth(300));
}

TEST(MarkdownView, LongParagraphsKeepTheirLineHeights) {
    // Lines of code alone are lower than lines with prose, except in a word broken across lines:
    // there each line is as tall as the tallest font from it to the word's end. However the
    // paragraph is cut into pieces, the lines keep the heights one block gives them.
    QString words;
    for (int i = 0; i < 150; ++i)
        words += QString("code%1 ").arg(i);
    const QString answers[] = {
        "Intro `" + words + "` end",                                   // code lines between prose
        "x`" + QString(700, u'c') + "`" + QString(700, u'p') + " end", // one word, code then prose
    };
    for (const QString &answer : answers) {
        for (int width : {210, 333}) {
            MarkdownView streamed(QString(), 12.6);
            streamed.resize(width, 10);
            for (qsizetype n = 25; n < answer.size(); n += 25) {
                streamed.setText(answer.left(n));
                streamed.heightForWidth(width);
            }
            streamed.setText(answer);
            EXPECT_EQ(streamed.heightForWidth(width), wholeHeight(answer, width)) << width;
            EXPECT_EQ(MarkdownView(answer, 12.6).heightForWidth(width), wholeHeight(answer, width)) << width;
        }
    }
}

TEST(MarkdownView, EditsInsideALongParagraphReflowIt) {
    // Words of a bold letter and plain ones: an edit right after a bold letter keeps the text
    // before it. Cutting each word down to its letter in turn narrows the line that starts with
    // it, which may then fit on the line before, wherever the paragraph's pieces were cut.
    QStringList words;
    for (int i = 0; words.join(u' ').size() < 1800; ++i)
        words.append(QString("**%1**").arg(QChar(u'k' + i % 9)) +
                     QString("abcdefghijklmn").left(3 + i * 5 % 11));
    const QString answer = words.join(u' ');
    MarkdownView view(answer, 12.6);
    view.resize(240, view.heightForWidth(240));
    for (qsizetype i = 0; i < words.size(); ++i) {
        QStringList shorter = words;
        shorter[i] = shorter[i].left(5);
        const QString edited = shorter.join(u' ');
        view.setText(edited);
        MarkdownView whole(edited, 12.6);
        ASSERT_TRUE(Snapshot::render(&view, QSize(240, 0)) == Snapshot::render(&whole, QSize(240, 0)))
            << "word " << i;
        view.setText(answer);
    }
}

TEST(MarkdownView, StreamedAnswersLayOutAsWholeOnes) {
    // Answers of random words, long words, markup, line ends, an emoji or an accented letter,
    // streamed in random pieces with now and then an edit further back; at many steps the view
    // must show and measure what a view given the text at once shows.
    for (const QString &alphabet :
         {QStringLiteral("aaaa bbbb cc dd eeeeeee ffff      *_~`[]()<>\\\r\n#-\u00e9xyz"),
          QStringLiteral("aaaa bbbb cc dd eeeeeee ffff  *_~`[]()<>\\\r\n\n#-\U0001F600xyz")}) {
        QRandomGenerator random(9);
        for (int round = 0; round < 6; ++round) {
            QString answer;
            while (answer.size() < 2500) {
                if (random.bounded(10) == 0)
                    answer += QString(random.bounded(20, 200), QChar(u'a' + random.bounded(26)));
                else
                    answer += alphabet[random.bounded(int(alphabet.size()))];
            }
            const int width = random.bounded(120, 500);
            MarkdownView streamed(QString(), 12.6);
            streamed.resize(width, 10);
            for (qsizetype n = 0; n < answer.size();) {
                n = std::min(answer.size(), n + random.bounded(1, 40));
                QString text = answer.left(n);
                if (random.bounded(15) == 0) text.insert(random.bounded(int(n)), "**");
                streamed.setText(text);
                streamed.heightForWidth(width);
                if (random.bounded(8) != 0 && n != answer.size()) continue;
                const MarkdownView whole(text, 12.6);
                ASSERT_EQ(shown(streamed), shown(whole)) << round << " at " << n;
                ASSERT_EQ(streamed.heightForWidth(width), whole.heightForWidth(width))
                    << round << " at " << n;
            }
        }
    }
}

TEST(MarkdownView, LinksOpenOnlyForWebAndMail) {
    RecordingUrlOpener recorder;
    LinkOpener::setOpener(&recorder);
    const QList<QUrl> &opened = recorder.opened;
    for (const char *text :
         {"[site](https://example.org/a)", "[bad](javascript:alert(1))", "[file](file:///etc/passwd)"}) {
        MarkdownView view(text, 12.6);
        test::renderWidget(&view, "markdown-link", QSize(200, 0));
        QTest::mouseClick(view.blockViews()[0], Qt::LeftButton, {}, QPoint(6, 8));
    }
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/a")});
    LinkOpener::setOpener(nullptr);
}

// A web link the desktop could not open tells where to go instead, at the link; a refused scheme
// stays quiet. The tip's case comes last: a hidden tip keeps its text for a moment.
TEST(MarkdownView, ALinkThatDidNotOpenSaysSo) {
    RecordingUrlOpener recorder;
    LinkOpener::setOpener(&recorder);
    struct Case {
        const char *text;
        bool refuse;
        QString tip;
    };
    for (const Case &c : {Case{"[site](https://example.org/a)", false, {}},
                          {"[bad](javascript:alert(1))", true, {}},
                          {"[site](https://example.org/a)", true,
                           "Couldn't open your browser. Go to https://example.org/a"}}) {
        recorder.refuse = c.refuse;
        MarkdownView view(c.text, 12.6);
        test::renderWidget(&view, "markdown-link", QSize(200, 0));
        QTest::mouseClick(view.blockViews()[0], Qt::LeftButton, {}, QPoint(6, 8));
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip) << c.text << " " << c.refuse;
    }
    LinkOpener::setOpener(nullptr);
}

TEST(MarkdownView, SelectAndCopy) {
    MarkdownView view("First **line**\nsecond", 12.6);
    test::renderWidget(&view, "markdown-select", QSize(200, 0));
    QWidget *prose = view.blockViews()[0];
    QTest::mouseClick(prose, Qt::LeftButton, {}, QPoint(2, 5)); // focus
    QTest::keyClick(prose, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText(), "First line\nsecond");
    QTest::keyClick(prose, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "First line\nsecond");
}

TEST(MarkdownView, CodeScrollsSideways) {
    MarkdownView view("```\n" + QString(200, u'x') + "\n```", 12.6);
    test::renderWidget(&view, "markdown-code-scroll", QSize(200, 0));
    QWidget *box = view.blockViews()[0];
    QWidget *text = box->findChild<QWidget *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->x(), 10);
    QWheelEvent wheel(QPointF(20, 10), box->mapToGlobal(QPointF(20, 10)), QPoint(-120, 0), QPoint(-120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box, &wheel);
    EXPECT_EQ(text->x(), 10 - 120);
    // Scrolling stops at the end of the longest line plus the padding.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::sendEvent(box, &wheel);
    EXPECT_EQ(text->x() + text->width() - 1 + 10, box->width());
}

} // namespace
} // namespace pevrix
