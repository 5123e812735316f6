#pragma once

#include "FakeService.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/PreferencesStore.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace pevrix::test {

// A temporary home whose "apiBase" points at a fresh fake service, a secret store in memory
// and a recording URL opener; the account is made on demand, after the test set the scene.
class ServiceTest : public TempHomeTest {
protected:
    ServiceTest() { AppSettings(PreferencesStore::standard()).store().setString(QStringLiteral("apiBase"), service.base().toString()); }

    Account &makeAccount() {
        account = std::make_unique<Account>(secrets, opener);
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

    void writeSession(const QJsonObject &content) {
        home.writeFile(sessionPath(), QJsonDocument(content).toJson(QJsonDocument::Compact));
    }
    QString sessionPath() const { return home.dataHome() + "/Pevrix/session.json"; }
    QJsonObject sessionFile() const {
        QFile f(sessionPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Plays the browser on the sign-in page the account opened: the link the service sends back.
    QUrl visitSignInPage() {
        EXPECT_FALSE(opener.opened.isEmpty());
        QNetworkRequest request(opener.opened.value(opener.opened.size() - 1));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = PevrixAPI::network().get(request);
        EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
        reply->deleteLater();
        return QUrl::fromEncoded(reply->rawHeader("Location"));
    }

    // Sends one request and waits for its result.
    PevrixAPI::Result sendAndWait(const PevrixAPI::Request &request) {
        std::optional<PevrixAPI::Result> result;
        PevrixAPI::send(request, &context, [&](const PevrixAPI::Result &r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(PevrixAPI::Result{});
    }

    FakeService service;
    MemorySecretStore secrets;
    RecordingUrlOpener opener;
    QObject context;
    std::unique_ptr<Account> account;
};

} // namespace pevrix::test
