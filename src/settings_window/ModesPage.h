#pragma once

#include "ModeDetail.h"

#include <map>

namespace pevrix {

// The Modes page: the list of the user's and the built-in modes, the selected mode's detail and
// the footer that names the active mode and activates the one shown.
class ModesPage : public QWidget {
    Q_OBJECT
public:
    ModesPage(SettingsModel &s, ModeStore &store, Modals &modals, QWidget *parent = nullptr);

    // The mode the detail pane shows: the selected one, else the active one.
    static Mode displayed(const ModeStore &store);

    void sync();

    // For tests: the rows' ids top to bottom, the highlighted and the checked one.
    QStringList rowIDs() const;
    QString rowName(const QString &id) const;
    QString highlightedID() const;
    QString checkedID() const;
    void clickRow(const QString &id);
    PlainButton *newModeButton() const { return m_newMode; }
    ModeDetail *detail() const { return m_detail; }
    QString footerTitle() const;
    bool footerShowsActive() const;
    SoftButton *activateButton() const { return m_activate; }
    QLabel *errorLabel() const { return m_error; }

protected:
    // modes.json is brought up to date whenever the page goes away.
    void hideEvent(QHideEvent *event) override;

private:
    class Row;
    Row *makeRow(const Mode &mode);
    void syncList();

    SettingsModel &m_s;
    ModeStore &m_store;
    Modals &m_modals;
    PlainButton *m_newMode;
    QVBoxLayout *m_customBox;
    QList<QString> m_customIDs;
    std::map<QString, Row *> m_rowsByID;
    QList<Row *> m_builtInRows;
    QVBoxLayout *m_detailBox;
    ModeDetail *m_detail = nullptr;
    QLabel *m_using, *m_error;
    QWidget *m_active;
    SoftButton *m_activate;
};

} // namespace pevrix
