/*
 * Paints a list of mixed rows in a single widget, with the refresh button as a child, and handles
 * clicks itself. setRows takes the rows; layOut turns them into a table of top edges for one
 * width, kept until the rows or the width change. Sizes, painting, hit testing and the button's
 * place read that table, so they call layOut before using it. A click is remembered on press as a
 * row index and reaches onActivate on release if it is still over that row.
 */
#include "HistoryList.h"

#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/HoverTip.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/SectionLabel.h"
#include "viewkit/Symbols.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pevrix {

namespace {

using Kind = HistoryListRows::Row::Kind;

constexpr qreal kAskTop = 10.8, kHeaderTop = 19.8, kHeaderBottom = 9, kHeaderSide = 16.2;
constexpr qreal kTextSide = 16.2, kMeetingsTextPad = 10.8, kEmptyTextPad = 21.6;
constexpr qreal kDividerTop = 14.4, kListBottom = 10.8;
constexpr qreal kRowPadX = 10.8, kRowPadY = 8.1, kTile = 39.6, kTileRadius = 9, kTileIcon = 15.3;
constexpr qreal kSpacing = 13.5, kMinSpacer = 9, kCapsulePad = 9.9, kCapsuleHeight = 28.8, kTimeWidth = 75.6;
constexpr qreal kRefreshIcon = 12.6, kRefreshGap = 9;

const QFont &titleFont() {
    static const QFont font = Fonts::ui(15.3, QFont::Medium);
    return font;
}
const QFont &smallFont() {
    static const QFont font = Fonts::ui(13.5, QFont::Medium);
    return font;
}
const QFont &faintFont() {
    static const QFont font = Fonts::ui(13.5);
    return font;
}
// Bands, rows and the divider lie on whole pixels: a fill or a line that starts between two
// pixel rows is smeared over both.
qreal whole(qreal length) {
    // The extra heights round one by one before they are added, so that sums are whole too: 10.8
    // becomes 11 and 14.4 becomes 14.
    return std::round(length);
}

qreal labelHeight() {
    // At least as high as the refresh icon, so the icon fits into the header's line even with a
    // small label font. Measured once and kept.
    static const qreal h = std::max(QFontMetricsF(SectionLabel::font()).height(), kRefreshIcon);
    return h;
}

// The refresh symbol, in the section label's colour.
class RefreshButton : public PlainButton {
public:
    explicit RefreshButton(QWidget *parent)
        : PlainButton(nullptr, parent) {
        // One pixel of margin around the icon: 12.6 rounds up to 13, which gives a side of 15.
        const int side = int(std::ceil(kRefreshIcon)) + 2;
        setFixedSize(side, side);
        hoverTip(this, QStringLiteral("Refresh calendar"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(painter, QRectF(rect()), QStringLiteral("arrow.triangle.2.circlepath"), kRefreshIcon,
                      Palette::label());
    }
};

} // namespace

HistoryList::HistoryList(QWidget *parent)
    : QWidget(parent)
    , m_refresh(new RefreshButton(this)) {
    // onRefresh is read at the click, so it can be set after construction, and a click without it
    // does nothing.
    m_refresh->action = [this] {
        if (onRefresh) onRefresh();
    };
    m_refresh->hide();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Growing or shrinking keeps the rows above in place.
    setAttribute(Qt::WA_StaticContents);
}

// The kept width is invalidated before placeRefresh, which calls layOut: new rows of the same
// number would otherwise pass for laid out and keep the old tops. A press in progress is
// forgotten, since its index belonged to the old rows.
void HistoryList::setRows(QList<Row> rows) {
    m_rows = std::move(rows);
    m_laidOutWidth = -1;
    m_pressed = -1;
    placeRefresh();
    updateGeometry();
    update();
}

void HistoryList::setSelection(int number) {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        // Rows with a negative number cannot be selected, and passing a negative number clears the
        // selection. Rows whose state stays the same are skipped, so a change normally repaints
        // just the old and the new one. Heights do not depend on selection, so the tops stay
        // valid.
        const bool selected = row.number >= 0 && row.number == number;
        if (row.selected == selected) continue;
        row.selected = selected;
        update(rowRect(i).toAlignedRect());
    }
}

// The full height a row takes, including the space above it. Painting must use the same offsets
// inside the band. The Divider's band is 14 + 1 = 15, with the line in its last pixel row.
qreal HistoryList::bandHeight(const Row &row, int width) const {
    switch (row.kind) {
    case Kind::Ask:
        return whole(kAskTop) + whole(rowHeight);
    case Kind::Meeting:
    case Kind::Connect:
    case Kind::Session:
        return whole(rowHeight);
    case Kind::UpcomingHeader:
    case Kind::DayHeader:
        return whole(kHeaderTop + labelHeight() + kHeaderBottom);
    case Kind::Divider:
        return whole(kDividerTop) + 1;
    case Kind::NoMeetings:
    case Kind::Empty: {
        const qreal pad = row.kind == Kind::Empty ? kEmptyTextPad : kMeetingsTextPad;
        // The room is given a huge height so that the width alone decides the wrapping. Very
        // narrow widths are held at 20. A text 18 high in an Empty row makes 2 * 21.6 + 18 = 61.2,
        // rounded to 61.
        const QRectF room(0, 0, std::max<qreal>(width - 2 * kTextSide, 20), 1e6);
        const qreal h = QFontMetricsF(faintFont())
                            .boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, row.title)
                            .height();
        return whole(2 * pad + h);
    }
    }
    return 0;
}

void HistoryList::layOut(int width) const {
    // Besides the width, the size of the table is checked, so it is also built for an empty list,
    // where it holds a single 0.
    if (m_laidOutWidth == width && m_tops.size() == size_t(m_rows.size()) + 1) return;
    m_laidOutWidth = width;
    // One entry more than there are rows: the last is the bottom of the list, so row i ends at
    // entry i + 1 without a special case.
    m_tops.assign(size_t(m_rows.size()) + 1, 0);
    // Most rows are one of a few fixed heights: measure each kind once.
    qreal fixed[int(Kind::Empty) + 1];
    std::fill(std::begin(fixed), std::end(fixed), -1);
    qreal y = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_tops[size_t(i)] = y;
        const Row &row = m_rows[i];
        const int k = int(row.kind);
        const bool varies = row.kind == Kind::NoMeetings || row.kind == Kind::Empty;
        if (varies) {
            y += bandHeight(row, width);
        } else {
            if (fixed[k] < 0) fixed[k] = bandHeight(row, width);
            y += fixed[k];
        }
    }
    m_tops[size_t(m_rows.size())] = y;
}

int HistoryList::heightForWidth(int width) const {
    // The table holds one width at a time. Asking for another width replaces it, which is why the
    // other methods lay out again for width() before they read it.
    layOut(width);
    return int(std::ceil(m_tops.back() + kListBottom));
}

QSize HistoryList::sizeHint() const {
    return {621, heightForWidth(width() > 0 ? width() : 621)};
}

QRectF HistoryList::rowRect(qsizetype index) const {
    if (index < 0 || index >= m_rows.size()) return {};
    layOut(width());
    const qreal top = m_tops[size_t(index)], bottom = m_tops[size_t(index) + 1];
    const Row &row = m_rows[index];
    // A clickable row gets its box, inset at the sides and, for Ask, moved below the space above
    // it. Other rows get their whole band. Painting and hit testing share this box, so a click
    // counts where the row is drawn.
    if (row.clickable()) {
        const qreal rowTop = row.kind == Kind::Ask ? top + whole(kAskTop) : top;
        return {whole(sidePadding), rowTop, width() - 2 * whole(sidePadding), whole(rowHeight)};
    }
    return {0, top, qreal(width()), bottom - top};
}

qsizetype HistoryList::indexOfNumber(int number) const {
    // Negative numbers find nothing, even if a row carries the same one, which matches how
    // setSelection treats them.
    if (number < 0) return -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].number == number) return i;
    return -1;
}

qsizetype HistoryList::rowAt(const QPointF &point) const {
    layOut(width());
    // Finds the first top below the point; the row before it holds the point. The closing entry is
    // left out of the search. With tops 0, 60, 106, a y of 60 gives row 1, and a y below 0, or an
    // empty list, gives -1.
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end() - 1, point.y());
    if (after == m_tops.begin()) return -1;
    const qsizetype i = (after - m_tops.begin()) - 1;
    if (i >= m_rows.size() || !m_rows[i].clickable()) return -1;
    // The point may be in the row's band but beside its box, in the side padding or above the Ask
    // row, and that counts as no row.
    return rowRect(i).contains(point) ? i : -1;
}

// Puts the button right after the label of the first UpcomingHeader and hides it if there is none.
// It runs again on resize, because wrapped text above the header can change its top.
void HistoryList::placeRefresh() {
    const auto header = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                     [](const Row &r) { return r.kind == Kind::UpcomingHeader; });
    if (header == m_rows.cend()) {
        m_refresh->hide();
        return;
    }
    const qsizetype i = header - m_rows.cbegin();
    layOut(width());
    // Measured in upper case because the label is painted so; the original letters would usually
    // be narrower and the button would overlap the label.
    const qreal labelWidth = QFontMetricsF(SectionLabel::font()).horizontalAdvance(header->title.toUpper());
    const qreal centre = m_tops[size_t(i)] + kHeaderTop + labelHeight() / 2;
    m_refresh->move(int(std::round(kHeaderSide + labelWidth + kRefreshGap)),
                    int(std::round(centre - m_refresh->height() / 2.0)));
    m_refresh->show();
}

void HistoryList::resizeEvent(QResizeEvent *) {
    placeRefresh();
}

void HistoryList::paintEvent(QPaintEvent *event) {
    layOut(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, qreal(dirty.top()));
    // Starts with the row that reaches into the dirty area from above. If the area begins above
    // the first row, the result would be -1 and is raised to 0.
    qsizetype i = std::max<qsizetype>(0, (first - m_tops.begin()) - 1);
    // Stops at the first row below the dirty area, so a long list costs no more than the part to
    // be redrawn. QRect::bottom is the last pixel row inside, hence the 1.
    for (; i < m_rows.size() && m_tops[size_t(i)] <= dirty.bottom() + 1; ++i) {
        const Row &row = m_rows[i];
        const qreal top = m_tops[size_t(i)], bottom = m_tops[size_t(i) + 1];
        const QRectF band(0, top, width(), bottom - top);
        switch (row.kind) {
        case Kind::Ask:
        case Kind::Meeting:
        case Kind::Connect:
        case Kind::Session:
            paintRow(painter, row, rowRect(i));
            break;
        case Kind::UpcomingHeader:
        case Kind::DayHeader: {
            painter.setFont(SectionLabel::font());
            painter.setPen(Palette::label());
            painter.drawText(QRectF(kHeaderSide, top + kHeaderTop, width() - 2 * kHeaderSide, labelHeight()),
                             Qt::AlignLeft | Qt::AlignVCenter, row.title.toUpper());
            break;
        }
        case Kind::Divider:
            painter.fillRect(
                QRectF(whole(sidePadding), top + whole(kDividerTop), width() - 2 * whole(sidePadding), 1),
                Palette::white(0.06));
            break;
        case Kind::NoMeetings:
        case Kind::Empty: {
            // Must be the padding bandHeight used, or the text would not fit its band.
            const qreal pad = row.kind == Kind::Empty ? kEmptyTextPad : kMeetingsTextPad;
            painter.setFont(faintFont());
            painter.setPen(Palette::faint());
            painter.drawText(band.adjusted(kTextSide, pad, -kTextSide, -pad),
                             Qt::TextWordWrap | Qt::AlignLeft, row.title);
            break;
        }
        }
    }
}

// With a content box from 0 to 500, a short time and a capsule 60 wide, the time takes 424.4 to
// 500 and the capsule 350.9 to 410.9. The title then runs from 53.1 to 314.9. A missing time or
// capsule leaves its rectangle null and gives its space to the title.
HistoryList::RowParts HistoryList::parts(const Row &row, const QRectF &box) const {
    RowParts p;
    const QRectF content = box.adjusted(kRowPadX, kRowPadY, -kRowPadX, -kRowPadY);
    p.tile = QRectF(content.left(), content.center().y() - kTile / 2, kTile, kTile);
    // From the right: the time column, the trailing capsule, then the room the title has.
    qreal right = content.right();
    const QFontMetricsF small(smallFont());
    if (!row.time.isEmpty()) {
        // Short times share a column of 75.6, so their rows line up; a longer one widens the
        // column instead of being cut.
        const qreal w = std::max(kTimeWidth, small.horizontalAdvance(row.time));
        p.time = QRectF(right - w, content.top(), w, content.height());
        right -= w + kSpacing;
    }
    if (!row.trailing.isEmpty()) {
        const qreal w = small.horizontalAdvance(row.trailing) + 2 * kCapsulePad;
        p.trailing = QRectF(right - w, content.center().y() - kCapsuleHeight / 2, w, kCapsuleHeight);
        right -= w + kSpacing;
    }
    right -= kMinSpacer + kSpacing;
    const qreal left = p.tile.right() + kSpacing;
    // In a narrow row the right end can fall to the left of the start, so the width is held at 0.
    p.title = QRectF(left, content.top(), std::max<qreal>(0, right - left), content.height());
    return p;
}

HistoryList::RowParts HistoryList::rowParts(qsizetype index) const {
    if (index < 0 || index >= m_rows.size() || !m_rows[index].clickable()) return {};
    return parts(m_rows[index], rowRect(index));
}

void HistoryList::paintRow(QPainter &painter, const Row &row, const QRectF &box) const {
    if (row.selected) painter.fillPath(continuousRoundedRect(box, radius), Palette::rowSelected());
    const RowParts p = parts(row, box);
    painter.fillPath(continuousRoundedRect(p.tile, kTileRadius), Palette::iconTile());
    Symbols::draw(painter, p.tile, row.icon, kTileIcon, Qt::white);
    painter.setFont(smallFont());
    painter.setPen(Palette::icon());
    if (!p.time.isNull()) painter.drawText(p.time, Qt::AlignRight | Qt::AlignVCenter, row.time);
    if (!p.trailing.isNull()) {
        painter.fillPath(capsule(p.trailing), Palette::white(0.07));
        painter.drawText(p.trailing, Qt::AlignCenter, row.trailing);
    }
    // Shortened with the metrics of the font it is painted in, so that the ellipsis ends within
    // the title's room.
    const QString title = QFontMetricsF(titleFont()).elidedText(row.title, Qt::ElideRight, p.title.width());
    painter.setFont(titleFont());
    painter.setPen(Palette::text());
    painter.drawText(p.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void HistoryList::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // May be -1 when the press hits no row; the release then does nothing.
    m_pressed = rowAt(event->position());
    event->accept();
}

void HistoryList::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // The mark is cleared before anything else, so a release cannot act twice on one press. The
    // index still fits m_rows, because setRows resets it whenever the rows are replaced. Releasing
    // over another row, or off the rows, cancels the click.
    const qsizetype pressed = std::exchange(m_pressed, -1);
    if (pressed < 0 || rowAt(event->position()) != pressed) return;
    // The action may replace the rows: act on a copy.
    const Row row = m_rows[pressed];
    if (onActivate) onActivate(row);
}

} // namespace pevrix
