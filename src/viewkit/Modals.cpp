/*
 * Puts modal questions on screen with Qt's widget dialogs, each call building its dialog afresh.
 * Message boxes come from the static builders, which share one helper that turns rich text off and
 * then add their own buttons; the implementation class only runs the finished box and reads the
 * answer. The typed confirmation is laid out by hand because it needs an input field, while file
 * choices go to Qt's static file dialogs. No state is kept between calls.
 */
#include "Modals.h"

#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pevrix {

namespace {

class SystemModals : public Modals {
public:
    bool confirm(QWidget *parent, const Question &question) override {
        QPushButton *yes = nullptr;
        // The box owns the button that `yes` points to, so it has to stay alive until the
        // comparison after `exec`. Closing the box with Escape counts as the cancel button, the
        // only one with the reject role, and gives false.
        const std::unique_ptr<QMessageBox> box = confirmBox(parent, question, &yes);
        box->exec();
        return box->clickedButton() == yes;
    }

    std::optional<QString> confirmTyped(QWidget *parent, const Question &question,
                                        const QString &placeholder) override {
        QDialog dialog(parent);
        dialog.setWindowTitle(question.message);
        auto *layout = new QVBoxLayout(&dialog);
        for (const QString &text : {question.message, question.informative}) {
            auto *label = new QLabel(&dialog);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setText(text);
            if (text == question.message) {
                QFont bold = label->font();
                bold.setBold(true);
                label->setFont(bold);
            }
            layout->addWidget(label);
        }
        auto *field = new QLineEdit(&dialog);
        field->setPlaceholderText(placeholder);
        field->setFixedSize(280, 24);
        layout->addWidget(field);
        auto *buttons = new QDialogButtonBox(&dialog);
        QPushButton *yes = buttons->addButton(question.confirm, QDialogButtonBox::AcceptRole);
        buttons->addButton(question.cancel, QDialogButtonBox::RejectRole);
        yes->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        field->setFocus();
        // Accepting with an empty field returns an empty string, which callers can tell apart from
        // the `nullopt` of a cancelled dialog.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return field->text();
    }

    void alert(QWidget *parent, const QString &message, const QString &informative) override {
        // The temporary box lives to the end of the full expression, so it outlasts `exec` and is
        // destroyed right after.
        alertBox(parent, message, informative)->exec();
    }

    QStringList openFiles(QWidget *parent, const QString &title, const QStringList &filters) override {
        // Qt separates filters with two semicolons: "A (*.a)" and "B (*.b)" become "A (*.a);;B
        // (*.b)".
        return QFileDialog::getOpenFileNames(parent, title, QString(), filters.join(QStringLiteral(";;")));
    }

    QString saveFile(QWidget *parent, const QString &title, const QString &folder, const QString &name,
                     const QStringList &filters) override {
        return QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(name),
                                            filters.join(QStringLiteral(";;")));
    }

    // `popup` doesn't wait for a choice, so the caller must keep the menu alive after this
    // returns.
    void popUp(QMenu &menu) override { menu.popup(QCursor::pos()); }
};

// The box reads its informative text as rich text and opens links in it directly; the service's
// and the user's words are plain.
std::unique_ptr<QMessageBox> plainBox(QMessageBox::Icon icon, QWidget *parent, const QString &message,
                                      const QString &informative) {
    auto box = std::make_unique<QMessageBox>(icon, message, message, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informative);
    // This must follow `setInformativeText`, which creates the informative label; run earlier, the
    // loop would miss it and leave its links active.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    return box;
}

} // namespace

std::unique_ptr<Modals> makeSystemModals() {
    return std::make_unique<SystemModals>();
}

std::unique_ptr<QMessageBox> Modals::confirmBox(QWidget *parent, const Question &question,
                                                QPushButton **confirmButton) {
    auto box = plainBox(QMessageBox::Warning, parent, question.message, question.informative);
    QPushButton *yes = box->addButton(question.confirm, QMessageBox::DestructiveRole);
    box->addButton(question.cancel, QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    // Callers that don't need the button may pass null. The pointer handed out is valid only as
    // long as the box.
    if (confirmButton) *confirmButton = yes;
    return box;
}

std::unique_ptr<QMessageBox> Modals::alertBox(QWidget *parent, const QString &message,
                                              const QString &informative) {
    auto box = plainBox(QMessageBox::Warning, parent, message, informative);
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

} // namespace pevrix
