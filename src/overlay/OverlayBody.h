#pragma once

#include <QScrollArea>

class QLabel;

namespace pevrix {

class AssistantModel;
class ChatView;
class HistoryList;
class SessionPage;
class TranscriptPanel;

// The overlay's body: one column of pages (the chat, the transcript, the history, a saved
// session) and the status line under them, scrolled by the view. Its viewport leaves the border's
// pixels free at the sides (two for the dotted border, whose dots reach into the second) and one
// at the bottom for its hairline.
class OverlayBody : public QScrollArea {
    Q_OBJECT
public:
    OverlayBody(AssistantModel &model, QWidget *parent = nullptr);

    void setSides(int side);
    int side() const { return m_side; }

    // The column's height at `width`, its layout brought up to date first.
    int contentHeight(int width) const;
    // The status line, hidden while empty, red for an error.
    void setStatus(const QString &text, bool error);
    // Without a compositor the panel is opaque, and an opaque body scrolls by moving its pixels:
    // the column then fills itself with the colours the panel would show under it.
    void setOpaqueFill(bool history);

    QWidget *content() const { return m_content; }
    ChatView *chat() const { return m_chat; }
    TranscriptPanel *transcript() const { return m_transcript; }
    HistoryList *history() const { return m_history; }
    SessionPage *sessionPage() const { return m_sessionPage; }
    QLabel *statusLine() const { return m_status; }

private:
    int m_side = 1;
    QWidget *m_content;
    ChatView *m_chat;
    TranscriptPanel *m_transcript;
    HistoryList *m_history;
    SessionPage *m_sessionPage;
    QLabel *m_status;
};

} // namespace pevrix
