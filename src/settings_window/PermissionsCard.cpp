/*
 * Turns three access flags into row texts, and builds the row widgets once; later syncs change
 * only subtitles and visibility. The static rows() supplies both the first layout and each
 * refresh, so its order ties together the constructor's actions, the stored widgets and the
 * calendar row's index. A change reported by the system access object, or a click on the calendar
 * button, leads back to sync(). The foot row is independent of the card and hands its links'
 * clicks to the model, the account and the application.
 */
#include "PermissionsCard.h"

#include "Labels.h"
#include "RowDivider.h"
#include "Separator.h"
#include "SettingRow.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "StatusLabel.h"
#include "capture/CalendarService.h"
#include "capture/SystemAccess.h"
#include "service/Account.h"
#include "viewkit/Fonts.h"
#include "viewkit/Symbols.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace pevrix {

// The order is part of the contract: the constructor's actions and kCalendarRow index into this
// list. The screen row's button text is empty even when access is lacking, so that row never gets
// a button.
QList<PermissionsCard::Row> PermissionsCard::rows(bool screen, bool microphone, bool calendar) {
    return {
        {QStringLiteral("display"), QStringLiteral("Screen & System Audio Recording"),
         screen ? QStringLiteral("Answer questions about your screen and hear the other side of calls.")
                : QStringLiteral("Screenshots and global shortcuts need an X11 session."),
         screen, QString()},
        {QStringLiteral("mic"), QStringLiteral("Microphone"),
         microphone ? QStringLiteral("Transcribe what you say.")
                    : QStringLiteral("No microphone found on the sound server."),
         microphone, microphone ? QString() : QStringLiteral("Check again")},
        {QStringLiteral("calendar"), QStringLiteral("Calendar"),
         calendar ? QStringLiteral("Show upcoming meetings and name sessions.")
                  : QStringLiteral("Add .ics files to the calendars folder."),
         calendar, calendar ? QString() : QStringLiteral("Open folder")},
    };
}

PermissionsCard::PermissionsCard(SettingsModel &s, QWidget *parent)
    : Card(parent)
    , m_s(s) {
    // In the order of rows(). The first entry is empty because the screen row has no button to run
    // it.
    const QList<std::function<void()>> actions{
        {},
        [this] { m_s.services().access.probe(); },
        [this] {
            // Kept as a member because sync() rebuilds its texts from the flags each time. While
            // this text isn't empty it replaces the calendar row's subtitle; an empty result from
            // a later click brings the normal one back.
            m_calendarProblem = m_s.services().calendar.connect();
            m_s.bumpTick();
            // Called directly so that a new problem text shows even if no access flag changed.
            sync();
        },
    };
    // Button texts exist only for access that is lacking, so asking with all flags false yields
    // every button a later state can need. The sync() at the end then hides those that don't
    // apply.
    const QList<Row> initial = rows(false, false, false);
    for (int i = 0; i < initial.size(); ++i) {
        if (i > 0) add(new RowDivider);
        auto *trailing = new QWidget;
        auto *box = new QHBoxLayout(trailing);
        box->setContentsMargins(0, 0, 0, 0);
        auto *allowed = new StatusLabel(QStringLiteral("Allowed"), trailing);
        // Stays null for a row without button text, and is stored that way in m_rows.
        SoftButton *button = nullptr;
        box->addWidget(allowed);
        if (!initial[i].button.isEmpty()) {
            button = new SoftButton(initial[i].button, false, actions[i], trailing);
            box->addWidget(button);
        }
        auto *row = new SettingRow(initial[i].icon, initial[i].title, initial[i].subtitle, false, trailing);
        add(row);
        m_rows.append({row, allowed, button});
    }
    connect(&s.services().access, &SystemAccess::changed, this, &PermissionsCard::sync);
    sync();
}

void PermissionsCard::sync() {
    const SystemAccess &access = m_s.services().access;
    const QList<Row> now = rows(access.screen(), access.microphone(), access.calendar());
    for (int i = 0; i < now.size(); ++i) {
        const bool failed = i == kCalendarRow && !m_calendarProblem.isEmpty();
        m_rows[i].row->setSubtitle(failed ? m_calendarProblem : now[i].subtitle);
        m_rows[i].allowed->setVisible(now[i].allowed);
        // Where a button exists, it and the "Allowed" label take turns: exactly one of them is set
        // visible. The screen row without access shows neither.
        if (m_rows[i].button) m_rows[i].button->setVisible(!now[i].allowed);
    }
}

namespace {

// A link-style action: a symbol and a title in the secondary colour.
class LinkButton : public PlainButton {
public:
    LinkButton(const QString &icon, const QString &title, std::function<void()> action, QWidget *parent)
        : PlainButton(std::move(action), parent)
        , m_icon(icon) {
        setText(title);
        setFont(Fonts::ui(14));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // 14 for the symbol, 7 for the gap and the text's width, rounded up at the end: a text
        // 40.3 wide gives 62. paintEvent starts the text at 21, the same 14 + 7, so the two must
        // change together.
        return {int(std::ceil(14 + 7 + QFontMetricsF(font()).horizontalAdvance(text()))), 24};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The top offset of 5 centres the 14-high symbol in the height of 24.
        Symbols::draw(painter, QRectF(0, 5, 14, 14), m_icon, 14, SettingsStyle::secondary());
        painter.setFont(font());
        painter.setPen(SettingsStyle::secondary());
        painter.drawText(QRectF(21, 0, width() - 21, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString m_icon;
};

} // namespace

AccountAppRow::AccountAppRow(SettingsModel &s, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 26, 0, 0);
    column->setSpacing(16);
    column->addWidget(separatorLine(Qt::Horizontal, this));
    auto *row = new QHBoxLayout;
    row->setSpacing(22);
    row->addWidget(plainLabel(QStringLiteral("Account and app"), Fonts::ui(14, QFont::Medium),
                              SettingsStyle::secondary(), this));
    row->addStretch(1);
    // The links' actions keep this pointer, so the model must outlive the row.
    SettingsModel *model = &s;
    row->addWidget(new LinkButton(
        QStringLiteral("arrow.counterclockwise"), QStringLiteral("Reset onboarding"),
        [model] {
            // The callback is optional: with none set, a click does nothing.
            if (model->onResetOnboarding) model->onResetOnboarding();
        },
        this));
    row->addWidget(new LinkButton(
        QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("Log out"),
        [model] { model->services().account.signOut(); }, this));
    row->addWidget(new LinkButton(
        QStringLiteral("power"), QStringLiteral("Quit"), [] { QCoreApplication::quit(); }, this));
    column->addLayout(row);
}

} // namespace pevrix
