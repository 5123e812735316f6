#include "MarkdownView.h"

#include "ContinuousCorners.h"
#include "Fonts.h"
#include "LinkOpener.h"
#include "Palette.h"
#include "TextSelection.h"
#include "platform/UrlOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace pevrix {

namespace {

const QColor &linkColour() {
    static const QColor colour = Palette::srgb(0.45, 0.68, 1.0);
    return colour;
}

// Selectable text built span by span, never through HTML, so nothing the AI wrote is read as
// markup. A streamed answer mostly grows at its end, so only the text after the part that stayed
// the same is replaced in the document, laid out and painted again.
//
// Qt lays a paragraph out whole whenever it changes, so an answer written as one long line would
// be laid out again at every piece. Wrapped paragraphs longer than `pieceLength` are therefore
// held as several document blocks cut at the starts of their wrapped lines, where the cut moves
// no line and changes no line's height, and while the answer grows only its last piece is laid
// out. The separators between pieces are not text: what the view shows and copies leaves them out.
class SelectableText : public QWidget {
public:
    // Prose wraps and spaces its lines 3 apart; code keeps its lines as they are.
    SelectableText(bool prose, QWidget *parent)
        : QWidget(parent)
        , m_wrap(prose)
        , m_lineSpacing(prose ? 3 : 0) {
        QTextOption option = m_doc.defaultTextOption();
        option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        m_doc.setDefaultTextOption(option);
        m_doc.setDocumentMargin(0);
        m_doc.setUndoRedoEnabled(false);
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
        setCursor(Qt::IBeamCursor);
        setAttribute(Qt::WA_StaticContents); // growing taller paints only the new part
    }

    static constexpr int pieceLength = 800;
    static constexpr int codeProperty = QTextFormat::UserProperty; // marks the text of code spans

    // `font` is the text's font; code spans use the monospaced font of `size` − 1.
    void setSpans(const QList<Markdown::Span> &spans, const QFont &font, qreal size, const QColor &colour) {
        const bool restyle = !qFuzzyCompare(size, m_size) || font != m_doc.defaultFont();
        const bool recolour = colour != m_colour;
        m_size = size;
        m_colour = colour;
        if (!restyle && spans == m_spans) {
            if (recolour) update();
            return;
        }
        qsizetype keep = 0; // characters at the start that stay as they are
        if (!restyle) {
            int k = 0;
            while (k < spans.size() && k < m_spans.size() && spans[k] == m_spans[k])
                keep += spans[k++].text.size();
            if (k < spans.size() && k < m_spans.size() && spans[k].style == m_spans[k].style &&
                spans[k].href == m_spans[k].href && spans[k].text.startsWith(m_spans[k].text))
                keep += m_spans[k].text.size();
        }
        const qsizetype anchor = textPosition(m_selection.anchor),
                        position = textPosition(m_selection.position);
        QTextCursor cursor(&m_doc);
        cursor.beginEditBlock();
        if (restyle) {
            m_doc.setDefaultFont(font);
            m_proseFace = QRawFont::fromFont(font);
            m_codeFace = QRawFont::fromFont(Fonts::mono(size - 1));
            const QFontMetricsF prose(font), code(Fonts::mono(size - 1));
            const auto covers = [](const QFontMetricsF &a, const QFontMetricsF &b) {
                return a.ascent() >= b.ascent() && a.descent() >= b.descent() && a.leading() >= b.leading();
            };
            m_tallest = covers(prose, code)   ? Tallest::Prose
                        : covers(code, prose) ? Tallest::Code
                                              : Tallest::Neither;
            m_doc.clear();
            m_cuts.clear();
            m_guards.clear();
            QTextBlockFormat block;
            if (m_lineSpacing > 0) block.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
            cursor.setBlockFormat(block);
        } else {
            // A piece whose first line changes may start elsewhere now: it joins the piece before.
            qsizetype kept = 0;
            while (kept < m_cuts.size() && m_guards[kept] <= keep)
                ++kept;
            if (kept < m_cuts.size()) keep = std::min(keep, m_cuts[kept]);
            m_cuts.resize(kept);
            m_guards.resize(kept);
            cursor.setPosition(int(keep + kept)); // every piece kept starts before `keep`
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        const int changed = cursor.position();
        if (keep == 0) m_oneFace = true;
        qsizetype start = 0;
        for (const Markdown::Span &span : spans) {
            const qsizetype end = start + span.text.size();
            if (end > keep) {
                const QString text = start < keep ? span.text.mid(keep - start) : span.text;
                cursor.insertText(text, format(span));
                if (m_wrap && m_oneFace)
                    m_oneFace = drawnInOneFace(text, span.style & Markdown::Code ? m_codeFace : m_proseFace);
            }
            start = end;
        }
        cursor.endEditBlock();
        m_spans = spans;
        if (!m_oneFace)
            joinPieces();
        else if (m_wrap && m_width > 0)
            cutLongBlocks(changed);
        const qsizetype length = textLength();
        m_selection.anchor = documentPosition(std::min(anchor, length));
        m_selection.position = documentPosition(std::min(position, length));
        if (restyle || recolour || m_width <= 0)
            update();
        else
            update(QRect(0, changedTop(changed), width(), height()));
    }

    int heightFor(int width) {
        if (width != m_width) {
            const qsizetype anchor = textPosition(m_selection.anchor),
                            position = textPosition(m_selection.position);
            joinPieces();
            m_doc.setTextWidth(width);
            m_width = width;
            if (m_wrap && m_oneFace && width > 0) cutLongBlocks(0);
            m_selection.anchor = documentPosition(anchor);
            m_selection.position = documentPosition(position);
            update();
        }
        // Qt's line distance also follows the last line: the space goes between lines only.
        const qreal trailing = m_doc.isEmpty() ? 0 : m_lineSpacing;
        return int(std::ceil(m_doc.size().height() - trailing));
    }
    // The unwrapped text's size.
    QSize naturalSize() {
        m_doc.setTextWidth(-1);
        m_width = -1;
        return {int(std::ceil(m_doc.idealWidth())), int(std::ceil(m_doc.size().height()))};
    }

    QString selectedText() const {
        if (m_selection.isEmpty()) return {};
        const QTextCursor cursor = m_selection.cursor(const_cast<QTextDocument *>(&m_doc));
        return withoutSeparators(cursor.selectedText(), cursor.selectionStart())
            .replace(QChar::ParagraphSeparator, u'\n');
    }
    QString plainText() const { return withoutSeparators(m_doc.toPlainText(), 0); }
    const QTextDocument &document() const { return m_doc; }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(event->rect());
        context.palette = palette();
        context.palette.setColor(QPalette::Text, m_colour);
        if (!m_selection.isEmpty()) {
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = m_selection.cursor(&m_doc);
            selection.format.setBackground(Palette::srgb(0.25, 0.45, 0.85, 0.6));
            context.selections.append(selection);
        }
        m_doc.documentLayout()->draw(&painter, context);
    }

    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        const int at = hit(event->position());
        m_selection = {at, at};
        m_pressedLink = m_doc.documentLayout()->anchorAt(event->position());
        update();
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        const bool onLink = !m_doc.documentLayout()->anchorAt(event->position()).isEmpty();
        setCursor(onLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        if (!(event->buttons() & Qt::LeftButton)) return;
        m_selection.position = hit(event->position());
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
        const QString link = m_doc.documentLayout()->anchorAt(event->position());
        if (m_selection.isEmpty() && !link.isEmpty() && link == m_pressedLink &&
            LinkOpener::isAllowed(QUrl(link)) && !LinkOpener::open(QUrl(link)))
            QToolTip::showText(event->globalPosition().toPoint(), UrlOpener::notOpened(QUrl(link)), this);
        m_pressedLink.clear();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        m_selection.selectWord(&m_doc, hit(event->position()));
        update();
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (m_selection.handleKey(event, m_doc, [this] { return selectedText(); }))
            update();
        else
            QWidget::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *) override {
        m_selection.collapse();
        update();
    }

private:
    int hit(const QPointF &point) const {
        const int at = m_doc.documentLayout()->hitTest(point, Qt::FuzzyHit);
        return at < 0 ? 0 : at;
    }

    // The separator of piece j sits at document position m_cuts[j] + j.
    qsizetype separatorsBefore(qsizetype documentPosition) const {
        qsizetype low = 0, high = m_cuts.size();
        while (low < high) {
            const qsizetype middle = (low + high) / 2;
            if (m_cuts[middle] + middle < documentPosition)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
    qsizetype textPosition(int documentPosition) const {
        return documentPosition - separatorsBefore(documentPosition);
    }
    // A text position at the start of a piece is placed after its separator.
    int documentPosition(qsizetype textPosition) const {
        return int(textPosition +
                   (std::upper_bound(m_cuts.cbegin(), m_cuts.cend(), textPosition) - m_cuts.cbegin()));
    }
    qsizetype textLength() const { return m_doc.characterCount() - 1 - m_cuts.size(); }

    // `text` read from document position `from` on, without the separators between pieces.
    QString withoutSeparators(QString text, qsizetype from) const {
        for (qsizetype j = separatorsBefore(from + text.size()) - 1; j >= 0 && m_cuts[j] + j >= from; --j)
            text.remove(m_cuts[j] + j - from, 1);
        return text;
    }

    // Whether Qt draws every character of `text` in `face`. A character it takes from a fallback
    // font gives its height to every line that its run of same-styled text touches, a run that a
    // cut would split: text that needs one is never cut.
    static bool drawnInOneFace(const QString &text, const QRawFont &face) {
        for (qsizetype k = 0; k < text.size(); ++k) {
            char32_t c = text[k].unicode();
            if (QChar::isHighSurrogate(c) && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[k], text[k + 1]);
                ++k;
            } else if (QChar::isSurrogate(c)) {
                return false;
            }
            if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) continue;
            if (!face.supportsCharacter(c)) return false;
        }
        return true;
    }

    // Cuts the blocks from the one holding document position `from` on into pieces of at least
    // half `pieceLength`, each starting where a wrapped line starts.
    void cutLongBlocks(int from) {
        struct Cut {
            int at, guard; // document positions: the piece's start, the end of its first line
        };
        // Qt lays a changed document out in steps; a change made between two steps leaves the
        // blocks after it without lines. Every block is laid out before any is cut.
        m_doc.size();
        QList<Cut> cuts;
        for (QTextBlock block = m_doc.findBlock(from); block.isValid(); block = block.next()) {
            if (block.length() <= pieceLength) continue;
            const QTextLayout *layout = block.layout();
            const QString text = block.text();
            QTextBlock::iterator fragment = block.begin();
            int last = 0;
            for (int k = 1; k < layout->lineCount(); ++k) {
                const int start = layout->lineAt(k).textStart();
                if (start - last < pieceLength / 2) continue;
                // Each line of a word broken across lines is as tall as the tallest font from
                // it to the word's end: cut inside a word only after a line that holds the
                // taller of the two fonts.
                if (!text[start - 1].isSpace()) {
                    if (m_tallest == Tallest::Neither) continue;
                    const int lineStart = block.position() + layout->lineAt(k - 1).textStart();
                    while (!fragment.atEnd() &&
                           fragment.fragment().position() + fragment.fragment().length() <= lineStart)
                        ++fragment;
                    bool tallest = false;
                    for (auto f = fragment; !f.atEnd() && f.fragment().position() < block.position() + start;
                         ++f) {
                        const bool code = f.fragment().charFormat().boolProperty(codeProperty);
                        tallest = tallest || (code ? Tallest::Code : Tallest::Prose) == m_tallest;
                    }
                    if (!tallest) continue;
                }
                const int guard =
                    k + 1 < layout->lineCount() ? layout->lineAt(k + 1).textStart() : block.length() - 1;
                cuts.append({block.position() + start, block.position() + guard});
                last = start;
            }
        }
        if (cuts.isEmpty()) return;
        // Every separator so far lies before the first block looked at.
        const qsizetype before = m_cuts.size();
        // Front to back: each cut lands past the separators already put in.
        QTextCursor cursor(&m_doc);
        cursor.beginEditBlock();
        for (qsizetype k = 0; k < cuts.size(); ++k) {
            cursor.setPosition(int(cuts[k].at + k));
            cursor.insertBlock();
        }
        cursor.endEditBlock();
        for (const Cut &cut : std::as_const(cuts)) {
            m_cuts.append(cut.at - before);
            m_guards.append(cut.guard - before);
        }
    }

    void joinPieces() {
        if (m_cuts.isEmpty()) return;
        m_doc.size(); // as in cutLongBlocks
        QTextCursor cursor(&m_doc);
        cursor.beginEditBlock();
        for (const qsizetype cut : std::as_const(m_cuts)) { // front to back, as in cutLongBlocks
            cursor.setPosition(int(cut));                   // the separators before it are gone
            cursor.deleteChar();
        }
        cursor.endEditBlock();
        m_cuts.clear();
        m_guards.clear();
    }

    // The top of the line before the one holding document position `at`: a change there may
    // move words between the two, never further up.
    int changedTop(int at) const {
        const QTextBlock block = m_doc.findBlock(at);
        qreal top = m_doc.documentLayout()->blockBoundingRect(block).top();
        if (const QTextLayout *layout = block.layout(); layout && layout->lineCount() > 0) {
            const QTextLine line = layout->lineForTextPosition(at - block.position());
            const int number = line.isValid() ? line.lineNumber() : layout->lineCount() - 1;
            top += layout->lineAt(std::max(0, number - 1)).y();
        }
        return int(std::floor(top));
    }

    QTextCharFormat format(const Markdown::Span &span) const {
        QTextCharFormat format;
        if (span.style & Markdown::Code) {
            format.setFont(Fonts::mono(m_size - 1), QTextCharFormat::FontPropertiesAll);
            format.setProperty(codeProperty, true);
        }
        if (span.style & Markdown::Strong) format.setFontWeight(QFont::DemiBold);
        if (span.style & Markdown::Emphasis) format.setFontItalic(true);
        if (span.style & Markdown::Strike) format.setFontStrikeOut(true);
        if (span.style & Markdown::Link) {
            format.setAnchor(true);
            format.setAnchorHref(span.href);
            format.setForeground(linkColour());
        }
        return format;
    }

    QTextDocument m_doc;
    bool m_wrap;
    qreal m_lineSpacing;
    QList<Markdown::Span> m_spans;
    // Text positions where pieces of long paragraphs start, ascending, and where each piece's
    // first line ended when it was cut: a change before that may move the piece's start.
    QList<qsizetype> m_cuts, m_guards;
    QRawFont m_proseFace, m_codeFace;
    enum class Tallest { Prose, Code, Neither } m_tallest = Tallest::Neither; // the taller of the two fonts
    bool m_oneFace = true; // every character so far has a glyph in its own font
    qreal m_size = 0;
    QColor m_colour;
    int m_width = -1;
    TextSelection m_selection;
    QString m_pressedLink;
};

// One code block: monospaced, selectable, scrolling sideways (wheel or trackpad) instead of
// wrapping; the padding scrolls with the code.
class CodeBox : public QWidget {
public:
    explicit CodeBox(QWidget *parent)
        : QWidget(parent)
        , m_text(new SelectableText(false, this)) {}

    void setCode(const QString &code, qreal size, const QColor &colour) {
        const QList<Markdown::Span> spans{{code, 0, {}}};
        m_text->setSpans(code.isEmpty() ? QList<Markdown::Span>() : spans, Fonts::mono(size - 1), size,
                         colour);
        m_natural = m_text->naturalSize();
        place();
    }

    SelectableText *text() const { return m_text; }
    int heightFor(int) const { return m_natural.height() + 2 * padding; }
    int scrollRange() const { return std::max(0, m_natural.width() + 2 * padding - width()); }
    int scrollOffset() const { return m_offset; }
    void scrollTo(int offset) {
        m_offset = std::clamp(offset, 0, scrollRange());
        place();
    }

    static constexpr int padding = 10;
    static constexpr qreal radius = 8;

protected:
    void resizeEvent(QResizeEvent *) override { scrollTo(m_offset); }

    void wheelEvent(QWheelEvent *event) override {
        QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
        if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0) delta = QPoint(delta.y(), 0);
        if (delta.x() == 0 || scrollRange() == 0) return event->ignore(); // vertical scrolling goes on
        scrollTo(m_offset - delta.x());
        event->accept();
    }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), radius), Palette::black(0.28));
    }

private:
    void place() {
        m_text->setGeometry(padding - m_offset, padding, m_natural.width() + 1, m_natural.height());
    }

    SelectableText *m_text;
    QSize m_natural;
    int m_offset = 0;
};

int heightOf(QWidget *view, int width) {
    if (auto *prose = dynamic_cast<SelectableText *>(view)) return prose->heightFor(width);
    return static_cast<CodeBox *>(view)->heightFor(width);
}

} // namespace

MarkdownView::MarkdownView(QWidget *parent)
    : QWidget(parent)
    , m_colour(Palette::text()) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MarkdownView::MarkdownView(const QString &text, qreal size, QWidget *parent)
    : MarkdownView(parent) {
    m_size = size;
    setText(text);
}

void MarkdownView::setText(const QString &text) {
    m_text = text;
    rebuild(false);
}

void MarkdownView::setSize(qreal size) {
    if (qFuzzyCompare(size, m_size)) return;
    m_size = size;
    rebuild(true);
}

void MarkdownView::setTextColour(const QColor &colour) {
    m_colour = colour;
    rebuild(true);
}

QList<QWidget *> MarkdownView::blockViews() const {
    return m_views;
}

namespace {
SelectableText *textOf(QWidget *view) {
    if (auto *text = dynamic_cast<SelectableText *>(view)) return text;
    return static_cast<CodeBox *>(view)->text();
}
} // namespace

QString MarkdownView::shownText(int index) const {
    if (index < 0 || index >= m_views.size()) return {};
    return textOf(m_views[index])->plainText();
}

QString MarkdownView::selectedText() const {
    for (QWidget *view : m_views)
        if (const QString text = textOf(view)->selectedText(); !text.isEmpty()) return text;
    return {};
}

QWidget *MarkdownView::makeView(const Markdown::Block &block) {
    QWidget *view = block.kind == Markdown::Block::Code
                        ? static_cast<QWidget *>(new CodeBox(this))
                        : static_cast<QWidget *>(new SelectableText(true, this));
    view->show();
    return view;
}

void MarkdownView::fill(QWidget *view, const Markdown::Block &block) {
    if (block.kind == Markdown::Block::Code)
        static_cast<CodeBox *>(view)->setCode(block.text, m_size, m_colour);
    else
        static_cast<SelectableText *>(view)->setSpans(Markdown::inlineSpans(Markdown::normalize(block.text)),
                                                      Fonts::ui(m_size), m_size, m_colour);
}

void MarkdownView::rebuild(bool restyle) {
    const QList<Markdown::Block> next = Markdown::blocks(m_text);
    // A streamed answer only grows its last block: views of unchanged blocks are kept as they are.
    for (int k = 0; k < next.size(); ++k) {
        const bool existing = k < m_views.size();
        if (existing && m_blocks[k].kind != next[k].kind) {
            delete m_views[k];
            m_views[k] = makeView(next[k]);
        } else if (!existing) {
            m_views.append(makeView(next[k]));
        } else if (!restyle && m_blocks[k] == next[k]) {
            continue;
        }
        fill(m_views[k], next[k]);
    }
    while (m_views.size() > next.size())
        delete m_views.takeLast();
    m_blocks = next;
    place();
    updateGeometry();
}

int MarkdownView::heightForWidth(int width) const {
    int height = 0;
    for (int k = 0; k < m_views.size(); ++k)
        height += (k ? spacing : 0) + heightOf(m_views[k], width);
    return height;
}

QSize MarkdownView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize MarkdownView::minimumSizeHint() const {
    return {0, 0};
}

void MarkdownView::resizeEvent(QResizeEvent *) {
    place();
}

void MarkdownView::place() {
    const int width = this->width();
    int y = 0;
    for (QWidget *view : std::as_const(m_views)) {
        const int height = heightOf(view, width);
        view->setGeometry(0, y, width, height);
        y += height + spacing;
    }
}

} // namespace pevrix
