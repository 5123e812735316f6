#pragma once

#include "settings_window/SettingsModel.h"

#include <QWidget>

namespace pevrix {

class ProgressBar;
class SettingRow;
class SoftButton;

// The Software card's row: the running version, the updater's status line and the one action
// that fits: check, install, or the progress of an install.
class UpdateRow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateRow(SettingsModel &s, QWidget *parent = nullptr);

    enum class Trailing { Check, Checking, Install, Progress };
    static QString title(); // "Pevrix " and the version
    static QString subtitle(const UpdateState &state);
    static Trailing trailing(const UpdateState &state);

    void sync();

    SettingRow *row() const { return m_row; }
    SoftButton *checkButton() const { return m_check; }
    SoftButton *installButton() const { return m_install; }
    ProgressBar *progressBar() const { return m_progress; }

private:
    SettingsModel &m_s;
    SettingRow *m_row;
    SoftButton *m_check, *m_install;
    ProgressBar *m_progress;
};

} // namespace pevrix
