/*
 * Shows the list of modes beside the detail pane of one of them, above a footer that names the
 * active one. Clicks on rows and buttons don't restyle anything themselves: they tell the store to
 * select, create or activate, and sync reads the state back when the store or the settings model
 * reports a change. Selected and active are separate ids, so a mode can be looked at without being
 * put to use. Rows live on across refreshes, while the detail pane is replaced when a different
 * mode is to be shown.
 */
#include "ModesPage.h"

#include "Labels.h"
#include "ModeDetail.h"
#include "Separator.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "store/ModeStore.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pevrix {

using ModeParts::SymbolDot;
using ModeParts::wrapping;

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
        // A label would otherwise sit between the mouse and the row; the dots already let clicks
        // through on their own.
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(m_name, 1);
        m_check = new SymbolDot(QStringLiteral("checkmark"), 20, 10, Palette::white(0.15), this);
        box->addWidget(m_check);
    }
    // Refreshes the row in place and doesn't make it visible, although the name hides
    // QWidget::show for code that holds a Row.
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
    // Asks whether the mark would be seen if the row were, so the answer is right even while the
    // page is off screen.
    bool active() const { return m_check->isVisibleTo(this); }

    const QString id;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override {
        // The children draw the icon, name and mark, so a row that isn't selected has nothing to
        // paint.
        if (!selected) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 10), SettingsStyle::selected());
    }

private:
    SymbolDot *m_icon, *m_check;
    QLabel *m_name;
};

// Falls back to the active mode when the store finds none under the selected id, so the detail
// pane has something to show.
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
    // Custom rows have a layout of their own between New Mode and the built-ins, so syncList can
    // take them out and append them without working out positions in the whole list.
    m_customBox = new QVBoxLayout;
    m_customBox->setSpacing(2);
    listBox->addLayout(m_customBox);
    const QList<Mode> &builtIns = ModeStore::builtIns();
    auto addBuiltIn = [&](const Mode &mode) {
        Row *row = makeRow(mode);
        m_builtInRows << row;
        listBox->addWidget(row);
    };
    // The first built-in stands above the groups, so the list must not be empty. Its group must be
    // neither of the two below, or it would get a second row; a later built-in outside both groups
    // gets no row at all.
    addBuiltIn(builtIns.front());
    for (const QString &group : {QStringLiteral("Work"), QStringLiteral("Learning")}) {
        auto *heading = new QHBoxLayout;
        heading->setContentsMargins(10, 14, 10, 4);
        heading->addWidget(plainLabel(group, Fonts::ui(12, QFont::Medium), SettingsStyle::tertiary()));
        heading->addWidget(ModeParts::rule(), 1);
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
    // Holds just the current ModeDetail, so swapping it leaves the footer underneath in place.
    m_detailBox = new QVBoxLayout;
    detail->addLayout(m_detailBox);
    detail->addWidget(ModeParts::rule(16, 16));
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
    // The mode is worked out at the click, because the selection moves on after the button is
    // made. Its caption is empty until sync sets it.
    m_activate = new SoftButton(QString(), true, [this] { m_store.setActiveID(displayed(m_store).id); });
    footer->addWidget(m_activate);
    detail->addLayout(footer);
    detail->addStretch(1);
    columns->addLayout(detail, 1);

    // Both signals lead to the same full refresh. The settings model counts too, since the import
    // message in the detail pane comes from it. The direct call fills the page the first time.
    connect(&store, &ModeStore::changed, this, &ModesPage::sync);
    connect(&s, &SettingsModel::changed, this, &ModesPage::sync);
    sync();
}

ModesPage::Row *ModesPage::makeRow(const Mode &mode) {
    const QString id = mode.id;
    // The action captures the id and only moves the selection; the highlight follows at the next
    // sync. Built-in rows come from here, custom ones from syncList.
    auto *row = new Row(mode, [this, id] { m_store.setSelectedID(id); });
    m_rowsByID[id] = row;
    return row;
}

void ModesPage::syncList() {
    QList<QString> ids;
    for (const Mode &m : m_store.custom())
        ids << m.id;
    // Order counts in this comparison. Going from a, b, c to c, a keeps the rows of a and c, drops
    // b, and adds the kept two again as c, a.
    if (ids != m_customIDs) {
        // Rows are kept by id; only their order and the set change here.
        std::map<QString, Row *> keep;
        for (const QString &id : m_customIDs) {
            Row *row = m_rowsByID[id];
            // Each old id leaves the map, kept or not, so no entry is left pointing at a row about
            // to be deleted; the loop below enters the current ones again.
            m_rowsByID.erase(id);
            m_customBox->removeWidget(row);
            if (ids.contains(id))
                keep[id] = row;
            else
                row->deleteLater();
        }
        // The old rows are out of the layout by now, so appending in the store's order is enough
        // to put them right.
        for (const Mode &m : m_store.custom()) {
            Row *row =
                keep.count(m.id) ? keep[m.id] : new Row(m, [this, id = m.id] { m_store.setSelectedID(id); });
            m_rowsByID[m.id] = row;
            m_customBox->addWidget(row);
        }
        m_customIDs = ids;
    }
    // Runs even when the ids are unchanged, since a rename, a new selection or an activation
    // alters no id.
    for (const Mode &m : m_store.custom())
        m_rowsByID[m.id]->show(m, m.id == m_store.selectedID(), m.id == m_store.activeID());
    for (Row *row : m_builtInRows) {
        // Relies on the store finding each built-in under its own id; the result is used without a
        // test.
        const Mode m = *m_store.mode(row->id);
        row->show(m, m.id == m_store.selectedID(), m.id == m_store.activeID());
    }
}

void ModesPage::sync() {
    syncList();
    const Mode shown = displayed(m_store);
    // The same pane is kept while its mode stays on show, so the user's typing isn't cut off. The
    // kind is compared as well, because a preview can't turn into an editor.
    if (!m_detail || m_detail->modeID() != shown.id || m_detail->builtIn() != shown.builtIn) {
        if (m_detail) {
            // Its own Delete or Customize button may be what led here: it goes after this event.
            m_detailBox->removeWidget(m_detail);
            // The old pane lives on until control returns to the event loop, so it is hidden now
            // or it could still be seen along with the new one.
            m_detail->hide();
            m_detail->deleteLater();
        }
        m_detail = new ModeDetail(m_s, m_store, m_modals, shown);
        m_detailBox->addWidget(m_detail);
    } else {
        m_detail->sync(shown);
    }
    // The text follows the active mode, the mark and button the displayed one: with A active and B
    // on show, it reads "Using A" beside "Activate B".
    const Mode active = m_store.active();
    m_using->setText(QStringLiteral("Using ") + active.name);
    const bool isActive = m_store.activeID() == shown.id;
    m_active->setVisible(isActive);
    m_activate->setVisible(!isActive);
    const QString title = QStringLiteral("Activate ") + shown.name;
    if (m_activate->text() != title) {
        m_activate->setText(title);
        // The name in the caption can change the width the button needs, so the layout is asked to
        // measure it again.
        m_activate->updateGeometry();
    }
    // Read anew at each sync, so the line disappears once the store reports no error.
    const QString error = m_store.writeError();
    m_error->setText(error.isEmpty() ? QString() : QStringLiteral("Your modes couldn't be saved: ") + error);
    m_error->setVisible(!error.isEmpty());
}

QStringList ModesPage::rowIDs() const {
    // Custom modes come first, then the built-ins in the order their rows were added, which
    // matches the list from top to bottom.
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
    // Ids are unique in the map, so at most one row matches and the map's order doesn't matter.
    // The result is empty when the selected id has no row, even though the pane then shows the
    // active mode.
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
    // Runs the row's action just as a user's click would; an unknown id does nothing.
    if (const auto it = m_rowsByID.find(id); it != m_rowsByID.end()) it->second->click();
}

QString ModesPage::footerTitle() const {
    return m_using->text();
}

bool ModesPage::footerShowsActive() const {
    // Looks at the mark's own hidden flag, so the answer doesn't depend on the page being on
    // screen.
    return !m_active->isHidden();
}

void ModesPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A hide event also arrives when a parent is hidden, so the store is flushed when the window
    // closes as well as when the user turns to another page.
    m_store.flush();
}

} // namespace pevrix
