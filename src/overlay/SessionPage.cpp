/*
 * Shows one saved session as a page of freshly built widgets, with a footer whose buttons depend
 * on the same kind of state. Both halves work alike: setState compares the new input with what is
 * shown, returns if nothing changed, and otherwise deletes the old widgets and builds new ones.
 * The page shows either the transcript or the summary with its saved questions, never both.
 * SessionRules decides the wording and which parts appear, while the code here lays them out.
 * Share and the footer buttons only call the owner's callbacks, whereas the copy buttons write to
 * the clipboard themselves.
 */
#include "SessionPage.h"

#include "overlay/OverlayBars.h"
#include "overlay/SessionRules.h"
#include "overlay/TranscriptView.h"
#include "platform/Clipboard.h"
#include "viewkit/Chip.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/FooterButton.h"
#include "viewkit/MarkdownView.h"
#include "viewkit/Palette.h"
#include "viewkit/PillButton.h"
#include "viewkit/SectionLabel.h"
#include "viewkit/SessionDates.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace pevrix {

namespace {

constexpr qreal kMinLeft = 36, kPadX = 12.6, kPadY = 7.2;

// Built on first use, because a QFont needs the application object, which doesn't exist yet when
// namespace-level objects are constructed.
const QFont &questionFont() {
    static const QFont font = Fonts::ui(13.5, QFont::Medium);
    return font;
}

// A saved question: its text on a capsule at the right edge, at least 36 from the left.
class QuestionCapsule : public QWidget {
public:
    QuestionCapsule(const QString &text, QWidget *parent)
        : QWidget(parent)
        , m_text(text) {
        // The width may vary but the height follows from it, so a layout has to ask
        // heightForWidth; without this flag a wrapped question would keep the height of the size
        // hint.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    // Rounded up to whole pixels so the capsule's lower edge isn't cut: a text 17 high gives 17 +
    // 14.4 = 31.4, hence 32.
    int heightForWidth(int width) const override { return int(std::ceil(box(width).height())); }
    QSize sizeHint() const override { return {585, heightForWidth(585)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF b = box(width());
        painter.fillPath(capsule(b), Palette::white(0.1));
        painter.setFont(questionFont());
        painter.setPen(Palette::text());
        // The flags and font must match those measured in box(), or the text could wrap into more
        // lines than the capsule has room for.
        painter.drawText(b.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::TextWordWrap | Qt::AlignLeft, m_text);
    }

private:
    // Measures the wrapped text and places the capsule against the right edge; sizing and painting
    // both use it, so they agree. At width 585 the text may take 585 - 36 - 25.2 = 523.8. A text
    // 100 wide gives a capsule of 125.2 starting at 459.8.
    QRectF box(int width) const {
        // The floor of 20 keeps the wrapping width positive in a very narrow widget: at width 60
        // the subtraction alone would give -1.2.
        const qreal room = std::max<qreal>(width - kMinLeft - 2 * kPadX, 20);
        const QRectF text =
            QFontMetricsF(questionFont())
                .boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap | Qt::AlignLeft, m_text);
        // A single word too long to wrap can measure wider than the room, so the width is capped
        // there.
        const qreal w = std::ceil(std::min(text.width(), room)) + 2 * kPadX;
        return {width - w, 0, w, std::ceil(text.height()) + 2 * kPadY};
    }
    QString m_text;
};

// The plain text format is set explicitly because QLabel otherwise guesses, and text resembling
// markup would be rendered as such.
QLabel *faintText(const QString &text, qreal size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Fonts::ui(size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Palette::faint());
    label->setPalette(p);
    label->setText(text);
    return label;
}

} // namespace

SessionPage::SessionPage(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

// An equal state keeps the existing widgets and leaves `now` unused, so the date chip is worded
// anew only when the state differs.
void SessionPage::setState(const State &state, const QDateTime &now) {
    if (m_state && *m_state == state) return;
    m_state = state;
    rebuild(now);
}

// Needs m_state to hold a value, which setState stores just before the call. Pointers to the
// page's parts obtained earlier are invalid afterwards.
void SessionPage::rebuild(const QDateTime &now) {
    // Every widget of the page descends from m_content, so this one delete frees them all and also
    // takes the page out of m_column. The members below must be reset because only some are
    // assigned again, depending on the branch taken.
    delete m_content;
    m_chips.clear();
    m_copy = m_share = nullptr;
    m_notes = nullptr;
    m_notesText = m_emptyTranscript = nullptr;
    m_transcript = nullptr;
    m_questionsCaption = nullptr;
    m_questions.clear();
    m_answers.clear();

    const MeetingSession &s = m_state->session;
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(5);

    m_title = new QLabel(m_content);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont titleFont = Fonts::ui(22.5, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.18);
    m_title->setFont(titleFont);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(tp);
    m_title->setText(s.displayTitle());
    column->addWidget(m_title);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(7);
    chips->setContentsMargins(0, 0, 0, 11);
    const SessionRules::ChipText second = SessionRules::secondChip(s);
    m_chips = {new Chip(QStringLiteral("calendar"), chipDate(s.startedAt, now), m_content),
               new Chip(second.icon, second.text, m_content)};
    for (Chip *chip : std::as_const(m_chips))
        chips->addWidget(chip, 0, Qt::AlignVCenter);
    chips->addStretch(1);
    column->addLayout(chips);

    auto *header = new QHBoxLayout;
    column->addLayout(header);
    if (m_state->showTranscript) {
        header->setContentsMargins(0, 0, 0, 7);
        header->addWidget(new SectionLabel(QStringLiteral("Transcript"), m_content), 0, Qt::AlignVCenter);
        header->addStretch(1);
        // Captured by value: `s` refers into m_state, which the next setState overwrites. The
        // button therefore copies the transcript this page was built from.
        const QString text = s.transcriptText();
        m_copy = new PillButton(
            QStringLiteral("Copy Transcript"), QStringLiteral("doc.on.doc"), false,
            [text] { Clipboard::putText(text); }, m_content);
        header->addWidget(m_copy);
        if (s.lines.isEmpty()) {
            m_emptyTranscript = faintText(SessionRules::kNoTranscript, 14.4, m_content);
            m_emptyTranscript->setAlignment(Qt::AlignCenter);
            m_emptyTranscript->setMinimumHeight(108);
            column->addWidget(m_emptyTranscript);
        } else {
            m_transcript = new TranscriptText(m_content);
            m_transcript->setLines(s.lines);
            column->addWidget(m_transcript);
        }
    } else {
        header->setContentsMargins(0, 0, 0, 4);
        header->addWidget(new SectionLabel(QStringLiteral("Summary"), m_content), 0, Qt::AlignVCenter);
        header->addStretch(1);
        // Without a summary there is nothing to copy, so m_copy stays null here; the transcript
        // branch creates its button even when there are no lines.
        if (!s.summary.isEmpty()) {
            const QString summary = s.summary;
            m_copy = new PillButton(
                QStringLiteral("Copy Notes"), QStringLiteral("doc.on.doc"), false,
                [summary] { Clipboard::putText(summary); }, m_content);
            header->addWidget(m_copy);
        }
        m_share = new PillButton(
            QStringLiteral("Share"), QStringLiteral("square.and.arrow.up"), false,
            [this] {
                // Looked up at the click, so the owner may set or replace onShare after the page
                // is built.
                if (onShare) onShare();
            },
            m_content);
        header->addWidget(m_share);

        // Notes::Nothing leaves the area under the header blank, while Writing and None share one
        // faint line whose wording follows isSummarizing.
        switch (SessionRules::notes(s, m_state->isSummarizing)) {
        case SessionRules::Notes::Markdown:
            m_notes = new MarkdownView(SessionRules::notesBody(s), 14.04, m_content);
            m_notes->setTextColour(Palette::text());
            column->addWidget(m_notes);
            break;
        case SessionRules::Notes::Nothing:
            break;
        case SessionRules::Notes::Writing:
        case SessionRules::Notes::None:
            m_notesText = faintText(m_state->isSummarizing ? SessionRules::kWriting : SessionRules::kNoNotes,
                                    14.4, m_content);
            column->addWidget(m_notesText);
            break;
        }

        if (SessionRules::questionsCaption(s)) {
            auto *caption = new QWidget(m_content);
            auto *row = new QHBoxLayout(caption);
            row->setContentsMargins(0, 14, 0, 4);
            row->addWidget(new SectionLabel(QStringLiteral("Questions"), caption));
            row->addStretch(1);
            m_questionsCaption = caption;
            column->addWidget(caption);
        }
        // Questions and answers are appended together, so the same index in m_questions and
        // m_answers belongs to the same saved turn.
        for (const SavedTurn &turn : s.chat) {
            auto *item = new QWidget(m_content);
            auto *stack = new QVBoxLayout(item);
            stack->setContentsMargins(0, 7, 0, 7);
            stack->setSpacing(6);
            auto *question = new QuestionCapsule(turn.question, item);
            auto *answer = new MarkdownView(turn.answer, 14.04, item);
            answer->setTextColour(Palette::text());
            stack->addWidget(question);
            stack->addWidget(answer);
            m_questions.append(question);
            m_answers.append(answer);
            column->addWidget(item);
        }
    }
    m_column->addWidget(m_content);
}

// --- SessionFooter

SessionFooter::SessionFooter(QWidget *parent)
    : QWidget(parent)
    , m_logo(new LogoButton(this)) {
    setFixedHeight(barHeight);
}

void SessionFooter::setBusy(bool busy) {
    m_logo->setBusy(busy);
}

// Finds a button by its exact title, or returns null if the current row has none. The result is
// valid only until setState builds another row.
PlainButton *SessionFooter::button(const QString &title) const {
    for (PlainButton *b : m_buttons)
        if (b->text() == title) return b;
    return nullptr;
}

void SessionFooter::setState(bool isChat, bool showTranscript, bool isListening) {
    const QList<SessionRules::FooterButton> wanted =
        SessionRules::footer(isChat, showTranscript, isListening);
    QList<QString> titles;
    for (const auto &b : wanted)
        titles.append(b.title);
    // Titles alone decide whether the row is current, so a rule that changed just an icon or
    // action under the same title would leave the old buttons in place. The layout check makes the
    // first call build a row even if the list of titles is empty.
    if (titles == m_titles && layout()) return;
    m_titles = titles;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    // A widget accepts a new layout only once the old one is gone. Deleting the layout doesn't
    // delete the widgets in it, so the logo survives and is added again below.
    delete layout();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(7);
    row->addWidget(m_logo);
    row->addStretch(1);
    const auto call = [](const std::function<void()> &f) {
        if (f) f();
    };
    for (const SessionRules::FooterButton &b : wanted) {
        std::function<void()> action;
        switch (b.action) {
        case SessionRules::FooterButton::Action::Back:
            // The callback member is read at the click rather than copied now, so handlers set
            // after this row was built still take effect, and an unset one does nothing.
            action = [this, call] { call(onBack); };
            break;
        case SessionRules::FooterButton::Action::ToggleTranscript:
            action = [this, call] { call(onToggleTranscript); };
            break;
        case SessionRules::FooterButton::Action::Remove:
            action = [this, call] { call(onDelete); };
            break;
        case SessionRules::FooterButton::Action::Resume:
            action = [this, call] { call(onResume); };
            break;
        }
        auto *button = new FooterButton(b.title, b.icon, true, action, this);
        row->addWidget(button);
        m_buttons.append(button);
    }
}

void SessionFooter::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Palette::toolbar());
}

} // namespace pevrix
