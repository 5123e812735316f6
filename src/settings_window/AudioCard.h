#pragma once

#include "capture/AudioInputDevice.h"
#include "settings_window/Card.h"

#include <QList>
#include <optional>

class QLabel;

namespace pevrix {

class LevelMeter;
class MicTester;
class Picker;
class RowDivider;
class SettingRow;
class SettingsModel;
class SoftButton;

// The Audio card: the microphone sessions record, and its test with a live level meter. Showing
// the card asks the sound server for its inputs again; hiding it (another page, the window
// closed) stops a running test.
class AudioCard : public Card {
    Q_OBJECT
public:
    AudioCard(SettingsModel &s, MicTester &tester, QWidget *parent = nullptr);
    ~AudioCard() override;

    // The microphone row's subtitle.
    static QString currentName(const QString &uid, const QList<AudioInputDevice> &devices,
                               const std::optional<AudioInputDevice> &defaultInput);
    // The picker's (text, tag) items.
    static QList<std::pair<QString, QString>>
    pickerItems(const QString &uid, const QList<AudioInputDevice> &devices,
                const std::optional<AudioInputDevice> &defaultInput);

    void sync();

    Picker *picker() const { return m_picker; }
    SoftButton *testButton() const { return m_test; }
    SettingRow *row() const { return m_row; }
    LevelMeter *meter() const { return m_meter; }
    QWidget *meterRow() const { return m_meterRow; }
    QLabel *status() const { return m_status; }
    QLabel *errorText() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    SettingsModel &m_s;
    MicTester &m_tester;
    SettingRow *m_row;
    Picker *m_picker;
    SoftButton *m_test;
    SoftButton *m_stop;
    RowDivider *m_divider;
    QWidget *m_meterRow;
    LevelMeter *m_meter;
    QLabel *m_status;
    QLabel *m_error;
};

} // namespace pevrix
