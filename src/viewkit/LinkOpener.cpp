/*
 * Checks a link's scheme, then passes it to the opener set last or, with none set, the system's.
 */
#include "LinkOpener.h"

#include "platform/UrlOpener.h"

namespace pevrix::LinkOpener {

namespace {

UrlOpener *&current() {
    static UrlOpener *opener = nullptr;
    return opener;
}

} // namespace

bool isAllowed(const QUrl &url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A mail address sits in the path, not the host, so "mailto:?subject=x" is refused.
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool open(const QUrl &url) {
    return isAllowed(url) && (current() ? *current() : UrlOpener::system()).open(url);
}

void setOpener(UrlOpener *opener) {
    current() = opener;
}

} // namespace pevrix::LinkOpener
