#pragma once
// The service layer of one test, wired as the program wires its own: header-only, so any test
// program that links the service library can use it.

#include "FakeService.h"
#include "ProfileLog.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/OpenAIClient.h"
#include "service/PevrixAPI.h"
#include "service/Transcriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>
#include <memory>

namespace pevrix::test {

// A fresh fake service and the client side built over it: preferences in the current (temporary)
// home with "apiBase" at the fake service, a service client with its own network manager and
// time-outs, a secret store in memory, a recording URL opener, the chat and transcription
// clients, and the account, made on demand once the test has set the scene. Build it inside a
// TempHome; members are destroyed in reverse order, so streams and the account go before the
// client whose network they use.
class ServiceSet {
public:
    explicit ServiceSet(PevrixAPI::Timeouts timeouts = {})
        : api(prefs, timeouts) {
        prefs.setString(QStringLiteral("apiBase"), service.base().toString());
    }
    // The account as the program makes it at launch, once the saved session has loaded.
    Account &makeAccount() {
        account.reset(); // the old one would take the client's token with it when it goes
        account = std::make_unique<Account>(paths, prefs, api, secrets, opener);
        EXPECT_TRUE(waitFor([&] { return !account->loadingSession(); }));
        return *account;
    }

    // An account signed in from a stored session, as after an earlier launch.
    Account &signedIn(const QString &token = QStringLiteral("tok-1"),
                      const QString &expires = QStringLiteral("2999-01-01T00:00:00.000Z")) {
        writeSession({{"expires_at", expires}, {"email", "ada@example.com"}, {"name", "Ada"}});
        storeSecret(token);
        Account &a = makeAccount();
        EXPECT_TRUE(a.isSignedIn());
        return a;
    }

    void storeSecret(const QString &token) {
        bool done = false;
        secrets.write(QStringLiteral("token"), token.toUtf8(), &context, [&](bool) { done = true; });
        EXPECT_TRUE(waitFor([&] { return done; }));
    }

    QString sessionPath() const { return paths.appFolderPath() + QStringLiteral("/session.json"); }
    // The account writes and removes session.json off the GUI thread: what it asked for, landed and
    // answered.
    void fileWorkDone() {
        if (account) account->waitForWrites();
        QCoreApplication::processEvents();
    }
    bool sessionFileExists() {
        fileWorkDone();
        return QFile::exists(sessionPath());
    }
    void writeSession(const QJsonObject &content) const {
        QDir().mkpath(QFileInfo(sessionPath()).path());
        QFile f(sessionPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(content).toJson(QJsonDocument::Compact));
    }
    QJsonObject sessionFile() {
        fileWorkDone();
        QFile f(sessionPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Plays the browser on the sign-in page the account opened: the link the service sends back.
    QUrl visitSignInPage() {
        EXPECT_FALSE(opener.opened.isEmpty());
        QNetworkRequest request(opener.opened.value(opener.opened.size() - 1));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = api.network().get(request);
        EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
        reply->deleteLater();
        return QUrl::fromEncoded(reply->rawHeader("Location"));
    }

    // Sends one request and waits for its result.
    PevrixAPI::Result sendAndWait(const PevrixAPI::Request &request) {
        std::optional<PevrixAPI::Result> result;
        api.send(request, &context, [&](const PevrixAPI::Result &r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(PevrixAPI::Result{});
    }

    FakeService service;
    const Paths paths = Paths::fromEnvironment();
    ProfileLog profileLog{paths};
    PreferencesStore prefs{paths.preferencesFile()};
    PevrixAPI api;
    MemorySecretStore secrets;
    RecordingUrlOpener opener;
    OpenAIClient openAI{api};
    Transcriber transcriber{api};
    QObject context; // owns the streams and requests a test starts
    std::unique_ptr<Account> account;
};

// Fixture form: every test gets its own temporary home and, inside it, its own ServiceSet.
class ServiceTest : public TempHomeTest, public ServiceSet {};

} // namespace pevrix::test
