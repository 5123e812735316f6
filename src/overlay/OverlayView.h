#pragma once

#include "assistant/ClosureMenu.h"
#include "assistant/OverlayScreen.h"
#include "assistant/QuickAction.h"
#include "store/HotKeyBinding.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace pevrix {

class AreaPicker;
class AssistantModel;
class CalendarService;
class ChatView;
class EdgeCover;
class HistoryFooter;
class HistoryList;
class HoverTip;
class Modals;
class OverlayBody;
class OverlayChrome;
class OverlayHistory;
class OverlayLayout;
class PlainButton;
class QuestionBar;
class ScreenshotPreview;
class SearchBar;
class SessionFooter;
class SessionPage;
class SessionStore;
class Toolbar;
class TranscriptPanel;

// The overlay panel's content: the question bar (or the history search) on top, a body whose
// height follows its content up to a limit, and the toolbar (or the history footer) at the bottom,
// on a rounded, tinted background whose border turns dotted while the windows are hidden from
// the taskbar. It reports its whole height through onHeight; the panel resizes itself and keeps
// its top edge. Everything it shows comes from the model, the layout and the store; it syncs
// once per pass of the event loop.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    // The desktop's pieces the view shows through, the program's own: the dialogs and menus, the
    // tips of its controls, the screenshot preview and the area picker.
    struct Desktop {
        Modals &modals;
        HoverTip &tips;
        ScreenshotPreview &preview;
        AreaPicker &picker;
    };

    OverlayView(AssistantModel &model, OverlayLayout &layout, SessionStore &store, CalendarService &calendar,
                const Desktop &desktop, std::function<void(qreal)> onHeight = {}, QWidget *parent = nullptr);
    ~OverlayView() override;

    // Submits the question field: takes its text, empties it (except on the history screen) and
    // asks. A typed question whose ask fails before any answer text comes back to an empty field.
    void send();
    // The bindings whose key caps the texts show; the shell renews them after every change.
    void setBindings(const HotKeyBindings &bindings);
    // Brings every view to the model now instead of at the next pass of the event loop.
    void syncNow();
    // Pops up the logo menu.
    void showLogoMenu();

    // The engine's commands the controls call: the model's own unless the owner replaces them.
    struct Commands {
        std::function<void()> startListening, stopListening, togglePause;
        std::function<void()> openHistory;
        std::function<void(int step)> moveHistorySelection;
        std::function<void(const QString &query)> openHistorySelection;
    };
    Commands commands;

    // The waiting newer version, read when the menu is built and when its row is chosen.
    std::function<std::optional<QString>()> updateOffer;
    std::function<void()> onInstallUpdate;
    // Whether stopping a session writes notes ("summarizeOnStop"); the stop tip says so.
    std::function<bool()> summarizeOnStop;
    // Seams with the program's defaults: quitting, the menu, the area picker.
    std::function<void()> onQuit;
    using MenuItem = ClosureMenu::Item;
    std::function<void(const QList<MenuItem> &items)> popMenu;
    std::function<void()> pickArea;
    // The moment the history's and the saved session's dates count from.
    std::function<QDateTime()> now;
    // The profile's home: "Save as Markdown…" starts in the documents folder, else here.
    QString home;
    // The confirmations, the save dialog and the menus; the desktop's unless replaced.
    void setModals(Modals &modals) { m_modals = &modals; }
    Modals &modals() const { return *m_modals; }

    // The parts, for the shell and tests.
    QLineEdit *questionField() const { return m_field; }
    QLineEdit *searchField() const { return m_search; }
    PlainButton *sendButton() const { return m_send; }
    QWidget *topBar() const;
    QWidget *bottomBar() const;
    QScrollArea *body() const;
    QWidget *bodyContent() const;
    ChatView *chat() const { return m_chat; }
    TranscriptPanel *transcript() const { return m_transcript; }
    Toolbar *toolbar() const { return m_toolbar; }
    HistoryFooter *historyFooter() const { return m_footer; }
    HistoryList *history() const { return m_history; }
    SessionPage *sessionPage() const { return m_sessionPage; }
    SessionFooter *sessionFooter() const { return m_sessionFooter; }
    QLabel *statusLine() const;
    // The height last reported through onHeight.
    int reportedHeight() const { return m_reported; }
    QList<MenuItem> menuItems();

    static constexpr int width = 621;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildParts();
    void connectControls();
    void setDefaultSeams();
    void connectModel();
    void schedule();
    void sync();
    // `settled`: after the layout's own pass, when a wanted scroll is done for good.
    void measure(bool settled = false);
    void syncBars();
    void defaultCommands();
    void placeCovers(int top, int bottom);
    QDateTime currentTime() const;
    QLineEdit *activeField() const;

    AssistantModel &m_model;
    OverlayLayout &m_layout;
    SessionStore &m_store;
    CalendarService &m_calendar;
    Desktop m_desktop;
    std::function<void(qreal)> m_onHeight;

    QuestionBar *m_questionBar;
    SearchBar *m_searchBar;
    QLineEdit *m_field, *m_search;
    PlainButton *m_send;
    OverlayBody *m_body;
    ChatView *m_chat;
    TranscriptPanel *m_transcript;
    HistoryList *m_history;
    SessionPage *m_sessionPage;
    SessionFooter *m_sessionFooter;
    OverlayHistory *m_historyScreens;
    Modals *m_modals;
    Toolbar *m_toolbar;
    HistoryFooter *m_footer;
    std::unique_ptr<OverlayChrome> m_chrome;
    EdgeCover *m_topCover, *m_bottomCover;

    QStringList m_askCaps, m_newChatCaps;
    bool m_scheduled = false, m_transcriptDirty = true, m_forwarding = false, m_historyTint = false;
    int m_scrollTick = 0;
    // The screen last shown, so a page opened anew starts at its top.
    std::optional<OverlayScreen> m_shownScreen;
    bool m_scrollWanted = false;
    QString m_shownStatus;
    int m_reported = 0;
    // A typed question that comes back when its ask fails before any answer text.
    struct Returning {
        QUuid turn;
        QString text;
    };
    std::optional<Returning> m_returning;
};

} // namespace pevrix
