/*
 * Builds one mode's pane either as a fixed preview or as a live editor. The editor's callbacks
 * hold no mode of their own: each fetches the stored one by id, changes one part and hands it back
 * to the store. sync carries the other direction, writing a given mode into the fields under a
 * flag that keeps the instructions box from saving what it was just shown. File imports run
 * through the store and report back by way of a message in the settings model.
 */
#include "ModeDetail.h"

#include "Labels.h"
#include "Separator.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "store/ContextFile.h"
#include "store/ModeImport.h"
#include "store/ModeStore.h"
#include "viewkit/Fonts.h"
#include "viewkit/Modals.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace pevrix {

using ModeParts::rule;
using ModeParts::SymbolDot;
using ModeParts::wrapping;

namespace ModeParts {

QWidget *rule(int padAbove, int padBelow) {
    // The padding lives in the holder's margins, so callers can add the whole thing to a layout as
    // one widget; it has no parent until they do.
    auto *holder = new QWidget;
    auto *box = new QVBoxLayout(holder);
    box->setContentsMargins(0, padAbove, 0, padBelow);
    box->addWidget(separatorLine(Qt::Horizontal));
    return holder;
}

QLabel *wrapping(const QString &text, const QFont &font, const QColor &colour) {
    QLabel *label = plainLabel(text, font, colour);
    label->setWordWrap(true);
    return label;
}

SymbolDot::SymbolDot(const QString &symbol, qreal side, qreal pixels, QColor fill, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_pixels(pixels)
    , m_fill(fill) {
    setFixedSize(int(side), int(side));
    // Clicks pass through to whatever the dot sits on, so a dot inside a button doesn't swallow
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolDot::setSymbol(const QString &symbol) {
    // The mode list calls this at each refresh, so an unchanged symbol must not cost a repaint.
    if (symbol == m_symbol) return;
    m_symbol = symbol;
    update();
}

void SymbolDot::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawEllipse(QRectF(rect()));
    }
    Symbols::draw(painter, QRectF(rect()), m_symbol, m_pixels, Qt::white);
}

} // namespace ModeParts

namespace {

// A one-line text that is its own button.
class TextButton : public PlainButton {
public:
    TextButton(const QString &text, const QFont &font, const QColor &colour, std::function<void()> action)
        : PlainButton(std::move(action))
        , m_colour(colour) {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
    }
    // Measured from the current font and text, with 2 pixels added to the width and 6 to the
    // height.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(2, 6); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(m_colour);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_colour;
};

// A titled block of the detail pane: a separator, the title, the content.
QVBoxLayout *section(QVBoxLayout *into, const QString &title) {
    // The returned box is already part of `into`; the caller only has to add the content below the
    // title.
    into->addWidget(rule(16, 16));
    auto *box = new QVBoxLayout;
    box->setSpacing(10);
    box->addWidget(plainLabel(title, Fonts::ui(15, QFont::Medium), Qt::white));
    into->addLayout(box);
    return box;
}

} // namespace

QString ModeDetail::sizeText(qsizetype characters) {
    // The division drops the remainder: 2999 characters give "2k chars", while 0 and 999 are both
    // raised to "1k chars".
    return QString::number(std::max<qsizetype>(1, characters / 1000)) + QStringLiteral("k chars");
}

QString ModeDetail::importMessage(const QStringList &failed) {
    if (failed.isEmpty()) return QStringLiteral("Added.");
    return QStringLiteral("Couldn't read: ") + failed.join(QStringLiteral(", "));
}

QStringList ModeDetail::fileFilters() {
    return {
        QStringLiteral("Documents (*.pdf *.docx *.doc *.odt *.rtf *.html *.htm *.txt *.md *.markdown *.csv "
                       "*.json)"),
        QStringLiteral("All files (*)")};
}

ModeDetail::ModeDetail(SettingsModel &s, ModeStore &store, Modals &modals, const Mode &mode, QWidget *parent)
    : QWidget(parent)
    , m_s(s)
    , m_store(store)
    , m_modals(modals)
    , m_id(mode.id)
    , m_builtIn(mode.builtIn) {
    // The choice holds for the pane's whole life. Showing another mode, or the same id as the
    // other kind, takes a new ModeDetail.
    if (mode.builtIn)
        buildPreview(mode);
    else
        buildEditor(mode);
}

Mode ModeDetail::current() const {
    // A mode the store no longer has comes back as an empty one; the edit callbacks test for an
    // empty id and give up rather than write it.
    return m_store.mode(m_id).value_or(Mode{});
}

void ModeDetail::buildPreview(const Mode &mode) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel *name = plainLabel(mode.name, Fonts::ui(22, QFont::DemiBold), Qt::white);
    name->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(name);
    layout->addWidget(wrapping(mode.summary, Fonts::ui(14), SettingsStyle::secondary()));
    section(layout, QStringLiteral("Instructions"))
        ->addWidget(wrapping(mode.instructions.isEmpty()
                                 ? QStringLiteral("Pevrix's default behavior, with no custom prompt.")
                                 : mode.instructions,
                             Fonts::ui(14), SettingsStyle::secondary()));
    section(layout, QStringLiteral("Reference files"))
        ->addWidget(wrapping(
            QStringLiteral("No files attached. Create a mode to add your own documents and context."),
            Fonts::ui(14), SettingsStyle::secondary()));
    layout->addWidget(rule(16, 16));
    auto *row = new QHBoxLayout;
    row->addWidget(
        wrapping(QStringLiteral("For a specific task, choose a template on the left or start with New Mode."),
                 Fonts::ui(13), SettingsStyle::tertiary()),
        1);
    // The mode with the id "general" gets no button, so m_customize stays null there as it does in
    // the editor.
    if (mode.id != QStringLiteral("general")) {
        m_customize = new SoftButton(QStringLiteral("Customize"), false, [this] {
            // The source is looked up again at the click, and nothing is created when the store
            // doesn't find it.
            if (const auto source = m_store.mode(m_id)) m_store.create(*source);
        });
        row->addWidget(m_customize);
    }
    layout->addLayout(row);
}

void ModeDetail::buildEditor(const Mode &mode) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_name = new QLineEdit;
    m_name->setFrame(false);
    m_name->setPlaceholderText(QStringLiteral("Mode name"));
    m_name->setFont(Fonts::ui(22, QFont::DemiBold));
    m_name->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: white; border: none; }"));
    m_name->setText(mode.name);
    // textEdited fires for the user's typing but not for setText, so sync can write the name
    // without its change coming back here as an edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        Mode m = current();
        if (m.id.isEmpty()) return;
        m.name = text;
        m_store.update(m);
    });
    layout->addWidget(m_name);
    layout->addSpacing(12);

    QVBoxLayout *instructions = section(layout, QStringLiteral("Instructions"));
    m_instructions = new QPlainTextEdit;
    m_instructions->setFont(Fonts::ui(13));
    m_instructions->setMinimumHeight(140);
    m_instructions->setFrameShape(QFrame::NoFrame);
    m_instructions->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,13); color: "
                                                 "white; border-radius: 10px; padding: 8px; }"));
    // Filled before the connection below is made, so the first text isn't taken for an edit.
    m_instructions->setPlainText(mode.instructions);
    connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged, unlike textEdited, also fires when the program sets the text. Without this
        // test a refresh from sync would be written straight back to the store.
        if (m_syncing) return;
        Mode m = current();
        if (m.id.isEmpty()) return;
        m.instructions = m_instructions->toPlainText();
        m_store.update(m);
    });
    instructions->addWidget(m_instructions);

    QVBoxLayout *files = section(layout, QStringLiteral("Reference files"));
    files->setSpacing(6);
    // This inner layout holds the file rows and nothing else, so syncFiles can empty it without
    // touching the add button or the hint.
    m_files = new QVBoxLayout;
    m_files->setSpacing(6);
    files->addLayout(m_files);
    auto *add = new QHBoxLayout;
    add->addWidget(new SoftButton(QStringLiteral("Add files…"), false, [this] { addFiles(); }));
    m_message = wrapping(QString(), Fonts::ui(11), SettingsStyle::tertiary());
    add->addWidget(m_message, 1);
    add->addStretch(0);
    files->addLayout(add);
    files->addWidget(wrapping(kFileHint, Fonts::ui(12), SettingsStyle::tertiary()));

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 12, 0, 0);
    bottom->addStretch(1);
    // The button only tells the store; the pane neither hides nor deletes itself, which is left to
    // the page that holds it.
    m_delete = new TextButton(QStringLiteral("Delete mode"), Fonts::ui(13), Palette::srgb(1.0, 0.5, 0.5),
                              [this] { m_store.deleteMode(m_id); });
    bottom->addWidget(m_delete);
    layout->addLayout(bottom);
    // The name and instructions already match; this call adds the file rows and the message, which
    // have been left empty so far.
    sync(mode);
}

QStringList ModeDetail::fileRowTexts() const {
    QStringList texts;
    // The preview has no file layout, so it yields an empty list.
    if (!m_files) return texts;
    for (int i = 0; i < m_files->count(); ++i) {
        QWidget *row = m_files->itemAt(i)->widget();
        const auto labels = row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        QStringList parts;
        // The icon label is told apart by its font family and left out, so a row reads like
        // "notes.txt 2k chars" with no glyph in front.
        for (QLabel *l : labels)
            if (!l->text().isEmpty() && l->font().family() != Fonts::icons(13).family()) parts << l->text();
        texts << parts.join(u' ');
    }
    return texts;
}

void ModeDetail::syncFiles(const Mode &mode) {
    QList<QUuid> ids;
    for (const ContextFile &f : mode.files)
        ids << f.id;
    // Rows are rebuilt only when the ids or their order differ, so the syncs that follow each
    // keystroke in the name or instructions leave them alone.
    if (ids == m_fileIDs) return;
    m_fileIDs = ids;
    m_removeButtons.clear();
    while (QLayoutItem *item = m_files->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ContextFile &f : mode.files) {
        auto *row = new QWidget;
        auto *box = new QHBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(row);
        icon->setFont(Fonts::icons(13));
        icon->setText(Symbols::glyph(QStringLiteral("doc")));
        box->addWidget(icon);
        QLabel *name = plainLabel(f.name, Fonts::ui(13), Qt::white, row);
        box->addWidget(name, 1);
        box->addWidget(
            plainLabel(sizeText(ModeImport::characters(f)), Fonts::ui(11), SettingsStyle::tertiary(), row));
        // The button remembers the file's id, not its position, so it still picks the right file
        // if others have come or gone in the stored mode since the row was made.
        const QUuid id = f.id;
        auto *remove = new PlainButton(
            [this, id] {
                Mode m = current();
                if (m.id.isEmpty()) return;
                m.files.removeIf([&](const ContextFile &c) { return c.id == id; });
                m_store.update(m);
            },
            row);
        remove->setFixedSize(18, 18);
        remove->setCursor(Qt::PointingHandCursor);
        auto *glyph = new SymbolDot(QStringLiteral("xmark.circle.fill"), 18, 13, Qt::transparent, remove);
        Q_UNUSED(glyph);
        box->addWidget(remove);
        m_removeButtons << remove;
        m_files->addWidget(row);
    }
}

// Brings the editor in line with `mode`; a preview has no fields to refresh and returns at once.
// Text is set only where it differs, because setting it again would move the cursor while the user
// types.
void ModeDetail::sync(const Mode &mode) {
    if (m_builtIn) return;
    // Raised just around the text changes. The document's character count below includes a final
    // paragraph mark, so "Hello" counts as 6, hence the - 1.
    m_syncing = true;
    if (m_name->text() != mode.name) m_name->setText(mode.name);
    // Compared by length first: the common case, the user's own keystroke, costs no copy.
    if (m_instructions->document()->characterCount() - 1 != mode.instructions.size() ||
        m_instructions->toPlainText() != mode.instructions)
        m_instructions->setPlainText(mode.instructions);
    m_syncing = false;
    syncFiles(mode);
    // An import's result comes by way of the settings model, where the callback in addFiles puts
    // it, and appears here at the next sync; an empty message hides the label.
    if (m_message->text() != m_s.fileMessage()) m_message->setText(m_s.fileMessage());
    m_message->setVisible(!m_s.fileMessage().isEmpty());
}

void ModeDetail::addFiles() {
    const QStringList paths = m_modals.openFiles(this, QStringLiteral("Add files"), fileFilters());
    // With no paths no import starts, and the message from an earlier one stays as it is.
    if (paths.isEmpty()) return;
    // The settings window may be gone when the reading ends; the store's import outlives it.
    m_store.imports().start(m_id, paths, [s = QPointer<SettingsModel>(&m_s)](const QStringList &failed) {
        // The pointer turns null once the model is destroyed, and the result is then dropped. The
        // callback must not use the pane itself, which may be gone before the reading ends.
        if (s) s->setFileMessage(importMessage(failed));
    });
}

} // namespace pevrix
