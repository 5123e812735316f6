/*
 * Renders Markdown views without a window and checks their geometry, pixels and shown text. Text
 * enters through the constructor or setText() and is cut into prose and code blocks; each block
 * gets one widget, stacked in order, so blocks(), blockViews() and shownText() share an index.
 * Clicks, keys and wheel events are sent straight to those widgets, after a render has given them
 * their size. Opened links go through one opener shared by the whole program, so the test that
 * swaps it has to put it back.
 */
#include "overlay/MarkdownView.h"
#include "RenderHarness.h"
#include "overlay/Fonts.h"
#include "overlay/LinkOpener.h"
#include "platform/UrlOpener.h"
#include "overlay/Palette.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

namespace pevrix {
namespace {

// Makes three blocks: heading, prose, list and rule together, then the fenced code, then the last
// line.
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
    // A height of 0 leaves the height to the view, which is why the picture is later compared with
    // heightForWidth(360).
    const QImage picture = test::renderWidget(&view, "markdown-view", QSize(360, 0));
    ASSERT_EQ(view.blocks().size(), 3);
    const QList<QWidget *> views = view.blockViews();
    ASSERT_EQ(views.size(), 3);
    // Stacked in order with 8 between blocks, filling the width.
    EXPECT_EQ(views[0]->y(), 0);
    // bottom() is the last row inside a block, hence the 1: a block at 0 that is 100 high puts the
    // next one at 99 + 1 + 8 = 108.
    EXPECT_EQ(views[1]->y(), views[0]->geometry().bottom() + 1 + MarkdownView::spacing);
    EXPECT_EQ(views[2]->y(), views[1]->geometry().bottom() + 1 + MarkdownView::spacing);
    EXPECT_EQ(views[1]->width(), 360);
    EXPECT_EQ(picture.height(), view.heightForWidth(360));
    // The code box: black at 0.28 with rounded corners, text padded 10.
    const QRect code = views[1]->geometry();
    EXPECT_TRUE(
        test::pixelNear(picture, {code.right() - 3, code.center().y()}, test::over(Palette::black(0.28))));
    // The corner pixel lies outside the rounding, so the backdrop shows there; the wider tolerance
    // allows for the smoothed edge.
    EXPECT_TRUE(test::pixelNear(picture, code.topLeft(), test::backdrop(), 12));
    EXPECT_FALSE(test::hasInk(picture, QRect(code.left() + 2, code.top() + 2, 6, code.height() - 4),
                              test::over(Palette::black(0.28))));
    // One line of code plus padding above and below: a line too long for the box adds no height
    // for wrapping or a scroll bar.
    EXPECT_EQ(views[1]->height(), 10 + QFontMetrics(Fonts::mono(11.6)).height() + 10);
    // The prose shows the rewritten lines with the markup gone.
    EXPECT_EQ(view.shownText(0),
              QString("Answer\nUse bold, italics, code and a link.\n\u2022 one\n  \u2022 nested\n") +
                  QString(10, QChar(0x2500)));
    EXPECT_EQ(view.shownText(2), "Done.");
}

TEST(MarkdownView, EmptyTextHasNoBlocks) {
    MarkdownView view("\n\n", 12.6);
    EXPECT_TRUE(view.blockViews().isEmpty());
    // No blocks means no height at all, not even the spacing.
    EXPECT_EQ(view.heightForWidth(300), 0);
}

TEST(MarkdownView, MarkupFromTheAnswerIsText) {
    // Tags and the entity must come out letter for letter; reading this as HTML would turn the
    // last word into a single ampersand.
    MarkdownView view("<b>not bold</b> <img src=x onerror=alert(1)> &amp;", 12.6);
    EXPECT_EQ(view.shownText(0), "<b>not bold</b> <img src=x onerror=alert(1)> &amp;");
}

TEST(MarkdownView, Streaming) {
    MarkdownView view(QString(), 12.6);
    view.resize(300, 10);
    const QString answer = "Intro\n```py\nprint(1)\n```\nAfter";
    QList<QWidget *> before;
    // Feeds the answer one character at a time, so every half-written fence is passed through on
    // the way.
    for (qsizetype n = 1; n <= answer.size(); ++n) {
        view.setText(answer.left(n));
        // "print" starts at index 12, so this is the prefix of 17 characters that ends right after
        // it, with the fence still open.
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
    // Unclosed asterisks are shown as typed. Closing them removes characters already on screen, so
    // the view can't just append what is new.
    EXPECT_EQ(view.shownText(0), "Say **hel");
    view.setText("Say **hello**");
    EXPECT_EQ(view.shownText(0), "Say hello");
    view.setText("Say **hello** again");
    EXPECT_EQ(view.shownText(0), "Say hello again");
}

TEST(MarkdownView, LinksOpenOnlyForWebAndMail) {
    RecordingUrlOpener recorder;
    LinkOpener::setOpener(&recorder);
    // A reference to the recorder's own list, so it shows the clicks made later in the loop.
    const QList<QUrl> &opened = recorder.opened;
    for (const char *text :
         {"[site](https://example.org/a)", "[bad](javascript:alert(1))", "[file](file:///etc/passwd)"}) {
        MarkdownView view(text, 12.6);
        test::renderWidget(&view, "markdown-link", QSize(200, 0));
        // The point falls on the first letters of the link text, which begins at the block's left
        // edge.
        QTest::mouseClick(view.blockViews()[0], Qt::LeftButton, {}, QPoint(6, 8));
    }
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/a")});
    // The recorder is a local, so the shared opener must let go of it before the test ends.
    LinkOpener::setOpener(nullptr);
}

TEST(MarkdownView, SelectAndCopy) {
    MarkdownView view("First **line**\nsecond", 12.6);
    test::renderWidget(&view, "markdown-select", QSize(200, 0));
    QWidget *prose = view.blockViews()[0];
    QTest::mouseClick(prose, Qt::LeftButton, {}, QPoint(2, 5)); // focus
    QTest::keyClick(prose, Qt::Key_A, Qt::ControlModifier);
    // Selection works on the shown text: the asterisks are gone and the line break stays.
    EXPECT_EQ(view.selectedText(), "First line\nsecond");
    QTest::keyClick(prose, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "First line\nsecond");
}

TEST(MarkdownView, CodeScrollsSideways) {
    // Two hundred letters without a space, far wider than the 200 pixels of the view.
    MarkdownView view("```\n" + QString(200, u'x') + "\n```", 12.6);
    test::renderWidget(&view, "markdown-code-scroll", QSize(200, 0));
    QWidget *box = view.blockViews()[0];
    QWidget *text = box->findChild<QWidget *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->x(), 10);
    QWheelEvent wheel(QPointF(20, 10), box->mapToGlobal(QPointF(20, 10)), QPoint(-120, 0), QPoint(-120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box, &wheel);
    // One wheel step of -120 moves the text by the same number of pixels, from 10 to -110.
    EXPECT_EQ(text->x(), 10 - 120);
    // Scrolling stops at the end of the longest line plus the padding.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::sendEvent(box, &wheel);
    // The text's last column stops 10 short of the box's width, at 190 in a box 200 wide. Fifty
    // more steps add up to 6000 pixels, so the limit is what holds it there.
    EXPECT_EQ(text->x() + text->width() - 1 + 10, box->width());
}

} // namespace
} // namespace pevrix
