#pragma once

#include "store/CaptureRegion.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace pevrix {

class AudioCard;
class PermissionsCard;
class Picker;
class SettingRow;
class SettingsModel;
class Slider;
class SoftButton;
class Switch;
class TextField;
class UpdateRow;

struct TranscriptionLanguage {
    QString code;
    QString name;
};
// The transcript-language picker's rows, in order.
const QList<TranscriptionLanguage> &transcriptionLanguages();

// The General page: the everyday preferences, each control written through the model on the
// user's action and shown again from the model in place at each change.
class GeneralPage : public QWidget {
    Q_OBJECT
public:
    explicit GeneralPage(SettingsModel &s, QWidget *parent = nullptr);

    static QString areaSubtitle(const QString &area, const std::optional<CaptureRegion> &region);
    static QString opacitySubtitle(bool compositor);

    // Shows the model's values again (nothing is written).
    void sync();

    // The controls, by their model property.
    Switch *switchFor(const QString &property) const;
    SettingRow *rowFor(const QString &property) const;
    Picker *transcriptPicker() const { return m_transcript; }
    Picker *translationPicker() const { return m_translation; }
    Picker *areaPicker() const { return m_area; }
    SoftButton *selectAreaButton() const { return m_selectArea; }
    TextField *answerLanguageField() const { return m_answerLanguage; }
    Slider *opacitySlider() const { return m_opacity; }
    AudioCard *audioCard() const { return m_audio; }
    PermissionsCard *permissionsCard() const { return m_permissions; }
    UpdateRow *updateRow() const { return m_update; }

private:
    SettingRow *switchRow(const QString &property, const QString &icon, const QString &title,
                          const QString &subtitle, std::function<bool()> read,
                          std::function<void(bool)> write);

    SettingsModel &m_s;
    std::vector<std::function<void()>> m_syncs;
    QList<std::pair<QString, std::pair<SettingRow *, Switch *>>> m_switches;
    QList<std::pair<QString, SettingRow *>> m_rows;
    Picker *m_transcript, *m_translation, *m_area;
    SoftButton *m_selectArea;
    TextField *m_answerLanguage;
    Slider *m_opacity;
    AudioCard *m_audio;
    PermissionsCard *m_permissions;
    UpdateRow *m_update;
};

} // namespace pevrix
