/*
 * Checks a link's scheme and the part that scheme needs, then passes it to a replaceable function
 * or, when none is set, to the desktop.
 */
#include "LinkOpener.h"

#include <QDesktopServices>

namespace pevrix::LinkOpener {

namespace {

// Built on first use, so it exists whenever setOpener() or open() first asks for it.
std::function<void(const QUrl &)> &opener() {
    static std::function<void(const QUrl &)> current;
    return current;
}

} // namespace

bool isAllowed(const QUrl &url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A mail link has no host; its recipient is in the path.
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool open(const QUrl &url) {
    if (!isAllowed(url)) return false;
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void setOpener(std::function<void(const QUrl &)> replacement) {
    opener() = std::move(replacement);
}

} // namespace pevrix::LinkOpener
