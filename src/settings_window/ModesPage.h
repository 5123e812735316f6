#pragma once

#include "store/Mode.h"

#include <QWidget>
#include <map>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace pevrix {

class Modals;
class ModeStore;
class PlainButton;
class SettingsModel;
class SoftButton;

// The detail pane's content for one mode: the read-only preview of a built-in mode, or the
// editor of the user's own (name, instructions, reference files, deletion). Every edit reaches
// the store at once; fields are refreshed in place, never rebuilt under the user's typing.
class ModeDetail : public QWidget {
    Q_OBJECT
public:
    ModeDetail(SettingsModel &s, ModeStore &store, Modals &modals, const Mode &mode,
               QWidget *parent = nullptr);

    // "<n>k chars" for a text of `characters` user-perceived characters: / 1000, at least 1.
    static QString sizeText(qsizetype characters);
    // "Added." or "Couldn't read: " and the names.
    static QString importMessage(const QStringList &failed);
    // The open-files dialog's filters: what ContextFile::load reads.
    static QStringList fileFilters();
    static inline const QString kFileHint = QStringLiteral(
        "PDF, Word, OpenDocument, RTF, HTML, TXT, Markdown, CSV, JSON. Kept on this computer and "
        "sent with each question while this mode is active.");

    QString modeID() const { return m_id; }
    bool builtIn() const { return m_builtIn; }
    void sync(const Mode &mode);

    // Asks for files and reads them on a worker; they join the mode as it is when reading ends.
    void addFiles();
    // The editor's parts (null in the preview), for tests.
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *instructionsField() const { return m_instructions; }
    QList<PlainButton *> removeButtons() const { return m_removeButtons; }
    QStringList fileRowTexts() const; // "<name> <size>" per row
    SoftButton *customizeButton() const { return m_customize; }
    PlainButton *deleteButton() const { return m_delete; }
    QLabel *messageLabel() const { return m_message; }

private:
    Mode current() const;
    void buildPreview(const Mode &mode);
    void buildEditor(const Mode &mode);
    void syncFiles(const Mode &mode);

    SettingsModel &m_s;
    ModeStore &m_store;
    Modals &m_modals;
    QString m_id;
    bool m_builtIn;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_instructions = nullptr;
    QVBoxLayout *m_files = nullptr;
    QList<QUuid> m_fileIDs;
    QList<PlainButton *> m_removeButtons;
    QLabel *m_message = nullptr;
    SoftButton *m_customize = nullptr;
    PlainButton *m_delete = nullptr;
    bool m_syncing = false;
};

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
