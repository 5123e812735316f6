#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace pevrix {

// The program's modal questions, behind one seam so views stay testable: a confirmation with a
// destructive button, a confirmation that asks the user to type something, a plain alert and the
// open-files dialog. Each blocks until answered.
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

    // The desktop's own dialogs.
    static Modals &system();
};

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

    bool confirmAnswer = false;
    std::optional<QString> typedAnswer;
    QStringList filesAnswer;
    QList<Question> asked;
    QStringList placeholders;
    QList<std::pair<QString, QString>> alerts;
    QStringList fileFilters;
    int fileDialogs = 0;
};

} // namespace pevrix
