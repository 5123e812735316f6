// Texts given to the kit's widgets are user or AI text: markup in them shows as it is written.
#include "RenderHarness.h"
#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "settings_window/Caps.h"
#include "settings_window/GroupTitle.h"
#include "settings_window/HeroCard.h"
#include "settings_window/Labels.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SoftButton.h"
#include "viewkit/Chip.h"
#include "viewkit/Fonts.h"
#include "viewkit/FooterButton.h"
#include "viewkit/HoverTip.h"
#include "viewkit/KeyCap.h"
#include "viewkit/MarkdownView.h"
#include "viewkit/Modals.h"
#include "viewkit/Palette.h"
#include "viewkit/PillButton.h"
#include "viewkit/SectionLabel.h"
#include "viewkit/Snapshot.h"

#include <QLabel>
#include <QMessageBox>
#include <functional>
#include <memory>

namespace pevrix {
namespace {

// The pixels that stand out from the backdrop.
int inkPixels(const QImage &image) {
    // A pixel counts when its strongest channel difference is above 60. Over a backdrop channel of
    // 40, a value of 100 is left out and 101 counts, so faint fills and the softest edges of
    // letters add nothing.
    const QColor back = test::backdrop();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({std::abs(c.red() - back.red()), std::abs(c.green() - back.green()),
                          std::abs(c.blue() - back.blue())}) > 60)
                ++count;
        }
    return count;
}

// Each case is drawn with "x", "xx" and "<b>x</b>", and the ink of the three pictures is compared.
// Counting ink works for widgets that paint their own text as well as for those built from labels,
// as no widget has to give its text back.
TEST(KitTexts, MarkupShowsAsWritten) {
    // The home is made first because the preferences path is taken from the environment on the
    // next line.
    test::TempHome home;
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    HoverTip tip(prefs);
    // The pointer is fixed and the clock is turned by hand, so the tip's delay passes without
    // waiting and the result does not hang on the real mouse.
    tip.pointer = [] { return QPointF(200, 200); };
    qint64 now = 0;
    tip.clock = [&] { return now; };
    // This widget is never shown; it is the owner that schedule() and hide() are given.
    QWidget tipOwner;

    const QColor grey = Palette::srgb(0.55, 0.55, 0.55);
    struct Case {
        const char *name;
        std::function<QImage(const QString &)> picture;
    };
    // Each widget is made with `text`, rendered in white over the backdrop.
    const auto rendered = [](std::function<QWidget *(const QString &)> make, QSize size = {}) {
        // `make` and `size` are captured by copy because the returned function runs long after
        // rendered() has returned.
        return [make, size](const QString &text) {
            std::unique_ptr<QWidget> widget(make(text));
            // The palette is changed after construction and before rendering, so text that takes
            // its colour from the palette stands out from the backdrop and is counted.
            QPalette palette = widget->palette();
            palette.setColor(QPalette::WindowText, Qt::white);
            widget->setPalette(palette);
            return Snapshot::onBackdrop(Snapshot::render(widget.get(), size), test::backdrop());
        };
    };
    // A dialog drawn on the backdrop itself, so only its texts, icon and buttons stand out.
    const auto dialog = [](std::function<std::unique_ptr<QMessageBox>(const QString &)> make) {
        return [make](const QString &text) {
            const std::unique_ptr<QMessageBox> box = make(text);
            QPalette palette = box->palette();
            // With the window colour equal to the backdrop, the dialog's own background counts as
            // no ink.
            palette.setColor(QPalette::Window, test::backdrop());
            palette.setColor(QPalette::WindowText, Qt::white);
            box->setPalette(palette);
            for (QLabel *label : box->findChildren<QLabel *>())
                EXPECT_FALSE(label->openExternalLinks()) << "links open through the program's opener";
            return Snapshot::onBackdrop(Snapshot::render(box.get()), test::backdrop());
        };
    };
    // The sizes with a height of 0 fix the width and leave the height to the widget. Lambdas that
    // use `tip`, `now` or `grey` hold references to the test's locals, so the table must not
    // outlive them.
    const Case cases[] = {
        {"SectionLabel", rendered([](const QString &t) { return new SectionLabel(t); })},
        {"Chip", rendered([](const QString &t) { return new Chip("calendar", t); })},
        {"KeyCap", rendered([](const QString &t) { return new KeyCap(18, KeyCap::Content::text(t)); })},
        {"PillButton", rendered([](const QString &t) { return new PillButton(t, "doc.on.doc", false, {}); })},
        {"FooterButton",
         rendered([](const QString &t) { return new FooterButton(t, "arrow.left", true, {}); })},
        {"MarkdownView", rendered([](const QString &t) { return new MarkdownView(t, 12.6); }, {320, 0})},
        {"HoverTip",
         [&](const QString &t) {
             // The order matters: the tip is scheduled, the clock moves on by the full delay, and
             // showIfDue() then finds it due. The picture is grabbed before hide(), which leaves
             // the tip free for the next text. `now` keeps growing over the three calls, so each
             // schedule starts later than the last.
             tip.schedule(&tipOwner, t);
             now += HoverTipState::delayMs;
             tip.showIfDue();
             const QImage picture = Snapshot::onBackdrop(tip.window()->grab().toImage(), test::backdrop());
             tip.hide(&tipOwner);
             return picture;
         }},
        {"GroupTitle", rendered([](const QString &t) { return new GroupTitle(t); })},
        {"plainLabel", rendered([](const QString &t) { return plainLabel(t, Fonts::ui(13), Qt::white); })},
        {"HeroCard title",
         rendered([&](const QString &t) { return new HeroCard("gearshape.fill", grey, t, "General"); },
                  {420, 0})},
        {"HeroCard subtitle",
         rendered([&](const QString &t) { return new HeroCard("gearshape.fill", grey, "General", t); },
                  {420, 0})},
        {"SettingRow title",
         rendered([](const QString &t) { return new SettingRow("mic", t, std::nullopt, false, nullptr); },
                  {420, 0})},
        {"SettingRow subtitle",
         rendered([](const QString &t) { return new SettingRow("mic", "Microphone", t, false, nullptr); },
                  {420, 0})},
        {"SoftButton", rendered([](const QString &t) { return new SoftButton(t, false, {}); })},
        {"Caps", rendered([](const QString &t) {
             return new Caps({"Ctrl", t});
         })},
        // The service's message under a dialog's first line.
        {"Modals::alert",
         dialog([](const QString &t) { return Modals::alertBox(nullptr, "Account not deleted", t); })},
        {"Modals::confirm", dialog([](const QString &t) {
             return Modals::confirmBox(nullptr, {"Delete?", t, "Delete"}, nullptr);
         })},
    };
    for (const Case &c : cases) {
        // Ink that does not depend on the text, such as an icon or a frame, is part of every count
        // and drops out when `one` is subtracted. If the fixed part is 300 and a letter 40, "x"
        // gives 340 and "xx" 380, so `letter` is 40. The markup must then add more than 120, which
        // its extra characters do when shown and a mere bolder x does not.
        const int one = inkPixels(c.picture("x"));
        const int letter = inkPixels(c.picture("xx")) - one; // what one more letter adds
        // With a letter worth 0 the limit below would be 0 too, and the slight gain of a bold x
        // would pass for literal markup.
        ASSERT_GT(letter, 0) << c.name;
        // "<b>" and "</b>" are seven more characters: read as markup they would leave a bold x.
        EXPECT_GT(inkPixels(c.picture("<b>x</b>")) - one, 3 * letter) << c.name;
    }
}

} // namespace
} // namespace pevrix
