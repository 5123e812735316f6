/*
 * Builds a fixed list of 1600 by 900 images, each paired with the text drawn on it, so that a
 * reading of the pixels can be compared with what is really there. Small factory functions make
 * styled widgets, desktop() paints them into window frames through drawWindow(), and
 * screenCorpus() collects the results. The expected text and the words known to be unreadable sit
 * in two separate tables, joined to the images by screen name. The small screens are painted
 * directly and carry their own text. Widgets, fonts and the shared style need a live QApplication
 * before the first call.
 */
#pragma once

// Screens to read text from, as a user's desktop shows them: real Qt widgets (a terminal-like
// monospace view, a document, a dialog) in simple window frames on a plain desktop, light and
// dark, text of 12 to 20 pixels. Rendered offscreen, so every run and machine gets the same
// pixels: the text-recognition tests and TextRecognitionBench read the same corpus.

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

namespace pevrix::test {

// Words on a screen that no reading gets (the engine's own command neither), and why.
struct Unreadable {
    // One string can hold several words separated by spaces, and they need not stand together on
    // the screen: "c81e5aa 5c4d2f8" names words from two different terminal lines.
    QString words;
    QString why;
};

// Filled by position with braces, so the order of the fields matters: screenCorpus() gives the
// first two or three and fills in the rest by name, while smallScreens() gives the first four. A
// new field belongs at the end, with a default.
struct CorpusScreen {
    QString name;
    QImage image;
    // Written with single spaces even where the screen shows a wider gap: the terminal draws
    // "budget.csv  notes.md" with two spaces and the entry has one. An entry may also be just part
    // of a drawn line, as "whoami" is of "$ whoami".
    QStringList known = {}; // lines a reading must hold, each whole and in this order
    // The text the screen was drawn from, in pieces whose lines are read in this order (a window,
    // or a column of one); pieces side by side interleave in a reading.
    QStringList truth = {};
    // Stays empty for a screen whose name has no entry in corpusUnreadable(), and for the small
    // screens.
    QList<Unreadable> unreadable = {};
};

namespace corpus {

// Eighteen lines, drawn in four screens and used again as their expected text, so an edit here
// changes image and truth together. The entries of corpusUnreadable() quote words from it by hand
// ("17", "ls -l", two commit ids) and must be changed along with it. Keep the text ASCII, because
// plain() decodes it as Latin-1, one character per byte.
inline const char *const kTerminal = "$ git log --oneline --max-count 6\n"
                                     "4f2a9c1 Read the budget review before the meeting\n"
                                     "9b07d3e Keep the quarterly numbers in one table\n"
                                     "c81e5aa Move the release notes into the shared folder\n"
                                     "07d6f42 Answer the three open questions from Monday\n"
                                     "e3a1b90 Check the storage plan with the server team\n"
                                     "5c4d2f8 Start the summary of customer feedback\n"
                                     "$ ls -l reports\n"
                                     "total 48\n"
                                     "-rw-r--r-- 1 anna staff 10240 Mar 12 09:41 budget.csv\n"
                                     "-rw-r--r-- 1 anna staff 20480 Mar 12 10:05 growth-plan.txt\n"
                                     "-rw-r--r-- 1 anna staff 4096 Mar 13 16:22 questions.md\n"
                                     "$ grep -c revenue reports/budget.csv\n"
                                     "17\n"
                                     "$ make test\n"
                                     "Running twelve suites with seventy checks in total\n"
                                     "All checks passed in four seconds\n"
                                     "$ ";

// The expected text is derived from this markup by plainOf(), so an edit needs no second copy.
// What matters is that the rendered text still fits the frames it is placed in, the tightest being
// the 690 by 520 one at 14 pixels.
inline const char *const kDocument =
    "<h2>Quarterly review notes</h2>"
    "<p>Revenue grew by seven percent over the quarter, mostly from the new customers who joined "
    "after the spring release. The support team answered more requests than ever before, and the "
    "average waiting time fell below two hours for the first time.</p>"
    "<p>Three questions remain open. Who owns the storage plan once the server moves? Should the "
    "mobile version ship before the summer holidays? How much of the travel budget is left for the "
    "autumn conferences?</p>"
    "<p>Next steps: Maria drafts the storage plan by Friday, the design team reviews the new layout "
    "on Tuesday, and everyone sends their travel requests before the end of the month.</p>";

// The widget decodes these bytes as Latin-1, while corpusTruth() hands them to QString's ordinary
// constructor, which reads UTF-8. The two agree as long as the text is ASCII; an accented letter
// would make the picture and its truth differ. The same holds for kShortLines and kCode.
inline const char *const kNotes = "Monday planning meeting\n"
                                  "Agenda: hiring, the launch date and the office move\n"
                                  "Decision: the launch moves to the second week of June\n"
                                  "Action: Peter books the larger room for the workshop\n"
                                  "Action: send the survey results to the whole team\n"
                                  "Open: which printer stays in the old office";

// The window colour serves as page, field and button background at once (see style()), so fields
// and buttons stand out from the page by their outlines and shading and not by a colour of their
// own. The title colour also forms the thin border around a window.
struct Theme {
    QColor desktop, window, text, title, titleText;
};
inline const Theme kLight{QColor(58, 110, 165), QColor(250, 250, 250), QColor(20, 20, 20),
                          QColor(222, 222, 226), QColor(30, 30, 30)};
inline const Theme kDark{QColor(28, 30, 36), QColor(24, 24, 28), QColor(218, 218, 218), QColor(52, 54, 60),
                         QColor(230, 230, 230)};

// The size is in pixels and not points, so it does not depend on the resolution of the screen or
// image. Qt substitutes another family without an error when the named one is not installed, which
// changes glyphs and line breaks, so the same pixels need the same fonts to be present.
inline QFont font(const QString &family, int pixels) {
    QFont f(family);
    f.setPixelSize(pixels);
    return f;
}

// Gives a widget its colours and font. Palette and font pass down to child widgets that set none
// themselves, which is why dialog() and the other pages style the page alone and leave their
// labels, fields and buttons as created.
inline void style(QWidget &w, const Theme &theme, const QFont &f) {
    // One style for every screen, owned by the application (a widget does not own its style).
    static QStyle *fusion = [] {
        QStyle *s = QStyleFactory::create("Fusion");
        // qApp must already exist here: the style is created on the first call and kept for the
        // rest of the process, and the application deletes it as its parent.
        s->setParent(qApp);
        return s;
    }();
    w.setStyle(fusion);
    QPalette p = w.palette();
    // Without a colour group, setColor() sets the active, inactive and disabled colours alike. A
    // widget rendered here need not be the active window, so its text and background must not
    // depend on that state.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, theme.window);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, theme.text);
    w.setPalette(p);
    w.setFont(f);
    w.setAutoFillBackground(true);
}

// Serves the terminal screens as well as the code ones. The view wraps at its width by default, so
// a line too long for the frame would continue on the next row of the picture while its truth
// keeps it in one piece.
inline std::unique_ptr<QWidget> plain(const Theme &theme, int pixels, const char *text) {
    auto view = std::make_unique<QPlainTextEdit>();
    style(*view, theme, font("DejaVu Sans Mono", pixels));
    view->setFrameStyle(QFrame::NoFrame);
    // A scroll bar would add strokes that are in no expected text and would narrow the lines. With
    // it off, text that does not fit is cut off without a sign, so the frame must be tall enough:
    // a frame of 420 leaves 420 - 28 - 1 = 391 pixels for the 18 lines of kTerminal, about 21
    // pixels a line, enough for 13-pixel text.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setPlainText(QString::fromLatin1(text));
    return view;
}

// Renders markup in a wrapped text view. The string is decoded as Latin-1 just as plainOf() does
// it, so the page and the truth taken from it hold the same characters.
inline std::unique_ptr<QWidget> richText(const Theme &theme, const QString &family, int pixels,
                                         const char *html) {
    auto view = std::make_unique<QTextEdit>();
    style(*view, theme, font(family, pixels));
    view->setFrameStyle(QFrame::NoFrame);
    // A bar on the right would also take width from the page and move the line breaks. As in
    // plain(), whatever passes the bottom edge is lost from the picture but not from the truth.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document lays out its text from its own default font, so it is given the same family and
    // size as the widget.
    view->document()->setDefaultFont(font(family, pixels));
    view->document()->setDocumentMargin(16);
    view->setHtml(QString::fromLatin1(html));
    return view;
}

inline std::unique_ptr<QWidget> terminal(const Theme &theme, int pixels) {
    return plain(theme, pixels, kTerminal);
}

inline std::unique_ptr<QWidget> document(const Theme &theme, const QString &family, int pixels) {
    return richText(theme, family, pixels, kDocument);
}

// A label without word wrap: each newline of the text starts a new row, and a row wider than the
// window would be cut at the right edge. It is used both as a window of its own and as the editor
// area above a status bar.
inline std::unique_ptr<QWidget> notes(const Theme &theme, int pixels) {
    auto view = std::make_unique<QLabel>(QString::fromLatin1(kNotes));
    style(*view, theme, font("Inter", pixels));
    // A label centres its text vertically by default; AlignTop makes the notes start under the
    // title bar, however tall the frame is.
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setMargin(14);
    return view;
}

// The wording here is repeated by hand in kDialogText, in reading order. A change to a label, a
// field or the order of the buttons has to be made in both places.
inline std::unique_ptr<QWidget> dialog(const Theme &theme, int pixels) {
    auto page = std::make_unique<QWidget>();
    style(*page, theme, font("DejaVu Sans", pixels));
    // A layout built on the page hands every widget added to it to the page as a child. The plain
    // new calls below therefore need no delete: destroying the returned page destroys them all.
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(18, 16, 18, 16);
    auto *intro = new QLabel("Choose where the exported report is saved and who receives a copy "
                             "when the export has finished.");
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Has no parent until addLayout() below attaches it to the page's layout; at that point its
    // labels and fields become children of the page too.
    auto *form = new QFormLayout;
    form->addRow("File name:", new QLineEdit("quarterly-review-march.pdf"));
    form->addRow("Folder:", new QLineEdit("/home/anna/Documents/Reports"));
    form->addRow("Send to:", new QLineEdit("finance team, board members"));
    layout->addLayout(form);
    layout->addWidget(new QCheckBox("Include the summary page"));
    layout->addWidget(new QCheckBox("Open the folder when done"));
    // Takes up the spare height, so the buttons stay at the bottom edge whatever the size of the
    // frame. The stretch in the button row does the same sideways and pushes both buttons to the
    // right.
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton("Cancel"));
    buttons->addWidget(new QPushButton("Export report"));
    layout->addLayout(buttons);
    return page;
}

// The case here is a short centred line with much empty space on both sides, between two
// full-width paragraphs. A reading that drops it loses the heading, so both screens drawn from
// this text list "Open risks" among their known lines.
inline const char *const kHeadingPage =
    "<p>The storage plan covers the servers in both offices and the backups that leave the building "
    "every night. It was written in March and checked again after the move.</p>"
    "<p align=\"center\"><b>Open risks</b></p>"
    "<p>Two disks in the old office are close to full, and the backup of the mail server takes longer "
    "than the night allows. Both are on the list for the next review.</p>";

// Lines start at three different left edges, two of them 48 and 96 pixels further in. The known
// lines name the first, at the margin, and the one indented furthest.
inline const char *const kIndented =
    "<p>Steps for the new laptop:</p>"
    "<p style=\"margin-left:48px\">Sign in with the account from the welcome letter.</p>"
    "<p style=\"margin-left:48px\">Install the updates before the first meeting.</p>"
    "<p style=\"margin-left:96px\">Restart once the updates have finished.</p>"
    "<p>Ask the help desk when anything is unclear.</p>";

// Few and short lines in a window 1560 pixels wide, with single and double blank rows between
// them, so most of the picture is empty. The blank rows and the double space in the file listing
// also stand in the truth, which is this same string.
inline const char *const kShortLines = "$ cd reports\n"
                                       "$ ls\n"
                                       "budget.csv  notes.md\n"
                                       "\n"
                                       "\n"
                                       "$ date\n"
                                       "Thu Mar 14 09:12\n"
                                       "\n"
                                       "$ whoami\n"
                                       "anna\n"
                                       "$ df -h /home\n"
                                       "/dev/sda3 412G 188G 46%\n"
                                       "\n"
                                       "$ echo done\n"
                                       "done\n"
                                       "$ ";

// The leading spaces and the blank row are part of the expected text too, since corpusTruth()
// passes this string on whole. Closing braces alone on a line and the && are listed as unreadable
// in corpusUnreadable().
inline const char *const kCode = "int total(const Order &order) {\n"
                                 "    int sum = 0;\n"
                                 "    for (const Item &item : order.items) {\n"
                                 "        if (item.cancelled)\n"
                                 "            continue;\n"
                                 "        sum += item.price * item.count;\n"
                                 "    }\n"
                                 "    return sum + order.shipping;\n"
                                 "}\n"
                                 "\n"
                                 "bool isLate(const Order &order, Date today) {\n"
                                 "    return order.due < today && !order.sent;\n"
                                 "}";

// Names stand at the left edge and numbers at the right of their cells, so a row is a few short
// words with wide gaps between them. The numbers run from one digit ("9") to ten characters
// ("1057343.90"). plainOf() puts out each cell on a line of its own, so the truth is a list of
// cells and not of rows.
inline const char *const kTable = "<p><b>Sales by region</b></p>"
                                  "<table cellpadding=\"4\" cellspacing=\"0\" width=\"100%\">"
                                  "<tr><td>Region</td><td align=\"right\">Orders</td>"
                                  "<td align=\"right\">Revenue</td></tr>"
                                  "<tr><td>North</td><td align=\"right\">1204</td>"
                                  "<td align=\"right\">84310.50</td></tr>"
                                  "<tr><td>South</td><td align=\"right\">87</td>"
                                  "<td align=\"right\">6120.00</td></tr>"
                                  "<tr><td>East</td><td align=\"right\">15330</td>"
                                  "<td align=\"right\">902477.25</td></tr>"
                                  "<tr><td>West</td><td align=\"right\">642</td>"
                                  "<td align=\"right\">41005.75</td></tr>"
                                  "<tr><td>Central</td><td align=\"right\">310</td>"
                                  "<td align=\"right\">22918.40</td></tr>"
                                  "<tr><td>Online</td><td align=\"right\">9</td>"
                                  "<td align=\"right\">512.00</td></tr>"
                                  "<tr><td>Total</td><td align=\"right\">17586</td>"
                                  "<td align=\"right\">1057343.90</td></tr>"
                                  "</table>";

// Two columns of wrapped text side by side.
inline std::unique_ptr<QWidget> twoColumns(const Theme &theme, int pixels) {
    auto page = std::make_unique<QWidget>();
    style(*page, theme, font("DejaVu Serif", pixels));
    auto *layout = new QHBoxLayout(page.get());
    layout->setContentsMargins(20, 16, 20, 16);
    // The gutter has to be clearly wider than the space between words, or the rows of both columns
    // would look like single long lines. In the 1300-pixel frame, 1298 - 40 - 48 = 1210 pixels
    // remain, about 605 for each column.
    layout->setSpacing(48);
    // Both texts are repeated in corpusTruth() as two separate pieces, because a reading may
    // interleave rows that lie side by side. Change them in both places.
    for (const char *text :
         {"The workshop starts at nine in the large room. Bring the printed agenda and the notes from "
          "the last meeting, and arrive early enough to find a seat near the screen.",
          "Lunch is served at noon in the kitchen. The afternoon session covers the budget, the new "
          "office and the travel plans for the autumn conferences."}) {
        auto *column = new QLabel(QString::fromLatin1(text));
        column->setWordWrap(true);
        column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(column, 1);
    }
    return page;
}

// An editor with a small-font status bar along its bottom edge.
inline std::unique_ptr<QWidget> withStatusBar(const Theme &theme, std::unique_ptr<QWidget> content,
                                              const QString &status) {
    auto page = std::make_unique<QWidget>();
    // The 11 pixels reach just the status label: the content has had its own font set by its
    // factory, and a font set on a widget wins over the one inherited from its parent.
    style(*page, theme, font("DejaVu Sans", 11));
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 4);
    // The layout makes the content a child of the page, which then deletes it; release() gives up
    // the first owner so that it is not deleted twice. The stretch of 1 gives the content all
    // spare height, while the bar keeps the height of its text.
    layout->addWidget(content.release(), 1);
    auto *bar = new QLabel(status);
    bar->setContentsMargins(10, 2, 10, 2);
    layout->addWidget(bar);
    return page;
}

// A saved session's panel: a question field above the transcript and a footer of buttons.
inline std::unique_ptr<QWidget> sessionPanel(const Theme &theme, int pixels) {
    // The texts are repeated by hand in kSessionPanelText, from top to bottom, and must be changed
    // together with it.
    auto page = std::make_unique<QWidget>();
    style(*page, theme, font("DejaVu Sans", pixels));
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(16, 14, 16, 14);
    auto *question = new QLineEdit;
    // Shows because the field has no text of its own. It is drawn paler than entered text, and on
    // the dark theme so faintly that corpusUnreadable() lists it, although the truth of both
    // themes contains it.
    question->setPlaceholderText("Ask about this session");
    layout->addWidget(question);
    auto *summary = new QLabel("The team agreed to move the launch to June and to book the larger "
                               "room for the workshop. Peter sends the survey results on Friday.");
    summary->setWordWrap(true);
    layout->addWidget(summary);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton("Back"));
    // Keeps Back at the left edge and the other two buttons at the right. They still form one row,
    // so the truth has all three on one line.
    buttons->addStretch();
    buttons->addWidget(new QPushButton("Show Transcript"));
    buttons->addWidget(new QPushButton("Delete"));
    layout->addLayout(buttons);
    return page;
}

// Draws a window: a title bar with its title and the content widget below it.
inline void drawWindow(QPainter &p, const QRect &frame, const QString &title, QWidget &content,
                       const Theme &theme) {
    constexpr int kTitle = 28;
    // Fills the whole frame and not only the title bar: the content is painted one pixel in from
    // the left, right and bottom edges, and what stays visible there is the border of the window.
    p.fillRect(frame, theme.title);
    p.setPen(theme.titleText);
    p.setFont(font("DejaVu Sans", 13));
    p.drawText(QRect(frame.left(), frame.top(), frame.width(), kTitle), Qt::AlignCenter, title);
    // For the frame {260, 120, 1000, 560} this gives x 261, y 148, width 998 and height 531. The
    // content covers rows 148 to 678, and row 679, the last of the frame, remains as border.
    const QRect inside(frame.left() + 1, frame.top() + kTitle, frame.width() - 2,
                       frame.height() - kTitle - 1);
    // Lets show() below polish the widget and lay it out as for a real window without anything
    // appearing on a screen. It must be set before show().
    content.setAttribute(Qt::WA_DontShowOnScreen);
    // The size has to be set before the widget is shown and rendered, as wrapping and stretches
    // depend on it. The position does not matter, because render() is told where to paint.
    content.setGeometry(QRect(QPoint(0, 0), inside.size()));
    content.show();
    // Layout and resize work may still be waiting in the event queue after show(); running it now
    // means render() paints the final arrangement.
    QApplication::processEvents();
    content.render(&p, inside.topLeft());
    content.hide();
}

// The frame is in pixels of the desktop image and includes the title bar. The title is drawn as
// given and must match the one passed to windowText() in corpusTruth(). Owning the content makes
// this type movable but not copyable.
struct Placed {
    QRect frame;
    QString title;
    std::unique_ptr<QWidget> content;
};

// Takes the windows by value, so their widgets are destroyed once the picture is done; only the
// image lives on.
inline QImage desktop(QSize size, const Theme &theme, std::vector<Placed> windows) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(theme.desktop);
    // Set before the painter is opened, so the resolution is fixed and not left to Qt's default:
    // 3780 dots a metre times 0.0254 metres an inch is 96.01.
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    QPainter p(&image);
    // Painted in list order, so a later window would cover an earlier one where they overlap. The
    // truth lists the full text of each window, so frames on one desktop must stay apart.
    for (Placed &w : windows)
        drawWindow(p, w.frame, w.title, *w.content, theme);
    return image;
}

// A braced vector would have to copy its elements, which Placed does not allow, so each window is
// moved in one by one. The order of the arguments is kept and becomes the order of painting.
template <typename... T> std::vector<Placed> placed(T &&...windows) {
    std::vector<Placed> list;
    (list.push_back(std::move(windows)), ...);
    return list;
}

} // namespace corpus

// The text of a page of rich text as it shows, paragraph by paragraph (a table cell by cell).
inline QString plainOf(const char *html) {
    // Goes through Qt's own HTML import, as the text view does, so entities and collapsed white
    // space come out as they are shown. Line breaks made by wrapping are not in the result: a
    // paragraph stays one line however many rows it takes on the screen.
    return QTextDocumentFragment::fromHtml(QString::fromLatin1(html)).toPlainText();
}

// The title comes first because the bar lies above the content, so a window reads as one piece
// from its title down.
inline QString windowText(const QString &title, const QString &content) {
    return title + '\n' + content;
}

// Written as the dialog is read and not as it is built: a form label and its field share a line,
// and so do the two buttons. The title "Export report" is added by corpusTruth(), so these words
// occur twice in the finished text.
inline const char *const kDialogText = "Choose where the exported report is saved and who receives a copy "
                                       "when the export has finished.\n"
                                       "File name: quarterly-review-march.pdf\n"
                                       "Folder: /home/anna/Documents/Reports\n"
                                       "Send to: finance team, board members\n"
                                       "Include the summary page\n"
                                       "Open the folder when done\n"
                                       "Cancel Export report";

// The first line is the placeholder of the empty field and the last is the button row from left to
// right.
inline const char *const kSessionPanelText = "Ask about this session\n"
                                             "The team agreed to move the launch to June and to book the "
                                             "larger room for the workshop. Peter sends the survey results "
                                             "on Friday.\n"
                                             "Back Show Transcript Delete";

// What each screen of screenCorpus() was drawn from.
inline QHash<QString, QStringList> corpusTruth() {
    using namespace corpus;
    const QString terminalText = QString::fromLatin1(kTerminal);
    const QString documentText = plainOf(kDocument);
    const QString dialogText = windowText("Export report", kDialogText);
    // The keys must equal the names in screenCorpus() letter for letter. Several windows give
    // several pieces, one for each, while a status bar is appended to the piece of its window
    // because it is read after it. The two-column page is split by column, with the title put
    // before the first. Status texts have single spaces here, though they are drawn with four.
    return {
        {"terminal-dark-16", {windowText("anna@studio: ~/reports", terminalText)}},
        {"terminal-light-12", {windowText("anna@studio: ~/reports", terminalText)}},
        {"document-light-15", {windowText("Quarterly review - Notes", documentText)}},
        {"document-dark-20", {windowText("Quarterly review - Notes", documentText)}},
        {"dialog-light-13", {dialogText}},
        {"desktop-dark-several",
         {windowText("anna@studio: ~/reports", terminalText),
          windowText("Quarterly review - Notes", documentText), dialogText}},
        {"desktop-light-side-by-side",
         {windowText("Quarterly review - Notes", documentText), windowText("Planning notes", kNotes),
          windowText("anna@studio: ~/reports", terminalText)}},
        {"heading-between-paragraphs-light-14", {windowText("Storage plan", plainOf(kHeadingPage))}},
        {"heading-between-paragraphs-dark-16", {windowText("Storage plan", plainOf(kHeadingPage))}},
        {"indented-light-15", {windowText("New laptop", plainOf(kIndented))}},
        {"terminal-wide-short-lines-dark-14", {windowText("anna@studio: ~", kShortLines)}},
        {"code-light-14", {windowText("orders.cpp", kCode)}},
        {"two-columns-light-15",
         {"Workshop\nThe workshop starts at nine in the large room. Bring the printed agenda and the notes "
          "from the last meeting, and arrive early enough to find a seat near the screen.",
          "Lunch is served at noon in the kitchen. The afternoon session covers the budget, the new "
          "office and the travel plans for the autumn conferences."}},
        {"table-right-aligned-light-14", {windowText("Sales", plainOf(kTable))}},
        {"status-bar-light-11",
         {windowText("notes.md", kNotes) + "\nLine 12, Column 4 UTF-8 Spaces: 4 Saved"}},
        {"editor-dark-13", {windowText("orders.cpp - Editor", kCode) + "\nLn 6, Col 9 C++ main"}},
        {"session-panel-light-13", {windowText("Saved session", kSessionPanelText)}},
        {"session-panel-dark-13", {windowText("Saved session", kSessionPanelText)}},
    };
}

// Small things on a mostly plain screen, the common case of a question: a tooltip, a field boxed in
// tightly, a notification in a corner, a page under a dark header, buttons of white on colour.
inline QList<CorpusScreen> smallScreens() {
    using namespace corpus;
    const QSize screen(1600, 900);
    // Does for a bare screen what desktop() does before it paints windows: same format and same 96
    // dpi. Each block below paints on a fresh image of its own.
    const auto blank = [&](QColor desktop) {
        QImage image(screen, QImage::Format_RGB32);
        image.fill(desktop);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    };
    QList<CorpusScreen> list;
    {
        // A tooltip under a toolbar button of a dark editor: the rest is dark and bare.
        QImage image = blank(kDark.desktop);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect tip(700, 410, 172, 24);
        p.fillRect(tip, QColor(255, 255, 225));
        p.setPen(QColor(118, 118, 118));
        p.drawRect(tip.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.setFont(font("DejaVu Sans", 12));
        p.drawText(tip, Qt::AlignCenter, "Save the file to disk");
        // The list receives the image as it is at this point, so all painting has to come before.
        // With one text on the screen, the known line and the truth are the same.
        list.append({"tooltip-on-dark-12", image, {"Save the file to disk"}, {"Save the file to disk"}});
    }
    {
        // A question typed into a search field whose border is tight around its text.
        QImage image = blank(QColor(45, 47, 52));
        QPainter p(&image);
        p.fillRect(QRect(480, 300, 640, 120), QColor(238, 238, 238));
        p.setPen(QColor(40, 40, 40));
        p.setFont(font("DejaVu Sans", 13));
        p.drawText(QRect(500, 312, 600, 20), Qt::AlignLeft | Qt::AlignVCenter, "Search the help pages");
        const QRect field(500, 350, 420, 22);
        p.fillRect(field, Qt::white);
        p.setPen(QColor(60, 60, 60));
        // A one-pixel outline reaches one pixel beyond the width and height of its rectangle.
        // Taking one off each keeps it on the field's own edge: columns 500 to 919 and rows 350 to
        // 371 for this 420 by 22 field.
        p.drawRect(field.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.setFont(font("DejaVu Sans", 15));
        // The 15-pixel text has 20 rows between the top and bottom borders and starts four pixels
        // from the left edge, so the outline nearly touches the letters.
        p.drawText(field.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   "How can we change the delivery address?");
        // Only the question has to be found; the heading above it counts in the truth but is not a
        // known line.
        list.append({"field-tight-border-15",
                     image,
                     {"How can we change the delivery address?"},
                     {"Search the help pages\nHow can we change the delivery address?"}});
    }
    {
        // A notification bubble in the top right corner of a dark desktop.
        QImage image = blank(QColor(20, 22, 26));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Ends at x 1230 + 350 = 1580, 20 pixels short of the screen edge. The three text boxes
        // start 18 pixels inside it and end at x 1568, so nothing runs over the rounded corner.
        const QRect bubble(1230, 24, 350, 86);
        // Leaves the bubble without an outline. Text is drawn with the pen, so a colour has to be
        // set again before the first drawText().
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(52, 56, 64));
        p.drawRoundedRect(bubble, 10, 10);
        QFont title = font("DejaVu Sans", 14);
        title.setBold(true);
        p.setFont(title);
        p.setPen(QColor(245, 245, 245));
        p.drawText(QRect(1248, 36, 320, 22), Qt::AlignLeft | Qt::AlignVCenter, "Calendar");
        p.setFont(font("DejaVu Sans", 13));
        p.setPen(QColor(210, 210, 210));
        p.drawText(QRect(1248, 60, 320, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   "Team meeting starts in five minutes");
        p.drawText(QRect(1248, 82, 320, 20), Qt::AlignLeft | Qt::AlignVCenter, "Room 4B, second floor");
        list.append({"notification-corner-dark-13",
                     image,
                     {"Team meeting starts in five minutes"},
                     {"Calendar\nTeam meeting starts in five minutes\nRoom 4B, second floor"}});
    }
    {
        // A question on a light page under a dark header bar.
        QImage image = blank(QColor(246, 246, 248));
        QPainter p(&image);
        p.fillRect(QRect(0, 0, screen.width(), 64), QColor(24, 32, 48));
        QFont header = font("DejaVu Sans", 20);
        header.setBold(true);
        p.setFont(header);
        p.setPen(Qt::white);
        p.drawText(QRect(32, 0, 600, 64), Qt::AlignLeft | Qt::AlignVCenter, "Support Centre");
        p.setFont(font("DejaVu Sans", 14));
        // Still uses the white pen set for the title. Its box ends at x 1568, leaving the same 32
        // pixels at the right as the title has at the left; both are centred in the bar's height
        // and so count as one line in the truth.
        p.drawText(QRect(1300, 0, 268, 64), Qt::AlignRight | Qt::AlignVCenter, "Sign out");
        // The page below the bar is almost white, so the pen must turn dark before the question is
        // drawn.
        p.setPen(QColor(30, 30, 30));
        p.setFont(font("DejaVu Sans", 18));
        p.drawText(QRect(32, 104, 1200, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   "Why was my card charged twice for one order?");
        list.append({"question-under-dark-header-18",
                     image,
                     {"Why was my card charged twice for one order?"},
                     {"Support Centre Sign out\nWhy was my card charged twice for one order?"}});
    }
    {
        // A prompt with buttons of white text on colour.
        QImage image = blank(QColor(230, 232, 236));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(500, 320, 600, 150), Qt::white);
        p.setPen(QColor(30, 30, 30));
        p.setFont(font("DejaVu Sans", 15));
        p.drawText(QRect(524, 338, 560, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   "Allow the meeting room camera to join?");
        QFont label = font("DejaVu Sans", 14);
        label.setBold(true);
        p.setFont(label);
        // Boxes are x, y, width and height in image pixels. The gaps are 16 pixels: the first ends
        // at 524 + 120 = 644 and the next starts at 660.
        const struct {
            QRect box;
            QColor colour;
            const char *text;
        } buttons[] = {{{524, 410, 120, 36}, QColor(38, 110, 220), "Accept"},
                       {{660, 410, 120, 36}, QColor(200, 52, 52), "Decline"},
                       {{796, 410, 140, 36}, QColor(40, 150, 80), "Ask later"}};
        for (const auto &b : buttons) {
            // Needed on each turn: the white pen of the previous label would otherwise outline the
            // next button.
            p.setPen(Qt::NoPen);
            p.setBrush(b.colour);
            p.drawRoundedRect(b.box, 6, 6);
            p.setPen(Qt::white);
            p.drawText(b.box, Qt::AlignCenter, b.text);
        }
        // The three labels are separate known entries although they lie in one row; the truth has
        // them on one line, from left to right.
        list.append({"white-on-coloured-buttons-14",
                     image,
                     {"Accept", "Decline", "Ask later"},
                     {"Allow the meeting room camera to join?\nAccept Decline Ask later"}});
    }
    return list;
}

// Words of screenCorpus() that neither the recogniser nor the engine's own command reads, and why.
inline QHash<QString, QList<Unreadable>> corpusUnreadable() {
    // Two of the six commit ids in kTerminal. The 16-pixel terminal does not list them; the
    // screens with 12, 13 and 14-pixel terminals do.
    const Unreadable commitIds{
        "c81e5aa 5c4d2f8", "commit ids in a small monospace font: 1 and l, 8 and B, 5 and S look alike, and "
                           "a word of letters and digits has no dictionary to lean on"};
    const Unreadable count{"17", "two narrow digits alone on a line: read as nothing or as one letter"};
    const Unreadable braces{"} &&",
                            "a closing brace alone on its line reads as a plus sign or nothing, and && "
                            "as one &"};
    // Holds only screens that have such words; a name that is absent means nothing on that screen
    // is excused. The words must match the drawn text, so a change to a corpus string or to a font
    // size calls for another look at these entries.
    return {
        {"terminal-dark-16", {count}},
        {"terminal-light-12",
         {commitIds, count, {"ls -l", "12-pixel monospace: ls and -l read as 1s and -1"}}},
        {"desktop-dark-several", {commitIds, count}},
        {"desktop-light-side-by-side", {commitIds, count}},
        {"terminal-wide-short-lines-dark-14", {{"ls", "ls in monospace reads as 1s"}}},
        {"code-light-14", {braces}},
        {"editor-dark-13", {braces}},
        {"table-right-aligned-light-14", {{"9", "one digit alone in a table cell: too small to be a line"}}},
        {"session-panel-dark-13",
         {{"Ask about this session", "the field's placeholder is drawn 12 grey levels darker than the dark "
                                     "field: a person hardly sees it"},
          {"team", "read, but the word comparison lines its letters up with the unread placeholder's"}}},
    };
}

// The corpus, in a fixed order. Needs a QApplication.
inline QList<CorpusScreen> screenCorpus() {
    using namespace corpus;
    const QSize screen(1600, 900);
    QList<CorpusScreen> list;
    // The plain terminal on a dark desktop that thin full-width strips used to misread.
    list.append(
        {"terminal-dark-16",
         desktop(screen, kDark,
                 placed(Placed{{260, 120, 1000, 560}, "anna@studio: ~/reports", terminal(kDark, 16)}))});
    list.append(
        {"terminal-light-12",
         desktop(screen, kLight,
                 placed(Placed{{80, 60, 760, 420}, "anna@studio: ~/reports", terminal(kLight, 12)}))});
    list.append({"document-light-15", desktop(screen, kLight,
                                              placed(Placed{{300, 40, 900, 700},
                                                            "Quarterly review - Notes",
                                                            document(kLight, "DejaVu Serif", 15)}))});
    list.append({"document-dark-20", desktop(screen, kDark,
                                             placed(Placed{{140, 30, 1300, 840},
                                                           "Quarterly review - Notes",
                                                           document(kDark, "Inter", 20)}))});
    list.append(
        {"dialog-light-13",
         desktop(screen, kLight, placed(Placed{{520, 260, 560, 380}, "Export report", dialog(kLight, 13)}))});
    // The frames do not overlap: the terminal ends at x 850 and y 510, the document starts at x
    // 880, and the dialog starts at y 560, below both. All three texts are therefore fully
    // visible, as the truth says.
    list.append({"desktop-dark-several",
                 desktop(screen, kDark,
                         placed(Placed{{30, 40, 820, 470}, "anna@studio: ~/reports", terminal(kDark, 14)},
                                Placed{{880, 40, 690, 520},
                                       "Quarterly review - Notes",
                                       document(kDark, "DejaVu Sans", 14)},
                                Placed{{200, 560, 560, 320}, "Export report", dialog(kDark, 13)}))});
    // Three text sizes on one screen: 17, 18 and 13 pixels. The two windows on the right lie one
    // above the other, with 30 pixels of desktop between y 420 and y 450.
    list.append(
        {"desktop-light-side-by-side",
         desktop(screen, kLight,
                 placed(Placed{{20, 30, 760, 620}, "Quarterly review - Notes", document(kLight, "Inter", 17)},
                        Placed{{800, 90, 780, 330}, "Planning notes", notes(kLight, 18)},
                        Placed{{820, 450, 740, 420}, "anna@studio: ~/reports", terminal(kLight, 13)}))});
    // Screens a user asks about; each with lines a reading must not lose.
    list.append({"heading-between-paragraphs-light-14",
                 desktop(screen, kLight,
                         placed(Placed{{240, 80, 1000, 420},
                                       "Storage plan",
                                       richText(kLight, "DejaVu Sans", 14, kHeadingPage)})),
                 {"Open risks"}});
    list.append({"heading-between-paragraphs-dark-16",
                 desktop(screen, kDark,
                         placed(Placed{{160, 100, 1200, 460},
                                       "Storage plan",
                                       richText(kDark, "DejaVu Serif", 16, kHeadingPage)})),
                 {"Open risks"}});
    list.append(
        {"indented-light-15",
         desktop(screen, kLight,
                 placed(Placed{
                     {300, 120, 820, 360}, "New laptop", richText(kLight, "DejaVu Sans", 15, kIndented)})),
         {"Steps for the new laptop:", "Restart once the updates have finished."}});
    list.append(
        {"terminal-wide-short-lines-dark-14",
         desktop(screen, kDark,
                 placed(Placed{{20, 20, 1560, 860}, "anna@studio: ~", plain(kDark, 14, kShortLines)})),
         {"$ cd reports", "budget.csv notes.md", "whoami", "anna", "echo done"}});
    // Known lines leave out the indentation: "continue;" is drawn after twelve spaces, a short
    // line far from the left edge.
    list.append(
        {"code-light-14",
         desktop(screen, kLight, placed(Placed{{200, 80, 900, 420}, "orders.cpp", plain(kLight, 14, kCode)})),
         {"continue;", "return sum + order.shipping;"}});
    // Only the opening words of each column are demanded, since the rest wraps at places that
    // depend on the column width.
    list.append(
        {"two-columns-light-15",
         desktop(screen, kLight, placed(Placed{{100, 100, 1300, 300}, "Workshop", twoColumns(kLight, 15)})),
         {"The workshop starts at nine", "Lunch is served at noon"}});
    // Names and numbers are separate entries, because a reading may break a row at the wide gap
    // between its cells. The lone "9" of the Online row is not among them, being listed as
    // unreadable.
    list.append(
        {"table-right-aligned-light-14",
         desktop(screen, kLight,
                 placed(Placed{{400, 120, 700, 400}, "Sales", richText(kLight, "DejaVu Sans", 14, kTable)})),
         {"Sales by region", "North", "84310.50", "East", "902477.25"}});
    list.append({"status-bar-light-11",
                 desktop(screen, kLight,
                         placed(Placed{{200, 60, 1100, 560},
                                       "notes.md",
                                       withStatusBar(kLight, notes(kLight, 15),
                                                     "Line 12, Column 4    UTF-8    Spaces: 4    Saved")})),
                 {"Line 12, Column 4 UTF-8 Spaces: 4 Saved"}});
    list.append(
        {"editor-dark-13",
         desktop(screen, kDark,
                 placed(Placed{{60, 40, 1460, 800},
                               "orders.cpp - Editor",
                               withStatusBar(kDark, plain(kDark, 13, kCode), "Ln 6, Col 9    C++    main")})),
         {"sum += item.price * item.count;", "Ln 6, Col 9"}});
    list.append({"session-panel-light-13",
                 desktop(screen, kLight,
                         placed(Placed{{560, 200, 520, 420}, "Saved session", sessionPanel(kLight, 13)})),
                 {"Show Transcript", "Delete"}});
    // Only the buttons are known lines. The placeholder is too faint on the dark field to be
    // demanded of a reading.
    list.append({"session-panel-dark-13",
                 desktop(screen, kDark,
                         placed(Placed{{560, 200, 520, 420}, "Saved session", sessionPanel(kDark, 13)})),
                 {"Show Transcript", "Delete"}});
    const QHash<QString, QStringList> truth = corpusTruth();
    const QHash<QString, QList<Unreadable>> unreadable = corpusUnreadable();
    for (CorpusScreen &s : list) {
        // value() returns an empty list for a name it does not find, so a misspelt key raises no
        // error and simply leaves the screen without its expected text.
        s.truth = truth.value(s.name);
        s.unreadable = unreadable.value(s.name);
    }
    // Appended after the loop on purpose: these screens bring their own truth and have no entry in
    // the tables, so the loop would replace it with an empty list.
    list += smallScreens();
    return list;
}

} // namespace pevrix::test
