/*
 * Signs the user in through the browser and signs out again. A sign-in leaves the program with a
 * random state and a challenge made from a random verifier, and comes back as a link carrying a
 * code. Only a link whose state matches the pending one gets its code traded, together with the
 * verifier, for a token. The pending state and verifier are set and cleared together, and the
 * signing-in flag with its message tells the user how far things are.
 */
#include "Account.h"

#include "platform/UrlOpener.h"
#include "service/AccountJson.h"
#include "service/PevrixAPI.h"

#include <QGuiApplication>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QWindow>

namespace pevrix {

using namespace AccountJson;

// ---- browser sign-in ----

void Account::beginSignIn() {
    const QString state = randomURLSafe(24);
    const QString verifier = randomURLSafe(48);
    // Kept before the browser opens, so the answer finds them. A second call replaces both, and
    // the link from an earlier page then no longer matches.
    m_pendingState = state;
    m_pendingVerifier = verifier;
    setSigningIn(true);
    setMessage(QStringLiteral("Finish signing in in your browser…"));
    QUrl page = m_api.url(QStringLiteral("desktop"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    // The browser sees only the challenge; the verifier itself is held back until exchange() sends
    // it.
    query.addQueryItem(QStringLiteral("challenge"), challenge(verifier));
    page.setQuery(query);
    if (m_opener.open(page)) return;
    // Nothing will come back from a browser that never opened.
    m_pendingState.reset();
    m_pendingVerifier.reset();
    setSigningIn(false);
    setMessage(kNoBrowser);
}

void Account::handle(const QUrl &url) {
    if (url.scheme() != QLatin1String("pevrix")) return;
    if (url.host() == QLatin1String("signin")) {
        if (!m_isSignedIn) beginSignIn();
        return;
    }
    if (url.host() != QLatin1String("auth")) return;
    const QUrlQuery query(url);
    // A repeated parameter counts with its first value, and a missing one gives nullopt rather
    // than an empty string.
    const auto first = [&query](const QString &name) -> std::optional<QString> {
        const QStringList values = query.allQueryItemValues(name, QUrl::FullyDecoded);
        return values.isEmpty() ? std::nullopt : std::optional<QString>(values.first());
    };
    const auto code = first(QStringLiteral("code"));
    const auto state = first(QStringLiteral("state"));
    if (code && state && m_pendingState && *m_pendingState == *state && m_pendingVerifier) {
        // Copied out before the reset, which makes the pair single-use: the same link opened twice
        // ends in kMismatch the second time.
        const QString verifier = *m_pendingVerifier;
        m_pendingState.reset();
        m_pendingVerifier.reset();
        exchange(*code, verifier);
        return;
    }
    failSignIn(kMismatch);
}

void Account::failSignIn(const QString &text) {
    setMessage(text);
    setSigningIn(false);
}

void Account::cancelSignIn() {
    m_pendingState.reset();
    m_pendingVerifier.reset();
    setSigningIn(false);
    setMessage(QString());
}

void Account::exchange(const QString &code, const QString &verifier) {
    auto request = m_api.request(QStringLiteral("api/v1/desktop/token"), "POST", PevrixAPI::Bearer::Never);
    request.setJson({{"code", code}, {"code_verifier", verifier}});
    m_api.send(request, this, [this](const PevrixAPI::Result &result) {
        if (!result.ok()) return failSignIn(result.error->description());
        const auto token = text(result.json, "token");
        const auto expires = text(result.json, "expires_at");
        if (!token || !expires) return failSignIn(PevrixAPI::badResponse().description());
        // A token without an expiry is refused above, but a missing user is allowed and saved as
        // an empty object.
        save(*token, *expires, object(result.json, "user").value_or(QJsonObject()));
        setMessage(QString());
        setSigningIn(false);
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible()) continue;
            window->raise();
            window->requestActivate();
        }
        if (onChange) onChange();
        refreshProviders();
    });
}

void Account::signOut() {
    // Built while the token is still held, so it carries it; nobody waits for the answer.
    QNetworkReply *reply = m_api.start(m_api.request(QStringLiteral("api/v1/auth/logout"), "POST"));
    // start() leaves the reply to its caller, unlike send(), so it has to be freed here.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    clear();
}

} // namespace pevrix
