#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QMenu;
class QMessageBox;
class QPushButton;
class QWidget;

namespace pevrix {

// The program's modal questions, behind one seam so every window stays testable: a confirmation
// with a destructive button, a confirmation that asks the user to type something, a plain alert,
// the open-files and save-file dialogs, and pop-up menus. Each but the menu blocks until answered.
class Modals {
public:
    struct Question {
        QString message;     // the bold first line
        QString informative; // the text under it
        QString confirm;     // the first button, the default; destructive
        QString cancel = QStringLiteral("Cancel");
    };

    virtual ~Modals() = default;
    // True when the user chose `confirm`.
    virtual bool confirm(QWidget *parent, const Question &question) = 0;
    // What the user typed into the dialog's field when they chose `confirm`; nothing otherwise.
    virtual std::optional<QString> confirmTyped(QWidget *parent, const Question &question,
                                                const QString &placeholder) = 0;
    virtual void alert(QWidget *parent, const QString &message, const QString &informative) = 0;
    // The files chosen (absolute paths, several allowed); empty when cancelled. `filters` in the
    // file dialog's form, "Documents (*.pdf *.txt)".
    virtual QStringList openFiles(QWidget *parent, const QString &title, const QStringList &filters) = 0;
    // Where to save, proposing `name` in `folder` (an existing one: the dialog would start
    // anywhere else); empty when cancelled.
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &folder,
                             const QString &name, const QStringList &filters) = 0;
    // Shows a built menu and returns at once; the menu stays owned by the caller.
    virtual void popUp(QMenu &menu) = 0;

    // The system's confirmation and alert as they are shown: every text in them is plain, and no
    // link in them opens by itself. `confirmButton` receives the confirming button.
    static std::unique_ptr<QMessageBox> confirmBox(QWidget *parent, const Question &question,
                                                   QPushButton **confirmButton);
    static std::unique_ptr<QMessageBox> alertBox(QWidget *parent, const QString &message,
                                                 const QString &informative);
};

// The desktop's own dialogs.
std::unique_ptr<Modals> makeSystemModals();

// Answers from a script and keeps every question, for tests.
class RecordingModals : public Modals {
public:
    bool confirm(QWidget *, const Question &question) override {
        asked.append(question);
        return confirmAnswer;
    }
    std::optional<QString> confirmTyped(QWidget *, const Question &question,
                                        const QString &placeholder) override {
        asked.append(question);
        placeholders.append(placeholder);
        return typedAnswer;
    }
    void alert(QWidget *, const QString &message, const QString &informative) override {
        alerts.append({message, informative});
    }
    QStringList openFiles(QWidget *, const QString &, const QStringList &filters) override {
        fileFilters = filters;
        ++fileDialogs;
        return filesAnswer;
    }

    QString saveFile(QWidget *, const QString &, const QString &folder, const QString &name,
                     const QStringList &filters) override {
        proposedFolders.append(folder);
        proposedNames.append(name);
        fileFilters = filters;
        return saveAnswer;
    }
    void popUp(QMenu &menu) override { menus.append(&menu); }

    bool confirmAnswer = false;
    std::optional<QString> typedAnswer;
    QStringList filesAnswer;
    QString saveAnswer;
    QStringList proposedFolders, proposedNames;
    QList<QMenu *> menus; // valid until the next menu of the same maker
    QList<Question> asked;
    QStringList placeholders;
    QList<std::pair<QString, QString>> alerts;
    QStringList fileFilters;
    int fileDialogs = 0;
};

} // namespace pevrix
