/*
 * Builds the overlay's column of bars and body and keeps it in step with the model. Controls write
 * to the model or run a command; the model's signals mark what changed and call schedule(), which
 * queues one sync(). That pass sets texts and visibility, then calls measure(), which sizes the
 * body, places the edge covers and reports the total height through m_onHeight. A later layout
 * pass in the body's column leads back to measure() by way of eventFilter(). Commands, menus,
 * dialogs and the clock are replaceable functions, filled with defaults at construction.
 */
#include "OverlayView.h"

#include "assistant/AssistantModel.h"
#include "capture/AreaPicker.h"
#include "capture/CalendarService.h"
#include "overlay/ChatView.h"
#include "overlay/HistoryList.h"
#include "overlay/LogoMenu.h"
#include "overlay/OverlayBars.h"
#include "overlay/OverlayBody.h"
#include "overlay/OverlayChrome.h"
#include "overlay/OverlayHistory.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayRules.h"
#include "overlay/SessionPage.h"
#include "overlay/TranscriptView.h"
#include "platform/WindowTraits.h"
#include "store/SessionStore.h"
#include "viewkit/Fonts.h"
#include "viewkit/HoverTip.h"
#include "viewkit/Modals.h"
#include "viewkit/Palette.h"
#include "viewkit/ScreenshotPreview.h"
#include "viewkit/VisualEffect.h"
#include "viewkit/WindowDragArea.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pevrix {

namespace {

// The desktop's documents folder when it is there; a dialog given a folder that isn't there opens
// in the process's working folder instead.
QString markdownFolder(const QString &home) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : home;
}

} // namespace

// The steps depend on each other: the controls, seams and bindings use widgets made by
// buildParts(), and syncNow() comes last so that the first measured height already reflects the
// model, the commands and the shortcuts.
OverlayView::OverlayView(AssistantModel &model, OverlayLayout &layout, SessionStore &store,
                         CalendarService &calendar, const Desktop &desktop,
                         std::function<void(qreal)> onHeight, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(layout)
    , m_store(store)
    , m_calendar(calendar)
    , m_desktop(desktop)
    , m_onHeight(std::move(onHeight)) {
    desktop.tips.serve(this);
    buildParts();
    connectControls();
    setDefaultSeams();
    connectModel();
    setBindings(HotKeyBinding::defaults());
    syncNow();
}

OverlayView::~OverlayView() = default;

void OverlayView::buildParts() {
    auto *drag = new WindowDragArea(this);
    drag->setObjectName(QStringLiteral("drag"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The content keeps to the top while the panel catches up with a new height.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    m_questionBar = new QuestionBar(this);
    m_field = m_questionBar->field();
    m_send = m_questionBar->sendButton();
    m_searchBar = new SearchBar(this);
    m_search = m_searchBar->field();
    m_searchBar->hide();

    m_body = new OverlayBody(m_model, this);
    m_chat = m_body->chat();
    m_transcript = m_body->transcript();
    m_history = m_body->history();
    m_sessionPage = m_body->sessionPage();
    // The filter sees the column's layout requests, which tell measure() that its height may have
    // changed.
    m_body->content()->installEventFilter(this);
    m_body->hide();

    m_toolbar = new Toolbar(this);
    m_footer = new HistoryFooter(this);
    m_footer->hide();
    m_sessionFooter = new SessionFooter(this);
    m_sessionFooter->hide();
    // The parts are handed over as plain pointers, so the list, the page and the footer have to
    // exist by now.
    m_historyScreens =
        new OverlayHistory(*this, m_model, m_store, m_calendar, {m_history, m_sessionPage, m_sessionFooter});

    column->addWidget(m_questionBar);
    column->addWidget(m_searchBar);
    column->addWidget(m_body);
    column->addWidget(m_toolbar);
    column->addWidget(m_footer);
    column->addWidget(m_sessionFooter);
    // The stretch takes up surplus height, so the bars are not pulled apart while the panel is
    // taller than its content.
    column->addStretch(1);

    m_chrome = std::make_unique<OverlayChrome>();
    m_topCover = new EdgeCover(*m_chrome, this);
    m_bottomCover = new EdgeCover(*m_chrome, this);
    // The covers go above the bars in the stacking order, or a bar's fill would hide the border;
    // they let mouse events through to the controls.
    m_topCover->raise();
    m_bottomCover->raise();
}

void OverlayView::connectControls() {
    m_send->action = [this] {
        // One button both sends and stops, decided by the model's state at the click rather than
        // by the icon last drawn.
        if (m_model.isBusy())
            m_model.stopAnswer();
        else
            send();
    };
    m_searchBar->onBack = [this] {
        m_model.setQuestion(QString());
        m_model.setScreen(OverlayScreen::chat());
    };
    // The field and the model's question, each way; set only when different so the caret stays.
    for (QLineEdit *field : {m_field, m_search}) {
        // textEdited fires for the user's typing but not for setText(), so writing the model's
        // question back into a field does not come round again as an edit.
        connect(field, &QLineEdit::textEdited, this, [this, field](const QString &text) {
            m_model.setQuestion(text);
            // A changed query gives other rows, so the selection returns to the first position.
            if (field == m_search) m_model.setHistorySelection(0);
        });
        connect(field, &QLineEdit::returnPressed, this, [this] { send(); });
        field->installEventFilter(this);
    }

    m_toolbar->onScreen = [this] { send(); };
    m_toolbar->onEye = [this] { m_model.toggleHiddenFromShare(); };
    m_toolbar->onTranscript = [this] {
        m_model.setScreen(m_model.screen() == OverlayScreen::transcript() ? OverlayScreen::chat()
                                                                          : OverlayScreen::transcript());
    };
    m_toolbar->onStart = [this] {
        if (commands.startListening) commands.startListening();
    };
    m_toolbar->onPause = [this] {
        if (commands.togglePause) commands.togglePause();
    };
    m_toolbar->onStop = [this] {
        if (commands.stopListening) commands.stopListening();
    };
    m_toolbar->onNewChat = [this] { m_model.clear(); };
    m_toolbar->onHistory = [this] {
        if (commands.openHistory) commands.openHistory();
    };
    m_footer->onOpen = [this] {
        if (commands.openHistorySelection) commands.openHistorySelection(m_model.question());
    };
    m_footer->onNewChat = [this] { m_model.clear(); };
    const auto settings = [this] {
        if (m_model.onOpenSettings) m_model.onOpenSettings();
    };
    for (LogoButton *logo : {m_toolbar->logo(), m_footer->logo(), m_sessionFooter->logo()}) {
        logo->action = settings;
        logo->onMenu = [this] { showLogoMenu(); };
    }
}

void OverlayView::setDefaultSeams() {
    defaultCommands();
    m_modals = &m_desktop.modals;
    now = [] { return QDateTime::currentDateTime(); };
    onQuit = [] { QCoreApplication::quit(); };
    summarizeOnStop = [] { return true; };
    Modals *desktop = &m_desktop.modals;
    // These callbacks can be called after the view is gone, some being held by the model. They
    // therefore keep a QPointer, tested at each call, and a plain pointer to the desktop's dialogs
    // as the fallback.
    popMenu = [self = QPointer<OverlayView>(this), desktop](const QList<MenuItem> &items) {
        ClosureMenu::pop(items,
                         [self, desktop](QMenu &menu) { (self ? self->modals() : *desktop).popUp(menu); });
    };
    // The engine's share menu and its file choice go through the same seam; a view that is gone
    // leaves the desktop's.
    m_model.presentMenu = [self = QPointer<OverlayView>(this), desktop](QMenu &menu) {
        (self ? self->modals() : *desktop).popUp(menu);
    };
    home = QDir::homePath();
    m_model.onChooseMarkdownFile = [self = QPointer<OverlayView>(this),
                                    desktop](const QString &name,
                                             const std::function<void(const QString &)> &chosen) {
        Modals &modals = self ? self->modals() : *desktop;
        // `home` is read at the time of the call, so a value set after construction counts.
        const QString folder = markdownFolder(self ? self->home : QDir::homePath());
        chosen(modals.saveFile(self ? self->window() : nullptr, QStringLiteral("Save as Markdown"), folder,
                               name, {QStringLiteral("Markdown (*.md)")}));
    };
    pickArea = [&picker = m_desktop.picker] {
        // A callback left from an earlier pick is dropped before this one starts.
        picker.onPicked = nullptr;
        picker.start();
    };
    ScreenshotPreview *preview = &m_desktop.preview;
    m_chat->showPicture = [preview](const QImage &image) { preview->show(image); };
}

void OverlayView::connectModel() {
    // The field follows the question at once, so Return empties it before the ask goes out.
    connect(&m_model, &AssistantModel::questionChanged, this, [this] {
        QLineEdit *field = activeField();
        if (field->text() != m_model.question()) field->setText(m_model.question());
    });
    // Every published change marks the views and syncs them once per pass of the event loop.
    const auto later = [this] { schedule(); };
    for (auto signal : {&AssistantModel::statusChanged, &AssistantModel::statusIsErrorChanged,
                        &AssistantModel::isBusyChanged, &AssistantModel::screenChanged,
                        &AssistantModel::isListeningChanged, &AssistantModel::isPausedChanged,
                        &AssistantModel::elapsedChanged, &AssistantModel::isSummarizingChanged,
                        &AssistantModel::hiddenFromShareChanged, &AssistantModel::questionChanged})
        connect(&m_model, signal, this, later);
    connect(&m_model, &AssistantModel::turnsChanged, this, later);
    connect(&m_model, &AssistantModel::turnAdded, this, [this](const QUuid &id) {
        // The mark comes before the schedule, so the queued sync finds it.
        m_chat->markTurn(id);
        schedule();
    });
    connect(&m_model, &AssistantModel::turnChanged, this, [this](const QUuid &id) {
        m_chat->markTurn(id);
        schedule();
    });
    connect(&m_model, &AssistantModel::turnRemoved, this, later);
    connect(&m_model, &AssistantModel::lineInserted, this, [this](const QUuid &id) {
        m_transcript->markInserted(id);
        schedule();
    });
    connect(&m_model, &AssistantModel::lineChanged, this, [this](const QUuid &id) {
        m_transcript->markChanged(id);
        schedule();
    });
    connect(&m_model, &AssistantModel::linesChanged, this, [this] {
        // Kept as a flag, not acted on here: sync() clears it only when the transcript is on
        // screen, so a change made behind another screen still reaches it later.
        m_transcriptDirty = true;
        schedule();
    });
    connect(&m_model, &AssistantModel::scrollTickChanged, this, later);
    connect(&m_layout, &OverlayLayout::changed, this, later);
    connect(&m_store, &SessionStore::changed, this, later);
    connect(&m_model, &AssistantModel::historySelectionChanged, this, later);
    connect(&m_calendar, &CalendarService::changed, this, [this] {
        // The raised revision changes the key of the history's rows; without it the sync queued
        // next could keep the old meetings.
        m_historyScreens->calendarChanged();
        schedule();
    });
}

QWidget *OverlayView::topBar() const {
    // isHidden() tells what was set on the bar itself, so the answer also holds before the window
    // is first shown, when isVisible() would be false for both bars.
    return m_searchBar->isHidden() ? static_cast<QWidget *>(m_questionBar) : m_searchBar;
}

QScrollArea *OverlayView::body() const {
    return m_body;
}

QWidget *OverlayView::bodyContent() const {
    return m_body->content();
}

QLabel *OverlayView::statusLine() const {
    return m_body->statusLine();
}

QWidget *OverlayView::bottomBar() const {
    if (!m_footer->isHidden()) return m_footer;
    if (!m_sessionFooter->isHidden()) return m_sessionFooter;
    return m_toolbar;
}

void OverlayView::defaultCommands() {
    commands.startListening = [this] { m_model.startListening(); };
    commands.stopListening = [this] { m_model.stopListening(); };
    commands.togglePause = [this] { m_model.togglePause(); };
    commands.openHistory = [this] { m_model.openHistory(); };
    commands.moveHistorySelection = [this](int step) { m_model.moveHistorySelection(step); };
    commands.openHistorySelection = [this](const QString &query) { m_model.openHistorySelection(query); };
}

void OverlayView::setBindings(const HotKeyBindings &bindings) {
    const auto caps = [&bindings](HotKeyAction action) {
        const auto found = bindings.find(action);
        // An action missing from the bindings yields an empty list, which the rules read as
        // unbound.
        return found == bindings.end() ? QStringList() : found->second.caps();
    };
    m_askCaps = caps(HotKeyAction::ask);
    m_newChatCaps = caps(HotKeyAction::newChat);
    m_chat->setAskCaps(m_askCaps);
    m_chat->markAll();
    m_footer->setNewChatCaps(m_newChatCaps);
    schedule();
}

QDateTime OverlayView::currentTime() const {
    return now ? now() : QDateTime::currentDateTime();
}

void OverlayView::schedule() {
    // Ten signals in one pass of the event loop queue a single call, which runs after all ten have
    // been applied.
    if (m_scheduled) return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct syncNow() in the meantime has cleared the flag, and the queued call then
            // has nothing left to do.
            if (m_scheduled) sync();
        },
        Qt::QueuedConnection);
}

void OverlayView::syncNow() {
    sync();
    // Pending layout requests are delivered at once, so the second measurement uses the heights
    // that the sync has just changed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    measure();
}

QLineEdit *OverlayView::activeField() const {
    return m_model.screen().kind() == OverlayScreen::Kind::History ? m_search : m_field;
}

void OverlayView::sync() {
    // Cleared at the start, so a change made to the model during this pass can queue another one.
    m_scheduled = false;
    const OverlayScreen screen = m_model.screen();
    const OverlayScreen::Kind kind = screen.kind();
    const bool history = kind == OverlayScreen::Kind::History;
    // Looked up once, so the placeholder, the page and the bottom bar all follow the same answer
    // within a pass.
    const auto session = m_historyScreens->shownSession();

    // Top bar; the search field takes the focus when it replaces the question bar and gives it back.
    const bool hadFocus = m_field->hasFocus() || m_search->hasFocus();
    // True only when the bar on show does not match the screen, so an ordinary sync leaves the
    // focus alone. The focus was read before this because hiding a focused field takes it away.
    if (history != !m_searchBar->isHidden()) {
        m_questionBar->setVisible(!history);
        m_searchBar->setVisible(history);
        if (hadFocus || isActiveWindow()) activeField()->setFocus();
    }
    QLineEdit *field = activeField();
    if (field->text() != m_model.question()) field->setText(m_model.question());
    m_field->setPlaceholderText(
        OverlayRules::placeholder(session.has_value(), !m_model.turns().isEmpty(), m_model.isListening()));
    const bool busy = m_model.isBusy();
    m_questionBar->setBusy(busy);
    hoverTip(m_send, OverlayRules::sendTip(busy, m_askCaps));

    // A typed question whose ask failed before any answer text returns to an empty field.
    if (m_returning) {
        const QList<Turn> &turns = m_model.turns();
        const auto turn = std::find_if(turns.cbegin(), turns.cend(),
                                       [this](const Turn &t) { return t.id == m_returning->turn; });
        // The turn has gone from the list, so its ask ended without keeping it. The text goes back
        // only after an error and only into an empty question, so words typed since are not
        // overwritten. The record is dropped in either case.
        if (turn == turns.cend()) {
            if (m_model.statusIsError() && m_model.question().isEmpty()) {
                m_model.setQuestion(m_returning->text);
                if (m_field->text() != m_returning->text) m_field->setText(m_returning->text);
            }
            m_returning.reset();
        } else if (!turn->answer.isEmpty() || !busy) {
            // The turn is still there and either has answer text or is no longer being worked on.
            // While it is empty and the model busy, the record waits for a later sync.
            m_returning.reset();
        }
    }

    // Body.
    const bool body = OverlayRules::hasBody(screen, !m_model.turns().isEmpty(), !m_model.status().isEmpty(),
                                            m_model.isListening());
    m_chat->setVisible(kind == OverlayScreen::Kind::Chat);
    if (kind == OverlayScreen::Kind::Chat) m_chat->sync();
    const bool transcript = kind == OverlayScreen::Kind::Transcript;
    m_transcript->setVisible(transcript);
    if (transcript) {
        // Lines replaced as a whole have no ids to mark singly, so everything is marked before the
        // transcript's own sync.
        if (m_transcriptDirty) m_transcript->markAll();
        m_transcript->sync();
        m_transcriptDirty = false;
    }
    m_history->setVisible(history);
    if (history) m_historyScreens->syncList(currentTime());
    m_sessionPage->setVisible(session.has_value());
    m_historyScreens->syncSession(session, currentTime());
    m_body->setStatus(m_model.status(), m_model.statusIsError());
    m_body->setVisible(body);

    // Bottom bar.
    m_toolbar->setVisible(!history && !session);
    // At most one of the two footers shows, as a screen is not both the history and a session. A
    // session screen whose session is not found has an empty `session` and keeps the toolbar.
    m_footer->setVisible(history);
    m_sessionFooter->setVisible(session.has_value());
    syncBars();

    if (m_chrome->dotted() != m_model.hiddenFromShare()) {
        m_chrome->setDotted(m_model.hiddenFromShare());
        // The dotted border needs two pixels at each side, the solid one a single pixel. The sides
        // change before measure() below, which takes the column's width from them.
        m_body->setSides(m_chrome->dotted() ? 2 : 1);
        update();
        // The covers are separate widgets with the same chrome, so each needs a repaint of its own
        // when the border changes.
        m_topCover->update();
        m_bottomCover->update();
    }
    m_body->setOpaqueFill(history);
    // The tint follows the screen.
    if (history != m_historyTint) {
        m_historyTint = history;
        update();
    }
    // A history or saved session opened anew starts at its top; later changes keep the scroll.
    if (screen != m_shownScreen) {
        m_shownScreen = screen;
        // A scroll to the newest still waiting for its layout belongs to the chat and the transcript.
        if (history || screen.isSession()) {
            m_scrollWanted = false;
            m_body->verticalScrollBar()->setValue(0);
        }
        // Forgetting the key on any change to a screen other than the history makes the list build
        // its rows when it comes back.
        if (!history) m_historyScreens->left();
    }
    // A status is the body's last line: one that comes after the newest text (a save the disk
    // refused once the answer had ended) is brought into view as that text was.
    const bool newStatus =
        std::exchange(m_shownStatus, m_model.status()) != m_model.status() && !m_model.status().isEmpty();
    // The exchange above has stored the new text, so one status asks for the scroll once. Going
    // from empty to "Paused", for example, counts as new, and going back to empty does not.
    if (m_model.scrollTick() != m_scrollTick || newStatus) {
        m_scrollTick = m_model.scrollTick();
        m_scrollWanted = kind == OverlayScreen::Kind::Chat || transcript;
    }
    // Called unsettled: a wanted scroll is applied now but stays wanted until the column's next
    // layout request has been measured.
    measure();
}

void OverlayView::syncBars() {
    Toolbar::State s;
    // Writing notes counts as busy for the bars, while the send button above follows isBusy()
    // alone.
    s.busy = m_model.isBusy() || m_model.isSummarizing();
    s.hidden = m_model.hiddenFromShare();
    s.transcript = m_model.screen() == OverlayScreen::transcript();
    s.listening = m_model.isListening();
    s.paused = m_model.isPaused();
    s.clock = m_model.elapsedText();
    s.newChat = OverlayRules::rightButton(!m_model.turns().isEmpty(), m_model.screen()) ==
                OverlayRules::RightButton::NewChat;
    s.askCaps = m_askCaps;
    s.newChatCaps = m_newChatCaps;
    // With no function set, the tip promises notes.
    s.summarizeOnStop = summarizeOnStop ? summarizeOnStop() : true;
    m_toolbar->setState(s);
    m_footer->setBusy(s.busy);
    m_sessionFooter->setBusy(s.busy);
}

// Sizes the body from its content and reports the overlay's height. For content of 600 and a limit
// of 380, the column becomes 600 tall, the body 380, and bars of 44 and 40 make a total of 464.
// `settled` is true only when a layout request of the column led here.
void OverlayView::measure(bool settled) {
    // The body's viewport leaves the border's pixels free on each side.
    const int w = std::max(QWidget::width() - 2 * m_body->side(), 1);
    const int content = m_body->contentHeight(w);
    // Whole pixels only, so a settled layout publishes nothing.
    if (std::abs(content - m_layout.bodyContentHeight()) >= 1) m_layout.setBodyContentHeight(content);
    // A fractional limit is rounded up, so 380.5 gives 381.
    const int bodyHeight = int(std::ceil(OverlayRules::bodyHeight(
        m_model.screen(), m_layout.bodyContentHeight(), m_layout.maxBody(), m_layout.historyBody())));
    if (m_body->height() != bodyHeight || m_body->minimumHeight() != bodyHeight)
        m_body->setFixedHeight(bodyHeight);
    QWidget *column = m_body->content();
    if (column->size() != QSize(w, content)) column->setGeometry(0, 0, w, content);
    if (m_scrollWanted) {
        // Kept until the layout has settled: a layout pass after the sync may make it taller.
        if (settled) m_scrollWanted = false;
        // The last pixel is the anchor, under the body's hairline.
        QScrollBar *bar = m_body->verticalScrollBar();
        // The range is set by hand because the scroll bar may not know the new sizes yet, and
        // setValue() clamps to the range it has. Content of 600 in a body of 380 gives 0 to 220,
        // and the value goes to 220.
        bar->setRange(0, std::max(0, content - bodyHeight));
        bar->setValue(bar->maximum());
    }
    const int top = topBar()->height();
    const int total = top + (m_body->isHidden() ? 0 : bodyHeight) + bottomBar()->height();
    placeCovers(top, top + (m_body->isHidden() ? 0 : bodyHeight));
    // Stored before the callback, which may resize the panel and so enter measure() again.
    m_reported = total;
    if (m_onHeight) m_onHeight(total);
    updateGeometry();
}

// The bottom cover reaches from the body's end to the widget's real lower edge, not to the
// measured total, so the border there stays covered while the panel has yet to take its new
// height. Equal geometry is skipped.
void OverlayView::placeCovers(int top, int bottom) {
    const QRect topRect(0, 0, QWidget::width(), top),
        bottomRect(0, bottom, QWidget::width(), height() - bottom);
    if (m_topCover->geometry() != topRect) m_topCover->setGeometry(topRect);
    if (m_bottomCover->geometry() != bottomRect) m_bottomCover->setGeometry(bottomRect);
}

bool OverlayView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_body->content() && event->type() == QEvent::LayoutRequest) {
        // The filter runs before the column handles the request, so measuring here would read the
        // old layout. The queued call comes after it, and returning false lets the request
        // through.
        QMetaObject::invokeMethod(
            this, [this] { measure(true); }, Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::KeyPress && (watched == m_field || watched == m_search)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_field && key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            // Down opens the history only from an empty question in a chat without turns;
            // otherwise the field gets the key.
            if (!m_model.question().isEmpty() || !m_model.turns().isEmpty()) return false;
            if (commands.openHistory) commands.openHistory();
            return true;
        }
        if (watched == m_search) {
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                if (commands.moveHistorySelection)
                    commands.moveHistorySelection(key->key() == Qt::Key_Up ? -1 : 1);
                // Up and Down are consumed even without a command, so the caret in the search
                // field does not move.
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // The same two steps as the search bar's back control.
                m_model.setQuestion(QString());
                m_model.setScreen(OverlayScreen::chat());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayView::keyPressEvent(QKeyEvent *event) {
    // Keys typed while an answer or the transcript has the focus go to the field; copying stays there.
    // Keys the fields pass on themselves (Return, Escape) stop here.
    QLineEdit *field = activeField();
    QWidget *focus = QApplication::focusWidget();
    const bool fromField = focus == m_field || focus == m_search;
    // Ctrl+C carries a control character, which is not printable, so it stays with the focused
    // widget. Backspace and Delete are named because their text would not pass that test either.
    const bool typing = (!event->text().isEmpty() && event->text().at(0).isPrint()) ||
                        event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (!fromField && !m_forwarding && typing) {
        // If the field ignores the key, Qt passes the event up to this widget again. The flag
        // sends that second visit to the base class instead of forwarding it without end.
        m_forwarding = true;
        field->setFocus();
        QCoreApplication::sendEvent(field, event);
        m_forwarding = false;
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayView::resizeEvent(QResizeEvent *) {
    if (QWidget *drag = findChild<QWidget *>(QStringLiteral("drag"), Qt::FindDirectChildrenOnly)) {
        drag->setGeometry(rect());
        // The drag area fills the panel but lies at the bottom of the stack, so the bars and the
        // body get the mouse first.
        drag->lower();
    }
    measure();
}

void OverlayView::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const bool history = m_model.screen().kind() == OverlayScreen::Kind::History;
    const QColor base = VisualEffect::base(WindowTraits::compositorActive());
    const QColor tint = history ? Palette::historyBG() : Palette::card();
    // Away from the corners the panel is a plain rectangle.
    const int corner = int(std::ceil(kOverlayRadius)) + 2;
    // The radius of 14.4 rounds up to 15, plus 2 gives 17. In a panel 300 tall a dirty rectangle
    // within rows 17 to 282 takes the cheap fill; others need the rounded path.
    if (rect().adjusted(0, corner, 0, -corner).contains(event->rect())) {
        painter.fillRect(event->rect(), base);
        painter.fillRect(event->rect(), tint);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = overlayShape(QRectF(rect()));
        painter.fillPath(shape, base);
        painter.fillPath(shape, tint);
    }
    if (!m_body->isHidden() && !history) {
        const QRect body = m_body->geometry();
        painter.fillRect(body.intersected(event->rect()), Palette::chatBody());
        // QRect::bottom() is the last row inside the rectangle, so the hairline is drawn on the
        // body's own lowest pixels.
        painter.fillRect(QRect(body.left(), body.bottom(), body.width(), 1).intersected(event->rect()),
                         Palette::white(0.08));
    }
    // Painted last, so that the corners are cleared of the fills above and the border lies on top
    // of them.
    m_chrome->paint(painter, size(), event->rect());
}

// Sends the question and remembers its text in case the ask fails. The question is emptied before
// ask(), so the field clears at once; on the history screen the query stays and nothing is
// remembered.
void OverlayView::send() {
    const QString text = m_model.question();
    const bool history = m_model.screen().kind() == OverlayScreen::Kind::History;
    if (!history) m_model.setQuestion(QString());
    const QList<Turn> &turns = m_model.turns();
    const QUuid last = turns.isEmpty() ? QUuid() : turns.last().id;
    m_model.ask(text);
    if (history || text.trimmed().isEmpty()) return;
    const QList<Turn> &now = m_model.turns();
    // Comparing ids rather than counts tells a new last turn from the old one. With no turns
    // before, `last` is a null id, which differs from that of a new turn.
    if (!now.isEmpty() && now.last().id != last) {
        m_returning = Returning{now.last().id, text};
    } else if (m_model.statusIsError() && m_model.question().isEmpty()) {
        // Refused before any turn (signed out).
        m_model.setQuestion(text);
    }
    // Storing m_returning emits no signal, so a sync is asked for here to look at it.
    schedule();
}

QList<OverlayView::MenuItem> OverlayView::menuItems() {
    return LogoMenu::items(*this, m_model);
}

void OverlayView::showLogoMenu() {
    if (popMenu) popMenu(menuItems());
}

} // namespace pevrix
