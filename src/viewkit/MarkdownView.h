#pragma once

#include "viewkit/Markdown.h"

#include <QColor>
#include <QWidget>

namespace pevrix {

// Shows Markdown written by the AI: fenced code in horizontally scrolling monospaced boxes, every
// other paragraph as selectable styled text. The text is parsed again on every update, so a
// half-streamed answer shows correctly at each step. Links open through LinkOpener.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget *parent = nullptr);
    MarkdownView(const QString &text, qreal size, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Base font size in pixels: 12.6 in the chat, 14.04 on the saved-session page.
    qreal size() const { return m_size; }
    void setSize(qreal size);
    // The text colour; callers give Palette::text().
    void setTextColour(const QColor &colour);

    const QList<Markdown::Block> &blocks() const { return m_blocks; }
    // The view of each block, in block order.
    QList<QWidget *> blockViews() const;
    // The text block `index` shows, without styling.
    QString shownText(int index) const;
    // The selected text of the block that has a selection, as the copy command puts it.
    QString selectedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int spacing = 8;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild(bool restyle);
    void place();
    QWidget *makeView(const Markdown::Block &block);
    void fill(QWidget *view, const Markdown::Block &block);

    QString m_text;
    qreal m_size = 12.6;
    QColor m_colour;
    QList<Markdown::Block> m_blocks;
    QList<QWidget *> m_views;
};

} // namespace pevrix
