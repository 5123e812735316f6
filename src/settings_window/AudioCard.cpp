/*
 * Shows which microphone is in use and lets the user change and test it. The picker writes the
 * choice to the settings model and the two buttons start and stop the tester; none of them updates
 * the widgets directly. What is displayed is set in sync(), which reads the model and the tester
 * afresh on each call. The tester's four signals call it, but no signal of the model is connected
 * here, so the owner has to call it after a settings change.
 */
#include "AudioCard.h"

#include "Labels.h"
#include "LevelMeter.h"
#include "Picker.h"
#include "RowDivider.h"
#include "SettingRow.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "capture/MicTester.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>

namespace pevrix {

// An empty uid stands for the default input and is tested first. With devices a and b, uid "b"
// gives b's name, while uid "x" gives the unplugged text, because the stored choice is kept
// although no device has it.
QString AudioCard::currentName(const QString &uid, const QList<AudioInputDevice> &devices,
                               const std::optional<AudioInputDevice> &defaultInput) {
    if (uid.isEmpty())
        return QStringLiteral("Default - ") + (defaultInput ? defaultInput->name : QStringLiteral("None"));
    for (const auto &device : devices)
        if (device.uid == uid) return device.name;
    return QStringLiteral("Unplugged - using default");
}

QList<std::pair<QString, QString>>
AudioCard::pickerItems(const QString &uid, const QList<AudioInputDevice> &devices,
                       const std::optional<AudioInputDevice> &defaultInput) {
    QList<std::pair<QString, QString>> items;
    // The default entry carries an empty tag, the same value currentName() takes for the default,
    // so picking it stores an empty uid.
    items.append({QStringLiteral("Default (") +
                      (defaultInput ? defaultInput->name : QStringLiteral("System")) + QStringLiteral(")"),
                  QString()});
    bool present = false;
    for (const auto &device : devices) {
        items.append({device.name, device.uid});
        present = present || device.uid == uid;
    }
    // Keeps an item for a stored device that is gone, so the picker still has an entry matching
    // the current uid. With devices a and b and uid "x" the list has four items: default, a, b and
    // the unplugged one.
    if (!uid.isEmpty() && !present) items.append({QStringLiteral("Unplugged device"), uid});
    return items;
}

AudioCard::AudioCard(SettingsModel &s, MicTester &tester, QWidget *parent)
    : Card(parent)
    , m_s(s)
    , m_tester(tester) {
    auto *trailing = new QWidget(this);
    auto *box = new QHBoxLayout(trailing);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    m_picker = new Picker(190, trailing);
    // QComboBox emits activated for a user's choice, not when code changes the index, so refilling
    // the picker in sync() doesn't write back to the model.
    connect(m_picker, &QComboBox::activated, this,
            [this](int i) { m_s.setMicDeviceUID(m_picker->tagAt(i)); });
    // Two buttons, one shown: a button's look (prominent or not) is fixed when it is made.
    m_test = new SoftButton(
        QStringLiteral("Test microphone"), false, [this] { m_tester.start(); }, trailing);
    m_stop = new SoftButton(
        QStringLiteral("Stop test"), true, [this] { m_tester.stop(); }, trailing);
    box->addWidget(m_picker);
    box->addWidget(m_test);
    box->addWidget(m_stop);
    m_row = new SettingRow(QStringLiteral("mic"), QStringLiteral("Microphone source"), QString(), false,
                           trailing);
    add(m_row);

    m_divider = new RowDivider;
    add(m_divider);
    m_meterRow = new QWidget;
    auto *meterBox = new QHBoxLayout(m_meterRow);
    meterBox->setContentsMargins(64, 12, 16, 12);
    meterBox->setSpacing(12);
    m_meter = new LevelMeter(m_meterRow);
    m_status = plainLabel(QString(), Fonts::ui(13), SettingsStyle::secondary(), m_meterRow);
    m_status->setFixedWidth(110);
    m_error = plainLabel(QString(), Fonts::ui(13), Palette::srgb(1, 0.6, 0.6), m_meterRow);
    m_error->setWordWrap(true);
    meterBox->addWidget(m_meter, 1);
    meterBox->addWidget(m_status);
    meterBox->addWidget(m_error, 1);
    add(m_meterRow);

    connect(&tester, &MicTester::changed, this, &AudioCard::sync);
    connect(&tester, &MicTester::runningChanged, this, &AudioCard::sync);
    connect(&tester, &MicTester::levelChanged, this, &AudioCard::sync);
    connect(&tester, &MicTester::errorChanged, this, &AudioCard::sync);
    // Must stay last: it touches the widgets created above, and it gives the row its first
    // subtitle and decides which button shows.
    sync();
}

AudioCard::~AudioCard() {
    // A test never outlives the page; a card hidden before has stopped it already, and a newer
    // card may have started the next one since.
    if (isVisible()) m_tester.stop();
}

void AudioCard::sync() {
    const auto devices = m_s.micDevices();
    const auto fallback = m_s.defaultInput();
    const QString uid = m_s.micDeviceUID();
    m_row->setSubtitle(currentName(uid, devices, fallback));
    m_picker->setItems(pickerItems(uid, devices, fallback), uid);
    const bool running = m_tester.running();
    m_test->setVisible(!running);
    m_stop->setVisible(running);
    const QString error = m_tester.error();
    // An error keeps the meter row open after the test has ended. The error text then takes the
    // place of the meter and the status, so the row shows either those two or the error.
    const bool meterShown = running || !error.isEmpty();
    m_divider->setVisible(meterShown);
    m_meterRow->setVisible(meterShown);
    m_meter->setVisible(error.isEmpty());
    m_status->setVisible(error.isEmpty());
    m_error->setVisible(!error.isEmpty());
    m_meter->setLevel(m_tester.level());
    m_status->setText(LevelMeter::statusText(m_tester.level()));
    m_error->setText(error);
}

void AudioCard::showEvent(QShowEvent *event) {
    Card::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // the device list is refreshed when the application itself shows the card.
    if (!event->spontaneous()) m_s.refreshDevices();
}

void AudioCard::hideEvent(QHideEvent *event) {
    Card::hideEvent(event);
    m_tester.stop();
}

} // namespace pevrix
