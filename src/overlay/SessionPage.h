#pragma once

#include "store/MeetingSession.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace pevrix {

class Chip;
class LogoButton;
class MarkdownView;
class PillButton;
class PlainButton;
class TranscriptText;

// A saved session's page: its title, the date and attendee (or length) chips, then its notes with
// the questions asked during it, or its transcript. Built again only when what it shows changes.
class SessionPage : public QWidget {
    Q_OBJECT
public:
    explicit SessionPage(QWidget *parent = nullptr);

    struct State {
        MeetingSession session;
        bool showTranscript = false;
        bool isSummarizing = false;
        bool operator==(const State &) const = default;
    };
    // `now` counts the date chip's days ("Today", "Yesterday").
    void setState(const State &state, const QDateTime &now);
    const std::optional<State> &state() const { return m_state; }

    // Share; the copy buttons put their text on the clipboard themselves.
    std::function<void()> onShare;

    // The parts, for tests.
    QLabel *title() const { return m_title; }
    QList<Chip *> chips() const { return m_chips; }
    PillButton *copyButton() const { return m_copy; }
    PillButton *shareButton() const { return m_share; }
    MarkdownView *notes() const { return m_notes; }
    QLabel *notesText() const { return m_notesText; }
    TranscriptText *transcript() const { return m_transcript; }
    QLabel *emptyTranscript() const { return m_emptyTranscript; }
    QWidget *questionsCaption() const { return m_questionsCaption; }
    QList<QWidget *> questions() const { return m_questions; }
    QList<MarkdownView *> answers() const { return m_answers; }

private:
    void rebuild(const QDateTime &now);

    std::optional<State> m_state;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QList<Chip *> m_chips;
    PillButton *m_copy = nullptr, *m_share = nullptr;
    MarkdownView *m_notes = nullptr;
    QLabel *m_notesText = nullptr, *m_emptyTranscript = nullptr;
    TranscriptText *m_transcript = nullptr;
    QWidget *m_questionsCaption = nullptr;
    QList<QWidget *> m_questions;
    QList<MarkdownView *> m_answers;
};

// The saved-session page's bottom bar: the logo, then Back, Show Transcript or Show Summary
// (meetings), Delete and Resume session (meetings, while no session is live).
class SessionFooter : public QWidget {
    Q_OBJECT
public:
    explicit SessionFooter(QWidget *parent = nullptr);

    void setState(bool isChat, bool showTranscript, bool isListening);
    void setBusy(bool busy);

    LogoButton *logo() const { return m_logo; }
    QList<PlainButton *> buttons() const { return m_buttons; }
    // The button titled `title`; null when it does not show.
    PlainButton *button(const QString &title) const;

    std::function<void()> onBack, onToggleTranscript, onDelete, onResume;

    static constexpr int barHeight = 43;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    LogoButton *m_logo;
    QList<PlainButton *> m_buttons;
    QList<QString> m_titles;
};

} // namespace pevrix
