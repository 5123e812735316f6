#include "ShellWindows.h"

#include "platform/PreferencesStore.h"
#include "platform/UserActivation.h"
#include "service/Account.h"
#include "shell/AppRelaunch.h"
#include "store/AppSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pevrix {

namespace {

// The question field: the panel's content until the overlay's views are part of the build.
QWidget *questionField(AssistantModel &model, const std::function<void(qreal)> &onHeight) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 14, 16, 14);
    auto *field = new QLineEdit(box);
    field->setPlaceholderText(QStringLiteral("Ask about your screen or conversation"));
    auto *status = new QLabel(box);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setStyleSheet(QStringLiteral("color: #c8c8cc"));
    layout->addWidget(field);
    layout->addWidget(status);
    QObject::connect(field, &QLineEdit::textEdited, &model,
                     [&model](const QString &t) { model.setQuestion(t); });
    QObject::connect(&model, &AssistantModel::questionChanged, field, [field, &model] {
        if (field->text() != model.question()) field->setText(model.question());
    });
    QObject::connect(field, &QLineEdit::returnPressed, &model, [&model] {
        const QString question = model.question();
        model.setQuestion(QString());
        model.ask(question);
    });
    const auto report = [box, status, &model, onHeight] {
        const QList<Turn> &turns = model.turns();
        status->setText(!turns.isEmpty() && !turns.last().answer.isEmpty() ? turns.last().answer
                                                                           : model.status());
        status->setVisible(!status->text().isEmpty());
        if (onHeight) onHeight(box->sizeHint().height());
    };
    QObject::connect(&model, &AssistantModel::changed, box, report);
    QMetaObject::invokeMethod(box, report, Qt::QueuedConnection);
    return box;
}

QWidget *plainWindow(const QString &text) {
    auto *w = new QWidget;
    auto *layout = new QVBoxLayout(w);
    auto *label = new QLabel(text, w);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return w;
}

QWidget *signInWindow() {
    QWidget *w = plainWindow(QStringLiteral("Sign in to Pevrix to start."));
    auto *button = new QPushButton(QStringLiteral("Sign in"), w);
    w->layout()->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, w, [] { Account::shared().beginSignIn(); });
    return w;
}

class SetupHost : public OnboardingHost {
public:
    SetupHost()
        : m_window(plainWindow(QStringLiteral("Welcome to Pevrix."))) {
        auto *button = new QPushButton(QStringLiteral("Done"), m_window);
        m_window->layout()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, m_window, [this] {
            AppSettings(PreferencesStore::standard()).setOnboarded(true);
            if (onFinish) onFinish();
        });
    }
    QWidget *window() override { return m_window; }
    void demo(HotKeyAction) override {}
    void handle(const QString &) override {}

private:
    QWidget *m_window;
};

} // namespace

ShellSeams programSeams(AppDelegate *&delegate) {
    ShellSeams seams;
    seams.panelContent = [](AssistantModel &model, std::function<void(qreal)> onHeight) {
        return questionField(model, onHeight);
    };
    seams.settingsWindow = [] { return plainWindow(QStringLiteral("Pevrix Settings")); };
    seams.signInWindow = [] { return signInWindow(); };
    seams.onboarding = [] { return std::make_unique<SetupHost>(); };
    seams.openHistory = [&delegate] {
        if (delegate) delegate->model().setScreen(OverlayScreen::history());
    };
    seams.about = [] {
        QMessageBox::about(nullptr, QStringLiteral("About Pevrix"),
                           QStringLiteral("Pevrix\nVersion %1 (%2)")
                               .arg(AppSettings::version(), AppSettings::buildNumber()));
    };
    seams.quitApplication = [] { QCoreApplication::quit(); };
    return seams;
}

} // namespace pevrix
