#pragma once

#include "assistant/Turn.h"
#include "store/TranscriptLine.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace pevrix {

class AssistantModel;
class MarkdownView;
class PlainButton;
class ThinkingDots;

// Whether `jpeg` decodes as a picture. Decodes at a small scale and keeps nothing.
bool screenshotDecodes(const QByteArray &jpeg);

// One turn's question: a bubble on the right, at least 136.62 from the left edge, with the
// "View" pill of its screenshot beside it.
class QuestionRow : public QWidget {
    Q_OBJECT
public:
    explicit QuestionRow(QWidget *parent = nullptr);

    void setQuestion(const QString &question);
    void setHasPicture(bool shown);
    QString question() const { return m_question; }
    // The bubble's rectangle in the row's coordinates.
    QRectF bubbleRect() const;
    PlainButton *pill() const { return m_pill; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    std::function<void()> onView;

    static constexpr qreal minLeft = 136.62;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    struct Geometry {
        QRectF bubble, pill;
        qreal textWidth = 0;
        qreal height = 0;
    };
    Geometry geometry(int width) const;

    QString m_question;
    PlainButton *m_pill;
};

// One exchange: its question row and, under it, the thinking dots or the answer.
class TurnView : public QWidget {
    Q_OBJECT
public:
    explicit TurnView(const QUuid &id, QWidget *parent = nullptr);

    QUuid id() const { return m_id; }
    // Brings the view to `turn`; `pending` shows the dots in place of an empty answer.
    void sync(const Turn &turn, bool pending);

    QuestionRow *questionRow() const { return m_question; }
    MarkdownView *answer() const { return m_answer; }
    ThinkingDots *dots() const { return m_dots; }
    // How many times the answer's text was set, for the views that must stay untouched.
    int answerUpdates() const { return m_answerUpdates; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

    std::function<void(const QImage &)> onShowPicture;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QUuid m_id;
    QuestionRow *m_question;
    MarkdownView *m_answer;
    ThinkingDots *m_dots;
    std::optional<QByteArray> m_picture; // the data whose decoding was tested
    bool m_pictureShown = false;
    int m_answerUpdates = 0;
};

// While a session listens and nothing was asked: the listening indicator, later the last two
// transcript lines with a hint on asking about them.
class LiveCaption : public QWidget {
    Q_OBJECT
public:
    explicit LiveCaption(QWidget *parent = nullptr);

    void sync(bool isListening, bool hasTurns, bool isPaused, int elapsed, const QList<TranscriptLine> &lines,
              const QStringList &askCaps);

    // What shows, for tests: the indicator's text or the lines as "speaker: text", then the hint.
    QStringList shownTexts() const;
    bool dotLive() const { return m_live; }
    // Line `i`'s speaker and text.
    QLabel *speakerLabel(int i) const { return m_speakers[i]; }
    QLabel *textLabel(int i) const { return m_texts[i]; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *m_layout;
    QWidget *m_indicator;
    QLabel *m_indicatorText;
    QList<QWidget *> m_lineRows;
    QList<QLabel *> m_speakers, m_texts;
    QLabel *m_hint;
    bool m_live = false;
};

// The chat screen's content: the live caption and the turns, synced in place by turn id.
class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(AssistantModel &model, QWidget *parent = nullptr);

    // The ask action's key caps, for the caption's hint.
    void setAskCaps(const QStringList &caps);
    // Brings the views to the model: turns added, removed or marked changed, and the caption.
    void sync();
    // Marks one turn changed; the next sync updates that turn's view only.
    void markTurn(const QUuid &id);
    void markAll();

    LiveCaption *caption() const { return m_caption; }
    QList<TurnView *> turnViews() const { return m_order; }
    TurnView *turnView(const QUuid &id) const { return m_views.value(id); }

    // Opens a turn's screenshot; the overlay view sets it to its preview.
    std::function<void(const QImage &)> showPicture;

private:
    AssistantModel &m_model;
    QVBoxLayout *m_layout;
    LiveCaption *m_caption;
    QHash<QUuid, TurnView *> m_views;
    QList<TurnView *> m_order;
    QSet<QUuid> m_dirty;
    bool m_allDirty = true;
    QStringList m_askCaps;
    std::optional<QUuid> m_pendingTurn; // the last turn, shown with the dots while busy
};

} // namespace pevrix
