#pragma once

#include "store/TranscriptLine.h"
#include "viewkit/TextSelection.h"

#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QUuid>
#include <QWidget>
#include <functional>

class QLabel;

namespace pevrix {

class AssistantModel;

// A transcript as one selectable text: per line its speaker, its text and, when present, its
// translation. Lines are inserted at their place and changed in place by id, so a long session
// lays out only what changed. The saved-session page shows a stored transcript with it too.
class TranscriptText : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptText(QWidget *parent = nullptr);

    // Makes the text show `lines`: inserts and changes what differs by id, rebuilds when the order differs.
    void setLines(const QList<TranscriptLine> &lines);
    // Inserts `line` before the line with id `before` (at the end when null or unknown).
    void insertLine(const TranscriptLine &line, const QUuid &before = {});
    // Replaces the shown entry of `line.id`; false when it does not show.
    bool changeLine(const TranscriptLine &line);
    void clear();

    qsizetype count() const { return m_ids.size(); }
    const QList<QUuid> &ids() const { return m_ids; }
    QString plainText() const;
    QString selectedText() const;
    // The top of a line's entry, in the widget's coordinates; -1 for an unknown id.
    int entryTop(const QUuid &id) const;
    const QTextDocument &document() const { return m_doc; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static QColor speakerColour(const QString &speaker);
    static QColor translationColour();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void writeEntry(QTextCursor &cursor, const TranscriptLine &line);
    // The document position where the entry of index `i` ends (its last block's end).
    int entryEnd(qsizetype i) const;
    qreal topOffset() const;
    int hit(const QPointF &point) const;
    // Repaints from document position `from` down.
    void changed(int from);

    mutable QTextDocument m_doc;
    mutable int m_width = -1;
    QList<QUuid> m_ids;
    QList<TranscriptLine> m_lines;    // what each entry shows
    QHash<QUuid, QTextBlock> m_first; // each entry's speaker block
    TextSelection m_selection;
};

// The transcript screen: its header with Copy Transcript, the lines (or the empty text) and the
// sub-bar with Back.
class TranscriptPanel : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptPanel(AssistantModel &model, QWidget *parent = nullptr);

    // Brings the lines to the model; ids named by the model's by-line signals go first.
    void sync();
    void markInserted(const QUuid &id);
    void markChanged(const QUuid &id);
    // The whole list may have changed: compared at the next sync unless by-id marks came too.
    void markAll();

    TranscriptText *text() const { return m_text; }
    QLabel *emptyLabel() const { return m_empty; }
    QWidget *subBar() const { return m_subBar; }
    QWidget *copyButton() const { return m_copy; }
    QWidget *backButton() const { return m_back; }

private:
    AssistantModel &m_model;
    TranscriptText *m_text;
    QLabel *m_empty;
    QWidget *m_copy, *m_back, *m_subBar;
    void overflow();

    QList<QUuid> m_inserted, m_changed;
    bool m_all = true, m_overflowed = false;
};

} // namespace pevrix
