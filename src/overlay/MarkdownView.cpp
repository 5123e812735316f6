/*
 * Shows Markdown text as a column of child widgets, one per block: a text browser for prose, a
 * sideways-scrolling label for code. Each change goes through rebuild(), which parses the whole
 * text again, reuses the views it can, then places them and reports the new geometry. Prose passes
 * through normalize() before inlineSpans(), because headings become bold marks that the second
 * step reads. The views do not scroll vertically; each is given the full height of its content.
 */
#include "MarkdownView.h"

#include "ContinuousCorners.h"
#include "Fonts.h"
#include "LinkOpener.h"
#include "Palette.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <cmath>

namespace pevrix {

namespace {

const QColor &linkColour() {
    static const QColor colour = Palette::srgb(0.45, 0.68, 1.0);
    return colour;
}

// One prose paragraph: selectable text built span by span, never through HTML, so nothing the
// AI wrote is read as markup.
class ProseText : public QTextBrowser {
public:
    explicit ProseText(QWidget *parent)
        : QTextBrowser(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Stops the browser from loading a clicked link into itself. The click still emits
        // anchorClicked, so LinkOpener decides what opens.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setUndoRedoEnabled(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                Qt::LinksAccessibleByMouse);
        setFocusPolicy(Qt::ClickFocus);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        document()->setUndoRedoEnabled(false);
        connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { LinkOpener::open(url); });
    }

    void setSpans(const QList<Markdown::Span> &spans, qreal size) {
        QTextDocument *doc = document();
        const QFont base = Fonts::ui(size);
        doc->setDefaultFont(base);
        doc->clear();
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        QTextBlockFormat block;
        // Line breaks in the inserted spans start new text blocks, which take over this format, so
        // the extra 3 pixels apply to the whole text.
        block.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(block);
        for (const Markdown::Span &span : spans) {
            QTextCharFormat format;
            // Starting from one font and adding to it lets styles combine, such as struck bold
            // code. Code is set one point smaller than prose.
            QFont font = (span.style & Markdown::Code) ? Fonts::mono(size - 1) : base;
            if (span.style & Markdown::Strong) font.setWeight(QFont::DemiBold);
            if (span.style & Markdown::Emphasis) font.setItalic(true);
            if (span.style & Markdown::Strike) font.setStrikeOut(true);
            format.setFont(font, QTextCharFormat::FontPropertiesAll);
            if (span.style & Markdown::Link) {
                format.setAnchor(true);
                format.setAnchorHref(span.href);
                format.setForeground(linkColour());
            }
            cursor.insertText(span.text, format);
        }
        cursor.endEditBlock();
        // The content has changed, so the next heightFor() must set the width again even if it is
        // the same one.
        m_width = -1;
    }

    // Laying out text is the costly part, so it is redone only for a new width. The height is
    // rounded up so that the last line is not cut off.
    int heightFor(int width) {
        if (width != m_width) {
            document()->setTextWidth(width);
            m_width = width;
        }
        return int(std::ceil(document()->size().height()));
    }

private:
    int m_width = -1;
};

// One code block: monospaced, selectable, scrolling sideways instead of wrapping.
class CodeBox : public QWidget {
public:
    explicit CodeBox(QWidget *parent)
        : QWidget(parent)
        , m_scroll(new QScrollArea(this))
        , m_label(new QLabel) {
        m_label->setTextFormat(Qt::PlainText);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_label->setContentsMargins(padding, padding, padding, padding);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_label->setAutoFillBackground(false);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The label keeps its own width, which lets long lines reach past the viewport;
        // resizeEvent() sets its size instead.
        m_scroll->setWidgetResizable(false);
        m_scroll->setAutoFillBackground(false);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setWidget(m_label);
    }

    void setCode(const QString &code, qreal size) {
        m_label->setFont(Fonts::mono(size - 1));
        m_label->setText(code);
        m_label->adjustSize();
    }

    QLabel *label() const { return m_label; }
    // Code does not wrap, so its height is the same at any width.
    int heightFor(int) const { return m_label->sizeHint().height(); }

    static constexpr int padding = 10;
    static constexpr qreal radius = 8;

protected:
    void resizeEvent(QResizeEvent *) override {
        m_scroll->setGeometry(rect());
        // At least as wide as the box: code 200 wide in a box of 400 gets a label of 400, so the
        // space beside it belongs to the label too. Code 520 wide keeps 520 and scrolls.
        m_label->resize(std::max(m_label->sizeHint().width(), width()), height());
    }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), radius), Palette::black(0.28));
    }

private:
    QScrollArea *m_scroll;
    QLabel *m_label;
};

// makeView() creates just these two types, so a view that is not prose must be a code box. A third
// type would need its own case here.
int heightOf(QWidget *view, int width) {
    if (auto *prose = dynamic_cast<ProseText *>(view)) return prose->heightFor(width);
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
    // Set directly rather than through setSize(), so the blocks are built once, by setText().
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
    // The blocks are equal to the old ones, so without a restyle each view would be skipped and
    // keep its old colour.
    rebuild(true);
}

QList<QWidget *> MarkdownView::blockViews() const {
    return m_views;
}

QWidget *MarkdownView::makeView(const Markdown::Block &block) {
    QWidget *view = block.kind == Markdown::Block::Code ? static_cast<QWidget *>(new CodeBox(this))
                                                        : static_cast<QWidget *>(new ProseText(this));
    // A child created after its parent is already visible stays hidden until shown.
    view->show();
    return view;
}

void MarkdownView::fill(QWidget *view, const Markdown::Block &block) {
    QPalette palette = view->palette();
    // The text browser draws with Text and the label with WindowText, so both roles get the
    // colour. The transparent roles let the background behind show through.
    palette.setColor(QPalette::Text, m_colour);
    palette.setColor(QPalette::WindowText, m_colour);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    view->setPalette(palette);
    // The casts trust the block's kind, so the view must have been made for that same kind.
    if (block.kind == Markdown::Block::Code) {
        auto *box = static_cast<CodeBox *>(view);
        box->label()->setPalette(palette);
        box->setCode(block.text, m_size);
    } else {
        static_cast<ProseText *>(view)->setSpans(Markdown::inlineSpans(Markdown::normalize(block.text)),
                                                 m_size);
    }
}

// m_views and m_blocks run in parallel and have equal length between calls. With `restyle` every
// view is filled again, otherwise only new or changed ones.
void MarkdownView::rebuild(bool restyle) {
    const QList<Markdown::Block> next = Markdown::blocks(m_text);
    // A streamed answer only grows its last block: views of unchanged blocks are kept as they are.
    for (int k = 0; k < next.size(); ++k) {
        const bool existing = k < m_views.size();
        // A view cannot change its type, so a block that turns from prose to code gets a new
        // widget at the same index.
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
    // Replaced only after the loop, which still compares against the old blocks.
    m_blocks = next;
    place();
    // Tells the parent layout to ask for the height again, as new text can change it without a
    // resize.
    updateGeometry();
}

int MarkdownView::heightForWidth(int width) const {
    int height = 0;
    // Spacing goes between blocks, not after the last: heights of 40 and 60 give 100 plus one
    // spacing. place() must step in the same way, or the last view would not fit.
    for (int k = 0; k < m_views.size(); ++k)
        height += (k ? spacing : 0) + heightOf(m_views[k], width);
    return height;
}

QSize MarkdownView::sizeHint() const {
    // Before the first layout there may be no width yet, and height depends on it, so 400 stands
    // in.
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize MarkdownView::minimumSizeHint() const {
    // Lets a layout make the view smaller than its content.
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
