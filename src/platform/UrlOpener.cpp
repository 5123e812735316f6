/*
 * Hands URLs to the desktop through QDesktopServices, with one opener created on first use, and
 * words the message for a page that didn't open.
 */
#include "UrlOpener.h"

#include <QDesktopServices>

namespace pevrix {

namespace {
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};
} // namespace

QString UrlOpener::notOpened(const QUrl &page) {
    return QStringLiteral("Couldn't open your browser. Go to ") + page.toString();
}

UrlOpener &UrlOpener::system() {
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace pevrix
