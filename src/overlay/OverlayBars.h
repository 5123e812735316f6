#pragma once

#include "viewkit/PlainButton.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace pevrix {

class IconSlot;
class RightClickCatcher;

// The logo in its tile: a click opens the settings, a right-click or Ctrl-click the logo menu.
class LogoButton : public PlainButton {
    Q_OBJECT
public:
    explicit LogoButton(QWidget *parent = nullptr);

    // Orange while an answer or notes are being made.
    void setBusy(bool busy);
    bool busy() const { return m_busy; }

    std::function<void()> onMenu;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_busy = false;
    RightClickCatcher *m_catcher;
};

// A plain button with an optional symbol, a title and key caps after it.
class CapsButton : public PlainButton {
    Q_OBJECT
public:
    struct Look {
        QString icon; // empty: none
        qreal iconSize = 0;
        QFont font;
        QColor colour;
        qreal capSize = 18;
        int capSpacing = 2;
    };
    CapsButton(const Look &look, const QString &title, std::function<void()> action,
               QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Key caps as labels; a name of a symbol such as "arrow.down" draws that symbol.
    void setCaps(const QStringList &caps);
    QStringList caps() const { return m_caps; }

protected:
    void paintEvent(QPaintEvent *) override {}

private:
    Look m_look;
    QLabel *m_title;
    QHBoxLayout *m_capRow;
    QStringList m_caps;
};

// The session clock: digits in cells of one width, so the text does not move as it counts.
class SessionClock : public QWidget {
    Q_OBJECT
public:
    explicit SessionClock(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
};

// The toolbar under the chat and transcript screens: logo on the left, the screen, eye and
// transcript buttons with the listen controls in the middle, New Chat or History on the right.
class Toolbar : public QWidget {
    Q_OBJECT
public:
    explicit Toolbar(QWidget *parent = nullptr);

    struct State {
        bool busy = false;       // answering or writing notes: orange logo
        bool hidden = false;     // hidden from the taskbar
        bool transcript = false; // the transcript screen shows
        bool listening = false, paused = false;
        QString clock;
        bool newChat = false; // the right-hand button is New Chat (else History)
        QStringList askCaps, newChatCaps;
        bool summarizeOnStop = true;
    };
    void setState(const State &state);

    LogoButton *logo() const { return m_logo; }
    IconSlot *screenButton() const { return m_screen; }
    IconSlot *eyeButton() const { return m_eye; }
    IconSlot *transcriptButton() const { return m_transcript; }
    IconSlot *startButton() const { return m_start; }
    PlainButton *pauseButton() const { return m_pause; }
    PlainButton *stopButton() const { return m_stop; }
    SessionClock *clock() const { return m_clock; }
    CapsButton *rightButton() const { return m_right; }
    // The middle group, whose centre stays on the bar's centre.
    QWidget *middle() const { return m_middle; }

    std::function<void()> onScreen, onEye, onTranscript, onStart, onPause, onStop, onNewChat, onHistory;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void place();

    State m_state;
    LogoButton *m_logo;
    QWidget *m_middle, *m_eyeTile, *m_listen;
    IconSlot *m_screen, *m_eye, *m_transcript, *m_start;
    PlainButton *m_pause, *m_stop;
    SessionClock *m_clock;
    CapsButton *m_right;
};

// The history screen's footer: logo, Open and New chat.
class HistoryFooter : public QWidget {
    Q_OBJECT
public:
    explicit HistoryFooter(QWidget *parent = nullptr);

    void setBusy(bool busy);
    void setNewChatCaps(const QStringList &caps);

    LogoButton *logo() const { return m_logo; }
    CapsButton *openButton() const { return m_open; }
    CapsButton *newChatButton() const { return m_newChat; }

    std::function<void()> onOpen, onNewChat;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    LogoButton *m_logo;
    CapsButton *m_open, *m_newChat;
};

// The question bar on top of the chat and transcript screens: the question field and the send
// button, which turns into a stop button while an answer comes.
class QuestionBar : public QWidget {
    Q_OBJECT
public:
    explicit QuestionBar(QWidget *parent = nullptr);

    // Shows the stop square instead of the send arrow.
    void setBusy(bool busy);

    QLineEdit *field() const { return m_field; }
    PlainButton *sendButton() const { return m_send; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLineEdit *m_field;
    PlainButton *m_send;
    QWidget *m_sendCap, *m_stopCap;
};

// The history screen's top bar: Back, the search field and its magnifying glass.
class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }

    std::function<void()> onBack;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLineEdit *m_field;
};

} // namespace pevrix
