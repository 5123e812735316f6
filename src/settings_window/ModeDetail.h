#pragma once

#include "store/Mode.h"

#include <QColor>
#include <QWidget>

class QFont;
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

    // Asks for files and has the store's import read them; they join the mode as it is when
    // reading ends.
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

// What the modes page and the editor draw alike.
namespace ModeParts {

// A separator with room above and below.
QWidget *rule(int padAbove = 0, int padBelow = 0);
// A plain label that wraps.
QLabel *wrapping(const QString &text, const QFont &font, const QColor &colour);

// A symbol drawn in a circle of `fill`, or alone when `fill` is clear.
class SymbolDot : public QWidget {
public:
    SymbolDot(const QString &symbol, qreal side, qreal pixels, QColor fill, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_symbol;
    qreal m_pixels;
    QColor m_fill;
};

} // namespace ModeParts

} // namespace pevrix
