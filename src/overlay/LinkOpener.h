#pragma once

#include <QUrl>
#include <functional>

namespace pevrix {

// Opens links that come from AI answers and user text. Only web and mail links open; anything
// else (files, custom schemes, scripts) is refused.
namespace LinkOpener {

bool isAllowed(const QUrl &url);

// Opens `url` when allowed; true when it was handed on.
bool open(const QUrl &url);

// What actually opens a URL (the desktop's handler by default). Tests replace it to see what
// would open; an empty function restores the default.
void setOpener(std::function<void(const QUrl &)> opener);

} // namespace LinkOpener
} // namespace pevrix
