/*
 * Shows the user's name, email and connected accounts, lets the name be edited in place, and
 * offers a link to the account's web page and a sign-out button. The constructor builds the fixed
 * widgets once; sync() then fills them from Account and the page's own editing and error state,
 * and is the one place that switches between the closed and open name row. Account's signals and
 * the editor's actions all end in sync(), so handlers change state first and call it afterwards.
 * The connections card is the exception to the fixed widgets: it is replaced whole when its data
 * changes.
 */
#include "AccountPage.h"

#include "Avatar.h"
#include "Card.h"
#include "GroupTitle.h"
#include "Labels.h"
#include "RowDivider.h"
#include "SettingRow.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "TextField.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pevrix {

namespace {

// A rounded, filled background for the widgets laid out inside it; used for the header and for the
// "Connected" badge.
class Panel : public QWidget {
public:
    Panel(QColor fill, qreal radius)
        : m_fill(fill)
        , m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), m_radius), m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// Builds an icon as a text label, using a glyph from the icon font. It ignores the mouse, so a
// click on an icon inside a PlainButton reaches the button.
QLabel *symbol(const QString &name, qreal pixels, const QColor &colour) {
    auto *label = new QLabel;
    label->setFont(Fonts::icons(pixels));
    label->setText(Symbols::glyph(name));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Lowers everything first, then raises a letter at the start or right after a space, so "GOOGLE"
// gives "Google" and "foo bar" gives "Foo Bar". Any other character ends the start position:
// "1foo" stays "1foo", and a letter after a hyphen stays small.
QString AccountPage::capitalized(const QString &provider) {
    QString out = provider.toLower();
    bool start = true;
    for (QChar &c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

AccountPage::AccountPage(SettingsModel &s, QWidget *parent)
    : QWidget(parent)
    , m_s(s)
    , m_account(s.services().account) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new Panel(SettingsStyle::card(), 22);
    auto *headerBox = new QVBoxLayout(header);
    headerBox->setContentsMargins(0, 30, 0, 30);
    headerBox->setSpacing(10);
    headerBox->addWidget(new Avatar(m_account, 72), 0, Qt::AlignHCenter);
    m_header = plainLabel(QString(), Fonts::ui(26, QFont::DemiBold), Qt::white);
    headerBox->addWidget(m_header, 0, Qt::AlignHCenter);
    headerBox->addWidget(
        plainLabel(QStringLiteral("Account settings"), Fonts::ui(14), SettingsStyle::secondary()), 0,
        Qt::AlignHCenter);
    layout->addWidget(header);

    layout->addWidget(new GroupTitle(QStringLiteral("Personal information")));
    auto *personal = new Card;
    auto *nameTrailing = new QWidget;
    auto *nameBox = new QHBoxLayout(nameTrailing);
    nameBox->setContentsMargins(0, 0, 0, 0);
    // The name row holds two widgets side by side, this closed view and the editor m_open below;
    // sync() shows one and hides the other according to m_editing.
    m_closed = new PlainButton([this] { openEditor(); });
    m_closed->setCursor(Qt::PointingHandCursor);
    {
        auto *box = new QHBoxLayout(m_closed);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        m_closedName = plainLabel(QString(), Fonts::ui(14), SettingsStyle::secondary());
        m_closedName->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(m_closedName);
        box->addWidget(symbol(QStringLiteral("chevron.right"), 12, SettingsStyle::tertiary()));
        m_closed->setMinimumHeight(24);
    }
    nameBox->addWidget(m_closed);
    m_open = new QWidget;
    {
        auto *box = new QHBoxLayout(m_open);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        m_field = new TextField(QStringLiteral("Your name"), 180);
        // Return in the field and the Save button run the same save(), so both get the same
        // checks.
        connect(m_field, &QLineEdit::returnPressed, this, &AccountPage::save);
        box->addWidget(m_field);
        box->addWidget(new SoftButton(QStringLiteral("Cancel"), false, [this] { cancelEditor(); }));
        box->addWidget(new SoftButton(QStringLiteral("Save"), true, [this] { save(); }));
    }
    nameBox->addWidget(m_open);
    m_nameRow =
        new SettingRow(QStringLiteral("person"), QStringLiteral("Name"), std::nullopt, false, nameTrailing);
    personal->add(m_nameRow);
    personal->add(new RowDivider);
    m_email = plainLabel(QString(), Fonts::ui(14), SettingsStyle::secondary());
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    personal->add(
        new SettingRow(QStringLiteral("envelope"), QStringLiteral("Email"), std::nullopt, false, m_email));
    layout->addWidget(personal);

    layout->addWidget(new GroupTitle(QStringLiteral("Connected accounts")));
    // An empty placeholder that marks the card's position in the layout; the first sync() replaces
    // it with a filled one.
    m_connections = new Card;
    layout->addWidget(m_connections);

    // The click handler keeps these as plain pointers, so the services must outlive the page.
    UrlOpener *opener = &s.services().opener;
    PevrixAPI *api = &s.services().api;
    const QString manage = QStringLiteral("Manage your account on ") + api->base().host();
    // Not placed in a layout here: sync() puts it at the end of the connections card.
    m_webLink = new PlainButton([this, opener, api, manage] {
        const QUrl page = api->url(QStringLiteral("account"));
        // A failure message takes the place of the link's text, and the next click that succeeds
        // puts the usual text back.
        m_webText->setText(opener->open(page) ? manage : UrlOpener::notOpened(page));
    });
    m_webLink->setCursor(Qt::PointingHandCursor);
    {
        auto *box = new QHBoxLayout(m_webLink);
        box->setContentsMargins(16, 14, 16, 14);
        m_webText = plainLabel(manage, Fonts::ui(14), SettingsStyle::secondary());
        m_webText->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(m_webText);
        box->addStretch(1);
        box->addWidget(symbol(QStringLiteral("arrow.up.right"), 12, SettingsStyle::tertiary()));
        m_webLink->setMinimumHeight(box->sizeHint().height());
    }

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 22, 0, 0);
    bottom->addStretch(1);
    m_signOut = new SoftButton(QStringLiteral("Sign out"), false, [this] { m_account.signOut(); });
    bottom->addWidget(m_signOut);
    layout->addLayout(bottom);
    layout->addStretch(1);

    // One slot can serve all four signals because sync() reads everything afresh, so neither their
    // order nor repeats matter.
    connect(&m_account, &Account::changed, this, &AccountPage::sync);
    connect(&m_account, &Account::nameChanged, this, &AccountPage::sync);
    connect(&m_account, &Account::emailChanged, this, &AccountPage::sync);
    connect(&m_account, &Account::connectionsChanged, this, &AccountPage::sync);
    // Must stay last, as sync() uses the widgets made above, including the web link.
    sync();
}

void AccountPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the application itself refreshes the profile.
    if (!event->spontaneous()) m_account.refreshProfile();
}

// The field starts from the account's name each time, dropping text left from a cancelled edit.
// Focus comes last, once sync() has made the field visible.
void AccountPage::openEditor() {
    m_field->setText(m_account.name());
    m_editing = true;
    sync();
    m_field->setFocus();
}

void AccountPage::cancelEditor() {
    m_editing = false;
    m_error.clear();
    sync();
}

// A name of only spaces counts as empty and is refused before any request. If the rename fails,
// the editor stays open with the typed text and the error shows under the row; success closes it
// and clears the error.
void AccountPage::save() {
    const QString name = m_field->text().trimmed();
    if (name.isEmpty()) {
        m_error = QStringLiteral("Enter a name.");
        sync();
        return;
    }
    // An answer after the page closed touches nothing.
    QPointer<AccountPage> page(this);
    m_account.rename(name, [page](std::optional<APIError> error) {
        if (!page) return;
        if (error) {
            page->m_error = error->description();
        } else {
            page->m_editing = false;
            page->m_error.clear();
        }
        page->sync();
    });
}

// Reads the label and not the account, so an account without a name gives "Add name".
QString AccountPage::shownName() const {
    return m_closedName->text();
}

QString AccountPage::webLinkText() const {
    return m_webText->text();
}

QString AccountPage::headerText() const {
    return m_header->text();
}

// Valid until the next rebuild in sync(), which empties the list and makes new rows.
QList<SettingRow *> AccountPage::connectionRows() const {
    return m_connectionRows;
}

// Leaves the text in m_field alone, so a signal arriving while the user types doesn't overwrite
// the edit.
void AccountPage::sync() {
    const QString name = m_account.name(), email = m_account.email();
    m_header->setText(name.isEmpty() ? email : name);
    m_closedName->setText(name.isEmpty() ? QStringLiteral("Add name") : name);
    // The button's minimum width is set by hand from its layout, so it has to be renewed after
    // each change of the name.
    m_closed->setMinimumWidth(m_closed->layout()->sizeHint().width());
    m_closed->setVisible(!m_editing);
    m_open->setVisible(m_editing);
    m_nameRow->setSubtitle(m_error.isEmpty() ? std::nullopt : std::optional<QString>(m_error));
    m_email->setText(email);

    QList<std::pair<QString, QString>> connections;
    for (const Account::Connection &c : m_account.connections())
        connections.append({c.provider, c.email});
    // Skips the rebuild when the same connections come in the same order. The flag is needed for
    // the first call: an empty list equals the initial m_shownConnections, yet the "No connected
    // accounts" row and the web link must still be built.
    if (m_connectionsBuilt && connections == m_shownConnections) return;
    m_connectionsBuilt = true;
    m_shownConnections = connections;
    m_connectionRows.clear();
    auto *fresh = new Card;
    if (connections.isEmpty()) {
        auto *row = new SettingRow(QStringLiteral("link"), QStringLiteral("No connected accounts"),
                                   QStringLiteral("You sign in with email and password."), false, nullptr);
        fresh->add(row);
        m_connectionRows << row;
    }
    for (int i = 0; i < connections.size(); ++i) {
        // Dividers go only between rows, and one more follows before the link: two connections
        // give row, divider, row, divider, link.
        if (i > 0) fresh->add(new RowDivider);
        auto *trailing = new QWidget;
        auto *box = new QHBoxLayout(trailing);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(10);
        box->addWidget(plainLabel(connections[i].second, Fonts::ui(14), SettingsStyle::secondary()));
        auto *badge = new Panel(Palette::white(0.07), 7);
        auto *badgeBox = new QHBoxLayout(badge);
        badgeBox->setContentsMargins(10, 0, 10, 0);
        badgeBox->addWidget(plainLabel(QStringLiteral("Connected"), Fonts::ui(12, QFont::Medium),
                                       SettingsStyle::secondary()));
        badge->setFixedHeight(26);
        box->addWidget(badge);
        const QString &provider = connections[i].first;
        auto *row =
            new SettingRow(provider == u"google" ? QStringLiteral("g.circle.fill") : QStringLiteral("link"),
                           capitalized(provider), std::nullopt, false, trailing);
        fresh->add(row);
        m_connectionRows << row;
    }
    fresh->add(new RowDivider);
    fresh->add(m_webLink); // moves over from the old card, which goes
    // replaceWidget() puts the new card in the old one's position and returns the old layout item,
    // which the caller must delete. The old card itself isn't deleted by that, so it is deleted
    // separately, after the web link has moved.
    delete static_cast<QVBoxLayout *>(layout())->replaceWidget(m_connections, fresh);
    delete m_connections;
    m_connections = fresh;
}

} // namespace pevrix
