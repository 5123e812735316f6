/*
 * Lays a whole transcript out in one QTextDocument and paints it block by block, so selection can
 * run across lines. Each entry is two or three blocks (speaker, text, optional translation) behind
 * an empty anchor block, and the id list, line list and speaker-block map have to change together
 * with the document. Document coordinates differ from widget coordinates by topOffset(), which
 * painting, hit testing and height all apply. The panel only queues ids when lines are marked;
 * sync() then applies them to the text and falls back to comparing the list when the marks cannot
 * be enough.
 */
#include "TranscriptView.h"

#include "assistant/AssistantModel.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/PillButton.h"
#include "viewkit/SectionLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cmath>

namespace pevrix {

namespace {

constexpr qreal kEntryGap = 14.4, kRowGap = 3.6, kTextSpacing = 5.4, kTranslationSpacing = 5.184;
// Qt keeps the larger of a block's top margin and the bottom margin of the block above it. Every
// top margin lies below any gap, so the gap above a block is the bottom margin of the one above.
constexpr qreal kNoTopMargin = -100;

// Shared by every entry and built once, at the first call of formats().
struct Formats {
    // The text block's bottom margin depends on what follows it in its entry.
    QTextBlockFormat speakerBlock, textBlock, textBlockBeforeTranslation, translationBlock;
    QTextCharFormat you, them, text, translation;
};

// Qt's line distance also follows a block's last line; the bottom margin takes it back, so the
// space goes between lines only.
QTextBlockFormat spacedBlock(qreal lineSpacing, qreal gapBelow) {
    QTextBlockFormat block;
    block.setTopMargin(kNoTopMargin);
    // With a gap of 14.4 and a line spacing of 5.4 the margin is 9. Before a translation it is 3.6
    // - 5.4 = -1.8, so the margin may well be negative.
    block.setBottomMargin(gapBelow - lineSpacing);
    if (lineSpacing > 0) block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    return block;
}

const Formats &formats() {
    static const Formats f = [] {
        Formats f;
        f.speakerBlock = spacedBlock(0, kRowGap);
        f.textBlock = spacedBlock(kTextSpacing, kEntryGap);
        f.textBlockBeforeTranslation = spacedBlock(kTextSpacing, kRowGap);
        f.translationBlock = spacedBlock(kTranslationSpacing, kEntryGap);
        f.you.setFont(Fonts::ui(10.8, QFont::DemiBold));
        f.you.setForeground(TranscriptText::speakerColour(QStringLiteral("You")));
        // Both speakers share one font; only the colour differs.
        f.them = f.you;
        f.them.setForeground(TranscriptText::speakerColour(QString()));
        f.text.setFont(Fonts::ui(13.5));
        f.text.setForeground(Palette::text());
        QFont italic = Fonts::ui(12.96);
        italic.setItalic(true);
        f.translation.setFont(italic);
        f.translation.setForeground(TranscriptText::translationColour());
        return f;
    }();
    return f;
}

// The text as one line of the document: its own line breaks stay inside the block.
QString oneBlock(QString text) {
    // insertText() would start a new block at a newline, and an entry must keep to its two or
    // three blocks. The replacement is one character for one, so lengths stay the same.
    return text.replace(u'\n', QChar::LineSeparator).replace(u'\r', QChar::LineSeparator);
}

} // namespace

// --- TranscriptText

TranscriptText::TranscriptText(QWidget *parent)
    : QWidget(parent) {
    // Without a margin the text starts at the widget's left edge and wraps at its full width.
    m_doc.setDocumentMargin(0);
    m_doc.setUndoRedoEnabled(false);
    QTextOption option = m_doc.defaultTextOption();
    // A word longer than the line, such as a long URL, breaks inside instead of running out of the
    // widget.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_doc.setDefaultTextOption(option);
    // The document's first block is an empty, flat anchor: every entry follows a block, so an
    // entry is inserted by splitting the end of the block before it.
    QTextCursor cursor(&m_doc);
    QTextBlockFormat anchor;
    anchor.setLineHeight(0, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(anchor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The widget needs focus to receive keys for its selection; focusOutEvent() collapses the
    // selection again.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_StaticContents); // growing taller paints only the new part
}

QColor TranscriptText::speakerColour(const QString &speaker) {
    return Palette::white(speaker == QLatin1String("You") ? 0.5 : 0.75);
}

QColor TranscriptText::translationColour() {
    return Palette::srgb(0.6, 0.72, 1, 0.9);
}

// Expects the cursor at the end of the block that the entry should follow, since each
// insertBlock() splits there. It records the speaker block in m_first but leaves m_ids and m_lines
// to the caller.
void TranscriptText::writeEntry(QTextCursor &cursor, const TranscriptLine &line) {
    const Formats &f = formats();
    const QTextCharFormat &speaker = line.speaker == QLatin1String("You") ? f.you : f.them;
    cursor.insertBlock(f.speakerBlock, speaker);
    // Insert replaces an older handle under the same id, which changeLine() relies on after it has
    // removed the old blocks.
    m_first.insert(line.id, cursor.block());
    cursor.insertText(oneBlock(line.speaker), speaker);
    // An empty translation counts as none, so the text block then takes the full gap to the next
    // entry.
    const bool translated = line.translation && !line.translation->isEmpty();
    cursor.insertBlock(translated ? f.textBlockBeforeTranslation : f.textBlock, f.text);
    cursor.insertText(oneBlock(line.text), f.text);
    if (translated) {
        cursor.insertBlock(f.translationBlock, f.translation);
        cursor.insertText(oneBlock(*line.translation), f.translation);
    }
}

// The position just before the next entry's speaker block is the end of this one. For the last
// entry it is the document's end: with "You" and "Hi" as the only entry, the anchor takes position
// 0, the speaker starts at 1, the text at 5, characterCount() is 8 and the entry ends at 7.
int TranscriptText::entryEnd(qsizetype i) const {
    if (i + 1 < m_ids.size()) return m_first.value(m_ids[i + 1]).position() - 1;
    return m_doc.characterCount() - 1;
}

void TranscriptText::insertLine(const TranscriptLine &line, const QUuid &before) {
    // An id that already shows is changed where it stands, so no id appears twice; `before` is
    // then ignored.
    if (m_first.contains(line.id)) {
        changeLine(line);
        return;
    }
    // A null id and an unknown one both end up as -1, which means appending.
    qsizetype index = before.isNull() ? -1 : m_ids.indexOf(before);
    if (index < 0) index = m_ids.size();
    QTextCursor cursor(&m_doc);
    // One position before the speaker block lies the end of the block above, which is the anchor
    // when inserting before the first entry.
    cursor.setPosition(index < m_ids.size() ? m_first.value(m_ids[index]).position() - 1
                                            : m_doc.characterCount() - 1);
    const int from = cursor.position();
    // The edit block groups the insertions, so the layout handles them as one change.
    cursor.beginEditBlock();
    writeEntry(cursor, line);
    cursor.endEditBlock();
    // The lists are brought up to date before changed() runs, because topOffset() reads m_ids.
    m_ids.insert(index, line.id);
    m_lines.insert(index, line);
    changed(from);
}

// Removes the entry's blocks and writes them anew, so it also works when a translation appears or
// goes away and the number of blocks changes.
bool TranscriptText::changeLine(const TranscriptLine &line) {
    const auto found = m_first.constFind(line.id);
    if (found == m_first.cend()) return false;
    const qsizetype index = m_ids.indexOf(line.id);
    QTextCursor cursor(&m_doc);
    cursor.beginEditBlock();
    // Starts at the end of the block above, so that the separator before the speaker goes too;
    // writeEntry() inserts a new one.
    const int from = found->position() - 1;
    cursor.setPosition(from);
    cursor.setPosition(entryEnd(index), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    writeEntry(cursor, line);
    cursor.endEditBlock();
    m_lines[index] = line;
    changed(from);
    return true;
}

void TranscriptText::setLines(const QList<TranscriptLine> &lines) {
    // Shown entries are kept only if their ids are the start of the new list. With A, B shown, the
    // list A, B, C keeps both and adds C, while A, C, B or just A clears everything first.
    bool prefix = m_ids.size() <= lines.size();
    for (qsizetype i = 0; prefix && i < m_ids.size(); ++i)
        prefix = m_ids[i] == lines[i].id;
    if (!prefix) clear();
    // After a clear() there is nothing left to compare and this loop does not run.
    for (qsizetype i = 0; i < m_ids.size(); ++i)
        if (!(m_lines[i] == lines[i])) changeLine(lines[i]);
    // The remaining lines go in at the end within a single edit block, so a long list is not laid
    // out again for each line.
    QTextCursor cursor(&m_doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    const int from = cursor.position();
    const bool added = m_ids.size() < lines.size();
    for (qsizetype i = m_ids.size(); i < lines.size(); ++i) {
        writeEntry(cursor, lines[i]);
        m_ids.append(lines[i].id);
        m_lines.append(lines[i]);
    }
    cursor.endEditBlock();
    // Changed entries have already reported themselves through changeLine(), so only additions are
    // reported here.
    if (added) changed(from);
}

void TranscriptText::clear() {
    if (m_ids.isEmpty()) return;
    QTextCursor cursor(&m_doc);
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A document keeps one block even when emptied. It must be the flat anchor again, whatever
    // format the removal left on it.
    QTextBlockFormat anchor;
    anchor.setLineHeight(0, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(anchor);
    m_ids.clear();
    m_lines.clear();
    m_first.clear();
    // The old positions pointed into text that no longer exists.
    m_selection = {};
    changed(0);
}

void TranscriptText::changed(int from) {
    // The last valid cursor position is characterCount() - 1; a selection reaching past it after
    // text was removed is cut back to it.
    m_selection.anchor = std::min(m_selection.anchor, m_doc.characterCount() - 1);
    m_selection.position = std::min(m_selection.position, m_doc.characterCount() - 1);
    // The height follows from the text, so the parent layout has to ask for it again.
    updateGeometry();
    // What lies above the change stays as it is.
    const QTextBlock block = m_doc.findBlock(std::max(0, from));
    // `from` is usually the end of the block above the change, so repainting starts at that
    // block's top, converted to widget coordinates. Position 0 repaints the whole widget.
    const int top =
        from <= 0 || !block.isValid()
            ? 0
            : int(std::floor(m_doc.documentLayout()->blockBoundingRect(block).top() - topOffset()));
    update(QRect(0, std::max(0, top), width(), std::max(0, height() - std::max(0, top))));
}

// The document y of the first line of text. Taking it off document coordinates puts that line at
// the widget's top, whatever the anchor block and the margins add above it.
qreal TranscriptText::topOffset() const {
    if (m_ids.isEmpty()) return 0;
    const QTextBlock first = m_first.value(m_ids.first());
    m_doc.documentLayout()->blockBoundingRect(first); // lays the block out
    const QTextLayout *layout = first.layout();
    // A block without lines has no measurable top, so no shift is applied.
    if (!layout || layout->lineCount() == 0) return 0;
    return layout->position().y() + layout->lineAt(0).y();
}

int TranscriptText::heightForWidth(int width) const {
    if (m_ids.isEmpty()) return 0;
    // Setting the text width makes the document lay itself out again, so it is done only for a
    // width other than the last one used.
    if (width != m_width) {
        m_doc.setTextWidth(width);
        m_width = width;
    }
    // To the last line's foot: the document also holds the space after it.
    const QTextBlock last = m_doc.lastBlock();
    m_doc.documentLayout()->blockBoundingRect(last); // lays the block out
    const QTextLayout *layout = last.layout();
    // When the last block has no lines to measure, the document's full height stands in.
    if (!layout || layout->lineCount() == 0) return int(std::ceil(m_doc.size().height() - topOffset()));
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    // Rounded up, so that the last line is not cut off by a fraction of a pixel.
    return int(std::ceil(layout->position().y() + line.y() + line.height() - topOffset()));
}

// The size at the width the text has: laying a long transcript out at another width is costly.
QSize TranscriptText::sizeHint() const {
    // Prefers the width already laid out, then the widget's own width, and uses 583 only before
    // either is known.
    const int w = m_width > 0 ? m_width : width() > 0 ? width() : 583;
    return {w, heightForWidth(w)};
}

int TranscriptText::entryTop(const QUuid &id) const {
    const auto found = m_first.constFind(id);
    if (found == m_first.cend()) return -1;
    const QRectF box = m_doc.documentLayout()->blockBoundingRect(*found);
    const QTextLayout *layout = found->layout();
    // The box top cancels out when the block has a layout: what remains is the speaker line's own
    // top less the offset, which is 0 for the first entry.
    return int(std::floor(box.top() + (layout && layout->lineCount() ? layout->lineAt(0).y() : 0) +
                          (layout ? layout->position().y() - box.top() : 0) - topOffset()));
}

QString TranscriptText::plainText() const {
    QString text = m_doc.toPlainText();
    // The empty anchor block contributes a newline in front, which is not part of the transcript.
    if (text.startsWith(u'\n')) text.remove(0, 1);
    return text.replace(QChar::LineSeparator, u'\n');
}

QString TranscriptText::selectedText() const {
    if (m_selection.isEmpty()) return {};
    // QTextCursor gives block ends as paragraph separators, not newlines; both kinds are turned
    // into plain newlines for use outside the widget.
    return m_selection.cursor(const_cast<QTextDocument *>(&m_doc))
        .selectedText()
        .replace(QChar::ParagraphSeparator, u'\n')
        .replace(QChar::LineSeparator, u'\n');
}

void TranscriptText::resizeEvent(QResizeEvent *) {
    // heightForWidth() may have laid the text out at this width already; the check saves doing it
    // twice.
    if (width() != m_width) {
        m_doc.setTextWidth(width());
        m_width = width();
    }
}

void TranscriptText::paintEvent(QPaintEvent *event) {
    if (m_ids.isEmpty()) return;
    QPainter painter(this);
    const qreal offset = topOffset();
    // From here on everything is in document coordinates, so the clip is moved by the same offset.
    painter.translate(0, -offset);
    const QRectF clip = QRectF(event->rect()).translated(0, offset);
    QAbstractTextDocumentLayout *layout = m_doc.documentLayout();
    // Entries are in order down the page: find the first one the clip reaches by halving, then
    // draw block by block until the clip ends. The document's own drawing walks every block.
    qsizetype low = 0, high = m_ids.size();
    // Ends with `low` as the number of entries that start at or above the clip's top. With tops at
    // 0, 50 and 100 and a clip from 60, `low` is 2 and drawing starts at index 1, the entry that
    // may reach into the clip.
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (layout->blockBoundingRect(m_first.value(m_ids[middle])).top() <= clip.top())
            low = middle + 1;
        else
            high = middle;
    }
    const int from = m_selection.from(), to = m_selection.to();
    QTextCharFormat selected;
    selected.setBackground(Palette::srgb(0.25, 0.45, 0.85, 0.6));
    for (QTextBlock block = m_first.value(m_ids[std::max<qsizetype>(0, low - 1)]); block.isValid();
         block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        // Blocks only go further down from here, so nothing after this one can be visible.
        if (box.top() > clip.bottom()) break;
        // The starting entry may have blocks that end above the clip, such as its speaker line.
        if (box.bottom() < clip.top()) continue;
        QList<QTextLayout::FormatRange> selections;
        // Turns the selection into offsets within the block. For a block at position 5 with length
        // 3 and a selection from 6 to 20, start is 1 and end is 3. A block outside the selection
        // gives an end no greater than its start and gets no highlight.
        const int start = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length()) - block.position();
        if (end > start) selections.append({start, end - start, selected});
        // The block's layout carries its own position in the document, so it is drawn at the
        // origin.
        block.layout()->draw(&painter, QPointF(0, 0), selections, clip);
    }
}

// A fuzzy hit takes the nearest position for a point beside the text, so a drag that leaves the
// lines still extends the selection. No hit at all counts as the document's start.
int TranscriptText::hit(const QPointF &point) const {
    const int at = m_doc.documentLayout()->hitTest(point + QPointF(0, topOffset()), Qt::FuzzyHit);
    return at < 0 ? 0 : at;
}

void TranscriptText::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int at = hit(event->position());
    // Both ends start at the same place: a plain click drops the old selection, and a drag then
    // moves only `position`.
    m_selection = {at, at};
    update();
}

void TranscriptText::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    m_selection.position = hit(event->position());
    update();
}

void TranscriptText::mouseDoubleClickEvent(QMouseEvent *event) {
    m_selection.selectWord(&m_doc, hit(event->position()));
    update();
}

void TranscriptText::keyPressEvent(QKeyEvent *event) {
    // The callback supplies selectedText(), so the key handling gets the text with its separators
    // already turned into newlines.
    if (m_selection.handleKey(event, m_doc, [this] { return selectedText(); }))
        update();
    else
        event->ignore(); // typing goes on to the overlay, which hands it to the question field
}

void TranscriptText::focusOutEvent(QFocusEvent *) {
    m_selection.collapse();
    update();
}

// --- TranscriptPanel

namespace {

// The strip under the lines with the Back button.
class SubBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::subBar());
        painter.fillRect(QRect(0, 0, width(), 1), Palette::white(0.055));
    }
};

} // namespace

TranscriptPanel::TranscriptPanel(AssistantModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_text(new TranscriptText(this))
    , m_empty(new QLabel(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *content = new QWidget(this);
    // As in the text itself, content that stays at the top left need not be painted again when the
    // widget grows.
    content->setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_StaticContents);
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(18, 22, 18, 22);
    inner->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 11);
    header->addWidget(new SectionLabel(QStringLiteral("Transcript"), content));
    header->addStretch(1);
    m_copy = new PillButton(
        QStringLiteral("Copy Transcript"), QStringLiteral("doc.on.doc"), false,
        [this] { m_model.copyAnswer(); }, content);
    header->addWidget(m_copy);
    inner->addLayout(header);
    // The text and the empty label sit in the same column; sync() shows one and hides the other.
    inner->addWidget(m_text);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFont(Fonts::ui(14.4));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(108);
    m_empty->setWordWrap(true);
    QPalette p = m_empty->palette();
    p.setColor(QPalette::WindowText, Palette::faint());
    m_empty->setPalette(p);
    inner->addWidget(m_empty);
    column->addWidget(content);

    m_subBar = new SubBar(this);
    m_subBar->setFixedHeight(43);
    auto *bar = new QHBoxLayout(m_subBar);
    bar->setContentsMargins(11, 0, 11, 0);
    bar->setSpacing(7);
    m_back = new PillButton(
        QStringLiteral("Back"), QStringLiteral("arrow.left"), true,
        [this] { m_model.setScreen(OverlayScreen::chat()); }, m_subBar);
    bar->addWidget(m_back);
    bar->addStretch(1);
    column->addWidget(m_subBar);
}

// Only notes the id. Nothing shows until sync(), which reads the line's content from the model at
// that time.
void TranscriptPanel::markInserted(const QUuid &id) {
    m_inserted.append(id);
    overflow();
}

void TranscriptPanel::markChanged(const QUuid &id) {
    m_changed.append(id);
    overflow();
}

void TranscriptPanel::markAll() {
    m_all = true;
}

void TranscriptPanel::overflow() {
    // Many lines while the screen was away: one comparison of the whole list does it.
    if (m_inserted.size() + m_changed.size() <= 64) return;
    // The limit counts both lists together: 40 insertions and 25 changes make 65, and both are
    // dropped. m_overflowed then forces the comparison, even if more ids are marked before the
    // next sync.
    m_inserted.clear();
    m_changed.clear();
    m_all = true;
    m_overflowed = true;
}

void TranscriptPanel::sync() {
    const QList<TranscriptLine> &lines = m_model.lines();
    // Searches from the end, so recent lines are found soonest; -1 means the model no longer has
    // the line.
    const auto indexOf = [&lines](const QUuid &id) -> qsizetype {
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines[i].id == id) return i;
        return -1;
    };
    // Must be worked out before the two lists are cleared below.
    const bool byId = !m_overflowed && (!m_inserted.isEmpty() || !m_changed.isEmpty());
    for (const QUuid &id : std::as_const(m_inserted)) {
        const qsizetype i = indexOf(id);
        if (i < 0) continue;
        // Looks for the nearest later line that already shows, since the direct neighbour may
        // itself still be waiting. With A, D shown and B, C marked, B skips C and goes before D,
        // then C goes before D as well, giving A, B, C, D. If no later line shows, the id stays
        // null and the line is appended.
        QUuid before;
        for (qsizetype j = i + 1; j < lines.size() && before.isNull(); ++j)
            if (m_text->ids().contains(lines[j].id)) before = lines[j].id;
        m_text->insertLine(lines[i], before);
    }
    // Runs after the insertions, so a line that was both inserted and changed is already there to
    // be found.
    for (const QUuid &id : std::as_const(m_changed))
        if (const qsizetype i = indexOf(id); i >= 0) m_text->changeLine(lines[i]);
    m_inserted.clear();
    m_changed.clear();
    // A reference to the text's own list, so it already includes the insertions above.
    const QList<QUuid> &shown = m_text->ids();
    // A cheap test by count and by first and last id, made even after by-id marks, to notice when
    // they did not bring the text level with the model.
    const bool sameEnds =
        shown.size() == lines.size() &&
        (lines.isEmpty() || (shown.first() == lines.first().id && shown.last() == lines.last().id));
    if ((m_all && !byId) || m_overflowed || !sameEnds) {
        // A whole new list: keep what still matches, by id and content.
        bool same = shown.size() <= lines.size();
        for (qsizetype i = 0; same && i < shown.size(); ++i)
            same = shown[i] == lines[i].id;
        if (same) {
            m_text->setLines(lines);
        } else {
            m_text->clear();
            m_text->setLines(lines);
        }
    }
    // Marks start afresh from here; the full comparison has either been made or was not needed.
    m_all = m_overflowed = false;
    const bool empty = lines.isEmpty();
    m_text->setVisible(!empty);
    m_empty->setVisible(empty);
    const QString emptyText = m_model.isListening()
                                  ? QStringLiteral("Transcript will appear as people speak.")
                                  : QStringLiteral("No transcript yet.");
    // Setting a label's text can cause a new layout, so it is skipped when nothing differs.
    if (m_empty->text() != emptyText) m_empty->setText(emptyText);
}

} // namespace pevrix
