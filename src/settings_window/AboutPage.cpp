/*
 * Holds the release notes as a fixed list in code and shows them as a column of cards. The page
 * constructor walks entries() once and makes one ReleaseCard per entry in list order, so a new
 * release needs a new entry and no layout work. Each card builds its texts as child widgets in its
 * constructor and paints its own background and icon tile beneath them. The content doesn't change
 * after construction; a repaint only looks up where the layout has put the tile.
 */
#include "AboutPage.h"

#include "Labels.h"
#include "SettingsStyle.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace pevrix {

// The list is a function-local static, built on the first call and kept until the program ends, so
// the returned reference stays valid and later calls build nothing.
const QList<AboutPage::Entry> &AboutPage::entries() {
    // Values fill Entry by position: title, version, date, subtitle, then the bullets. The first
    // four are all QString, so swapping two of them still compiles and just shows text in the
    // wrong place. Neighbouring literals with no comma between them join into one string, which is
    // how long bullets span several lines; losing the comma between two bullets would merge them.
    // Text with arrows, ellipses or check marks goes through QString::fromUtf8, so the source must
    // stay saved as UTF-8.
    static const QList<Entry> list{
        {"Screenshot area",
         "v1.3.3",
         "December 5, 2026",
         "Send only the part of the screen that matters.",
         {QString::fromUtf8(
              "Settings → General → Answers → Screenshot area: Whole screen, Front window, or Selected "
              "area."),
          QString::fromUtf8(
              "Selected area: drag a box once and Pevrix remembers it. Change it any time with Select "
              "area… or the logo menu.")}},
        {"Screenshot preview",
         "v1.3.2",
         "December 5, 2026",
         "See exactly what the AI saw.",
         {"A View button sits next to each question that had a screenshot; click it to see the screenshot "
          "full size "
          "(Esc or click closes).",
          "Kept in memory only: it's gone after New Chat and never saved to History."}},
        {"Accurate answers",
         "v1.3.0",
         "December 5, 2026",
         "Screen questions get more careful answers.",
         {"Thinks before answering screen questions (medium effort).",
          "Reads the text on your screen on this computer, so questions, options and numbers aren't misread.",
          QString::fromUtf8(
              "Double-checks multiple choice in a second pass: ✓ Double-checked, or ⚠️ Low confidence "
              "when the checks disagree."),
          QString::fromUtf8(
              "Turn it off in Settings → General → Answers → Accurate answers. Live conversations stay "
              "fast.")}},
        {"Cleaner answers",
         "v1.2.6",
         "December 5, 2026",
         "Every answer looks the same.",
         {"Multiple choice shows the option text first, then its letter or position, e.g. Globalization (E).",
          "Several questions on screen are answered in order, separated by a line.",
          "Question, Answer and Why always sit on their own lines."}},
        {"Sign-in first",
         "v1.2.5",
         "December 5, 2026",
         "Signed out means signed out.",
         {"Logging out or an expired session closes Settings and the overlay and shows sign-in.",
          "Settings, the overlay and shortcuts open only after you sign in."}},
        {"One-click updates",
         "v1.2.4",
         "December 5, 2026",
         "Updating Pevrix no longer needs a download and drag.",
         {"Click Update and restart: Pevrix downloads the new version, checks it, replaces itself and "
          "reopens.",
          "Settings shows the version you actually have installed."}},
        {"Sharper answers",
         "v1.2.3",
         "December 5, 2026",
         "Answers stick to the question.",
         {"Screen answers focus on the main question and ignore menus, buttons, banners and warnings.",
          "Questions written on screen get an Answer (what to pick or type); spoken questions get Say this.",
          "Each screen check starts fresh, so old answers don't leak into new ones."}},
        {"Easier to read",
         "v1.2.2",
         "December 5, 2026",
         "The overlay fits your screen and answers are easier to read.",
         {"The overlay never goes past the top or bottom of the screen, so the input bar and toolbar always "
          "show.",
          "More compact answer area that scrolls.",
          "Answers sit on a darker background, separate from the bars."}},
        {"Chats saved to History",
         "v1.2.1",
         "December 5, 2026",
         "Questions you ask about your screen are kept so you can find them later.",
         {"Every screen question and answer is saved to History on this computer, titled by your first "
          "question.",
          "Delete any chat or session from History.",
          QString::fromUtf8("Turn it off in Settings → General → Save chats to History.")}},
        {"Account, security and audio",
         "v1.2.0",
         "December 5, 2026",
         "Manage your account and microphone from Settings.",
         {"Account: change your name, see your email and connected Google account.",
          "Security: see every signed-in device and sign any of them out, or delete your account.",
          "Audio: pick a microphone and test it with a live level meter.",
          "Reset onboarding, log out and quit from the bottom of General."}},
        {"New look, onboarding and settings",
         "v1.1.0",
         "December 4, 2026",
         "Pevrix gets a guided setup and a full settings window.",
         {"Step-by-step setup for your API key, permissions and shortcuts.",
          "History lives inside the overlay: search sessions, see upcoming meetings, ask AI about past "
          "meetings.",
          "Modes: tailor answers with instructions and reference files.",
          "Calendar: upcoming meetings, reminders one minute before, sessions named after the meeting.",
          "Move the overlay and scroll answers with the keyboard; every shortcut can be changed."}},
        {"Listening and meeting notes",
         "v1.0.0",
         "December 4, 2026",
         "Pevrix listens to both sides of a call and writes your notes.",
         {"Live transcript of your microphone and system audio.",
          "Quick actions: answer their question, what to say, follow-ups, recap.",
          "Notes with key takeaways, decisions and action items when a session ends."}},
    };
    return list;
}

namespace {

// One release, with the icon tile on the left and the text column on the right. Child labels carry
// the text while paintEvent() draws the background and the icon, and m_tile is the link between
// the two.
class ReleaseCard : public QWidget {
public:
    // The entry is read only while the labels are filled; the card keeps no reference to it.
    ReleaseCard(const AboutPage::Entry &entry, QWidget *parent)
        : QWidget(parent) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(18);
        // An empty widget that only reserves 46 by 46 pixels in the layout. Aligning it to the top
        // keeps it beside the heading however tall the text column grows.
        auto *tile = new QWidget(this);
        tile->setFixedSize(46, 46);
        row->addWidget(tile, 0, Qt::AlignTop);
        m_tile = tile;
        // Created without a parent, as are the heading and bullet layouts; each gets its owner
        // when addLayout() puts it into the layout around it.
        auto *column = new QVBoxLayout;
        column->setSpacing(8);
        auto *heading = new QHBoxLayout;
        heading->setSpacing(10);
        heading->addWidget(plainLabel(entry.title, Fonts::ui(16, QFont::DemiBold), Qt::white, this));
        heading->addWidget(plainLabel(entry.version + QString::fromUtf8(" · ") + entry.date, Fonts::ui(14),
                                      SettingsStyle::secondary(), this));
        // The stretch takes the spare width, so the title and version stay together at the left.
        heading->addStretch(1);
        column->addLayout(heading);
        QLabel *subtitle = plainLabel(entry.subtitle, Fonts::ui(14), SettingsStyle::secondary(), this);
        // Without wrapping, the label's minimum width would be the whole sentence and could force
        // the page wider.
        subtitle->setWordWrap(true);
        column->addWidget(subtitle);
        // Comes on top of the column's own spacing of 8, so the first bullet sits 12 pixels below
        // the subtitle while later bullets are 8 apart.
        column->addSpacing(4);
        for (const QString &bullet : entry.bullets) {
            // The dot and its text are separate labels in one row, so wrapped lines align under
            // the text and not under the dot. The dot is aligned to the top to stay level with the
            // first line.
            auto *line = new QHBoxLayout;
            line->setSpacing(10);
            line->addWidget(plainLabel(QString::fromUtf8("•"), Fonts::ui(14), Palette::white(0.8), this), 0,
                            Qt::AlignTop);
            QLabel *text = plainLabel(bullet, Fonts::ui(14), Palette::white(0.8), this);
            text->setWordWrap(true);
            line->addWidget(text, 1);
            column->addLayout(line);
        }
        // The stretch gives the column all the width the tile leaves: in a card 600 wide, 600 less
        // the margins of 20 and 20, the tile's 46 and the spacing of 18 makes 496.
        row->addLayout(column, 1);
    }

protected:
    // Order matters, as each step covers the one before: card background, tile background, then
    // the icon. The child labels are painted afterwards, on top.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 18), SettingsStyle::card());
        // A child's geometry is in its parent's coordinates, so it can be used here unchanged.
        // Reading it at paint time follows the layout after a resize.
        const QRectF tile(m_tile->geometry());
        painter.fillPath(continuousRoundedRect(tile, 12), Palette::white(0.06));
        Symbols::draw(painter, tile, QStringLiteral("doc.text"), 20, SettingsStyle::secondary());
    }

private:
    QWidget *m_tile;
};

} // namespace

AboutPage::AboutPage(QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(18);
    for (const Entry &entry : entries())
        column->addWidget(new ReleaseCard(entry, this));
}

} // namespace pevrix
