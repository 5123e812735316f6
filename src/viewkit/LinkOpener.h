#pragma once

#include <QUrl>

namespace pevrix {

class UrlOpener;

// Opens links that come from AI answers and user text. Only web and mail links open; anything
// else (files, custom schemes, scripts) is refused.
namespace LinkOpener {

bool isAllowed(const QUrl &url);

// Opens `url` when allowed; true when it opened.
[[nodiscard]] bool open(const QUrl &url);

// What actually opens a URL (the desktop's handler by default). Tests pass a recording opener
// to see what would open; nullptr restores the default.
void setOpener(UrlOpener *opener);

} // namespace LinkOpener
} // namespace pevrix
