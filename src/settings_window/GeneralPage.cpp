/*
 * Builds the General settings page, card by card, and keeps its controls in step with the settings
 * model. Each control has two separate paths: a user's action writes to the model, and a function
 * stored in m_syncs copies the model's value back into the control. The model's changed signal
 * runs sync(), which calls all those functions and then the three child widgets that have a sync()
 * of their own. The constructor registers everything before its first sync(), and switchFor() and
 * rowFor() look controls up by the property names given there.
 */
#include "GeneralPage.h"

#include "AudioCard.h"
#include "Card.h"
#include "GroupTitle.h"
#include "HeroCard.h"
#include "Labels.h"
#include "PermissionsCard.h"
#include "Picker.h"
#include "RowDivider.h"
#include "SettingRow.h"
#include "SettingsModel.h"
#include "SettingsPage.h"
#include "SettingsStyle.h"
#include "Slider.h"
#include "SoftButton.h"
#include "Switch.h"
#include "TextField.h"
#include "UpdateRow.h"
#include "capture/MicTester.h"
#include "platform/WindowTraits.h"
#include "store/TranscriptStyle.h"
#include "viewkit/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <cmath>

namespace pevrix {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order here is the order in the picker. The code is what gets stored and matched
// against the setting, so changing one would leave an existing choice without an entry; the name
// is only display text.
const QList<TranscriptionLanguage> &transcriptionLanguages() {
    static const QList<TranscriptionLanguage> rows{
        {"en", "English"},
        {"hinglish", "Hinglish (Roman)"},
        {"hi", QString::fromUtf8("Hindi (देवनागरी)")},
        {"auto", "Auto-detect"},
        {"zh", "Chinese"},
        {"es", "Spanish"},
        {"fr", "French"},
        {"de", "German"},
        {"pt", "Portuguese"},
        {"ja", "Japanese"},
        {"ko", "Korean"},
        {"ar", "Arabic"},
        {"ru", "Russian"},
        {"it", "Italian"},
        {"pa", "Punjabi"},
        {"ur", "Urdu"},
    };
    return rows;
}

QString GeneralPage::areaSubtitle(const QString &area, const std::optional<CaptureRegion> &region) {
    if (area == QLatin1String("window"))
        return QStringLiteral("Only the window you're working in, not the rest of the screen.");
    if (area == QLatin1String("region")) {
        if (!region) return QStringLiteral("Drag over the area to use.");
        // Fractions are dropped, not rounded: a region of 640.7 by 480.2 reads 640×480.
        return QStringLiteral("Only the area you selected (%1×%2).")
            .arg(qint64(std::trunc(region->rect.width())))
            .arg(qint64(std::trunc(region->rect.height())));
    }
    // Also the answer for a value that is neither "window" nor "region".
    return QStringLiteral("The whole screen under your mouse.");
}

QString GeneralPage::opacitySubtitle(bool compositor) {
    return compositor ? QString() : QStringLiteral("Needs a compositing window manager.");
}

namespace {
// Puts several controls in the single trailing slot of a SettingRow. The layout makes the new
// group the parent of the widgets, so they are deleted with it.
QWidget *hbox(std::initializer_list<QWidget *> widgets) {
    auto *group = new QWidget;
    auto *box = new QHBoxLayout(group);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    for (QWidget *w : widgets)
        box->addWidget(w);
    return group;
}
} // namespace

// Makes a switch row and does its bookkeeping: the click handler, the entry for switchFor() and
// rowFor(), and the function that refreshes it. The caller still has to add the returned row to a
// card.
SettingRow *GeneralPage::switchRow(const QString &property, const QString &icon, const QString &title,
                                   const QString &subtitle, std::function<bool()> read,
                                   std::function<void(bool)> write) {
    auto *toggle = new Switch;
    connect(toggle, &Switch::clicked, this, [write](bool on) { write(on); });
    auto *row = new SettingRow(icon, title, subtitle, false, toggle);
    m_switches.append({property, {row, toggle}});
    // The lambda runs long after this call has returned, so it holds copies of the pointer and of
    // `read`, not references to the locals.
    m_syncs.push_back([toggle, read] {
        // The state is being copied from the model here, so the switch must not announce it as a
        // change.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(read());
    });
    return row;
}

GeneralPage::GeneralPage(SettingsModel &s, QWidget *parent)
    : QWidget(parent)
    , m_s(s) {
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // A pointer the lambdas below can copy. They use the model for as long as the page exists, so
    // the model has to outlive it.
    SettingsModel *m = &s;

    page->addWidget(
        new HeroCard(SettingsPages::icon(SettingsPage::General), SettingsPages::color(SettingsPage::General),
                     SettingsPages::title(SettingsPage::General),
                     QStringLiteral("Manage how Pevrix works on your computer, including Hide from "
                                    "taskbar, language, and audio.")));

    page->addWidget(new GroupTitle(QStringLiteral("Software")));
    auto *software = new Card;
    m_update = new UpdateRow(s);
    software->add(m_update);
    page->addWidget(software);

    // Preferences
    page->addWidget(new GroupTitle(QStringLiteral("Preferences")));
    auto *prefs = new Card;
    prefs->add(switchRow(
        "undetectable", "eye", "Hide from taskbar", "Keep Pevrix out of the taskbar and the window switcher.",
        [m] { return m->undetectable(); }, [m](bool on) { m->setUndetectable(on); }));
    // A card draws no separators, so dividers are added by hand between rows. When a row is moved
    // or removed, its divider has to go with it.
    prefs->add(new RowDivider);
    SettingRow *login = switchRow(
        "openAtLogin", "power", "Open at login", QString(), [m] { return m->openAtLogin(); },
        [m](bool on) { m->setOpenAtLogin(on); });
    // A second function for the same row, since switchRow() refreshes the switch but not the
    // subtitle. While the model reports a login error, that text replaces the usual description;
    // once the error is empty the description returns.
    m_syncs.push_back([m, login] {
        login->setSubtitle(m->loginError().isEmpty()
                               ? QStringLiteral("Automatically open Pevrix when you log in.")
                               : m->loginError());
    });
    prefs->add(login);
    prefs->add(new RowDivider);
    prefs->add(switchRow(
        "meetingNotifications", "calendar.badge.clock", "Meeting notifications",
        "Notify you one minute before scheduled meetings.", [m] { return m->meetingNotifications(); },
        [m](bool on) { m->setMeetingNotifications(on); }));
    page->addWidget(prefs);
    QLabel *note = plainLabel(
        QStringLiteral("Screen sharing and recordings still show Pevrix's windows: X11 can't hide them."),
        Fonts::ui(12), SettingsStyle::tertiary());
    note->setWordWrap(true);
    note->setContentsMargins(6, 8, 6, 0);
    page->addWidget(note);

    // Meetings
    page->addWidget(new GroupTitle(QStringLiteral("Meetings")));
    auto *meetings = new Card;
    meetings->add(switchRow(
        "captureMic", "mic", "Microphone", QString::fromUtf8("Transcribe what you say (labelled “You”)."),
        [m] { return m->captureMic(); }, [m](bool on) { m->setCaptureMic(on); }));
    meetings->add(new RowDivider);
    meetings->add(switchRow(
        "captureSystem", "speaker.wave.2", "System audio",
        QString::fromUtf8("Transcribe the other side of Zoom, Meet, Teams… (labelled “Them”)."),
        [m] { return m->captureSystem(); }, [m](bool on) { m->setCaptureSystem(on); }));
    meetings->add(new RowDivider);
    meetings->add(switchRow(
        "summarize", "note.text", "Write notes when a session ends",
        "Key takeaways, decisions and action items, saved to History.", [m] { return m->summarize(); },
        [m](bool on) { m->setSummarize(on); }));
    meetings->add(new RowDivider);
    m_transcript = new Picker(170);
    {
        // The braces around this keep `items` local, as the translation picker below builds its
        // own list under the same name.
        QList<std::pair<QString, QString>> items;
        for (const auto &row : transcriptionLanguages())
            items.append({row.name, row.code});
        m_transcript->setItems(items, s.transcriptionLanguage());
    }
    // The index is turned into the language code through the item's tag: choosing the second
    // entry, index 1, stores "hinglish". Changes made by select() don't emit activated, so syncing
    // doesn't write to the model.
    connect(m_transcript, &QComboBox::activated, this,
            [this](int i) { m_s.setTranscriptionLanguage(m_transcript->tagAt(i)); });
    // The list itself is fixed, so a sync only moves the selection.
    m_syncs.push_back([this] { m_transcript->select(m_s.transcriptionLanguage()); });
    auto *transcriptRow = new SettingRow(
        "globe", "Transcript language",
        QStringLiteral("How the live transcript is written. English works for Hindi and mixed speech too."),
        false, m_transcript);
    // This row has no switch, so it is registered separately for rowFor() to find it.
    m_rows.append({"transcriptionLanguage", transcriptRow});
    meetings->add(transcriptRow);
    meetings->add(new RowDivider);
    m_translation = new Picker(170);
    {
        QList<std::pair<QString, QString>> items;
        for (const auto &row : translationLanguages())
            items.append({row.name, row.code});
        m_translation->setItems(items, s.translateTo());
    }
    connect(m_translation, &QComboBox::activated, this,
            [this](int i) { m_s.setTranslateTo(m_translation->tagAt(i)); });
    m_syncs.push_back([this] { m_translation->select(m_s.translateTo()); });
    meetings->add(new SettingRow("character.book.closed", "Live translation",
                                 QStringLiteral("Show a translation under each transcript line."), false,
                                 m_translation));
    meetings->add(new RowDivider);
    meetings->add(switchRow(
        "autoStartMeetings", "calendar.badge.clock", "Start with calendar meetings",
        "Start listening automatically when a meeting in your calendar begins.",
        [m] { return m->autoStartMeetings(); }, [m](bool on) { m->setAutoStartMeetings(on); }));
    page->addWidget(meetings);

    // Answers
    page->addWidget(new GroupTitle(QStringLiteral("Answers")));
    auto *answers = new Card;
    answers->add(switchRow(
        "autoSuggest", "lightbulb", "Suggest replies automatically",
        "When the other side asks a question, show what to say without pressing anything.",
        [m] { return m->autoSuggest(); }, [m](bool on) { m->setAutoSuggest(on); }));
    answers->add(new RowDivider);
    answers->add(switchRow(
        "accurateAnswers", "checkmark.shield", "Accurate answers",
        "For screen questions: thinks before answering, reads the screen's text exactly and "
        "double-checks multiple choice. Takes a few seconds longer. Live conversations stay fast.",
        [m] { return m->accurateAnswers(); }, [m](bool on) { m->setAccurateAnswers(on); }));
    answers->add(new RowDivider);
    answers->add(switchRow(
        "saveChats", "clock.arrow.circlepath", "Save chats to History",
        "Keep your screen questions and answers on this computer so you can find them later.",
        [m] { return m->saveChats(); }, [m](bool on) { m->setSaveChats(on); }));
    answers->add(new RowDivider);
    answers->add(switchRow(
        "includeScreenshot", "photo", "Include your screen", "Send a screenshot with every question.",
        [m] { return m->includeScreenshot(); }, [m](bool on) { m->setIncludeScreenshot(on); }));
    answers->add(new RowDivider);
    // Starts an area selection through the model. The sync function below shows this button only
    // while the area is "region", so it comes and goes as the picker changes.
    m_selectArea = new SoftButton(QStringLiteral("Select area…"), false, [m] { m->pickArea(); });
    m_area = new Picker(150);
    m_area->setItems({{"Whole screen", "screen"}, {"Front window", "window"}, {"Selected area", "region"}},
                     s.captureArea());
    connect(m_area, &QComboBox::activated, this, [this](int i) { m_s.setCaptureArea(m_area->tagAt(i)); });
    auto *areaRow = new SettingRow("crop", "Screenshot area", QString(), false, hbox({m_selectArea, m_area}));
    m_rows.append({"captureArea", areaRow});
    // Updates three things from the one setting: the selection, the button and the subtitle. The
    // region is read from the preferences on each run, so with "region" chosen the subtitle gives
    // the current size, or asks the user to drag when there is none.
    m_syncs.push_back([this, areaRow] {
        const QString area = m_s.captureArea();
        m_area->select(area);
        m_selectArea->setVisible(area == QLatin1String("region"));
        areaRow->setSubtitle(areaSubtitle(area, AppSettings(m_s.services().prefs).captureRegion()));
    });
    answers->add(areaRow);
    answers->add(new RowDivider);
    m_answerLanguage = new TextField(QStringLiteral("Auto"), 150);
    // textEdited is emitted for the user's typing and not for setText(), so the model is written
    // on each edit but not when code sets the text.
    connect(m_answerLanguage, &QLineEdit::textEdited, this,
            [m](const QString &text) { m->setAnswerLanguage(text); });
    m_syncs.push_back([this] { m_answerLanguage->showText(m_s.answerLanguage()); });
    answers->add(new SettingRow("character.bubble", "Answer language",
                                QStringLiteral("Leave empty to answer in the conversation's language."),
                                false, m_answerLanguage));
    answers->add(new RowDivider);
    m_opacity = new Slider(0.4, 1.0, 150);
    connect(m_opacity, &Slider::moved, this, [m](double value) { m->setOpacity(value); });
    auto *opacityRow =
        new SettingRow("circle.lefthalf.filled", "Overlay opacity", std::nullopt, false, m_opacity);
    m_rows.append({"opacity", opacityRow});
    // Opacity depends on a compositor, which may start or stop while the page exists, so it is
    // asked for again on each sync. Without one the slider is disabled and the subtitle says why;
    // with one the empty text becomes nullopt, which removes the subtitle.
    m_syncs.push_back([this, opacityRow] {
        m_opacity->showValue(m_s.opacity());
        const bool compositor = WindowTraits::compositorActive();
        m_opacity->setEnabled(compositor);
        const QString why = opacitySubtitle(compositor);
        opacityRow->setSubtitle(why.isEmpty() ? std::nullopt : std::optional<QString>(why));
    });
    answers->add(opacityRow);
    page->addWidget(answers);

    page->addWidget(new GroupTitle(QStringLiteral("Audio")));
    // Uses the tester held by the services, so the card doesn't own it and a test's state isn't
    // tied to this widget.
    m_audio = new AudioCard(s, s.services().micTester);
    page->addWidget(m_audio);
    page->addWidget(new GroupTitle(QStringLiteral("Permissions")));
    m_permissions = new PermissionsCard(s);
    page->addWidget(m_permissions);
    page->addWidget(new AccountAppRow(s));

    // Comes after all the cards are built: sync() uses m_update, m_audio and m_permissions without
    // a null check, and a control registered later would miss the first refresh.
    connect(&s, &SettingsModel::changed, this, &GeneralPage::sync);
    sync();
}

// Runs the functions in the order they were registered. The three widgets after them aren't in
// m_syncs, so they are called by name; the audio card in particular depends on this call to follow
// a changed microphone setting.
void GeneralPage::sync() {
    for (const auto &fn : m_syncs)
        fn();
    m_update->sync();
    m_audio->sync();
    m_permissions->sync();
}

// Finds a switch by the property name passed to switchRow(). A name without a switch, such as
// "captureArea", gives null, so callers must check.
Switch *GeneralPage::switchFor(const QString &property) const {
    for (const auto &[name, pair] : m_switches)
        if (name == property) return pair.second;
    return nullptr;
}

// Looks through the switch rows first and then the rows registered by hand: "openAtLogin" is found
// in the first list, "opacity" in the second. A row that was put in neither list gives null even
// though it is on the page.
SettingRow *GeneralPage::rowFor(const QString &property) const {
    for (const auto &[name, pair] : m_switches)
        if (name == property) return pair.first;
    for (const auto &[name, row] : m_rows)
        if (name == property) return row;
    return nullptr;
}

} // namespace pevrix
