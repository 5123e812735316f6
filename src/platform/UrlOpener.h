#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace pevrix {

// Opens a web page or file in the user's default program. Windows and models take one by
// reference so tests can see what would have opened.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be opened (no browser or file manager answered).
    [[nodiscard]] virtual bool open(const QUrl &url) = 0;

    // The desktop's default handler (QDesktopServices).
    static UrlOpener &system();

    // What the user reads when `page` did not open: where to go instead.
    static QString notOpened(const QUrl &page);
};

// Keeps every URL instead of opening it; `refuse` makes it answer as a desktop with no handler.
class RecordingUrlOpener : public UrlOpener {
public:
    [[nodiscard]] bool open(const QUrl &url) override {
        opened.append(url);
        return !refuse;
    }
    QList<QUrl> opened;
    bool refuse = false;
};

} // namespace pevrix
