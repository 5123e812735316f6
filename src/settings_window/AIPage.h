#pragma once

#include "service/Account.h"
#include "store/SessionStore.h"

#include <QWidget>
#include <map>

class QComboBox;
class QLabel;
class QLineEdit;

namespace pevrix {

class Card;
class GroupTitle;
class Modals;
class PreferencesStore;
class SessionStore;
class SettingRow;
class SettingsModel;
class SoftButton;
class TextLink;

// The AI & Models page: sign-in while signed out; the user's provider keys and the model choices
// while signed in; what is kept locally and sent, with the sessions folder and their deletion.
class AIPage : public QWidget {
    Q_OBJECT
public:
    AIPage(SettingsModel &s, SessionStore &sessions, Modals &modals, QWidget *parent = nullptr);

    enum class Kind { Answer, Transcribe };
    struct Entry {
        QString text;
        QString tag;
        bool header = false;
        bool operator==(const Entry &) const = default;
    };

    static QString displayName(const QString &provider);
    static QString icon(const QString &provider);
    static QString keyPlaceholder(const QString &provider);
    static QString keyTitle(const Account::Provider &provider);
    static QString keySubtitle(const Account::Provider &provider, const QString &message);
    static QString signInSubtitle(const QString &message, const QString &host);
    // The picker's entries: Auto, a section per provider listing models of `kind`, then the
    // current choice once when no provider lists it.
    static QList<Entry> modelEntries(const QList<Account::Provider> &providers, Kind kind,
                                     const QString &current);
    // "Auto: " and the model used while the choice is empty.
    static QString autoSubtitle(PreferencesStore &prefs, Kind kind);
    static QString sessionsSubtitle(qsizetype count);
    // Where "Delete all sessions" stopped: how many sessions stayed and why.
    static QString deleteAllFailure(const SessionStore::Removal &removal);
    static QString sendingSubtitle(const QString &host);

    // The key form's Save and the stored key's Remove.
    void save(const QString &provider);
    void remove(const QString &provider);

    void sync();

    // For tests.
    SettingRow *signInRow() const { return m_signInRow; }
    SoftButton *signInButton() const { return m_signIn; }
    SoftButton *cancelSignInButton() const { return m_cancelSignIn; }
    SettingRow *keyRow(const QString &provider) const;
    QLineEdit *keyField(const QString &provider) const;
    SoftButton *saveButton(const QString &provider) const;
    SoftButton *removeButton(const QString &provider) const;
    QComboBox *answerPicker() const { return m_answerPicker; }
    QComboBox *transcribePicker() const { return m_transcribePicker; }
    SettingRow *answerRow() const { return m_answerRow; }
    SettingRow *transcribeRow() const { return m_transcribeRow; }
    SettingRow *folderRow() const { return m_folderRow; }
    SoftButton *openFolderButton() const { return m_openFolder; }
    SoftButton *deleteAllButton() const { return m_deleteAll; }
    SettingRow *deleteAllRow() const { return m_deleteAllRow; }
    bool showsProviders() const;
    bool showsModels() const;
    QLabel *modelsFooter() const { return m_modelsFooter; }
    TextLink *modelsRefreshButton() const { return m_modelsRefresh; }

private:
    struct KeyRow {
        SettingRow *row;
        QWidget *form;
        QLineEdit *field;
        SoftButton *save;
        SoftButton *remove;
    };
    void buildKeyRows();
    void syncPicker(QComboBox *picker, Kind kind, const QString &current);

    SettingsModel &m_s;
    Account &m_account;
    SessionStore &m_sessions;
    Modals &m_modals;
    QWidget *m_signedOut, *m_providers, *m_models;
    SettingRow *m_signInRow;
    SoftButton *m_cancelSignIn, *m_signIn;
    Card *m_keyCard;
    QStringList m_keyIDs;
    std::map<QString, KeyRow> m_keyRows;
    QComboBox *m_answerPicker, *m_transcribePicker;
    SettingRow *m_answerRow, *m_transcribeRow;
    QLabel *m_modelsFooter;
    TextLink *m_modelsRefresh = nullptr;
    SettingRow *m_folderRow, *m_deleteAllRow;
    bool m_folderNotOpened = false; // the last "Open folder" found no file manager
    SoftButton *m_openFolder, *m_deleteAll;
};

} // namespace pevrix
