#include "OverlayView.h"

#include "assistant/AssistantModel.h"
#include "capture/AreaPicker.h"
#include "capture/CalendarService.h"
#include "overlay/ChatView.h"
#include "overlay/ContinuousCorners.h"
#include "overlay/Fonts.h"
#include "overlay/HistoryList.h"
#include "overlay/HoverTip.h"
#include "overlay/KeyCap.h"
#include "overlay/Modals.h"
#include "overlay/OverlayBars.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayRules.h"
#include "overlay/Palette.h"
#include "overlay/PlainButton.h"
#include "overlay/SessionPage.h"
#include "overlay/SessionRules.h"
#include "overlay/Symbols.h"
#include "overlay/TranscriptView.h"
#include "overlay/VisualEffect.h"
#include "overlay/WindowDragArea.h"
#include "platform/WindowTraits.h"
#include "store/SessionStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPathStroker>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pevrix {

namespace {

constexpr qreal kRadius = 14.4;

QPainterPath panelShape(const QRectF &rect) {
    return continuousRoundedRect(rect, kRadius);
}

// A bar with a flat fill and an optional hairline along its top or bottom edge.
class Bar : public QWidget {
public:
    Bar(const QColor &fill, int hairline, QWidget *parent) // hairline: -1 top, 1 bottom, 0 none
        : QWidget(parent)
        , m_fill(fill)
        , m_hairline(hairline) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_fill);
        if (m_hairline < 0) painter.fillRect(QRect(0, 0, width(), 1), Palette::white(0.06));
        if (m_hairline > 0) painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::white(0.06));
    }

private:
    QColor m_fill;
    int m_hairline;
};

} // namespace

// The panel's edge: the corners outside the rounded shape are cleared and the border drawn
// (dotted while the windows are hidden). Paths are made once per size.
class OverlayView::Chrome {
public:
    void setDotted(bool on) {
        if (on == m_dotted) return;
        m_dotted = on;
        m_size = QSize();
    }
    bool dotted() const { return m_dotted; }

    // Paints the edge of a panel of `size` where it meets `dirty` (the panel's coordinates).
    void paint(QPainter &painter, const QSize &size, const QRect &dirty) {
        if (QRect(QPoint(), size).adjusted(2, 2, -2, -2).contains(dirty)) return;
        if (m_size != size) build(size);
        painter.save();
        painter.setClipRect(dirty);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(m_outside, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(m_pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(m_ring);
        painter.restore();
    }

private:
    void build(const QSize &size) {
        m_size = size;
        const QRectF box(0, 0, size.width(), size.height());
        QPainterPath all;
        all.addRect(box);
        m_outside = all.subtracted(panelShape(box));
        if (m_dotted) {
            m_pen = QPen(Palette::white(0.42), 1.5, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
            m_pen.setMiterLimit(10);
            // Qt counts dashes in line widths.
            m_pen.setDashPattern({0.5 / 1.5, 5 / 1.5});
        } else {
            m_pen = QPen(Palette::ring(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        }
        const qreal inset = m_pen.widthF() / 2;
        m_ring = continuousRoundedRect(box.adjusted(inset, inset, -inset, -inset), kRadius - inset);
    }

    bool m_dotted = false;
    QSize m_size;
    QPainterPath m_outside, m_ring;
    QPen m_pen;
};

namespace {

// Lies over a bar, whose fill would cover the panel's corners and border there. The body has
// none over it: its sides leave the border to the view, so it can scroll by moving pixels.
class EdgeCover : public QWidget {
public:
    EdgeCover(OverlayView::Chrome &chrome, QWidget *parent)
        : QWidget(parent)
        , m_chrome(chrome) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        painter.translate(-pos());
        m_chrome.paint(painter, parentWidget()->size(), event->rect().translated(pos()));
    }

private:
    OverlayView::Chrome &m_chrome;
};

// The body: its viewport leaves the border's pixels free at the sides (two for the dotted
// border, whose dots reach into the second) and one at the bottom for its hairline.
class BodyScroll : public QScrollArea {
public:
    explicit BodyScroll(QWidget *parent)
        : QScrollArea(parent) {
        setSides(1);
    }
    void setSides(int side) {
        m_side = side;
        setViewportMargins(side, 0, side, 1);
    }
    int side() const { return m_side; }

private:
    int m_side = 1;
};

void styleField(QLineEdit *field, const QFont &font) {
    field->setFrame(false);
    field->setFont(font);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Palette::text());
    p.setColor(QPalette::PlaceholderText, Palette::placeholder());
    field->setPalette(p);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
}

// A plain button drawn by `paint`.
class PaintedButton : public PlainButton {
public:
    PaintedButton(std::function<void()> action, std::function<void(QPainter &, const QRectF &)> paint,
                  QWidget *parent)
        : PlainButton(std::move(action), parent)
        , m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent *) override {
        if (!m_paint) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter, QRectF(rect()));
    }

private:
    std::function<void(QPainter &, const QRectF &)> m_paint;
};

// The send button's stop square.
KeyCap::Content stopSquare() {
    KeyCap::Content c;
    c.kind = KeyCap::Content::Drawing;
    c.drawingSize = QSizeF(8.1, 8.1);
    c.draw = [](QPainter &p, const QRectF &box) { p.fillPath(continuousRoundedRect(box, 1.5), Qt::white); };
    return c;
}

} // namespace

OverlayView::OverlayView(AssistantModel &model, OverlayLayout &layout, SessionStore &store,
                         CalendarService &calendar, std::function<void(qreal)> onHeight, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(layout)
    , m_store(store)
    , m_calendar(calendar)
    , m_onHeight(std::move(onHeight)) {
    auto *drag = new WindowDragArea(this);
    drag->setObjectName(QStringLiteral("drag"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The content keeps to the top while the panel catches up with a new height.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // Question bar.
    m_inputBar = new Bar(Palette::inputBar(), 0, this);
    m_inputBar->setFixedHeight(50);
    m_field = new QLineEdit(m_inputBar);
    styleField(m_field, Fonts::ui(13.5, QFont::Medium));
    m_send = new PaintedButton(nullptr, nullptr, m_inputBar);
    m_sendCap =
        new KeyCap(20.7, KeyCap::Content::symbol(QStringLiteral("arrow.turn.down.left"), 12.42), m_send);
    m_stopCap = new KeyCap(20.7, stopSquare(), m_send);
    m_sendCap->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stopCap->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_send->setFixedSize(m_sendCap->sizeHint());
    m_stopCap->hide();
    m_send->action = [this] {
        if (m_model.isBusy())
            m_model.stopAnswer();
        else
            send();
    };
    auto *input = new QHBoxLayout(m_inputBar);
    input->setContentsMargins(14, 0, 11, 0);
    input->setSpacing(11);
    input->addWidget(m_field, 1);
    input->addWidget(m_send);

    // History search bar.
    m_historyBar = new Bar(Palette::historyBar(), 1, this);
    m_historyBar->setFixedHeight(58);
    auto *back = new PaintedButton(
        [this] {
            m_model.setQuestion(QString());
            m_model.setScreen(OverlayScreen::chat());
        },
        [](QPainter &painter, const QRectF &box) {
            painter.fillPath(continuousRoundedRect(box, 9), Palette::white(0.08));
            Symbols::draw(painter, box, QStringLiteral("arrow.left"), 13.5, Qt::white);
        },
        m_historyBar);
    back->setFixedSize(40, 40);
    hoverTip(back, QStringLiteral("Back"));
    m_search = new QLineEdit(m_historyBar);
    styleField(m_search, Fonts::ui(15.3, QFont::Medium));
    m_search->setPlaceholderText(QStringLiteral("Ask or search anything"));
    auto *glass = new QLabel(Symbols::glyph(QStringLiteral("magnifyingglass")), m_historyBar);
    glass->setFont(Fonts::icons(15.3));
    QPalette gp = glass->palette();
    gp.setColor(QPalette::WindowText, Palette::icon());
    glass->setPalette(gp);
    auto *search = new QHBoxLayout(m_historyBar);
    search->setContentsMargins(11, 0, 11, 0);
    search->setSpacing(11);
    search->addWidget(back);
    search->addWidget(m_search, 1);
    search->addWidget(glass);
    m_historyBar->hide();

    // Body.
    m_scroll = new BodyScroll(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    // The content hangs from its top: growing paints only what is new.
    m_content->setAttribute(Qt::WA_StaticContents);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    m_chat = new ChatView(m_model, m_content);
    m_transcript = new TranscriptPanel(m_model, m_content);
    m_history = new HistoryList(m_content);
    m_sessionPage = new SessionPage(m_content);
    m_status = new QLabel(m_content);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(Fonts::ui(11.16));
    m_status->setContentsMargins(11, 9, 11, 9);
    content->addWidget(m_chat);
    content->addWidget(m_transcript);
    content->addWidget(m_history);
    content->addWidget(m_sessionPage);
    content->addWidget(m_status);
    content->addSpacing(1); // the anchor the body scrolls to
    m_transcript->hide();
    m_history->hide();
    m_sessionPage->hide();
    m_status->hide();
    m_scroll->setWidget(m_content);
    // The body's fill is the panel's own (drawn under the scroll area), not the widget palette's.
    m_content->setAutoFillBackground(false);
    m_content->installEventFilter(this);
    m_scroll->hide();

    m_toolbar = new Toolbar(this);
    m_footer = new HistoryFooter(this);
    m_footer->hide();
    m_sessionFooter = new SessionFooter(this);
    m_sessionFooter->hide();

    column->addWidget(m_inputBar);
    column->addWidget(m_historyBar);
    column->addWidget(m_scroll);
    column->addWidget(m_toolbar);
    column->addWidget(m_footer);
    column->addWidget(m_sessionFooter);
    column->addStretch(1);

    m_chrome = std::make_unique<Chrome>();
    m_topCover = new EdgeCover(*m_chrome, this);
    m_bottomCover = new EdgeCover(*m_chrome, this);
    m_topCover->raise();
    m_bottomCover->raise();

    // The field and the model's question, each way; set only when different so the caret stays.
    for (QLineEdit *field : {m_field, m_search}) {
        connect(field, &QLineEdit::textEdited, this, [this, field](const QString &text) {
            m_model.setQuestion(text);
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

    // History rows and the saved session's page.
    m_history->onActivate = [this](const HistoryListRows::Row &row) { activateHistoryRow(row); };
    m_history->onRefresh = [this] { m_calendar.refresh(); };
    m_sessionPage->onShare = [this] {
        if (const auto shown = sessionScreen()) m_model.share(shown->first);
    };
    m_sessionFooter->onBack = [this] {
        if (commands.openHistory) commands.openHistory();
    };
    m_sessionFooter->onToggleTranscript = [this] {
        if (const auto shown = sessionScreen()) m_model.openSession(shown->first.id, !shown->second);
    };
    m_sessionFooter->onDelete = [this] {
        const auto shown = sessionScreen();
        if (!shown) return;
        // Asked after the click has returned: the modal loop may rebuild the footer.
        QMetaObject::invokeMethod(
            this, [this, id = shown->first.id] { confirmDelete(id); }, Qt::QueuedConnection);
    };
    m_sessionFooter->onResume = [this] {
        if (const auto shown = sessionScreen()) m_model.startListening(shown->first);
    };

    defaultCommands();
    m_modals = &Modals::system();
    now = [] { return QDateTime::currentDateTime(); };
    onQuit = [] { QCoreApplication::quit(); };
    summarizeOnStop = [] { return true; };
    popMenu = [self = QPointer<OverlayView>(this)](const QList<MenuItem> &items) {
        ClosureMenu::pop(items,
                         [self](QMenu &menu) { (self ? self->modals() : Modals::system()).popUp(menu); });
    };
    // The engine's share menu and its file choice go through the same seam; a view that is gone
    // leaves the desktop's own.
    m_model.presentMenu = [self = QPointer<OverlayView>(this)](QMenu &menu) {
        (self ? self->modals() : Modals::system()).popUp(menu);
    };
    m_model.onChooseMarkdownFile =
        [self = QPointer<OverlayView>(this)](const QString &name,
                                             const std::function<void(const QString &)> &chosen) {
            Modals &modals = self ? self->modals() : Modals::system();
            chosen(modals.saveFile(self ? self->window() : nullptr, QStringLiteral("Save as Markdown"), name,
                                   {QStringLiteral("Markdown (*.md)")}));
        };
    pickArea = [] {
        AreaPicker &picker = AreaPicker::shared();
        picker.onPicked = nullptr;
        picker.start();
    };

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
        m_transcriptDirty = true;
        schedule();
    });
    connect(&m_model, &AssistantModel::scrollTickChanged, this, later);
    connect(&m_layout, &OverlayLayout::changed, this, later);
    connect(&m_store, &SessionStore::changed, this, later);
    connect(&m_model, &AssistantModel::historySelectionChanged, this, later);
    connect(&m_calendar, &CalendarService::changed, this, [this] {
        ++m_calendarRevision;
        schedule();
    });

    setBindings(HotKeyBinding::defaults());
    syncNow();
}

OverlayView::~OverlayView() = default;

QWidget *OverlayView::topBar() const {
    return m_historyBar->isHidden() ? m_inputBar : m_historyBar;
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
        return found == bindings.end() ? QStringList() : found->second.caps();
    };
    m_askCaps = caps(HotKeyAction::ask);
    m_newChatCaps = caps(HotKeyAction::newChat);
    m_chat->setAskCaps(m_askCaps);
    m_chat->markAll();
    m_footer->setNewChatCaps(m_newChatCaps);
    schedule();
}

std::optional<std::pair<MeetingSession, bool>> OverlayView::sessionScreen() const {
    const OverlayScreen screen = m_model.screen();
    if (!screen.isSession()) return std::nullopt;
    std::optional<MeetingSession> session = m_store.session(screen.sessionID());
    if (!session) return std::nullopt;
    return std::pair(std::move(*session), screen.showTranscript());
}

QDateTime OverlayView::currentTime() const {
    return now ? now() : QDateTime::currentDateTime();
}

void OverlayView::schedule() {
    if (m_scheduled) return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_scheduled) sync();
        },
        Qt::QueuedConnection);
}

void OverlayView::syncNow() {
    sync();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    measure();
}

QLineEdit *OverlayView::activeField() const {
    return m_model.screen().kind() == OverlayScreen::Kind::history ? m_search : m_field;
}

void OverlayView::sync() {
    m_scheduled = false;
    const OverlayScreen screen = m_model.screen();
    const OverlayScreen::Kind kind = screen.kind();
    const bool history = kind == OverlayScreen::Kind::history;
    const auto session = sessionScreen();

    // Top bar; the search field takes the focus when it replaces the question bar and gives it back.
    const bool hadFocus = m_field->hasFocus() || m_search->hasFocus();
    if (history != !m_historyBar->isHidden()) {
        m_inputBar->setVisible(!history);
        m_historyBar->setVisible(history);
        if (hadFocus || isActiveWindow()) activeField()->setFocus();
    }
    QLineEdit *field = activeField();
    if (field->text() != m_model.question()) field->setText(m_model.question());
    m_field->setPlaceholderText(
        OverlayRules::placeholder(session.has_value(), !m_model.turns().isEmpty(), m_model.isListening()));
    const bool busy = m_model.isBusy();
    m_sendCap->setVisible(!busy);
    m_stopCap->setVisible(busy);
    hoverTip(m_send, OverlayRules::sendTip(busy, m_askCaps));

    // A typed question whose ask failed before any answer text returns to an empty field.
    if (m_returning) {
        const QList<Turn> &turns = m_model.turns();
        const auto turn = std::find_if(turns.cbegin(), turns.cend(),
                                       [this](const Turn &t) { return t.id == m_returning->turn; });
        if (turn == turns.cend()) {
            if (m_model.statusIsError() && m_model.question().isEmpty()) {
                m_model.setQuestion(m_returning->text);
                if (m_field->text() != m_returning->text) m_field->setText(m_returning->text);
            }
            m_returning.reset();
        } else if (!turn->answer.isEmpty() || !busy) {
            m_returning.reset();
        }
    }

    // Body.
    const bool body = OverlayRules::hasBody(screen, !m_model.turns().isEmpty(), !m_model.status().isEmpty(),
                                            m_model.isListening());
    m_chat->setVisible(kind == OverlayScreen::Kind::chat);
    if (kind == OverlayScreen::Kind::chat) m_chat->sync();
    const bool transcript = kind == OverlayScreen::Kind::transcript;
    m_transcript->setVisible(transcript);
    if (transcript) {
        if (m_transcriptDirty) m_transcript->markAll();
        m_transcript->sync();
        m_transcriptDirty = false;
    }
    m_history->setVisible(history);
    if (history) syncHistory();
    m_sessionPage->setVisible(session.has_value());
    syncSession(session);
    const QString status = m_model.status();
    m_status->setVisible(!status.isEmpty());
    if (m_status->text() != status) m_status->setText(status);
    QPalette sp = m_status->palette();
    const QColor statusColour =
        m_model.statusIsError() ? [] {
            QColor c = Palette::rec();
            c.setAlphaF(0.9f);
            return c;
        }()
                                : Palette::faint();
    if (sp.color(QPalette::WindowText) != statusColour) {
        sp.setColor(QPalette::WindowText, statusColour);
        m_status->setPalette(sp);
    }
    m_scroll->setVisible(body);

    // Bottom bar.
    m_toolbar->setVisible(!history && !session);
    m_footer->setVisible(history);
    m_sessionFooter->setVisible(session.has_value());
    syncBars();

    if (m_chrome->dotted() != m_model.hiddenFromShare()) {
        m_chrome->setDotted(m_model.hiddenFromShare());
        static_cast<BodyScroll *>(m_scroll)->setSides(m_chrome->dotted() ? 2 : 1);
        update();
        m_topCover->update();
        m_bottomCover->update();
    }
    setOpaqueBody(history);
    // The tint follows the screen.
    if (history != m_historyTint) {
        m_historyTint = history;
        update();
    }
    // A history or saved session opened anew starts at its top; later changes keep the scroll.
    if (screen != m_shownScreen) {
        m_shownScreen = screen;
        if (history || screen.isSession()) m_scroll->verticalScrollBar()->setValue(0);
        if (!history) {
            m_historyKey.reset();
            m_shownSelection = -1;
        }
    }
    if (m_model.scrollTick() != m_scrollTick) {
        m_scrollTick = m_model.scrollTick();
        m_scrollWanted = kind == OverlayScreen::Kind::chat || transcript;
    }
    measure();
}

void OverlayView::syncBars() {
    Toolbar::State s;
    s.busy = m_model.isBusy() || m_model.isSummarizing();
    s.hidden = m_model.hiddenFromShare();
    s.transcript = m_model.screen() == OverlayScreen::transcript();
    s.listening = m_model.isListening();
    s.paused = m_model.isPaused();
    s.clock = m_model.elapsedText();
    s.newChat = OverlayRules::rightButton(!m_model.turns().isEmpty(), m_model.screen()) ==
                OverlayRules::RightButton::newChat;
    s.askCaps = m_askCaps;
    s.newChatCaps = m_newChatCaps;
    s.summarizeOnStop = summarizeOnStop ? summarizeOnStop() : true;
    m_toolbar->setState(s);
    m_footer->setBusy(s.busy);
    m_sessionFooter->setBusy(s.busy);
}

void OverlayView::measure(bool settled) {
    // The body's viewport leaves the border's pixels free on each side.
    const int w = std::max(QWidget::width() - 2 * static_cast<BodyScroll *>(m_scroll)->side(), 1);
    int content = 0;
    if (QLayout *l = m_content->layout()) {
        l->activate();
        content = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalSizeHint().height();
    }
    // Whole pixels only, so a settled layout publishes nothing.
    if (std::abs(content - m_layout.bodyContentHeight()) >= 1) m_layout.setBodyContentHeight(content);
    const int bodyHeight = int(std::ceil(OverlayRules::bodyHeight(
        m_model.screen(), m_layout.bodyContentHeight(), m_layout.maxBody(), m_layout.historyBody())));
    if (m_scroll->height() != bodyHeight || m_scroll->minimumHeight() != bodyHeight)
        m_scroll->setFixedHeight(bodyHeight);
    if (m_content->size() != QSize(w, content)) m_content->setGeometry(0, 0, w, content);
    if (m_selectionWanted && !m_history->isHidden()) {
        m_selectionWanted = false;
        scrollSelectionIntoView();
    }
    if (m_scrollWanted) {
        // Kept until the layout has settled: a layout pass after the sync may make it taller.
        if (settled) m_scrollWanted = false;
        // The last pixel is the anchor, under the body's hairline.
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setRange(0, std::max(0, content - bodyHeight));
        bar->setValue(bar->maximum());
    }
    const int top = topBar()->height();
    const int total = top + (m_scroll->isHidden() ? 0 : bodyHeight) + bottomBar()->height();
    placeCovers(top, top + (m_scroll->isHidden() ? 0 : bodyHeight));
    m_reported = total;
    if (m_onHeight) m_onHeight(total);
    updateGeometry();
}

void OverlayView::placeCovers(int top, int bottom) {
    const QRect topRect(0, 0, QWidget::width(), top),
        bottomRect(0, bottom, QWidget::width(), height() - bottom);
    if (m_topCover->geometry() != topRect) m_topCover->setGeometry(topRect);
    if (m_bottomCover->geometry() != bottomRect) m_bottomCover->setGeometry(bottomRect);
}

void OverlayView::setOpaqueBody(bool history) {
    // Without a compositor the panel is opaque, and an opaque body scrolls by moving its pixels.
    const bool opaque = !WindowTraits::compositorActive();
    QColor fill = VisualEffect::base(false);
    const auto blend = [](const QColor &under, const QColor &over) {
        const qreal a = over.alphaF();
        return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                                float(over.greenF() * a + under.greenF() * (1 - a)),
                                float(over.blueF() * a + under.blueF() * (1 - a)));
    };
    fill = blend(fill, history ? Palette::historyBG() : Palette::card());
    if (!history) fill = blend(fill, Palette::chatBody());
    if (m_content->autoFillBackground() == opaque && m_content->palette().color(QPalette::Window) == fill)
        return;
    QPalette p = m_content->palette();
    p.setColor(QPalette::Window, fill);
    m_content->setPalette(p);
    m_content->setAutoFillBackground(opaque);
}

bool OverlayView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        QMetaObject::invokeMethod(
            this, [this] { measure(true); }, Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::KeyPress && (watched == m_field || watched == m_search)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_field && key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            if (!m_model.question().isEmpty() || !m_model.turns().isEmpty()) return false;
            if (commands.openHistory) commands.openHistory();
            return true;
        }
        if (watched == m_search) {
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                if (commands.moveHistorySelection)
                    commands.moveHistorySelection(key->key() == Qt::Key_Up ? -1 : 1);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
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
    const bool typing = (!event->text().isEmpty() && event->text().at(0).isPrint()) ||
                        event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (!fromField && !m_forwarding && typing) {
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
        drag->lower();
    }
    measure();
}

void OverlayView::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const bool history = m_model.screen().kind() == OverlayScreen::Kind::history;
    const QColor base = VisualEffect::base(WindowTraits::compositorActive());
    const QColor tint = history ? Palette::historyBG() : Palette::card();
    // Away from the corners the panel is a plain rectangle.
    const int corner = int(std::ceil(kRadius)) + 2;
    if (rect().adjusted(0, corner, 0, -corner).contains(event->rect())) {
        painter.fillRect(event->rect(), base);
        painter.fillRect(event->rect(), tint);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = panelShape(QRectF(rect()));
        painter.fillPath(shape, base);
        painter.fillPath(shape, tint);
    }
    if (!m_scroll->isHidden() && !history) {
        const QRect body = m_scroll->geometry();
        painter.fillRect(body.intersected(event->rect()), Palette::chatBody());
        painter.fillRect(QRect(body.left(), body.bottom(), body.width(), 1).intersected(event->rect()),
                         Palette::white(0.08));
    }
    m_chrome->paint(painter, size(), event->rect());
}

void OverlayView::send() {
    const QString text = m_model.question();
    const bool history = m_model.screen().kind() == OverlayScreen::Kind::history;
    if (!history) m_model.setQuestion(QString());
    const QList<Turn> &turns = m_model.turns();
    const QUuid last = turns.isEmpty() ? QUuid() : turns.last().id;
    m_model.ask(text);
    if (history || text.trimmed().isEmpty()) return;
    const QList<Turn> &now = m_model.turns();
    if (!now.isEmpty() && now.last().id != last) {
        m_returning = Returning{now.last().id, text};
    } else if (m_model.statusIsError() && m_model.question().isEmpty()) {
        // Refused before any turn (signed out).
        m_model.setQuestion(text);
    }
    schedule();
}

QList<OverlayView::MenuItem> OverlayView::menuItems() {
    QList<MenuItem> items;
    const std::optional<QString> offer = updateOffer ? updateOffer() : std::nullopt;
    for (const OverlayRules::MenuRow &row : OverlayRules::menuRows(offer)) {
        std::function<void()> action;
        switch (row.action) {
        case OverlayRules::MenuRow::quickAction:
            action = [this, a = *row.quick] { m_model.runQuickAction(a); };
            break;
        case OverlayRules::MenuRow::separator:
            break;
        case OverlayRules::MenuRow::copyAnswer:
            action = [this] { m_model.copyAnswer(); };
            break;
        case OverlayRules::MenuRow::history:
            action = [this] {
                if (commands.openHistory) commands.openHistory();
            };
            break;
        case OverlayRules::MenuRow::selectArea:
            action = [this] {
                if (pickArea) pickArea();
            };
            break;
        case OverlayRules::MenuRow::settings:
            action = [this] {
                if (m_model.onOpenSettings) m_model.onOpenSettings();
            };
            break;
        case OverlayRules::MenuRow::installUpdate:
        case OverlayRules::MenuRow::checkForUpdates:
            // Decided again when chosen: an update found meanwhile installs.
            action = [this] {
                if (updateOffer && updateOffer()) {
                    if (onInstallUpdate) onInstallUpdate();
                } else if (m_model.onOpenSettings) {
                    m_model.onOpenSettings();
                }
            };
            break;
        case OverlayRules::MenuRow::hide:
            action = [this] {
                if (m_model.onHide) m_model.onHide();
            };
            break;
        case OverlayRules::MenuRow::quit:
            action = [this] {
                if (onQuit) onQuit();
            };
            break;
        }
        items.append({row.title, action});
    }
    return items;
}

void OverlayView::showLogoMenu() {
    if (popMenu) popMenu(menuItems());
}

void OverlayView::syncHistory() {
    const QDateTime at = currentTime();
    const QString query = m_model.question();
    const int selection = m_model.historySelection();
    // Relative times ("in 5m") follow the minute whenever something else renders the list.
    const HistoryKey key{query, m_store.revision(), m_calendarRevision, at.toSecsSinceEpoch() / 60};
    if (m_historyKey != key) {
        HistoryListRows::Input in;
        in.query = query;
        in.rows = m_model.historyRows(query);
        in.calendarConnected = m_calendar.isConnected();
        in.upcoming = m_calendar.upcoming();
        in.selection = selection;
        in.now = at;
        m_history->setRows(HistoryListRows::build(in));
        m_historyKey = key;
    } else {
        m_history->setSelection(selection);
    }
    if (selection != m_shownSelection) {
        m_shownSelection = selection;
        m_selectionWanted = true;
    }
}

void OverlayView::scrollSelectionIntoView() {
    const qsizetype index = m_history->indexOfNumber(m_model.historySelection());
    if (index < 0) return;
    // The row with the list's own padding around it.
    const QRectF row = m_history->rowRect(index).translated(m_history->pos()).adjusted(0, -10.8, 0, 10.8);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int visible = m_scroll->viewport()->height();
    int value = bar->value();
    if (row.top() < value)
        value = int(std::floor(row.top()));
    else if (row.bottom() > value + visible)
        value = int(std::ceil(row.bottom())) - visible;
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void OverlayView::syncSession(const std::optional<std::pair<MeetingSession, bool>> &session) {
    if (!session) return;
    m_sessionPage->setState({session->first, session->second, m_model.isSummarizing()}, currentTime());
    m_sessionFooter->setState(session->first.isChat(), session->second, m_model.isListening());
}

void OverlayView::activateHistoryRow(const HistoryListRows::Row &row) {
    using Kind = HistoryListRows::Row::Kind;
    switch (row.kind) {
    case Kind::ask:
        m_model.setHistorySelection(0);
        if (commands.openHistorySelection) commands.openHistorySelection(m_model.question());
        break;
    case Kind::session:
        m_model.setHistorySelection(row.number);
        m_model.openSession(row.session, false);
        break;
    case Kind::meeting:
        if (commands.startListening) commands.startListening();
        break;
    case Kind::connect:
        // The click returns at once; the folder opens and the calendars are read after it.
        QMetaObject::invokeMethod(
            this, [this] { m_calendar.connect(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void OverlayView::confirmDelete(const QUuid &id) {
    const std::optional<MeetingSession> session = m_store.session(id);
    if (!session) return;
    const QPointer<OverlayView> self(this);
    const bool confirmed = m_modals->confirm(window(), SessionRules::deleteQuestion(session->isChat()));
    if (!self || !confirmed) return;
    m_model.deleteSession(id);
}

} // namespace pevrix
