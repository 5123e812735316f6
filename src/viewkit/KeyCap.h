#pragma once

#include <QSizeF>
#include <QWidget>
#include <functional>

class QPainter;

namespace pevrix {

// A key-cap badge: a one-character text, a symbol or a small drawing on Palette::keycap().
class KeyCap : public QWidget {
    Q_OBJECT
public:
    struct Content {
        enum Kind { Text, Symbol, Drawing };
        Kind kind = Text;
        QString value;                                        // the text or the symbol name
        QSizeF drawingSize;                                   // for a drawing
        std::function<void(QPainter &, const QRectF &)> draw; // paints a drawing centred in its box
        qreal symbolSize = 0;                                 // a symbol's size; 0: the cap's text size

        static Content text(const QString &text) { return {Text, text, {}, {}, 0}; }
        static Content symbol(const QString &name, qreal size = 0) { return {Symbol, name, {}, {}, size}; }
    };

    KeyCap(qreal size, Content content, QWidget *parent = nullptr);

    // The cap around content `contentWidth` wide: padded 0.3 × size on each side, at least
    // 1.4 × size wide, always 1.4 × size high.
    static QSizeF capSize(qreal size, qreal contentWidth);

    qreal contentWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_size;
    Content m_content;
};

} // namespace pevrix
