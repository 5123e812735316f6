#include "ModesPage.h"

#include "Labels.h"
#include "Separator.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "store/ContextFile.h"
#include "store/Graphemes.h"
#include "store/ModeStore.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Modals.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace pevrix {

namespace {

QWidget *hLine(int padAbove = 0, int padBelow = 0) {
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

// A symbol drawn in a circle of `fill`, or alone when `fill` is clear.
class SymbolDot : public QWidget {
public:
    SymbolDot(const QString &symbol, qreal side, qreal pixels, QColor fill, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_pixels(pixels)
        , m_fill(fill) {
        setFixedSize(int(side), int(side));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSymbol(const QString &symbol) {
        if (symbol == m_symbol) return;
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            painter.drawEllipse(QRectF(rect()));
        }
        Symbols::draw(painter, QRectF(rect()), m_symbol, m_pixels, Qt::white);
    }

private:
    QString m_symbol;
    qreal m_pixels;
    QColor m_fill;
};

// Counting the characters of a long document takes long: each file's count is taken once, on
// the import's worker for new files, and kept by id (a file's text never changes).
qsizetype characters(const ContextFile &file) {
    static QMutex mutex;
    static QHash<QUuid, qsizetype> counts;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = counts.constFind(file.id); it != counts.constEnd()) return *it;
    }
    const qsizetype n = Graphemes::count(file.text);
    const QMutexLocker lock(&mutex);
    counts.insert(file.id, n);
    return n;
}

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
    into->addWidget(hLine(16, 16));
    auto *box = new QVBoxLayout;
    box->setSpacing(10);
    box->addWidget(plainLabel(title, Fonts::ui(15, QFont::Medium), Qt::white));
    into->addLayout(box);
    return box;
}

} // namespace

// One mode of the list: icon, name, check mark when active, highlight when selected.
class ModesPage::Row : public PlainButton {
public:
    Row(const Mode &mode, std::function<void()> action)
        : PlainButton(std::move(action))
        , id(mode.id) {
        setBackgroundRole(QPalette::Window); // its labels keep their own colours
        setFixedHeight(38);
        setCursor(Qt::PointingHandCursor);
        auto *box = new QHBoxLayout(this);
        box->setContentsMargins(10, 0, 10, 0);
        box->setSpacing(10);
        m_icon = new SymbolDot(mode.icon, 26, 13, Palette::white(0.07), this);
        box->addWidget(m_icon);
        m_name = plainLabel(mode.name, Fonts::ui(14), Qt::white, this);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(m_name, 1);
        m_check = new SymbolDot(QStringLiteral("checkmark"), 20, 10, Palette::white(0.15), this);
        box->addWidget(m_check);
    }
    void show(const Mode &mode, bool selected, bool active) {
        if (m_name->text() != mode.name) m_name->setText(mode.name);
        m_icon->setSymbol(mode.icon);
        m_check->setVisible(active);
        if (selected != this->selected) {
            this->selected = selected;
            update();
        }
    }
    QString name() const { return m_name->text(); }
    bool active() const { return m_check->isVisibleTo(this); }

    const QString id;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override {
        if (!selected) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 10), SettingsStyle::selected());
    }

private:
    SymbolDot *m_icon, *m_check;
    QLabel *m_name;
};

// --- ModeDetail

QString ModeDetail::sizeText(qsizetype characters) {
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
    if (mode.builtIn)
        buildPreview(mode);
    else
        buildEditor(mode);
}

Mode ModeDetail::current() const {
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
    layout->addWidget(hLine(16, 16));
    auto *row = new QHBoxLayout;
    row->addWidget(
        wrapping(QStringLiteral("For a specific task, choose a template on the left or start with New Mode."),
                 Fonts::ui(13), SettingsStyle::tertiary()),
        1);
    if (mode.id != QStringLiteral("general")) {
        m_customize = new SoftButton(QStringLiteral("Customize"), false, [this] {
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
    m_instructions->setPlainText(mode.instructions);
    connect(m_instructions, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing) return;
        Mode m = current();
        if (m.id.isEmpty()) return;
        m.instructions = m_instructions->toPlainText();
        m_store.update(m);
    });
    instructions->addWidget(m_instructions);

    QVBoxLayout *files = section(layout, QStringLiteral("Reference files"));
    files->setSpacing(6);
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
    m_delete = new TextButton(QStringLiteral("Delete mode"), Fonts::ui(13), Palette::srgb(1.0, 0.5, 0.5),
                              [this] { m_store.deleteMode(m_id); });
    bottom->addWidget(m_delete);
    layout->addLayout(bottom);
    sync(mode);
}

QStringList ModeDetail::fileRowTexts() const {
    QStringList texts;
    if (!m_files) return texts;
    for (int i = 0; i < m_files->count(); ++i) {
        QWidget *row = m_files->itemAt(i)->widget();
        const auto labels = row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        QStringList parts;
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
        box->addWidget(plainLabel(sizeText(characters(f)), Fonts::ui(11), SettingsStyle::tertiary(), row));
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

void ModeDetail::sync(const Mode &mode) {
    if (m_builtIn) return;
    m_syncing = true;
    if (m_name->text() != mode.name) m_name->setText(mode.name);
    // Compared by length first: the common case, the user's own keystroke, costs no copy.
    if (m_instructions->document()->characterCount() - 1 != mode.instructions.size() ||
        m_instructions->toPlainText() != mode.instructions)
        m_instructions->setPlainText(mode.instructions);
    m_syncing = false;
    syncFiles(mode);
    if (m_message->text() != m_s.fileMessage()) m_message->setText(m_s.fileMessage());
    m_message->setVisible(!m_s.fileMessage().isEmpty());
}

void ModeDetail::addFiles() {
    const QStringList paths = m_modals.openFiles(this, QStringLiteral("Add files"), fileFilters());
    if (paths.isEmpty()) return;
    const QString id = m_id;
    QPointer<ModeStore> store(&m_store);
    QPointer<SettingsModel> s(&m_s);
    QThreadPool::globalInstance()->start([paths, id, store, s] {
        QList<ContextFile> added;
        QStringList failed;
        for (const QString &path : paths) {
            LoadedContextFile loaded = ContextFile::load(path);
            if (loaded.file) {
                characters(*loaded.file); // counted here, not on the GUI thread
                added << *loaded.file;
            } else {
                failed << QFileInfo(path).fileName();
            }
        }
        // The files join the mode as it is now, looked up by id: edits made meanwhile stay.
        ModeStore *target = store.data();
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [store, s, id, added, failed] {
                if (!store) return;
                std::optional<Mode> mode;
                for (const Mode &m : store->custom())
                    if (m.id == id) mode = m;
                if (!mode) return; // deleted while reading
                mode->files += added;
                store->update(*mode);
                if (s) s->setFileMessage(importMessage(failed));
            },
            Qt::QueuedConnection);
    });
}

// --- ModesPage

Mode ModesPage::displayed(const ModeStore &store) {
    return store.mode(store.selectedID()).value_or(store.active());
}

ModesPage::ModesPage(SettingsModel &s, ModeStore &store, Modals &modals, QWidget *parent)
    : QWidget(parent)
    , m_s(s)
    , m_store(store)
    , m_modals(modals) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(
        wrapping(QStringLiteral("Tailor Pevrix's responses with instructions and reference files. "
                                "Preview a mode below, then activate it when you're ready."),
                 Fonts::ui(14), SettingsStyle::secondary()));
    m_error = wrapping(QString(), Fonts::ui(13), Palette::srgb(1, 0.55, 0.55));
    m_error->hide();
    layout->addWidget(m_error);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(0);
    layout->addLayout(columns);

    auto *list = new QWidget;
    list->setFixedWidth(250);
    auto *listBox = new QVBoxLayout(list);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(2);
    m_newMode = new PlainButton([this] { m_store.create(std::nullopt); });
    m_newMode->setFixedHeight(38);
    m_newMode->setCursor(Qt::PointingHandCursor);
    {
        auto *box = new QHBoxLayout(m_newMode);
        box->setContentsMargins(10, 0, 10, 0);
        box->addWidget(new SymbolDot(QStringLiteral("plus"), 16, 14, Qt::transparent));
        QLabel *text = plainLabel(QStringLiteral("New Mode"), Fonts::ui(14), Qt::white);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(text, 1);
    }
    listBox->addWidget(m_newMode);
    m_customBox = new QVBoxLayout;
    m_customBox->setSpacing(2);
    listBox->addLayout(m_customBox);
    const QList<Mode> &builtIns = ModeStore::builtIns();
    auto addBuiltIn = [&](const Mode &mode) {
        Row *row = makeRow(mode);
        m_builtInRows << row;
        listBox->addWidget(row);
    };
    addBuiltIn(builtIns.front());
    for (const QString &group : {QStringLiteral("Work"), QStringLiteral("Learning")}) {
        auto *heading = new QHBoxLayout;
        heading->setContentsMargins(10, 14, 10, 4);
        heading->addWidget(plainLabel(group, Fonts::ui(12, QFont::Medium), SettingsStyle::tertiary()));
        heading->addWidget(hLine(), 1);
        listBox->addLayout(heading);
        for (const Mode &mode : builtIns)
            if (mode.group == group) addBuiltIn(mode);
    }
    listBox->addStretch(1);
    columns->addWidget(list, 0, Qt::AlignTop);

    QWidget *divider = separatorLine(Qt::Vertical);
    columns->addSpacing(18);
    columns->addWidget(divider);
    columns->addSpacing(18);

    auto *detail = new QVBoxLayout;
    detail->setSpacing(0);
    m_detailBox = new QVBoxLayout;
    detail->addLayout(m_detailBox);
    detail->addWidget(hLine(16, 16));
    auto *footer = new QHBoxLayout;
    auto *footerText = new QVBoxLayout;
    footerText->setSpacing(3);
    m_using = wrapping(QString(), Fonts::ui(15, QFont::Medium), Qt::white);
    footerText->addWidget(m_using);
    footerText->addWidget(wrapping(QStringLiteral("This mode guides Pevrix's responses."), Fonts::ui(13),
                                   SettingsStyle::secondary()));
    footer->addLayout(footerText, 1);
    // "Active" is a mark, not a control.
    m_active = new QWidget;
    {
        auto *box = new QHBoxLayout(m_active);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        const QColor blue = Palette::srgb(0.35, 0.62, 1.0);
        auto *mark = new QLabel;
        mark->setFont(Fonts::icons(15));
        mark->setText(Symbols::glyph(QStringLiteral("checkmark")));
        QPalette p = mark->palette();
        p.setColor(QPalette::WindowText, blue);
        mark->setPalette(p);
        box->addWidget(mark);
        box->addWidget(plainLabel(QStringLiteral("Active"), Fonts::ui(15), blue));
    }
    footer->addWidget(m_active);
    m_activate = new SoftButton(QString(), true, [this] { m_store.setActiveID(displayed(m_store).id); });
    footer->addWidget(m_activate);
    detail->addLayout(footer);
    detail->addStretch(1);
    columns->addLayout(detail, 1);

    connect(&store, &ModeStore::changed, this, &ModesPage::sync);
    connect(&s, &SettingsModel::changed, this, &ModesPage::sync);
    sync();
}

ModesPage::Row *ModesPage::makeRow(const Mode &mode) {
    const QString id = mode.id;
    auto *row = new Row(mode, [this, id] { m_store.setSelectedID(id); });
    m_rowsByID[id] = row;
    return row;
}

void ModesPage::syncList() {
    QList<QString> ids;
    for (const Mode &m : m_store.custom())
        ids << m.id;
    if (ids != m_customIDs) {
        // Rows are kept by id; only their order and the set change here.
        std::map<QString, Row *> keep;
        for (const QString &id : m_customIDs) {
            Row *row = m_rowsByID[id];
            m_rowsByID.erase(id);
            m_customBox->removeWidget(row);
            if (ids.contains(id))
                keep[id] = row;
            else
                row->deleteLater();
        }
        for (const Mode &m : m_store.custom()) {
            Row *row =
                keep.count(m.id) ? keep[m.id] : new Row(m, [this, id = m.id] { m_store.setSelectedID(id); });
            m_rowsByID[m.id] = row;
            m_customBox->addWidget(row);
        }
        m_customIDs = ids;
    }
    for (const Mode &m : m_store.custom())
        m_rowsByID[m.id]->show(m, m.id == m_store.selectedID(), m.id == m_store.activeID());
    for (Row *row : m_builtInRows) {
        const Mode m = *m_store.mode(row->id);
        row->show(m, m.id == m_store.selectedID(), m.id == m_store.activeID());
    }
}

void ModesPage::sync() {
    syncList();
    const Mode shown = displayed(m_store);
    if (!m_detail || m_detail->modeID() != shown.id || m_detail->builtIn() != shown.builtIn) {
        if (m_detail) {
            // Its own Delete or Customize button may be what led here: it goes after this event.
            m_detailBox->removeWidget(m_detail);
            m_detail->hide();
            m_detail->deleteLater();
        }
        m_detail = new ModeDetail(m_s, m_store, m_modals, shown);
        m_detailBox->addWidget(m_detail);
    } else {
        m_detail->sync(shown);
    }
    const Mode active = m_store.active();
    m_using->setText(QStringLiteral("Using ") + active.name);
    const bool isActive = m_store.activeID() == shown.id;
    m_active->setVisible(isActive);
    m_activate->setVisible(!isActive);
    const QString title = QStringLiteral("Activate ") + shown.name;
    if (m_activate->text() != title) {
        m_activate->setText(title);
        m_activate->updateGeometry();
    }
    const QString error = m_store.writeError();
    m_error->setText(error.isEmpty() ? QString() : QStringLiteral("Your modes couldn't be saved: ") + error);
    m_error->setVisible(!error.isEmpty());
}

QStringList ModesPage::rowIDs() const {
    QStringList ids = m_customIDs;
    for (Row *row : m_builtInRows)
        ids << row->id;
    return ids;
}

QString ModesPage::rowName(const QString &id) const {
    const auto it = m_rowsByID.find(id);
    return it == m_rowsByID.end() ? QString() : it->second->name();
}

QString ModesPage::highlightedID() const {
    for (const auto &[id, row] : m_rowsByID)
        if (row->selected) return id;
    return {};
}

QString ModesPage::checkedID() const {
    for (const auto &[id, row] : m_rowsByID)
        if (row->active()) return id;
    return {};
}

void ModesPage::clickRow(const QString &id) {
    if (const auto it = m_rowsByID.find(id); it != m_rowsByID.end()) it->second->click();
}

QString ModesPage::footerTitle() const {
    return m_using->text();
}

bool ModesPage::footerShowsActive() const {
    return !m_active->isHidden();
}

void ModesPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_store.flush();
}

} // namespace pevrix
