// One picture of every shared widget, kept under the test output folder for people to look at.
#include "RenderHarness.h"
#include "ServiceFixture.h"
#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "settings_window/Avatar.h"
#include "settings_window/Caps.h"
#include "settings_window/Card.h"
#include "settings_window/GroupTitle.h"
#include "settings_window/HeroCard.h"
#include "settings_window/LevelMeter.h"
#include "settings_window/PageIcon.h"
#include "settings_window/Picker.h"
#include "settings_window/ProgressBar.h"
#include "settings_window/RowDivider.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsStyle.h"
#include "settings_window/Slider.h"
#include "settings_window/SoftButton.h"
#include "settings_window/StatusLabel.h"
#include "settings_window/Switch.h"
#include "settings_window/TextField.h"
#include "viewkit/AppMark.h"
#include "viewkit/BubbleShape.h"
#include "viewkit/Chip.h"
#include "viewkit/FooterButton.h"
#include "viewkit/HoverTip.h"
#include "viewkit/IconSlot.h"
#include "viewkit/KeyCap.h"
#include "viewkit/MarkdownView.h"
#include "viewkit/Palette.h"
#include "viewkit/PillButton.h"
#include "viewkit/SectionLabel.h"
#include "viewkit/Snapshot.h"
#include "viewkit/ThinkingDots.h"
#include "viewkit/VisualEffect.h"

#include <QPainter>
#include <QVBoxLayout>
#include <memory>

namespace pevrix {
namespace {

// Takes ownership of the widget and deletes it before returning, so callers pass a fresh one, set
// it up beforehand and must not touch it afterwards. The image is a finished copy that doesn't
// depend on the widget.
QImage picture(QWidget *widget, QSize size = {}) {
    std::unique_ptr<QWidget> owner(widget);
    QPalette palette = widget->palette();
    // Text drawn in the palette's WindowText colour becomes white, whatever palette the test
    // machine has.
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    return Snapshot::onBackdrop(Snapshot::render(widget, size), test::backdrop());
}

TEST(Gallery, EveryWidget) {
    // Declared first so that it is destroyed last, after the services, preferences and tip created
    // further down.
    test::TempHome home;
    // Filled in the order of the finished sheet. The name is also what a failed check at the end
    // prints, so variants of a widget get names of their own.
    QList<std::pair<QString, QImage>> all;
    all.append({"SectionLabel", picture(new SectionLabel("Transcript"))});
    all.append({"Chip", picture(new Chip("calendar", "Today, 3:05 PM"))});
    all.append({"IconSlot", picture(new IconSlot("photo", "Ask about your screen", true, 1, {}))});
    all.append({"IconSlot 0.8", picture(new IconSlot("waveform", "Start a session", false, 0.8, {}))});
    all.append({"KeyCap Super", picture(new KeyCap(18, KeyCap::Content::text("Super")))});
    all.append({"KeyCap symbol", picture(new KeyCap(19.8, KeyCap::Content::symbol("arrow.turn.down.left")))});
    all.append({"KeyCap word", picture(new KeyCap(18, KeyCap::Content::text("Space")))});
    all.append({"PillButton", picture(new PillButton("Copy Transcript", "doc.on.doc", false, {}))});
    all.append({"FooterButton", picture(new FooterButton("Back", "arrow.left", true, {}))});
    // BubbleShape only supplies a path and is no widget, so a small painted widget fills it. With
    // nothing inside to set its size, the size is given here.
    all.append({"BubbleShape", picture(new test::PaintedWidget([](QPainter &p, const QRectF &box) {
                                           p.fillPath(BubbleShape{15.3, 5.4}.path(box), Palette::bubble());
                                       }),
                                       QSize(180, 40))});
    all.append({"ThinkingDots", picture(new ThinkingDots)});
    all.append({"AppMark", picture(new AppMark, QSize(44, 44))});
    all.append({"VisualEffect", picture(new VisualEffect, QSize(80, 40))});
    // One text with a heading, bold, italics, inline code, a link, a list and a code block, so a
    // single picture shows each of these styles. The size has a width but a height of 0; the
    // picture must still come out with a height, because the loop at the end refuses an empty
    // image.
    all.append({"MarkdownView", picture(new MarkdownView("## Answer\nUse **bold**, *italics*, `code` and a "
                                                         "[link](https://example.org).\n- one\n- two\n"
                                                         "```cpp\nint main() { return 0; }\n```\nDone.",
                                                         12.6),
                                        QSize(320, 0))});
    all.append({"PageIcon 26", picture(new PageIcon("gearshape.fill", Palette::srgb(0.55, 0.55, 0.55), 26))});
    all.append({"PageIcon 64", picture(new PageIcon("calendar", Palette::srgb(0.93, 0.33, 0.33), 64))});
    all.append({"HeroCard", picture(new HeroCard("gearshape.fill", Palette::srgb(0.55, 0.55, 0.55), "General",
                                                 "Hide from taskbar, login, notifications, audio and more."),
                                    QSize(420, 0))});
    all.append({"GroupTitle", picture(new GroupTitle("Audio"))});
    // Rows, divider and buttons are shown together inside the card, since that shows their spacing
    // against each other. The card is filled completely before picture() renders and deletes it.
    auto *card = new Card;
    card->add(new SettingRow("mic", "Microphone", QString("Default input"), false,
                             new SoftButton("Test", false, {})));
    card->add(new RowDivider);
    card->add(
        new SettingRow("trash", "Delete account", std::nullopt, true, new SoftButton("Delete", true, {})));
    all.append({"Card, SettingRow, RowDivider, SoftButton", picture(card, QSize(420, 0))});
    all.append({"Caps", picture(new Caps({"Ctrl", "Alt", "⇧", "Super", "K"}))});
    all.append({"Caps word", picture(new Caps({"Super", "Space"}))});
    auto *on = new Switch;
    on->setChecked(true);
    all.append({"Switch on", picture(on)});
    all.append({"Switch off", picture(new Switch)});
    auto *picker = new Picker(170);
    // Each entry pairs the text shown with its tag, and the last argument selects by tag: "en"
    // shows English.
    picker->setItems({{"English", "en"}, {"Hinglish (Roman)", "hinglish"}}, "en");
    all.append({"Picker", picture(picker)});
    auto *field = new TextField("Auto", 150);
    all.append({"TextField", picture(field)});
    auto *slider = new Slider(0.4, 1.0, 150);
    // Halfway along the range: (0.7 - 0.4) / (1.0 - 0.4) = 0.5, so the knob belongs in the middle.
    slider->showValue(0.7);
    all.append({"Slider", picture(slider, QSize(150, 22))});
    auto *progress = new ProgressBar(120);
    progress->setValue(0.4);
    all.append({"ProgressBar", picture(progress)});
    auto *meter = new LevelMeter;
    meter->setLevel(0.9);
    all.append({"LevelMeter", picture(meter, QSize(240, 14))});
    all.append({"StatusLabel", picture(new StatusLabel("Allowed"))});
    {
        // The block ends the fake services as soon as both avatars are drawn; the rest of the test
        // doesn't need them.
        test::ServiceSet services;
        Account &account = services.signedIn();
        all.append({"Avatar", picture(new Avatar(account, 40))});
        // The order matters: the first avatar is rendered while signed in, and its image stays as
        // it is when the same account signs out for the second one.
        account.signOut();
        all.append({"Avatar mark", picture(new Avatar(account, 72))});
    }

    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    HoverTip tip(prefs);
    // Pointer and clock are replaced, so the tip neither depends on the real mouse nor makes the
    // test wait. It is scheduled at time 0, the clock then jumps to exactly delayMs, and
    // showIfDue() must already count that as due.
    tip.pointer = [] { return QPointF(200, 200); };
    tip.clock = [] { return qint64(0); };
    QWidget owner;
    tip.schedule(&owner, "Ask about your screen (Super+↩)");
    tip.clock = [] { return HoverTipState::delayMs; };
    tip.showIfDue();
    // Without a window there is nothing to grab, so the test stops here, before the sheet is
    // written.
    ASSERT_TRUE(tip.window());
    // The tip makes its own window, so it is grabbed from there instead of going through
    // picture(), which would take ownership of it.
    all.append({"HoverTip", Snapshot::onBackdrop(tip.window()->grab().toImage(), test::backdrop())});
    // Hidden with the same owner it was scheduled for, while both still exist.
    tip.hide(&owner);

    // Every widget draws something of its own on the backdrop.
    for (const auto &[name, image] : std::as_const(all)) {
        // An empty image and one that shows nothing are checked separately, so the failure tells
        // which of the two happened. These checks don't stop the loop, and one run names every
        // widget that fails.
        EXPECT_FALSE(image.size().isEmpty()) << name.toStdString();
        EXPECT_FALSE(test::inkBounds(image).isEmpty()) << name.toStdString() << " draws nothing";
    }
    // Comes after the checks, but a failed one doesn't prevent it, so the sheet is there to look
    // at when a widget draws nothing.
    test::keep(Snapshot::sheet(all, 4, test::backdrop()), "gallery");
}

} // namespace
} // namespace pevrix
