/*
 * Shows the sign-in window and keeps it in step with the account. The buttons and the Return key
 * only ask the account to begin or cancel; they don't touch the labels themselves. The account's
 * signals then lead to sync, which reads the whole state again, has texts turn it into wording and
 * writes that to the widgets. A footer link that fails to open takes the same way through sync,
 * with its problem kept in the view because the account knows nothing of it.
 */
#include "SignInView.h"

#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "settings_window/Labels.h"
#include "viewkit/AppMark.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Symbols.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace pevrix {

namespace {

// Runs from the box's left edge to its right, so it has to be made for the box being painted.
QLinearGradient accent(const QRectF &box) {
    QLinearGradient g(box.topLeft(), box.topRight());
    g.setColorAt(0, QColor(91, 140, 255));
    g.setColorAt(1, QColor(155, 107, 255));
    return g;
}

// The browser button: its title and a chevron on the accent gradient, with a soft blue shadow.
class PrimaryButton : public PlainButton {
public:
    PrimaryButton(std::function<void()> action, QWidget *parent)
        : PlainButton(std::move(action), parent) {
        setFont(Fonts::ui(16, QFont::DemiBold));
        setMaximumWidth(380);
        setFixedHeight(50);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // The button takes ownership of the effect when it is set.
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(Palette::srgb(0.4, 0.5, 1.0, 0.35));
        shadow->setBlurRadius(36);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
    }
    // The column adds this button centred, and a centred item gets its hinted width instead of the
    // whole row, so this is what makes it 380 wide.
    QSize sizeHint() const override { return {380, 50}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const QPainterPath shape = continuousRoundedRect(box, 12);
        painter.fillPath(shape, accent(box));
        painter.strokePath(continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5),
                           QPen(Palette::white(0.25), 1));
        // Title, gap and chevron are centred as one group. In a 380-wide button a title measuring
        // 60 starts at (380 - 60 - 8 - 13) / 2 = 149.5, and the chevron runs from 217.5 to 230.5,
        // leaving 149.5 on the right as well.
        const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
        const qreal chevron = 13, spacing = 8;
        const qreal left = (box.width() - textWidth - spacing - chevron) / 2;
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(left, 0, textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
        Symbols::draw(painter,
                      QRectF(left + textWidth + spacing, (box.height() - chevron) / 2, chevron, chevron),
                      QStringLiteral("chevron.right"), chevron, Qt::white);
    }
};

// OnboardingWidgets.h declares a pevrix::TextButton too. The unnamed namespace keeps this one
// local, but including that header here would make the name ambiguous in the constructor below.
class TextButton : public PlainButton {
public:
    TextButton(const QString &title, std::function<void()> action, QWidget *parent)
        : PlainButton(std::move(action), parent) {
        setText(title);
        setFont(Fonts::ui(13));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // int() cuts the fraction off, and the 2 more than makes up for it: a title measuring 41.7
        // gives 43.
        return {int(QFontMetricsF(font()).horizontalAdvance(text())) + 2,
                int(QFontMetricsF(font()).height()) + 2};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Palette::white(0.45));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }
};

} // namespace

// Depends on its arguments alone, so the wording can be checked without a window. While a sign-in
// is pending the account's message is left out and error stays empty; signedIn and email play no
// part in either case.
SignInView::Texts SignInView::texts(const SignInState &state, const QString &host) {
    Texts t;
    if (state.signingIn) {
        t.title = QStringLiteral("Finish in your browser");
        t.subtitle =
            QStringLiteral("Waiting for ") + host + QString::fromUtf8("… Come back here when you're done.");
        t.button = QStringLiteral("Open browser again");
        t.cancel = true;
    } else {
        t.title = QStringLiteral("Sign in to Pevrix");
        t.subtitle = QStringLiteral("We'll open your browser to finish signing in.");
        t.button = QStringLiteral("Sign in");
        t.error = state.message;
    }
    return t;
}

QString SignInView::footer(const QString &terms, const QString &privacy) {
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:#bfbfbf;\">%2</a>");
    // Both values go into one arg call, which fills the template in a single pass. With chained
    // calls, a percent escape such as %2F in an address would be taken for the second placeholder.
    // The HTML escaping keeps a quote in an address from ending the href early.
    return QStringLiteral("By signing up, you agree to our ") +
           link.arg(terms.toHtmlEscaped(), QStringLiteral("Terms of Service")) + QStringLiteral(" and ") +
           link.arg(privacy.toHtmlEscaped(), QStringLiteral("Privacy Policy")) + QStringLiteral(".");
}

SignInView::SignInView(Account &account, PevrixAPI &api, UrlOpener &opener, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_api(api) {
    setMinimumSize(minimumWidth, minimumHeight);
    // Lets the view itself hold the focus, which it needs to get Return in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 28);
    column->setSpacing(0);
    // This stretch and the equal one below Cancel share the spare height, so the group stays
    // centred in the space above the footer and the footer stays at the bottom.
    column->addStretch(1);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->addStretch(1);
    auto *mark = new AppMark(this);
    mark->setFixedSize(30, 30);
    brand->addWidget(mark);
    brand->addWidget(plainLabel(QStringLiteral("Pevrix"), Fonts::ui(26, QFont::DemiBold), Qt::white, this));
    brand->addStretch(1);
    column->addLayout(brand);
    column->addSpacing(28);

    QFont titleFont = Fonts::ui(40, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    m_title = plainLabel(QString(), titleFont, Qt::white, this);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    column->addSpacing(12);
    m_subtitle = plainLabel(QString(), Fonts::ui(16), Palette::white(0.6), this);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    column->addSpacing(40);

    m_primary = new PrimaryButton([this] { m_account.beginSignIn(); }, this);
    column->addWidget(m_primary, 0, Qt::AlignHCenter);
    m_error = plainLabel(QString(), Fonts::ui(13), Palette::srgb(1, 0.6, 0.6), this);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    // The gap lies inside the label's own margins, so it disappears along with the label when sync
    // hides it.
    m_error->setContentsMargins(0, 16, 0, 0);
    column->addWidget(m_error);
    m_cancel = new TextButton(
        QStringLiteral("Cancel"), [this] { m_account.cancelSignIn(); }, this);
    auto *cancelBox = new QVBoxLayout;
    cancelBox->setContentsMargins(0, 16, 0, 0);
    cancelBox->addWidget(m_cancel, 0, Qt::AlignHCenter);
    column->addLayout(cancelBox);
    column->addStretch(1);

    m_footer = new QLabel(this);
    m_footer->setTextFormat(Qt::RichText);
    m_footer->setFont(Fonts::ui(13));
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setWordWrap(true);
    // The label must not open links itself: it emits linkActivated instead, so that the handler
    // below learns whether the opening worked.
    m_footer->setOpenExternalLinks(false);
    m_footer->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    {
        QPalette p = m_footer->palette();
        p.setColor(QPalette::WindowText, Palette::white(0.45));
        m_footer->setPalette(p);
    }
    // The view doesn't store the opener; the handler keeps this pointer, so the opener must
    // outlive the view.
    UrlOpener *open = &opener;
    connect(m_footer, &QLabel::linkActivated, this, [this, open](const QString &link) {
        // A link that opens clears the problem left by an earlier one.
        m_linkProblem = open->open(QUrl(link)) ? QString() : UrlOpener::notOpened(QUrl(link));
        sync();
    });
    column->addWidget(m_footer);

    connect(&account, &Account::changed, this, &SignInView::sync);
    connect(&account, &Account::signingInChanged, this, &SignInView::sync);
    connect(&account, &Account::messageChanged, this, &SignInView::sync);
    connect(&account, &Account::isSignedInChanged, this, &SignInView::sync);
    // Has to come after the widgets are made, as sync writes to them through their pointers. It
    // also gives the labels, created empty, their first texts.
    sync();
}

void SignInView::sync() {
    const Texts t =
        texts({m_account.isSignedIn(), m_account.signingIn(), m_account.message(), m_account.email()},
              m_api.base().host());
    m_title->setText(t.title);
    m_subtitle->setText(t.subtitle);
    m_primary->setText(t.button);
    m_primary->update();
    // The account's error comes first; a link problem shows only when there is none. As texts
    // gives no error during a pending sign-in, a link problem can show then too.
    const QString error = t.error.isEmpty() ? m_linkProblem : t.error;
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_cancel->setVisible(t.cancel);
    // Read each time: "apiBase" may have changed the address since.
    m_footer->setText(footer(m_api.url(QStringLiteral("terms")).toString(),
                             m_api.url(QStringLiteral("privacy")).toString()));
}

void SignInView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Palette::srgb(0.04, 0.045, 0.055));
    // The glow sits 60 below the middle: at 850 × 705 its centre is (425, 412.5). It keeps full
    // strength for the first 10 of its 360 radius and then fades to nothing; beyond the radius the
    // last, transparent colour goes on, so filling the whole window is harmless.
    const QPointF centre = QRectF(rect()).center() + QPointF(0, 60);
    QRadialGradient glow(centre, 360);
    glow.setColorAt(10.0 / 360, Palette::srgb(0.36, 0.45, 1.0, 0.16));
    glow.setColorAt(1, Palette::srgb(0.36, 0.45, 1.0, 0));
    painter.fillRect(rect(), glow);
}

void SignInView::keyPressEvent(QKeyEvent *event) {
    // Key_Enter is the keypad's key. During a pending sign-in this does the same as the "Open
    // browser again" button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_account.beginSignIn();
        return;
    }
    // Other keys go to the base class, which ignores those it has no use for so that they reach
    // the parent.
    QWidget::keyPressEvent(event);
}

} // namespace pevrix
