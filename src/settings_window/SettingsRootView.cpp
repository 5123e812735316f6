/*
 * Builds the settings window's frame once, a sidebar beside a title bar and a scroll area, and
 * then keeps it in step with the model and the account. Clicks and typing do not alter the widgets
 * directly: they call the model, its changed signal runs sync(), and sync() reads everything back
 * from the model. When the page differs from the one shown, sync() has showPage() build a new page
 * and retire the old one. The model and the account are held by reference and must outlive this
 * view.
 */
#include "SettingsRootView.h"

#include "AboutPage.h"
#include "Avatar.h"
#include "CalendarPage.h"
#include "GeneralPage.h"
#include "Labels.h"
#include "PageIcon.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "service/Account.h"
#include "viewkit/AppMark.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"
#include "viewkit/WindowDragArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pevrix {

namespace {

// A sidebar button: its children draw the content, the button its selected background.
class SidebarRow : public PlainButton {
public:
    SidebarRow(qreal radius, std::function<void()> action, QWidget *parent)
        : PlainButton(std::move(action), parent)
        , m_radius(radius) {
        setCursor(Qt::PointingHandCursor);
    }
    void setSelected(bool on) {
        // sync() calls this on every row at each change, so an unchanged row is spared a repaint.
        if (on == m_selected) return;
        m_selected = on;
        update();
    }
    bool selected() const { return m_selected; }
    // The size comes from the layout of the children; without a layout, the invalid size means no
    // preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override {
        // An unselected row paints nothing and lets the sidebar's colour show through.
        if (!m_selected) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), m_radius), SettingsStyle::selected());
    }

private:
    qreal m_radius;
    bool m_selected = false;
};

// One arrow of the navigation capsule; dimmed while disabled.
class ArrowButton : public PlainButton {
public:
    ArrowButton(const QString &symbol, std::function<void()> action, QWidget *parent)
        : PlainButton(std::move(action), parent)
        , m_symbol(symbol) {
        setFixedSize(38, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = SettingsStyle::secondary();
        // Scales the colour's own alpha rather than replacing it: 0.5 would become 0.2.
        if (!isEnabled()) colour.setAlphaF(colour.alphaF() * 0.4);
        Symbols::draw(painter, QRectF(rect()), m_symbol, 16, colour);
    }

private:
    QString m_symbol;
};

// A plain box filled with one colour, in a rounded shape of `radius` (0: square).
class Fill : public QWidget {
public:
    Fill(QColor colour, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_colour(std::move(colour))
        , m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The radius is capped at half the height, so a low box gets round ends: radius 16 at a
        // height of 20 is drawn as 10.
        if (m_radius <= 0)
            painter.fillRect(rect(), m_colour);
        else
            painter.fillPath(continuousRoundedRect(QRectF(rect()), std::min(m_radius, height() / 2.0)),
                             m_colour);
    }

private:
    QColor m_colour;
    qreal m_radius;
};

// Lets mouse events fall through to the parent, so a click on an icon or label counts as a click
// on the row that holds it.
void transparentForMouse(QWidget *w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// Widgets are created first, then the signals are connected, and the first page is shown last.
// showPage() is called explicitly because the shown page already equals the model's here, so
// sync() alone would see no difference and leave the scroll area empty.
SettingsRootView::SettingsRootView(SettingsModel &s, Account &account,
                                   std::map<SettingsPage, PageFactory> factories, QWidget *parent)
    : QWidget(parent)
    , m_s(s)
    , m_account(account)
    , m_factories(std::move(factories))
    , m_shownPage(s.page()) {
    setMinimumSize(minimumWidth, minimumHeight);
    // Child widgets inherit this palette, so text is white wherever a page sets no colour of its
    // own.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Sidebar
    m_sidebar = new Fill(SettingsStyle::sidebar(), 22, this);
    // With the 8-pixel margins around it, the sidebar takes 252 pixels of the window's width; the
    // content column gets the rest.
    m_sidebar->setFixedWidth(236);
    auto *sidebarOuter = new QVBoxLayout;
    sidebarOuter->setContentsMargins(8, 8, 8, 8);
    sidebarOuter->addWidget(m_sidebar);
    root->addLayout(sidebarOuter);
    auto *side = new QVBoxLayout(m_sidebar);
    side->setContentsMargins(12, 0, 12, 0);
    side->setSpacing(4);
    side->addSpacing(30);

    auto *searchBox = new Fill(Palette::white(0.07), 16, m_sidebar);
    searchBox->setFixedHeight(32);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->setSpacing(8);
    auto *glass = new QLabel(searchBox);
    // The magnifying glass is a character of the icon font, so the label needs this font to show
    // it.
    glass->setFont(Fonts::icons(14));
    glass->setText(Symbols::glyph(QStringLiteral("magnifyingglass")));
    {
        QPalette p = glass->palette();
        p.setColor(QPalette::WindowText, SettingsStyle::secondary());
        glass->setPalette(p);
    }
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setFont(Fonts::ui(14));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: white; border: none; }"));
    {
        QPalette p = m_search->palette();
        p.setColor(QPalette::PlaceholderText, SettingsStyle::secondary());
        m_search->setPalette(p);
    }
    // textEdited is sent for the user's typing but not for setText(), so when sync() writes the
    // field the text does not come back here.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_s.setSearch(text); });
    searchRow->addWidget(m_search, 1);
    side->addWidget(searchBox);
    side->addSpacing(10);

    // Account row
    auto *accountRow = new SidebarRow(
        12,
        [this] {
            // Checked at the time of the click, so the same row serves both states without being
            // rebuilt.
            if (m_account.isSignedIn())
                m_s.go(SettingsPage::Account);
            else
                m_account.beginSignIn();
        },
        m_sidebar);
    m_accountRow = accountRow;
    auto *accountBox = new QHBoxLayout(accountRow);
    accountBox->setContentsMargins(6, 6, 6, 6);
    accountBox->setSpacing(10);
    m_avatar = new Avatar(account, 40, accountRow);
    // The avatar and both labels cover most of the row; without this they could take the clicks
    // meant for it.
    transparentForMouse(m_avatar);
    accountBox->addWidget(m_avatar);
    auto *accountText = new QVBoxLayout;
    accountText->setSpacing(2);
    m_accountTitle = plainLabel(QString(), Fonts::ui(14, QFont::Medium), Qt::white, accountRow);
    m_accountSubtitle = plainLabel(QString(), Fonts::ui(12), SettingsStyle::secondary(), accountRow);
    transparentForMouse(m_accountTitle);
    transparentForMouse(m_accountSubtitle);
    accountText->addWidget(m_accountTitle);
    accountText->addWidget(m_accountSubtitle);
    accountBox->addLayout(accountText, 1);
    auto *accountPad = new QHBoxLayout;
    accountPad->setContentsMargins(4, 0, 4, 0);
    accountPad->addWidget(accountRow);
    side->addLayout(accountPad);
    side->addSpacing(14);

    // Page rows
    for (SettingsPage page : SettingsPages::sidebar()) {
        // The page is captured by value, since the loop variable is gone by the time the row is
        // clicked.
        auto *row = new SidebarRow(
            10, [this, page] { m_s.go(page); }, m_sidebar);
        row->setFixedHeight(38);
        auto *box = new QHBoxLayout(row);
        box->setContentsMargins(8, 0, 8, 0);
        box->setSpacing(10);
        auto *icon = new PageIcon(SettingsPages::icon(page), SettingsPages::color(page), 26, row);
        transparentForMouse(icon);
        box->addWidget(icon);
        QLabel *title = plainLabel(SettingsPages::title(page), Fonts::ui(14), Qt::white, row);
        transparentForMouse(title);
        box->addWidget(title, 1);
        side->addWidget(row);
        // sync() walks this map to filter and select the rows. It has no entry for Account, which
        // has the separate row above.
        m_pageRows[page] = row;
    }
    // Takes up the free height, so the footer stays at the bottom even when a search hides rows.
    side->addStretch(1);
    side->addWidget(new Fill(SettingsStyle::separator(), 0, m_sidebar));
    // Fetches the separator just added as the layout's last item, so nothing may be added between
    // these two lines.
    side->itemAt(side->count() - 1)->widget()->setFixedHeight(1);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(6, 10, 6, 10);
    footer->setSpacing(8);
    auto *mark = new AppMark(m_sidebar);
    mark->setColour(SettingsStyle::tertiary());
    mark->setFixedSize(18, 18);
    footer->addWidget(mark);
    footer->addWidget(
        plainLabel(QStringLiteral("Pevrix"), Fonts::ui(13), SettingsStyle::tertiary(), m_sidebar), 1);
    side->addLayout(footer);

    // Content column
    auto *content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    root->addLayout(content, 1);

    auto *bar = new WindowDragArea(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 20, 12);
    barRow->setSpacing(14);
    // Two arrows of 38 by 32 and the 1-pixel divider make a capsule 77 wide and 32 high, and
    // radius 16 is half that height, which gives it round ends.
    auto *capsule = new Fill(SettingsStyle::card(), 16, bar);
    auto *arrows = new QHBoxLayout(capsule);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_backButton = new ArrowButton(
        QStringLiteral("chevron.left"), [this] { m_s.stepBack(); }, capsule);
    m_forwardButton = new ArrowButton(
        QStringLiteral("chevron.right"), [this] { m_s.stepForward(); }, capsule);
    auto *divider = new Fill(SettingsStyle::separator(), 0, capsule);
    divider->setFixedSize(1, 16);
    arrows->addWidget(m_backButton);
    arrows->addWidget(divider, 0, Qt::AlignVCenter);
    arrows->addWidget(m_forwardButton);
    barRow->addWidget(capsule);
    m_title = plainLabel(QString(), Fonts::ui(17, QFont::DemiBold), Qt::white, bar);
    // A press on the title reaches the drag area beneath it, so the window can be moved by its
    // title too.
    transparentForMouse(m_title);
    barRow->addWidget(m_title);
    barRow->addStretch(1);
    content->addWidget(bar);
    m_saveError = plainLabel(QString(), Fonts::ui(13), Palette::srgb(1, 0.55, 0.55), this);
    m_saveError->setWordWrap(true);
    m_saveError->setContentsMargins(20, 0, 20, 10);
    // Stays hidden until sync() finds an error in the model; a hidden label takes no height above
    // the page.
    m_saveError->hide();
    content->addWidget(m_saveError);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so its texts wrap instead of running out of
    // sight; sideways scrolling is not offered.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hides the bar but not the scrolling: the wheel still moves the page.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->addWidget(m_scroll, 1);

    // All sources lead to the same slot, which sets the whole state from scratch, so neither the
    // order nor the number of signals matters.
    connect(&s, &SettingsModel::changed, this, &SettingsRootView::sync);
    connect(&account, &Account::changed, this, &SettingsRootView::sync);
    connect(&account, &Account::isSignedInChanged, this, &SettingsRootView::sync);
    connect(&account, &Account::nameChanged, this, &SettingsRootView::sync);
    connect(&account, &Account::emailChanged, this, &SettingsRootView::sync);
    showPage();
    sync();
}

// Builds the model's current page in a fresh holder and swaps it into the scroll area. The page is
// rebuilt at each visit, so state that lives in its widgets is lost on leaving; what must last
// belongs in the model.
void SettingsRootView::showPage() {
    // Noted before the page is built, so that a sync() set off during the building sees no
    // difference and does not start a second one.
    m_shownPage = m_s.page();
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *box = new QVBoxLayout(holder);
    box->setContentsMargins(20, 0, 20, 24);
    box->setSpacing(0);
    switch (m_shownPage) {
    case SettingsPage::General:
        m_pageView = new GeneralPage(m_s);
        break;
    case SettingsPage::Calendar:
        m_pageView = new CalendarPage(m_s);
        break;
    case SettingsPage::About:
        m_pageView = new AboutPage;
        break;
    default: {
        const auto factory = m_factories.find(m_shownPage);
        // A page with no factory, or with an empty one, gets a blank widget, so the page view is
        // never null.
        m_pageView = factory != m_factories.end() && factory->second ? factory->second(m_s) : new QWidget;
    }
    }
    // The layout makes the holder the page's parent, so deleting the holder later deletes the page
    // too.
    box->addWidget(m_pageView);
    box->addStretch(1);
    // The old page goes with its holder: hidden now (a running microphone test stops with it),
    // deleted once the event that led here (perhaps a click inside it) is over.
    if (QWidget *old = m_scroll->takeWidget()) {
        // takeWidget() gives up ownership first, because setWidget() would delete the widget it
        // replaces on the spot. At the first call there is none to retire.
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(holder);
    // The scroll area paints its page by default; the window's colour shows through instead.
    holder->setAutoFillBackground(false);
}

void SettingsRootView::sync() {
    // Comes first, so that the rest describes the page now on screen. Changes that keep the page,
    // such as a new search text, leave its widgets alone.
    if (m_s.page() != m_shownPage) showPage();

    // While the user types, the texts already agree; setting the text regardless would move the
    // cursor to the end at each key.
    if (m_search->text() != m_s.search()) m_search->setText(m_s.search());
    const bool signedIn = m_account.isSignedIn();
    // The email stands in while the account has no name.
    m_accountTitle->setText(signedIn ? (m_account.name().isEmpty() ? m_account.email() : m_account.name())
                                     : QStringLiteral("Sign in to Pevrix"));
    m_accountSubtitle->setText(signedIn ? QStringLiteral("Account settings")
                                        : QStringLiteral("Required to use AI"));
    // The cast holds because the constructor creates the account row, like every page row, as a
    // SidebarRow.
    static_cast<SidebarRow *>(m_accountRow)->setSelected(m_s.page() == SettingsPage::Account);
    m_avatar->update();

    const QList<SettingsPage> listed = SettingsPages::filter(m_s.search());
    for (const auto &[page, row] : m_pageRows) {
        // Filtering affects the sidebar alone: the current page stays open even when its own row
        // is hidden.
        row->setVisible(listed.contains(page));
        static_cast<SidebarRow *>(row)->setSelected(page == m_s.page());
    }
    m_backButton->setEnabled(!m_s.back().isEmpty());
    m_forwardButton->setEnabled(!m_s.forward().isEmpty());
    m_title->setText(navigationTitle());
    m_title->setVisible(!navigationTitle().isEmpty());
    const QString error = m_s.saveError();
    m_saveError->setText(error.isEmpty() ? QString()
                                         : QStringLiteral("Your settings couldn't be saved: ") + error);
    m_saveError->setVisible(!error.isEmpty());
}

QString SettingsRootView::accountTitle() const {
    return m_accountTitle->text();
}

QString SettingsRootView::accountSubtitle() const {
    return m_accountSubtitle->text();
}

// Asks whether each row would be visible within this view, so the answer is right even while the
// window itself is not shown.
QList<SettingsPage> SettingsRootView::listedPages() const {
    QList<SettingsPage> out;
    for (SettingsPage page : SettingsPages::sidebar())
        if (m_pageRows.at(page)->isVisibleTo(const_cast<SettingsRootView *>(this))) out.append(page);
    return out;
}

PlainButton *SettingsRootView::pageRow(SettingsPage page) const {
    const auto it = m_pageRows.find(page);
    // Null for Account, which has no row in this map.
    return it == m_pageRows.end() ? nullptr : it->second;
}

// Empty for three pages, for which sync() hides the bar's title altogether.
QString SettingsRootView::navigationTitle() const {
    const SettingsPage page = m_s.page();
    if (page == SettingsPage::General || page == SettingsPage::Calendar || page == SettingsPage::Account)
        return {};
    return SettingsPages::title(page);
}

void SettingsRootView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The scroll area, its viewport and the page holder are left unfilled, so this colour is the
    // background behind every page.
    painter.fillRect(rect(), SettingsStyle::window());
}

void SettingsRootView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A capture must not outlive the window: its hot keys stay unregistered meanwhile.
    m_s.stopRecording();
}

} // namespace pevrix
